#!/usr/bin/env bash
# Kills changes of a user's file at random points (kill -9) and checks what each run leaves:
# the original or the complete new version, never a mix. Gain changes, a crop over the
# document's own file and a split over existing parts, each on the rename road (a plain file)
# and on the in-place road (the file has a second name, a hard link), where a crash may leave
# the file part-written but then the complete new version must lie beside it, marked. After
# each kill the same change runs again, as the user would: it must first finish a cut-short
# copy, so that the file ends as the two changes in turn make it (0 mixed files), never as the
# second change of the original when the first had its complete version (0 lost versions),
# through both names, with nothing of the program's left beside it. On the in-place road every
# second kill waits for the copy in place to begin (whose blocks are then slowed).
# The cases "restore:MODE:ROAD" add a second writer: after each kill another program puts the
# original back in place (`cp`, which keeps the inode) before the next run; that run must
# never copy the killed run's stale version over it (0 overwritten: the file is the original
# changed once, or the original with the complete version kept beside it and the change
# refused), nothing mixed, and nothing lost (a refused change keeps its complete version).
# Not part of CI. Usage: [QUORVEL_NAMESPACES=1] bench/replace-crash.sh [BUILD_DIR] [SCRATCH_DIR] [RUNS] [CASES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
scratch=${2:-/tmp/quorvel-replace-crash}
runs=${3:-100}
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
export TMPDIR="$scratch/tmp"
export XDG_STATE_HOME="$scratch/state"

cmake -S "$root" -B "$build" -DQUORVEL_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_replacecrash >/dev/null
driver="$build/bench/bench_replacecrash"

# A 10-minute 128 kbit/s MP3 made quickly: a 10 s tone without bit reservoir or Xing frame,
# repeated frame for frame.
sox -n -r 44100 -c 2 -b 16 "$scratch/tone.wav" synth 10 sine 440 gain -12
lame --quiet -b 128 --nores -t "$scratch/tone.wav" "$scratch/tone.mp3"
for _ in $(seq 60); do cat "$scratch/tone.mp3"; done >"$scratch/pristine.mp3"
head -c 200000 "$scratch/pristine.mp3" >"$scratch/old-part.mp3"
parts=6

now() { date +%s.%N; }

# Lays out the files of a case in $scratch/case: the document (or the parts) as before the
# change, with a second name in $scratch/case/links for the in-place road.
prepare() {
  local mode=$1 road=$2
  rm -rf "$scratch/case"
  mkdir -p "$scratch/case/links" "$scratch/case/parts"
  cp "$scratch/pristine.mp3" "$scratch/case/song.mp3"
  [ "$road" = inplace ] && ln "$scratch/case/song.mp3" "$scratch/case/links/song.mp3"
  if [ "$mode" = split ]; then
    for i in $(seq $parts); do
      cp "$scratch/old-part.mp3" "$scratch/case/parts/part-$i.mp3"
      [ "$road" = inplace ] && ln "$scratch/case/parts/part-$i.mp3" "$scratch/case/links/part-$i.mp3"
    done
  fi
  return 0
}

# QUORVEL_NAMESPACES=1: every change runs in a fresh PID namespace (as in a container, with
# the same small process number every time); needs root.
change() {
  local mode=$1
  if [ "${QUORVEL_NAMESPACES:-0}" = 1 ]; then
    case $mode in
      gain|crop) exec unshare --pid --fork --kill-child=SIGKILL "$driver" "$mode" "$scratch/case/song.mp3" ;;
      split) exec unshare --pid --fork --kill-child=SIGKILL "$driver" split "$scratch/case/song.mp3" "$scratch/case/parts" $parts ;;
    esac
  fi
  case $mode in
    gain|crop) exec "$driver" "$mode" "$scratch/case/song.mp3" ;;
    split) exec "$driver" split "$scratch/case/song.mp3" "$scratch/case/parts" $parts ;;
  esac
}

# What a run left in one file: old, new, or partial-new-beside (part-written, the complete new
# version beside it); anything else is a mix.
judge() {
  local file=$1 old=$2 new=$3
  if cmp -s "$file" "$old"; then echo old
  elif cmp -s "$file" "$new"; then echo new
  else
    local s
    for s in "$(dirname "$file")"/.KVR*; do
      [ -f "$s" ] && cmp -s "$s" "$new" && { echo partial-new-beside; return; }
    done
    echo MIX
  fi
}

declare -A total
run_case() {
  local mode=$1 road=$2 restore=${3:-0}
  # The new version, from a run that is not killed.
  prepare "$mode" "$road"
  local t0 t1
  t0=$(now)
  (change "$mode")
  t1=$(now)
  local ms
  ms=$(echo "($t1 - $t0) * 1000 / 1" | bc)
  mkdir -p "$scratch/new-$mode"
  if [ "$mode" = split ]; then
    for i in $(seq $parts); do cp "$scratch/case/parts/part-$i.mp3" "$scratch/new-$mode/part-$i.mp3"; done
  else
    cp "$scratch/case/song.mp3" "$scratch/new-$mode/song.mp3"
    # The same change made twice in turn (the second over the first's result).
    (change "$mode")
    cp "$scratch/case/song.mp3" "$scratch/new-$mode/twice.mp3"
  fi
  declare -A seen=()
  local mixes=0 killed=0 finalMixes=0 lost=0 left=0 overwritten=0 kept=0 refused=0
  for run in $(seq "$runs"); do
    prepare "$mode" "$road"
    local inside=0
    # Every second run on the in-place road is killed inside its copy in place: its blocks
    # are slowed to 1 ms each (a slow disk), and the kill comes up to 150 ms after the copy's
    # journal appears.
    [ "$road" = inplace ] && [ $((run % 2)) = 0 ] && inside=1
    (QUORVEL_SLOW_COPY=$inside change "$mode") &
    local pid=$!
    local delay timer
    if [ $inside = 1 ]; then
      while kill -0 "$pid" 2>/dev/null && ! compgen -G "$scratch/case/*/.KVR*.journal" >/dev/null &&
            ! compgen -G "$scratch/case/.KVR*.journal" >/dev/null; do :; done
      delay=$(echo "scale=4; $((RANDOM % 1000)) * 150 / 1000 / 1000" | bc)
    else
      delay=$(echo "scale=4; $((RANDOM % 1000)) * $ms * 1.2 / 1000 / 1000" | bc)
    fi
    # Whichever comes first: the change ends, or the moment of the kill.
    sleep "$delay" &
    timer=$!
    wait -n "$pid" "$timer" 2>/dev/null || true
    # A process that has ended but is not yet reaped takes the signal too: it is not counted.
    if [ -e "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null && killed=$((killed + 1))
    fi
    kill "$timer" 2>/dev/null || true
    wait "$timer" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local outcome
    if [ "$mode" = split ]; then
      local states=""
      for i in $(seq $parts); do
        local o
        o=$(judge "$scratch/case/parts/part-$i.mp3" "$scratch/old-part.mp3" "$scratch/new-split/part-$i.mp3")
        [ "$o" = MIX ] && mixes=$((mixes + 1))
        if [ "$road" = inplace ] && ! cmp -s "$scratch/case/parts/part-$i.mp3" "$scratch/case/links/part-$i.mp3"; then
          o=MIX; mixes=$((mixes + 1))
        fi
        seen[$o]=$(( ${seen[$o]:-0} + 1 ))
      done
    else
      outcome=$(judge "$scratch/case/song.mp3" "$scratch/pristine.mp3" "$scratch/new-$mode/song.mp3")
      if [ "$road" = inplace ] && ! cmp -s "$scratch/case/song.mp3" "$scratch/case/links/song.mp3"; then
        outcome=MIX
      fi
      [ "$outcome" = MIX ] && mixes=$((mixes + 1))
      seen[$outcome]=$(( ${seen[$outcome]:-0} + 1 ))
    fi
    if [ "$restore" = 1 ]; then
      # Another program puts the original back, in place.
      cp "$scratch/pristine.mp3" "$scratch/case/song.mp3"
      # The next run: the same change again, not killed; it is done over the original, or
      # refused while the killed run's complete version waits beside the file.
      local rc=0
      (change "$mode") 2>/dev/null || rc=$?  # its message says where the version waits
      local final=MIX
      cmp -s "$scratch/case/song.mp3" "$scratch/pristine.mp3" && final=original
      cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/song.mp3" && final=once
      cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/twice.mp3" && final=twice
      if [ "$road" = inplace ] && ! cmp -s "$scratch/case/song.mp3" "$scratch/case/links/song.mp3"; then
        final=MIX
      fi
      local waiting
      waiting=$(find "$scratch/case" "$XDG_STATE_HOME" -name '.KVR*.journal' | wc -l)
      case $final in
        MIX) finalMixes=$((finalMixes + 1)) ;;
        twice) overwritten=$((overwritten + 1)) ;;
        original)
          refused=$((refused + 1))
          # Refused: the killed run's complete version must wait, marked, for the user.
          [ "$rc" != 0 ] && [ "$waiting" -gt 0 ] || lost=$((lost + 1)) ;;
      esac
      kept=$((kept + waiting))
      continue
    fi
    # The next run: the same change again, not killed.
    (change "$mode") || true
    if [ "$mode" = split ]; then
      for i in $(seq $parts); do
        if ! cmp -s "$scratch/case/parts/part-$i.mp3" "$scratch/new-split/part-$i.mp3" ||
           { [ "$road" = inplace ] && ! cmp -s "$scratch/case/parts/part-$i.mp3" "$scratch/case/links/part-$i.mp3"; }; then
          finalMixes=$((finalMixes + 1))
        fi
      done
    else
      local final=MIX
      cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/song.mp3" && final=once
      cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/twice.mp3" && final=twice
      if [ "$road" = inplace ] && ! cmp -s "$scratch/case/song.mp3" "$scratch/case/links/song.mp3"; then
        final=MIX
      fi
      [ "$final" = MIX ] && finalMixes=$((finalMixes + 1))
      # The first change's complete version was there (in place or beside): it must count.
      if [ "$final" != twice ] && { [ "$outcome" = new ] || [ "$outcome" = partial-new-beside ]; }; then
        lost=$((lost + 1))
      fi
    fi
    left=$((left + $(find "$scratch/case" -name '.KVR*' | wc -l) + $(find "$TMPDIR" "$XDG_STATE_HOME" -name '*.journal' | wc -l)))
  done
  local summary=""
  for k in "${!seen[@]}"; do summary="$summary $k=${seen[$k]}"; done
  local runsLeft
  runsLeft=$(find "$TMPDIR" -maxdepth 1 -name 'KVT*' | wc -l)
  if [ "$restore" = 1 ]; then
    echo "restore $mode $road: $runs runs (${ms} ms unkilled, $killed killed in flight):$summary; mixes=$mixes;" \
      "after the original was put back and the next run: overwritten=$overwritten, mixed files=$finalMixes," \
      "lost=$lost, refused with the complete version kept=$refused (journals waiting: $kept)"
    return
  fi
  echo "$mode $road: $runs runs (${ms} ms unkilled, $killed killed in flight):$summary; mixes=$mixes;" \
    "after the next run: mixed files=$finalMixes, lost versions=$lost, files of ours left=$left;" \
    "run folders in TMPDIR now: $runsLeft"
}

# Two changes of one file at once (two windows), not killed, with slowed copies in place:
# every second run both start together, else the second starts once the first has made its
# staging file (holding the file's lock). Each change that reports success must be in the
# file once, in turn (a crop made from content that changed since it was opened is refused):
# the file is the original, the change once or twice, as many times as changes reported
# success, through both names, with nothing of ours left.
run_pair() {
  local mode=$1 road=$2
  prepare "$mode" "$road"
  (change "$mode")
  mkdir -p "$scratch/new-$mode"
  cp "$scratch/case/song.mp3" "$scratch/new-$mode/song.mp3"
  (change "$mode")
  cp "$scratch/case/song.mp3" "$scratch/new-$mode/twice.mp3"
  local both=0 one=0 none=0 mixes=0 lost=0 left=0
  for run in $(seq "$runs"); do
    prepare "$mode" "$road"
    (QUORVEL_SLOW_COPY=1 change "$mode") &
    local a=$!
    if [ $((run % 2)) = 0 ]; then
      while kill -0 "$a" 2>/dev/null && ! compgen -G "$scratch/case/.KVR*" >/dev/null; do :; done
    fi
    (QUORVEL_SLOW_COPY=1 change "$mode") &
    local b=$!
    local ra=0 rb=0
    wait "$a" || ra=$?
    wait "$b" || rb=$?
    local done=0
    [ $ra = 0 ] && done=$((done + 1))
    [ $rb = 0 ] && done=$((done + 1))
    case $done in 2) both=$((both + 1)) ;; 1) one=$((one + 1)) ;; *) none=$((none + 1)) ;; esac
    local times=MIX
    cmp -s "$scratch/case/song.mp3" "$scratch/pristine.mp3" && times=0
    cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/song.mp3" && times=1
    cmp -s "$scratch/case/song.mp3" "$scratch/new-$mode/twice.mp3" && times=2
    if [ "$road" = inplace ] && ! cmp -s "$scratch/case/song.mp3" "$scratch/case/links/song.mp3"; then
      times=MIX
    fi
    if [ "$times" = MIX ]; then mixes=$((mixes + 1))
    elif [ "$times" != "$done" ]; then lost=$((lost + 1))
    fi
    left=$((left + $(find "$scratch/case" -name '.KVR*' | wc -l)))
  done
  echo "pair $mode $road: $runs runs: both done=$both, one refused=$one, both refused=$none;" \
    "mixed files=$mixes, lost or extra versions=$lost, files of ours left=$left"
}

# The cases to run (all six by default), e.g. "split:rename split:inplace"; "pair:crop:inplace"
# runs two changes at once.
for c in ${4:-gain:rename gain:inplace crop:rename crop:inplace split:rename split:inplace}; do
  case $c in
    pair:*) c=${c#pair:}; run_pair "${c%%:*}" "${c##*:}" ;;
    restore:*) c=${c#restore:}; run_case "${c%%:*}" "${c##*:}" 1 ;;
    *) run_case "${c%%:*}" "${c##*:}" ;;
  esac
done
