#!/bin/sh
# PipeWire as a desktop runs it, without a desktop: a session bus of its own, PipeWire,
# WirePlumber and pipewire-pulse (the PulseAudio server of current desktops), all in the
# caller's XDG_RUNTIME_DIR, until this script is terminated.
set -u
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" &
bus=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
while [ ! -S "$XDG_RUNTIME_DIR/bus" ]; do sleep 0.05; done
pipewire &
pw=$!
wireplumber &
wp=$!
pipewire-pulse &
pp=$!
trap 'kill $pp $wp $pw $bus 2>/dev/null; wait; exit 0' TERM INT
wait
