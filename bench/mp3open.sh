#!/usr/bin/env bash
# Opening a 60-minute 128 kbit/s 44.1 kHz stereo MP3 (scan and four-thread predecode) beside
# `mpg123 -q -t -0 --8bit` decoding the same file, both with the file in the page cache, in
# the same run; and the peak memory of the open. Usage: bench/mp3open.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
bin="$build/bench/bench_mp3open"
runs=${RUNS:-5}

cat "$mp3" > /dev/null  # into the page cache
best_peer=""
for _ in $(seq "$runs"); do
  t0=$(date +%s.%N)
  mpg123 -q -t -0 --8bit "$mp3"
  t1=$(date +%s.%N)
  t=$(awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.6f", a - b }')
  if [ -z "$best_peer" ] || awk -v t="$t" -v b="$best_peer" 'BEGIN { exit !(t < b) }'; then best_peer=$t; fi
done
out=$("$bin" "$mp3" "$runs")
ours=$(echo "$out" | awk '/^open_best_s/ {print $2}')
echo "file: $(du -h "$mp3" | cut -f1), $(echo "$out" | awk '/^frames/ {print $2}') frames; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | sed 's/^/  /'
printf "  mpg123_best_s %.4f\n" "$best_peer"
awk -v s="$ours" -v c="$best_peer" 'BEGIN { printf "  ratio open/mpg123 %.2f\n", s / c }'
