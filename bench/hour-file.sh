# Sourced by the benchmarks: makes (once) the 60-minute 128 kbit/s MP3 they share, in the
# folder given, and sets $mp3 to its path.
# Usage: . "$root/bench/hour-file.sh" SCRATCH_DIR
mkdir -p "$1"
mp3="$1/speech-60min-128k.mp3"
if [ ! -f "$mp3" ]; then
  echo "generating $mp3 (sox + lame, takes a minute or two)..." >&2
  sox -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise tremolo 0.5 80 gain -12 2>/dev/null |
    lame --quiet -b 128 - "$mp3.part"
  mv "$mp3.part" "$mp3"
fi
