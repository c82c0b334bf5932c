#!/usr/bin/env bash
# MP3 gain rewrite pass, and the kernel's whole +3 dB change of the closed file, beside
# `mp3gain -g 2` (the same two steps) on a 60-minute 128 kbit/s file, in the same run.
# Usage: bench/mp3gain.sh [BUILD_DIR] [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
scratch=${2:-/tmp/quorvel-bench-mp3gain}
mkdir -p "$scratch"

# The peer is needed for this benchmark only.
if ! command -v mp3gain >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends mp3gain
fi

src="$scratch/long-60min-128k.mp3"
if [ ! -f "$src" ]; then
  echo "making a 60-minute 128 kbit/s MP3 (takes a minute or two)..." >&2
  sox -n -r 44100 -c 2 -b 16 "$scratch/long.wav" synth 3600 pinknoise tremolo 0.3 60 gain -12
  lame --quiet -b 128 "$scratch/long.wav" "$src"
  rm -f "$scratch/long.wav"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_mp3gain >/dev/null
bench="$build/bench/bench_mp3gain"

echo "cores: $(nproc); file: $(stat -c %s "$src") bytes"
cat "$src" >/dev/null   # into the page cache for both

ours=$("$bench" pass "$src" "$scratch" 5)
echo "$ours"
ours_s=$(echo "$ours" | sed -n 's/^quorvel pass: \([0-9.]*\) s.*/\1/p')
file=$("$bench" file "$src" "$scratch" 5)
echo "$file"
file_s=$(echo "$file" | sed -n 's/^quorvel file +3 dB: \([0-9.]*\) s.*/\1/p')

peer_times=()
for run in 1 2 3 4 5; do
  cp "$src" "$scratch/peer.mp3"
  sync "$scratch/peer.mp3" 2>/dev/null || true
  t0=$(date +%s.%N)
  mp3gain -q -g 2 -s s "$scratch/peer.mp3" >/dev/null
  t1=$(date +%s.%N)
  peer_times+=("$(echo "$t1 - $t0" | bc -l)")
done
peer_s=$(printf '%s\n' "${peer_times[@]}" | sort -n | sed -n 3p)
printf 'mp3gain -q -g 2 -s s: %.3f s (median of 5)\n' "$peer_s"
printf 'ratio quorvel/mp3gain: %.2f\n' "$(echo "$ours_s / $peer_s" | bc -l)"
printf 'ratio quorvel file +3 dB/mp3gain: %.2f (goal <= 2)\n' "$(echo "$file_s / $peer_s" | bc -l)"

cp "$src" "$scratch/fade.mp3"
"$bench" fade "$scratch/fade.mp3" 3
rm -f "$scratch/peer.mp3" "$scratch/fade.mp3" "$scratch/pass-out.mp3"
