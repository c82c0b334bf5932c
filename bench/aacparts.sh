#!/usr/bin/env bash
# Writes a 60-minute AAC-LC source as 60 one-minute parts with tags, no fades (ours: through
# the application object, as a split does), beside ffmpeg's segment muxer copying the same
# stream into 60-second pieces, in the same run; three runs of each, the ratio of each run.
# Then times each step of a part's write on its own (opening the source, the movie's write,
# the tags, a copy of the part), and lists the parts' SHA-256 (kept in
# SCRATCH_DIR/parts.sha256, so that two builds can be compared).
# Usage: bench/aacparts.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench-aac}
mkdir -p "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DQUORVEL_FRONTEND=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null

src="$scratch/long.m4a"
if [ ! -f "$src" ]; then
  echo "making $src (60 minutes, AAC-LC 128 kbit/s stereo)..." >&2
  # Raw samples through the pipe: a WAV header written to a pipe cannot state the length.
  sox -n -r 44100 -c 2 -b 16 -t raw - synth 3600 pinknoise tremolo 0.1 80 gain -6 \
    | ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac 2 -i - -c:a aac -b:a 128k "$src.part.m4a"
  mv "$src.part.m4a" "$src"
fi
cat "$src" >/dev/null  # the page cache warm for both alike

now() { date +%s.%N; }
echo "cores: $(nproc); load: $(uptime | sed 's/.*load average: //')"
for run in 1 2 3; do
  rm -rf "$scratch/ours" "$scratch/segment"; mkdir -p "$scratch/ours" "$scratch/segment"
  ours=$("$build/bench/bench_aacparts" "$src" "$scratch/ours" 60)
  write_s=$(echo "$ours" | awk '/^write_ms/ {printf "%.3f", $2 / 1000}')
  t0=$(now)
  ffmpeg -nostdin -v error -i "$src" -map 0:a -c copy -f segment -segment_time 60 "$scratch/segment/seg%03d.m4a"
  t1=$(now)
  peer_s=$(echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}')
  echo "run $run: 60 parts ours ${write_s} s ($(ls "$scratch/ours" | wc -l) files)," \
    "ffmpeg -f segment ${peer_s} s ($(ls "$scratch/segment" | wc -l) files)," \
    "ratio $(echo "$write_s $peer_s" | awk '{printf "%.2f", $1 / $2}')"
done
(cd "$scratch/ours" && sha256sum part-*.m4a) > "$scratch/parts.sha256"
echo "parts' SHA-256: $scratch/parts.sha256 (digest of the list: $(sha256sum < "$scratch/parts.sha256" | cut -c1-16))"

rm -rf "$scratch/steps"; mkdir -p "$scratch/steps"
"$build/bench/bench_aacparts" "$src" "$scratch/steps" 60 steps | sed -n 's/^step_/  each step alone over 60 parts: /p'
