#!/usr/bin/env bash
# Paint of the waveform's visible area (one-hour file at 400 and 31 ms/px, synthetic draw
# data) and of the time ruler scrolled to the end. Usage: bench/guipaint.sh [RUNS] [WIDTH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target bench_guipaint >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_guipaint" "${1:-50}" "${2:-1280}"
