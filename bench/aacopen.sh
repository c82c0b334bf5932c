#!/usr/bin/env bash
# Opening a 60-minute AAC file (ours: whole-file extraction into predecoded data; ffmpeg:
# decoding to the null muxer) and writing a 10-minute range by stream copy (ours beside
# ffmpeg -ss 600 -t 600 -c copy), in the same run. BIN runs another build of bench_aacopen
# (the code before a change, say). Usage: bench/aacopen.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-/tmp/quorvel-bench}
mkdir -p "$scratch"
build="$root/build-bench"
"$root/scripts/build" "$build" -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF -DQUORVEL_FRONTEND=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
bench=${BIN:-"$build/bench/bench_aacopen"}

src="$scratch/aac-60min.m4a"
if [ ! -f "$src" ]; then
  echo "making $src (60 minutes, AAC-LC 128 kbit/s stereo)..."
  # Raw samples through the pipe: a WAV header written to a pipe cannot state the length.
  sox -n -r 44100 -c 2 -b 16 -t raw - synth 3600 pinknoise tremolo 0.1 80 gain -6 \
    | ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac 2 -i - -c:a aac -b:a 128k "$src.part.m4a"
  mv "$src.part.m4a" "$src"
fi

best_of() { # runs command...: best wall-clock seconds of the runs
  local runs=$1; shift
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1 s
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
  done
  printf '%.3f' "$best"
}

echo "cores: $(nproc); load: $(uptime | sed 's/.*load average: //')"
probe=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$src")
ours_open=$("$bench" open "$src" 3)
peer_open=$(best_of 3 ffmpeg -nostdin -v error -i "$src" -f null -)
echo "open 60 min:  ours ${ours_open}  ffmpeg -f null ${peer_open} s  ratio $(echo "${ours_open%% *} / $peer_open" | bc -l | cut -c1-5)"
echo "  ffprobe duration ${probe} s"

ours_write=$("$bench" write "$src" "$scratch/part-ours.m4a" 600000 600000 5)
peer_write=$(best_of 5 ffmpeg -nostdin -v error -y -ss 600 -t 600 -i "$src" -c copy "$scratch/part-ffmpeg.m4a")
echo "write 10 min: ours ${ours_write}  ffmpeg -c copy ${peer_write} s  ratio $(echo "${ours_write%% *} / $peer_write" | bc -l | cut -c1-5)"
echo "  durations: ours $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/part-ours.m4a") s," \
  "ffmpeg $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/part-ffmpeg.m4a") s"
