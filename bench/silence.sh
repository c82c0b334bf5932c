#!/usr/bin/env bash
# Silence detection on a 60-minute MP3 document beside mp3splt's split by silence of the
# same file. Usage: bench/silence.sh [SCRATCH_DIR]   (the input is made there, not in git)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}
build="$root/build-bench"
mkdir -p "$scratch"

command -v mp3splt >/dev/null || { apt-get install -y -qq mp3splt >/dev/null; }

# 60 minutes: 55 s of tones then 5 s of digital silence, sixty times, 128 kbit/s CBR.
input="$scratch/silence-60min.mp3"
if [ ! -f "$input" ]; then
  sox -n -r 44100 -c 2 -b 16 "$scratch/minute.wav" synth 55 sine 220-880 sine 330-990 gain -8 pad 0 5
  sox "$scratch/minute.wav" -t wav - repeat 59 | lame --quiet -b 128 - "$input"
  rm -f "$scratch/minute.wav"
fi

cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DQUORVEL_FRONTEND=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_silence >/dev/null

echo "cores: $(nproc)"
echo "== ours: GetSilenceIntervals on the open document"
ours_out=$("$build/bench/bench_silence" "$input" 20)
echo "$ours_out" | grep -v '^median_ms='
ours=$(echo "$ours_out" | sed -n 's/^median_ms=//p')

echo "== peer: mp3splt -q -s"
out="$scratch/mp3splt-out"
rm -rf "$out"; mkdir -p "$out"
# mp3splt keeps the silences it found in mp3splt.log and reads them back on the next run with
# the same settings instead of decoding the file again: the peer starts without it.
rm -f "$scratch/mp3splt.log"
t0=$(date +%s.%N)
(cd "$scratch" && mp3splt -q -s -d "$out" "$input" >/dev/null 2>&1) || true
t1=$(date +%s.%N)
peer=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
echo "mp3splt -q -s: ${peer} ms, $(ls "$out" | wc -l) parts"
rm -rf "$out"

awk -v o="$ours" -v p="$peer" 'BEGIN { printf "ratio ours/peer: %.6f (%.4f%% of the peer)\n", o / p, 100 * o / p }'
