#!/usr/bin/env bash
# Times the AAC gain change (analysis and rewrite) of a 60-minute AAC-LC file, a constant gain
# and fades, beside `ffmpeg -i f.m4a -f null -` (a full decode) in the same run, and prints
# them and the constant gain's ratio;
# then splits the same file into 60 parts through the window, with 3 s fades beside without.
# Usage: bench/aacgain.sh [SCRATCH_DIR]   (the input is generated there, never into git)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench-aacgain}
build="$root/build-bench"
mkdir -p "$scratch"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DQUORVEL_FRONTEND=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_aacgain bench_guisplit >/dev/null

f="$scratch/aacgain-60min.m4a"
if [ ! -f "$f" ]; then
  # An hour of music-like sound: plucked notes, noise and a swept tone, stereo 44.1 kHz.
  sox -R -n -r 44100 -c 2 -b 16 "$scratch/src.wav" synth 60 pluck C3 pinknoise sine 200-2000 \
    tremolo 3 60 gain -9
  sox "$scratch/src.wav" "$scratch/long.wav" repeat 59
  ffmpeg -nostdin -v error -y -i "$scratch/long.wav" -c:a aac -b:a 128k "$f.part.m4a"
  mv "$f.part.m4a" "$f"
  rm -f "$scratch/src.wav" "$scratch/long.wav"
fi

ours=$("$build/bench/bench_aacgain" "$f" 3 constant)
fades=$("$build/bench/bench_aacgain" "$f" 3 fades)
peer=1e30
for i in 1 2 3; do
  t0=$(date +%s.%N)
  ffmpeg -nostdin -v error -i "$f" -f null -
  t1=$(date +%s.%N)
  peer=$(echo "$t0 $t1 $peer" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
done
echo "cores: $(nproc)"
echo "aacgain -3 dB, every unit walked (best of 3): ${ours} s"
echo "aacgain 10 s fades at both ends (best of 3):   ${fades} s"
echo "ffmpeg -i f.m4a -f null - (best of 3):  ${peer} s"
echo "ratio ours / ffmpeg: $(echo "$ours $peer" | awk '{printf "%.3f", $1 / $2}')"

split=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_guisplit" "$f" "$scratch/split" 60 3)
echo "$split" | sed 's/^/  /'
echo "$split" | awk '$1 == "split_plain_median_s" {p = $2} $1 == "split_fades_median_s" {f = $2}
  END {printf "ratio split with 3 s fades / without: %.2f (goal <= 2)\n", f / p}'
