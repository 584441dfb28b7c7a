#pragma once

// What the sound server module offers the program: the playing streams of the desktop's
// sound server (PulseAudio, or PipeWire through pipewire-pulse) through libpulse, on the
// GLib main loop the Qt event loop already runs. The module (soundstreamspulse.cpp, built
// as ToneTuningTool-pulse.so beside the executable) is the only part of the program that
// links libpulse, so that library is mapped only once a rule of a program exists.
//
// The program and the module are built from the same sources; the version tells a module
// left over from another build.

#include "session/soundstreams.h"

struct SoundStreamEvents {
    void *owner;
    void (*changed)(void *owner, const SoundStream &stream);
    void (*removed)(void *owner, quint32 index);
    // The connection is ready (true) or has failed or ended (false: every stream is gone,
    // and the watcher is only good for disconnect()). Never called from inside connect().
    void (*connection)(void *owner, bool ready);
};

struct SoundStreamsModule {
    int version;
    // Starts connecting to the sound server; nullptr when that cannot even begin. `ids`
    // tell the headset's own sound cards.
    void *(*connect)(const SoundStreamEvents &events, const std::vector<UsbId> &ids);
    // Ends the connection and frees the watcher; no event comes after it.
    void (*disconnect)(void *watcher);
};

constexpr int kSoundStreamsModuleVersion = 1;
constexpr char kSoundStreamsModuleEntry[] = "toneTuningToolSoundStreams";

extern "C" {
using SoundStreamsModuleEntry = const SoundStreamsModule *(*)();
}
