#!/usr/bin/env bash
# Splitting the 60-minute 128 kbit/s MP3 of bench/savesplit.sh into 60 parts through the
# window, without fades beside `mp3splt -q -t 1.0` on the same file, and with 3 s fades beside
# the split without fades, mp3splt and the window's own open of the file, all in the same run.
# The window is busy for the whole split (it runs synchronously), so the split's time is the
# busy state's length.
# Usage: bench/guisplit.sh [SCRATCH_DIR] (RUNS=3 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-"${TMPDIR:-/tmp}/quorvel-bench-savesplit"}
runs=${RUNS:-3}
mkdir -p "$scratch"
command -v mp3splt >/dev/null || { echo "mp3splt is missing: apt-get install mp3splt" >&2; exit 1; }

src="$scratch/source-60min-cbr.mp3"
if [ ! -f "$src" ]; then
  echo "encoding the 60-minute source..." >&2
  sox -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise sine 440 gain -8 2>/dev/null |
    lame --quiet -b 128 --tt "Long source" --ta "Bench artist" --tl "Bench album" --add-id3v2 - "$src.part"
  mv "$src.part" "$src"
fi

build="$root/build-bench"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target bench_guisplit >/dev/null
cat "$src" >/dev/null  # into the page cache for every contender alike

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1000000}'; }
splt=()
for i in $(seq 0 "$runs"); do
  rm -rf "$scratch/mp3splt"; mkdir -p "$scratch/mp3splt"
  t0=$(now_ms); mp3splt -q -t 1.0 -d "$scratch/mp3splt" "$src" >/dev/null 2>&1; t1=$(now_ms)
  [ "$i" -eq 0 ] || splt+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1000}')")
done
splt_parts=$(ls "$scratch/mp3splt" | wc -l)
splt_median=$(printf '%s\n' "${splt[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int(NR / 2) + 1]}')

ours=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_guisplit" "$src" "$scratch/ours" 60 "$runs")
value() { echo "$ours" | awk -v k="$1" '$1 == k {print $2}'; }
echo "file: $(du -h "$src" | cut -f1); cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); runs: $runs"
echo "$ours" | sed 's/^/  /'
echo "  mp3splt_median_s $splt_median (parts: $splt_parts)"
awk -v p="$(value split_plain_median_s)" -v f="$(value split_fades_median_s)" \
    -v o="$(value window_open_median_s)" -v s="$splt_median" 'BEGIN {
  printf "ratio split without fades / mp3splt: %.2f (goal <= 2)\n", p / s
  printf "ratio split with 3 s fades / window open: %.2f\n", f / o
  printf "ratio split with 3 s fades / without: %.2f (goal <= 2)\n", f / p
  printf "ratio split with 3 s fades / mp3splt: %.2f (goal <= 1.5)\n", f / s }'
