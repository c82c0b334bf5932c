#!/usr/bin/env bash
# Memory over long use: one window opens, splits into 10 parts and closes a file 50 times, each
# time under a new name, taking in turn eight MP3s of 5 to 45 minutes; the resident size, the
# heap in use and the heap malloc holds free after each cycle, first and last beside each other.
# Usage: bench/guicycles.sh [SCRATCH_DIR] (CYCLES=50 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-"${TMPDIR:-/tmp}/quorvel-bench-cycles"}
cycles=${CYCLES:-50}
mkdir -p "$scratch/sources" "$scratch/work"
piece="$scratch/piece-10s.mp3"
[ -f "$piece" ] || sox -R -n -r 44100 -c 1 -b 16 -t wav - synth 10 sine 330 gain -6 2>/dev/null |
  lame --quiet --nores -t -b 64 - "$piece"
for minutes in 5 10 15 20 25 30 40 45; do
  file="$scratch/sources/tone-${minutes}min.mp3"
  [ -f "$file" ] || for i in $(seq $((minutes * 6))); do cat "$piece"; done > "$file"
done

build="$root/build-bench"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target bench_guicycles >/dev/null
out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_guicycles" "$scratch/sources" "$scratch/work" "$cycles" 10 2>/dev/null)
echo "cores: $(nproc); cycles: $cycles"
echo "$out" | grep -v '^thread\|^fd' | awk 'NR == 1 || NR == 2 || NR == 3 || (NR - 2) % 10 == 0' | sed 's/^/  /'
echo "$out" | awk '$1 == "1" {first = $2} $1 ~ /^[0-9]+$/ {last = $2; n = $1}
  END {printf "growth from cycle 1 to %d: %.1f MB (%.2f MB a cycle)\n", n, last - first, (last - first) / (n - 1)}'
