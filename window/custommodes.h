#pragma once

// Custom modes made from outside the add button (an equaliser file, by command or dropped
// onto the window): stored by the same steps the add button takes.

#include "profiles/records.h"

#include <QString>

#include <vector>

class ToneTuningTool;

// Stores a custom mode of the connected headset named `name` with `bands` at the next free
// position, and shows its button when the type's custom buttons are laid out. The caller
// has checked that the type has room and no mode of that name; the mode is not applied.
// False when the store refused it (no preset data for the headset).
bool addCustomizeModeWithBands(ToneTuningTool &window, ModeType type, const QString &name,
                               const std::vector<int> &bands);
