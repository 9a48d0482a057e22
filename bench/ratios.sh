#!/bin/sh
# Each kind of run side by side with the floor of what it must do, as the
# median of the ratios of alternating pairs (the machine is shared and
# noisy), against the ratio it is meant to stay within:
#
#   - shift, move with -B, nothing due: one 65,535-byte schedule file of
#     2,340 lines, against bench/floor.c on that file (read it whole, write
#     a temporary file beside it, flush, rename over it, flush the
#     directory: a static C program that does nothing else);
#   - a batch of 20 move commands (-C, KIROMOV.CFG beside a kiromov found
#     along PATH) against the floor on the 20 files; each move writes two
#     files where the floor writes one, so the same batch of 20 shifts is
#     shown beside it;
#   - a shift run in a data directory that holds 100,000 other files
#     against the same run in one that holds none;
#   - -V against an empty dynamically linked C program.
#
#   bench/ratios.sh [DIR [KIROMOV]]
#
# DIR is where the files lie: a tmpfs (the default: /dev/shm, else /tmp) or
# a directory on a disk (/var/tmp, /work); the targets follow its kind.
# PAIRS (default 60) sets the number of pairs per case. Every timed run
# starts from the same bytes: the files are put back, and flushed, before
# each one, outside the timing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-}
if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=/tmp; fi
fi
kiromov=${2:-$root/build/kiromov}
kiromov=$(cd "$(dirname "$kiromov")" && pwd)/$(basename "$kiromov")
pairs=${PAIRS:-60}
cc=${CC:-cc}
[ -x "$kiromov" ] || { echo "no program at $kiromov" >&2; exit 1; }

work=$(mktemp -d "$base/kiromov-ratios.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then kind=tmpfs; else kind=disk; fi

$cc -O2 -static -o "$work/floor" "$root/bench/floor.c"
$cc -O2 -o "$work/empty" "$root/bench/empty.c"
$cc -O2 -o "$work/pairs" "$root/bench/pairs.c"

# 65,535 bytes in 2,340 lines: two header lines, then 1,169 entries, every
# other one overdue, each followed by a note.
make_schedule() {
  awk 'BEGIN {
    printf "; schedule\r\n; date text\r\n"
    entries = 1169; room = 65535 - 25; per = int(room / entries); extra = room - per * entries
    for (i = 0; i < entries; i++) {
      year = (i % 2) ? 2999 : 2000
      line = sprintf("%04d/%02d/%02d 10:00 entry number %05d", year, i % 12 + 1, i % 28 + 1, i)
      note = sprintf("note %05d", i)
      want = per - length(line) - 4 + (i < extra ? 1 : 0)
      while (length(note) < want) note = note "x"
      printf "%s\r\n%s\r\n", line, note
    }
  }'
}

mkdir -p "$work/pristine" "$work/one/DATA" "$work/small/DATA" "$work/big/DATA" "$work/bin" \
  "$work/shifts" "$work/batch"
make_schedule >"$work/pristine/DAYCOUNT.DAT"
size=$(wc -c <"$work/pristine/DAYCOUNT.DAT")
lines=$(wc -l <"$work/pristine/DAYCOUNT.DAT")

ln -s "$kiromov" "$work/bin/kiromov"
: >"$work/bin/KIROMOV.CFG"
ln -s "$kiromov" "$work/shifts/kiromov"
: >"$work/shifts/KIROMOV.CFG"
mkdir -p "$work/pristine/BATCH"
for n in $(seq 1 20); do
  cp "$work/pristine/DAYCOUNT.DAT" "$work/pristine/BATCH/F$n.DAT"
  printf '@cmd%02d=-F%d +G%d\r\n' "$n" "$n" "$n" >>"$work/bin/KIROMOV.CFG"
  printf '@cmd%02d=-F%d +M:7 +D:30000\r\n' "$n" "$n" >>"$work/shifts/KIROMOV.CFG"
done
printf '@data_dir=DATA\\\r\n' >>"$work/bin/KIROMOV.CFG"
printf '@data_dir=DATA\\\r\n' >>"$work/shifts/KIROMOV.CFG"

# 100,000 files beside the schedule file, made 1,000 to a command.
(cd "$work/big/DATA" && seq -f 'OTHER%06g.TXT' 1 100000 | xargs -n 1000 touch)

one=$work/one/DATA
reset_one="cp '$work/pristine/DAYCOUNT.DAT' '$one/DAYCOUNT.DAT' && sync '$one/DAYCOUNT.DAT' '$one'"
reset_move="rm -f '$one/SCHEDULE.DAT' '$one/DAYCOUNT.BAK' '$one/SCHEDULE.BAK' && $reset_one"
reset_batch="rm -rf '$work/batch/DATA' && cp -R '$work/pristine/BATCH' '$work/batch/DATA' &&
  sync '$work/batch/DATA' '$work/batch/DATA'/*"
reset_big="cp '$work/pristine/DAYCOUNT.DAT' '$work/big/DATA/DAYCOUNT.DAT' &&
  cp '$work/pristine/DAYCOUNT.DAT' '$work/small/DATA/DAYCOUNT.DAT' &&
  sync '$work/big/DATA/DAYCOUNT.DAT' '$work/small/DATA/DAYCOUNT.DAT' '$work/big/DATA' '$work/small/DATA'"
batch_files=$(for n in $(seq 1 20); do printf ' %s' "$work/batch/DATA/F$n.DAT"; done)

# Each kind of run once, to see that it does its work: a ratio of a run
# that failed early would mean nothing.
sh -c "$reset_move" && KIRO="$work/one" "$kiromov" -B >/dev/null
[ -s "$one/SCHEDULE.DAT" ] && [ -s "$one/DAYCOUNT.BAK" ] || { echo "move with -B moved nothing" >&2; exit 1; }
sh -c "$reset_one" && KIRO="$work/one" "$kiromov" +M:7 +D:30000 >/dev/null
! cmp -s "$one/DAYCOUNT.DAT" "$work/pristine/DAYCOUNT.DAT" || { echo "shift changed nothing" >&2; exit 1; }
sh -c "$reset_batch" && (cd "$work/batch" && PATH="$work/bin" "$kiromov" -C >/dev/null)
[ -s "$work/batch/DATA/G20.DAT" ] || { echo "the batch moved nothing" >&2; exit 1; }
sh -c "$reset_batch" && (cd "$work/batch" && PATH="$work/shifts" "$kiromov" -C >/dev/null)
! cmp -s "$work/batch/DATA/F20.DAT" "$work/pristine/DAYCOUNT.DAT" || { echo "the batch shifted nothing" >&2; exit 1; }

echo "$kind at $work; schedule file $size bytes, $lines lines; $pairs pairs per case"
printf '%-34s %10s %10s %7s %7s\n' "case" "run us" "floor us" "ratio" "target"

# case label, target (empty: none for this kind of directory), reset, then
# the two commands for pairs.
measure() {
  label=$1 target=$2 reset=$3
  shift 3
  set -- $("$work/pairs" "$pairs" "$reset" "$@")
  verdict=""
  if [ -n "$target" ]; then
    verdict=$(awk -v r="$3" -v t="$target" 'BEGIN { print (r <= t) ? "ok" : "OVER" }')
  fi
  printf '%-34s %10s %10s %7s %7s %s\n' "$label" "$1" "$2" "$3" "${target:--}" "$verdict"
}

pick() { if [ "$kind" = disk ]; then echo "$1"; else echo "$2"; fi; }

measure "shift +M:7 +D:30000" "$(pick 1.3 1.6)" "$reset_one" \
  -- KIRO="$work/one" "$kiromov" +M:7 +D:30000 -- "$work/floor" "$one/DAYCOUNT.DAT"
measure "move with -B" "$(pick 1.4 '')" "$reset_move" \
  -- KIRO="$work/one" "$kiromov" -B -- "$work/floor" "$one/DAYCOUNT.DAT"
measure "nothing due" "" "$reset_move" \
  -- KIRO="$work/one" "$kiromov" -D1900/01/01 -- "$work/floor" "$one/DAYCOUNT.DAT"
# shellcheck disable=SC2086 # the twenty file names
measure "batch of 20 (floor on 20 files)" "$(pick 1.3 2.0)" "$reset_batch" \
  -- -C "$work/batch" PATH="$work/bin" "$kiromov" -C -- "$work/floor" $batch_files
# shellcheck disable=SC2086
measure "batch of 20 shifts" "" "$reset_batch" \
  -- -C "$work/batch" PATH="$work/shifts" "$kiromov" -C -- "$work/floor" $batch_files
measure "shift, 100,000 files vs none" 1.05 "$reset_big" \
  -- KIRO="$work/big" "$kiromov" +M:7 +D:30000 -- KIRO="$work/small" "$kiromov" +M:7 +D:30000
measure "-V vs empty C program" 1.05 "" -- "$kiromov" -V -- "$work/empty"
