#!/usr/bin/env bash
# Writes a 60-minute 128 kbit/s CBR source as 60 one-minute parts with tags, beside
# `mp3splt -q -t 1.0` on the same file and `cp` of the file, in the same run.
# Usage: bench/savesplit.sh [BUILD_DIR] [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
scratch=${2:-"${TMPDIR:-/tmp}/quorvel-bench-savesplit"}
mkdir -p "$scratch"
command -v mp3splt >/dev/null || { echo "mp3splt is missing: apt-get install mp3splt" >&2; exit 1; }

src="$scratch/source-60min-cbr.mp3"
if [ ! -f "$src" ]; then
  echo "encoding the 60-minute source..." >&2
  sox -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise sine 440 gain -8 2>/dev/null |
    lame --quiet -b 128 --tt "Long source" --ta "Bench artist" --tl "Bench album" --add-id3v2 - "$src"
fi

cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DQUORVEL_FRONTEND=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_savesplit -j "$(nproc)" >/dev/null

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1000000}'; }
cat "$src" >/dev/null  # warm the page cache for every contender alike

rm -rf "$scratch/ours" "$scratch/mp3splt" "$scratch/cp"; mkdir -p "$scratch/ours" "$scratch/mp3splt" "$scratch/cp"
ours=$("$build/bench/bench_savesplit" "$src" "$scratch/ours" 60)
open_ms=$(echo "$ours" | awk '/^open_ms/ {print $2}')
write_ms=$(echo "$ours" | awk '/^write_ms/ {print $2}')

t0=$(now_ms); mp3splt -q -t 1.0 -d "$scratch/mp3splt" "$src" >/dev/null 2>&1; t1=$(now_ms)
splt_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}')
t0=$(now_ms); cp "$src" "$scratch/cp/copy.mp3"; t1=$(now_ms)
cp_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", b - a}')

echo "cores: $(nproc)"
echo "parts written: ours $(ls "$scratch/ours" | wc -l), mp3splt $(ls "$scratch/mp3splt" | wc -l)"
echo "ours: open (scan + predecode) ${open_ms} ms, writing 60 parts ${write_ms} ms"
echo "mp3splt -q -t 1.0: ${splt_ms} ms"
echo "cp: ${cp_ms} ms"
awk -v w="$write_ms" -v o="$open_ms" -v s="$splt_ms" -v c="$cp_ms" 'BEGIN {
  printf "ratio writing/mp3splt: %.2f\nratio (open+writing)/mp3splt: %.2f\nratio writing/cp: %.2f\n", w / s, (w + o) / s, w / c }'
