#pragma once

// The sound server's streams through the run-time module (soundstreamsmodule.h), with the
// waiting that a missing, stopped or restarted server needs: no polling, the folder of the
// server's socket is watched while there is no connection, and every change in it is a
// new attempt.

#include "session/soundstreams.h"

#include <QString>

#include <memory>
#include <vector>

// ToneTuningTool-pulse.so in the program folder, or the file that
// TONETUNINGTOOL_PULSE_MODULE names (the tests, whose executables live elsewhere).
QString soundStreamsModuleFile();

// Streams of the desktop's sound server, connecting at once; nullptr, with a trace saying
// why, when the module cannot be loaded. `ids` tell the headset's own sound cards.
std::unique_ptr<SoundStreams> createServerSoundStreams(const std::vector<UsbId> &ids);
