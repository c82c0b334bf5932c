#!/usr/bin/env bash
# Opening a 60-minute 128 kbit/s 44.1 kHz stereo MP3 (scan and four-thread predecode) beside
# `mpg123 -q -t` and `mpg123 -q -t -0 --8bit` decoding the same file, all with the file in
# the page cache, in the same run, best of RUNS (3); the peak memory of the open; and the
# SHA-256 of the predecoded data (of the hour and of the test files). BIN runs another build
# of bench_mp3open (the code before a change, say). Usage: bench/mp3open.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
bin=${BIN:-"$build/bench/bench_mp3open"}
runs=${RUNS:-3}

. "$root/bench/best-of.sh"

cat "$mp3" > /dev/null  # into the page cache
best_plain=$(best_of mpg123 -q -t "$mp3")
best_8bit=$(best_of mpg123 -q -t -0 --8bit "$mp3")
out=$("$bin" "$mp3" "$runs")
ours=$(echo "$out" | awk '/^open_best_s/ {print $2}')
echo "file: $(du -h "$mp3" | cut -f1), $(echo "$out" | awk '/^frames/ {print $2}') frames; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | sed 's/^/  /'
printf "  mpg123_t_best_s %.4f\n" "$best_plain"
printf "  mpg123_t_0_8bit_best_s %.4f\n" "$best_8bit"
awk -v s="$ours" -v c="$best_plain" 'BEGIN { printf "  ratio open/mpg123 -t %.2f\n", s / c }'
awk -v s="$ours" -v c="$best_8bit" 'BEGIN { printf "  ratio open/mpg123 -t -0 --8bit %.2f\n", s / c }'

# The predecoded data of the hour and of every MP3 and WAV test file, to show it unchanged by
# a change of the predecode or of the levels.
"$bin" "$mp3" 1 "$scratch/predecoded.bin" >/dev/null
echo "  predecoded sha256 $(sha256sum "$scratch/predecoded.bin" | cut -c1-16) $(basename "$mp3")"
for f in "$root"/build/fixtures/*.mp3 "$root"/build/fixtures/*.wav; do
  [ -f "$f" ] || continue
  if "$bin" "$f" 1 "$scratch/predecoded.bin" >/dev/null 2>&1; then
    echo "  predecoded sha256 $(sha256sum "$scratch/predecoded.bin" | cut -c1-16) $(basename "$f")"
  fi
done
