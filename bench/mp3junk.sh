#!/usr/bin/env bash
# Bytes that hold no audio beside audio: the open (probe, scan and tags, no predecode) of
# files as large as the 60-minute 128 kbit/s MP3 made of random bytes, zeros and 0xFF bytes
# (refused), of the same junk in front of the hour (stepped over), and of
# the hour itself; beside mp3val's whole run over the same files. All in the page cache, in
# the same run, best of RUNS (3). Usage: bench/mp3junk.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
. "$root/bench/hour-file.sh" "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$scratch/build.log" 2>&1 || { tail -20 "$scratch/build.log"; exit 1; }
bin=${BIN:-"$build/bench/bench_mp3junk"}
runs=${RUNS:-3}

. "$root/bench/best-of.sh"

size=$(stat -c %s "$mp3")
random="$scratch/junk-random.mp3" zeros="$scratch/junk-zeros.mp3" ones="$scratch/junk-ff.mp3"
[ "$(stat -c %s "$random" 2>/dev/null || echo 0)" = "$size" ] ||
  head -c "$size" /dev/urandom > "$random"
[ "$(stat -c %s "$zeros" 2>/dev/null || echo 0)" = "$size" ] || head -c "$size" /dev/zero > "$zeros"
[ "$(stat -c %s "$ones" 2>/dev/null || echo 0)" = "$size" ] ||
  head -c "$size" /dev/zero | tr '\0' '\377' > "$ones"
cat "$zeros" "$mp3" > "$scratch/junk-zeros-then-audio.mp3"
cat "$random" "$mp3" > "$scratch/junk-random-then-audio.mp3"
cat "$ones" "$mp3" > "$scratch/junk-ff-then-audio.mp3"
before=("$scratch/junk-zeros-then-audio.mp3" "$scratch/junk-random-then-audio.mp3" "$scratch/junk-ff-then-audio.mp3")
files=("$mp3" "$random" "$zeros" "$ones" "${before[@]}")
cat "${files[@]}" > /dev/null  # into the page cache

echo "files of $((size / 1048576)) MiB (junk before audio: twice that); cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$("$bin" "$runs" "${files[@]}")
audio=$(echo "$out" | awk -v f="$mp3" '$1 == f {print $6}')
for f in "${files[@]}"; do
  line=$(echo "$out" | awk -v f="$f" '$1 == f')
  ours=$(echo "$line" | awk '{print $6}')
  peer=$(best_of mp3val "$f")
  printf "  %-28s %-7s frames %7s  open_best_s %.4f  mp3val_best_s %.4f  ratio open/mp3val %.2f  ratio open/open-of-audio %.2f\n" \
    "$(basename "$f")" "$(echo "$line" | awk '{print $2}')" "$(echo "$line" | awk '{print $4}')" \
    "$ours" "$peer" "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')" \
    "$(awk -v a="$ours" -v b="$audio" 'BEGIN { print a / b }')"
done
# Junk in front of the hour: the time it adds, beside the open of as many bytes of audio.
for f in "${before[@]}"; do
  ours=$(echo "$out" | awk -v f="$f" '$1 == f {print $6}')
  awk -v n="$(basename "$f")" -v a="$ours" -v b="$audio" \
    'BEGIN { printf "  %-28s stepping over the junk / open of the audio %.2f\n", n, (a - b) / b }'
done
