#!/usr/bin/env bash
# Opening the 60-minute 128 kbit/s MP3 (the file of bench/mp3open.sh) into the window, up to
# the first painted waveform, beside the kernel's own open of it in the same run.
# Usage: bench/guiopen.sh [SCRATCH_DIR] (RUNS=5 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target bench_guiopen >/dev/null
cat "$mp3" > /dev/null  # into the page cache
echo "file: $(du -h "$mp3" | cut -f1); cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_guiopen" "$mp3" "${RUNS:-5}" | sed 's/^/  /'
