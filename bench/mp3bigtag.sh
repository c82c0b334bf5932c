#!/usr/bin/env bash
# Opening an MP3 whose ID3v2.3 tag holds one large TXXX text frame (10 KB, 1 MB, 2 MB, 10 MB)
# beside the same 19 s of 128 kbit/s audio with a small tag, in the same run: the open's time
# (frame scan, tags, four-thread predecode) per tag size, the time it adds to the small-tag
# open (linear in the tag's size when the tag is read once), and the ratio of the two.
# Usage: bench/mp3bigtag.sh [SCRATCH_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/quorvel-bench}/bigtag
mkdir -p "$scratch"
build="$root/build-bench"
"$root/scripts/install-deps"
cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_mp3open -j "$(nproc)" >/dev/null
bin="$build/bench/bench_mp3open"
runs=${RUNS:-15}

if [ ! -f "$scratch/audio.mp3" ]; then
  sox -R -n -r 44100 -c 2 -b 16 "$scratch/audio.wav" synth 19 sine 440 gain -6
  lame --quiet -b 128 "$scratch/audio.wav" "$scratch/audio.mp3"
  rm -f "$scratch/audio.wav"
fi
python3 - "$scratch" <<'EOF'
import os, random, sys
d = sys.argv[1]
audio = open(os.path.join(d, "audio.mp3"), "rb").read()
r = random.Random(5)
for name, n in (("small", 100), ("10k", 10_000), ("1m", 1_000_000), ("2m", 2_000_000), ("10m", 10_000_000)):
    path = os.path.join(d, f"tag-{name}.mp3")
    if os.path.exists(path):
        continue
    data = b"\x00big\x00" + bytes(r.randrange(0x20, 0x7F) for _ in range(n))  # Latin-1 text
    frame = b"TXXX" + len(data).to_bytes(4, "big") + b"\x00\x00" + data
    size = bytes((len(frame) >> s) & 0x7F for s in (21, 14, 7, 0))
    open(path, "wb").write(b"ID3\x03\x00\x00" + size + frame + audio)
EOF

echo "audio: $(du -h "$scratch/audio.mp3" | cut -f1) (19 s); cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
best() { cat "$1" > /dev/null; "$bin" "$1" "$runs" | awk '/^open_best_s/ {print $2}'; }
small=$(best "$scratch/tag-small.mp3")
printf "  %-6s %10s %10s %10s\n" tag open_s ratio added_ms
printf "  %-6s %10.4f %10.2f %10s\n" small "$small" 1 -
for name in 10k 1m 2m 10m; do
  s=$(best "$scratch/tag-$name.mp3")
  awk -v n="$name" -v s="$s" -v b="$small" \
    'BEGIN { printf "  %-6s %10.4f %10.2f %10.1f\n", n, s, s / b, (s - b) * 1000 }'
done
