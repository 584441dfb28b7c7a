#pragma once

// Equaliser files dropped onto the window become custom modes, exactly as
// `ToneTuningTool --import FILE` makes them: named after the file, of the current tab's
// sound type, stored and applied. What stops one shows in a message box.

class HeadsetControl;
class ToneTuningTool;

// Lets `window` take file drops for as long as it lives; `control` must outlive it.
void acceptEqualiserDrops(ToneTuningTool &window, HeadsetControl &control);
