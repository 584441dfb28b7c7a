#!/usr/bin/env bash
# Wake-ups and CPU of the program in the states of a user's day (see idle.cpp), in a build
# without sanitizers (build-bench/, or TTT_BENCH_BUILD_DIR), on an X display with trayer
# (xvfb-run when there is none).
#
#   bench/idle/run.sh [SECONDS PER STATE] [--threads]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${TTT_BENCH_BUILD_DIR:-$root/build-bench}"
# Configured every time: a bench folder added since the last run must be picked up.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTTT_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel 2 --target ToneTuningTool ttt_data_files headset-emulator bench-idle
export TTT_BIN_DIR="$build/bin"
if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench-idle" "$@"
fi
exec "$build/bench/bench-idle" "$@"
