#!/usr/bin/env bash
# Frame scan of a 60-minute 128 kbit/s MP3 beside mp3val's whole run over the same file (it
# reads every frame header and counts the frames) and `cat file > /dev/null`, all with the
# file in the page cache, in the same run; best of RUNS (3). BIN runs another build of
# bench_mp3scan (the code before a change, say). Usage: bench/mp3scan.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$scratch/build.log" 2>&1 || { tail -20 "$scratch/build.log"; exit 1; }
bin=${BIN:-"$build/bench/bench_mp3scan"}
runs=${RUNS:-3}

. "$root/bench/best-of.sh"

cat "$mp3" > /dev/null  # into the page cache
best_cat=$(best_of cat "$mp3")
best_mp3val=$(best_of mp3val "$mp3")
out=$("$bin" "$mp3" "$runs")
scan=$(echo "$out" | awk '/^scan_best_s/ {print $2}')
echo "file: $(du -h "$mp3" | cut -f1), $(echo "$out" | awk '/^frames/ {print $2}') frames; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | sed 's/^/  /'
printf "  mp3val_best_s %.4f\n" "$best_mp3val"
printf "  cat_best_s %.4f\n" "$best_cat"
awk -v s="$scan" -v c="$best_mp3val" 'BEGIN { printf "  ratio scan/mp3val %.2f\n", s / c }'
awk -v s="$scan" -v c="$best_cat" 'BEGIN { printf "  ratio scan/cat %.2f\n", s / c }'
