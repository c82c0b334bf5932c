#!/usr/bin/env bash
# Frame scan of a 60-minute 128 kbit/s MP3 beside `cat file > /dev/null`, both with the file
# in the page cache, in the same run. Usage: bench/mp3scan.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$scratch/build.log" 2>&1 || { tail -20 "$scratch/build.log"; exit 1; }
bin="$build/bench/bench_mp3scan"

cat "$mp3" > /dev/null  # into the page cache
best_cat=""
for _ in 1 2 3 4 5; do
  t0=$(date +%s.%N)
  cat "$mp3" > /dev/null
  t1=$(date +%s.%N)
  t=$(awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.6f", a - b }')
  if [ -z "$best_cat" ] || awk -v t="$t" -v b="$best_cat" 'BEGIN { exit !(t < b) }'; then best_cat=$t; fi
done
out=$("$bin" "$mp3" 5)
scan=$(echo "$out" | awk '/^scan_best_s/ {print $2}')
echo "file: $(du -h "$mp3" | cut -f1), $(echo "$out" | awk '/^frames/ {print $2}') frames; cores: $(nproc)"
echo "$out" | sed 's/^/  /'
printf "  cat_best_s %.4f\n" "$best_cat"
awk -v s="$scan" -v c="$best_cat" 'BEGIN { printf "  ratio scan/cat %.2f\n", s / c }'
