#!/bin/sh
# Each kind of run side by side with the least that a safe run must do,
# bench/safe_floor.c (locked, checked, durable, all or nothing, no parsing),
# as the median of the ratios of alternating pairs, against the ratio it is
# held to:
#
#   case                          program                 floor
#   shift                         kiromov +M:7 +D:30000   safe_floor shift
#   move with -B                  kiromov -B              safe_floor move ... B
#   nothing due (no target)       kiromov -D1900/01/01    safe_floor shift
#   batch of 20 moves             kiromov -C              safe_floor batch DIR 20
#   100,000 other files           kiromov (shift)         the same run, no files
#   -V                            kiromov -V              an empty dynamic C program
#   dynamic start (no target)     safe_floor shift,       safe_floor shift
#                                 linked dynamically
#
# on one 65,535-byte schedule file of 2,340 lines (the batch: 20 copies of
# it, F1.DAT..F20.DAT moved to G1.DAT..G20.DAT by the commands of a
# KIROMOV.CFG found along PATH).
#
#   bench/ratios.sh [DIR [KIROMOV]]
#
# DIR is where the files lie: a tmpfs (the default: /dev/shm, else /tmp) or
# a directory on a disk (/var/tmp, /work); the targets follow its kind.
# The cases are timed in ROUNDS rounds (default 3), each case PAIRS pairs
# (default 60) per round, the rounds one after another in one run so that
# a slow stretch of the shared machine falls on every case alike. A line
# gives the medians of all the pairs of all rounds, each round's median
# ratio, the target and ok or OVER. Every timed run starts from the same
# bytes: the files are put back, and flushed, before each one, outside the
# timing. PAIRS=2 ROUNDS=1 is a quick check that the script still works.
#
# Beside each ratio, the counts that explain it, of one run of each side
# (the program's, then the floor's): instructions (valgrind's callgrind,
# total Ir) and system calls (strace -f -c, every call, failed ones
# included). Two more lines come from those counts:
#   - the line pass: (Ir of the shift of the 65,535-byte file - Ir of the
#     same shift of a file of only its two header lines) / 2,340 lines,
#     held to 200 instructions a line;
#   - system calls per batch command: (calls of the batch of 20 - calls of
#     a batch of 1) / 19, held to 45. The batch of 1 has a KIROMOV.CFG of
#     the same shape (one @cmd line and the @data_dir line) and runs in the
#     same data directory with the same 20 files in it, so that the calls
#     that every batch makes once (the start, the settings file, the lock,
#     the listings of the directory) cancel, and what is left is 19 whole
#     commands, each one's listings and lookups included.
# Without valgrind or strace the counts are shown as "-".
#
# The start of a program also depends on how its file lies in the page
# cache: on a kernel that caches a file written in large pieces in large
# folios, the same kiromov started 1.037 times as long as the empty
# program when written 4 KB at a time (dd bs=4k), 1.022 when written 1 MB
# at a time, 1.03 as the linker left it and 1.016 as cp copied it. The -V
# line times the program where it lies, as it lies.
#
# SHARED_FLOOR=path/to/safe_floor.c (the shared reference,
# /work/shared/perf/safe_floor.c) adds one comparison of bench/safe_floor.c
# with it: built with cc -O2 -static, timed in the same rounds, each mode
# against the reference's mode: the record variant (bench/safe_floor.c's
# default) against SF_RECORD=1, and the empty marker (FLOOR_EMPTY_RECORD=1)
# against the reference's default. The ratios should stay near 1.
set -euf
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-}
if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=/tmp; fi
fi
kiromov=${2:-$root/build/kiromov}
kiromov=$(cd "$(dirname "$kiromov")" && pwd)/$(basename "$kiromov")
pairs=${PAIRS:-60}
rounds=${ROUNDS:-3}
shared=${SHARED_FLOOR:-}
cc=${CC:-cc}
[ -x "$kiromov" ] || { echo "no program at $kiromov" >&2; exit 1; }
[ -z "$shared" ] || [ -f "$shared" ] || { echo "no reference floor at $shared" >&2; exit 1; }

work=$(mktemp -d "$base/kiromov-ratios.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The commands below are strings of words split on blanks.
for path in "$root" "$kiromov" "$work" "$shared"; do
  case $path in *" "*) echo "paths with blanks are not supported: $path" >&2; exit 1 ;; esac
done
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then kind=tmpfs; else kind=disk; fi

floor=$work/safe_floor
$cc -O2 -static -o "$floor" "$root/bench/safe_floor.c"
# The same floor with the C library linked as the program links it: what
# the dynamic start alone adds to a run (the program must stay dynamic, so
# that tools such as faketime can stand in for the C library's clock).
$cc -O2 -o "$work/dynamic_floor" "$root/bench/safe_floor.c"
$cc -O2 -o "$work/empty" "$root/bench/empty.c"
$cc -O2 -o "$work/pairs" "$root/bench/pairs.c"
if [ -n "$shared" ]; then $cc -O2 -static -o "$work/shared_floor" "$shared"; fi

valgrind=$(command -v valgrind || true)
strace=$(command -v strace || true)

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

mkdir -p "$work/pristine/BATCH" "$work/one/DATA" "$work/heads/DATA" "$work/small/DATA" \
  "$work/big/DATA" "$work/bin" "$work/bin1" "$work/batch" "$work/raw"
make_schedule >"$work/pristine/DAYCOUNT.DAT"
size=$(wc -c <"$work/pristine/DAYCOUNT.DAT")
lines=$(wc -l <"$work/pristine/DAYCOUNT.DAT")
printf '; schedule\r\n; date text\r\n' >"$work/pristine/HEADS.DAT"

ln -s "$kiromov" "$work/bin/kiromov"
ln -s "$kiromov" "$work/bin1/kiromov"
: >"$work/bin/KIROMOV.CFG"
for n in $(seq 1 20); do
  cp "$work/pristine/DAYCOUNT.DAT" "$work/pristine/BATCH/F$n.DAT"
  printf '@cmd%02d=-F%d +G%d\r\n' "$n" "$n" "$n" >>"$work/bin/KIROMOV.CFG"
done
printf '@data_dir=DATA\\\r\n' >>"$work/bin/KIROMOV.CFG"
printf '@cmd01=-F1 +G1\r\n@data_dir=DATA\\\r\n' >"$work/bin1/KIROMOV.CFG"

# 100,000 files beside the schedule file, made 1,000 to a command.
(cd "$work/big/DATA" && seq -f 'OTHER%06g.TXT' 1 100000 | xargs -n 1000 touch)

one=$work/one/DATA
reset_one="cp '$work/pristine/DAYCOUNT.DAT' '$one/DAYCOUNT.DAT' && sync '$one/DAYCOUNT.DAT' '$one'"
reset_move="rm -f '$one/SCHEDULE.DAT' '$one/DAYCOUNT.BAK' '$one/SCHEDULE.BAK' && $reset_one"
reset_heads="cp '$work/pristine/HEADS.DAT' '$work/heads/DATA/DAYCOUNT.DAT' &&
  sync '$work/heads/DATA/DAYCOUNT.DAT' '$work/heads/DATA'"
reset_batch="rm -rf '$work/batch/DATA' && cp -R '$work/pristine/BATCH' '$work/batch/DATA' &&
  sync '$work/batch/DATA' '$work/batch/DATA'/*"
reset_big="cp '$work/pristine/DAYCOUNT.DAT' '$work/big/DATA/DAYCOUNT.DAT' &&
  cp '$work/pristine/DAYCOUNT.DAT' '$work/small/DATA/DAYCOUNT.DAT' &&
  sync '$work/big/DATA/DAYCOUNT.DAT' '$work/small/DATA/DAYCOUNT.DAT' '$work/big/DATA' '$work/small/DATA'"

pick() { if [ "$kind" = disk ]; then echo "$1"; else echo "$2"; fi; }

# The cases: each sets label, target (empty: none), reset, and the two
# commands a and b in the form of bench/pairs.c ([-C DIR] [NAME=VALUE]...
# PROGRAM [ARGUMENT]...).
cases="shift move nothing batch big version start"
[ -z "$shared" ] || cases="$cases ref_shift ref_move ref_batch ref_move_empty ref_batch_empty"
define() {
  case $1 in
    shift)
      label="shift +M:7 +D:30000" target=$(pick 1.2 1.35) reset=$reset_one
      a="KIRO=$work/one $kiromov +M:7 +D:30000" b="$floor shift $one DAYCOUNT.DAT" ;;
    heads)
      label="shift, two header lines" target="" reset=$reset_heads
      a="KIRO=$work/heads $kiromov +M:7 +D:30000" b="$floor shift $work/heads/DATA DAYCOUNT.DAT" ;;
    move)
      label="move with -B" target=$(pick 1.1 1.3) reset=$reset_move
      a="KIRO=$work/one $kiromov -B" b="$floor move $one DAYCOUNT.DAT SCHEDULE.DAT B" ;;
    nothing)
      label="nothing due" target="" reset=$reset_move
      a="KIRO=$work/one $kiromov -D1900/01/01" b="$floor shift $one DAYCOUNT.DAT" ;;
    batch)
      label="batch of 20 moves" target=$(pick 1.05 1.4) reset=$reset_batch
      a="-C $work/batch PATH=$work/bin $kiromov -C" b="$floor batch $work/batch/DATA 20" ;;
    batch1)
      label="batch of 1 move" target="" reset=$reset_batch
      a="-C $work/batch PATH=$work/bin1 $kiromov -C" b="$floor batch $work/batch/DATA 1" ;;
    big)
      label="shift, 100,000 files vs none" target=1.05 reset=$reset_big
      a="KIRO=$work/big $kiromov +M:7 +D:30000" b="KIRO=$work/small $kiromov +M:7 +D:30000" ;;
    version)
      label="-V vs empty C program" target=1.03 reset=""
      a="$kiromov -V" b="$work/empty" ;;
    start)
      label="floor's shift, dynamic vs static" target="" reset=$reset_one
      a="$work/dynamic_floor shift $one DAYCOUNT.DAT" b="$floor shift $one DAYCOUNT.DAT" ;;
    ref_shift)
      label="floor/reference shift" target="" reset=$reset_one
      a="$floor shift $one DAYCOUNT.DAT" b="$work/shared_floor shift $one DAYCOUNT.DAT" ;;
    ref_move)
      label="floor/reference move B, record" target="" reset=$reset_move
      a="$floor move $one DAYCOUNT.DAT SCHEDULE.DAT B"
      b="SF_RECORD=1 $work/shared_floor move $one DAYCOUNT.DAT SCHEDULE.DAT B" ;;
    ref_batch)
      label="floor/reference batch 20, record" target="" reset=$reset_batch
      a="$floor batch $work/batch/DATA 20" b="SF_RECORD=1 $work/shared_floor batch $work/batch/DATA 20" ;;
    ref_move_empty)
      label="floor/reference move B, marker" target="" reset=$reset_move
      a="FLOOR_EMPTY_RECORD=1 $floor move $one DAYCOUNT.DAT SCHEDULE.DAT B"
      b="$work/shared_floor move $one DAYCOUNT.DAT SCHEDULE.DAT B" ;;
    ref_batch_empty)
      label="floor/reference batch 20, marker" target="" reset=$reset_batch
      a="FLOOR_EMPTY_RECORD=1 $floor batch $work/batch/DATA 20"
      b="$work/shared_floor batch $work/batch/DATA 20" ;;
  esac
}

# Runs command $2 (a string of pairs' form) once after the reset command
# $1, under the tool in $tool, with its output thrown away.
under_tool() {
  before=$1
  # shellcheck disable=SC2086 # the command's words
  set -- $2
  dir=.
  if [ "$1" = -C ]; then dir=$2 && shift 2; fi
  assignments=""
  while case $1 in /*) false ;; *=*) true ;; *) false ;; esac do
    assignments="$assignments $1"
    shift
  done
  [ -z "$before" ] || sh -c "$before"
  # shellcheck disable=SC2086 # the assignments and the tool's words
  (cd "$dir" && exec env $assignments $tool "$@") >/dev/null 2>&1
}

# Instructions of one run of command $1: callgrind's total Ir.
instructions() {
  [ -n "$valgrind" ] || { echo -; return; }
  tool="$valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file=$work/count.log"
  under_tool "$reset" "$1" || { echo -; return; }
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$work/count.log"
}

# System calls of one run of command $1: strace's total.
system_calls() {
  [ -n "$strace" ] || { echo -; return; }
  tool="$strace -f -c -o $work/count.log"
  under_tool "$reset" "$1" || { echo -; return; }
  awk '$NF == "total" { print $4 }' "$work/count.log"
}

# Each kind of run once, to see that it does its work: a ratio of a run
# that failed early would mean nothing.
sh -c "$reset_move" && KIRO="$work/one" "$kiromov" -B >/dev/null
if ! { [ -s "$one/SCHEDULE.DAT" ] && [ -s "$one/DAYCOUNT.BAK" ]; }; then echo "move with -B moved nothing" >&2; exit 1; fi
sh -c "$reset_move" && "$floor" move "$one" DAYCOUNT.DAT SCHEDULE.DAT B
if ! { [ -s "$one/SCHEDULE.DAT" ] && [ -s "$one/DAYCOUNT.BAK" ]; }; then echo "the floor's move moved nothing" >&2; exit 1; fi
sh -c "$reset_one" && KIRO="$work/one" "$kiromov" +M:7 +D:30000 >/dev/null
! cmp -s "$one/DAYCOUNT.DAT" "$work/pristine/DAYCOUNT.DAT" || { echo "shift changed nothing" >&2; exit 1; }
sh -c "$reset_heads" && KIRO="$work/heads" "$kiromov" +M:7 +D:30000 >/dev/null
cmp -s "$work/heads/DATA/DAYCOUNT.DAT" "$work/pristine/HEADS.DAT" || { echo "the shift of the header lines changed them" >&2; exit 1; }
sh -c "$reset_batch" && (cd "$work/batch" && PATH="$work/bin" "$kiromov" -C >/dev/null)
[ -s "$work/batch/DATA/G20.DAT" ] || { echo "the batch moved nothing" >&2; exit 1; }
sh -c "$reset_batch" && (cd "$work/batch" && PATH="$work/bin1" "$kiromov" -C >/dev/null)
if ! { [ -s "$work/batch/DATA/G1.DAT" ] && [ ! -e "$work/batch/DATA/G2.DAT" ]; }; then
  echo "the batch of 1 did not move one file" >&2
  exit 1
fi
sh -c "$reset_batch" && "$floor" batch "$work/batch/DATA" 20
[ -s "$work/batch/DATA/G20.DAT" ] || { echo "the floor's batch moved nothing" >&2; exit 1; }

echo "$kind at $work; schedule file $size bytes, $lines lines; $rounds rounds of $pairs pairs per case"

# The rounds: every case once per round, the cases in turn; every pair's
# times kept, to be pooled.
round=1
while [ "$round" -le "$rounds" ]; do
  for c in $cases; do
    define "$c"
    # shellcheck disable=SC2046,SC2086 # the commands' words, and the three numbers
    set -- $(PAIRS_RAW="$work/raw/$c.pairs" "$work/pairs" "$pairs" "$reset" -- $a -- $b)
    [ $# -eq 3 ] || { echo "pairs failed on $label" >&2; exit 1; }
    printf '%s\n' "$3" >>"$work/raw/$c.rounds"
  done
  round=$((round + 1))
done

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "ok" : "OVER" }'; }

printf '%-33s %9s %9s %6s  %-19s %6s %-4s  %s\n' case "run us" "floor us" ratio "each round" target "" \
  "Ir run/floor; system calls run/floor"
for c in $cases; do
  define "$c"
  raw=$work/raw/$c.pairs
  run_us=$(awk '{ print $1 }' "$raw" | median)
  floor_us=$(awk '{ print $2 }' "$raw" | median)
  ratio=$(awk '{ printf "%.4f\n", $1 / $2 }' "$raw" | median)
  ratio=$(printf '%.3f' "$ratio")
  each=$(tr '\n' ' ' <"$work/raw/$c.rounds")
  ir_a=$(instructions "$a") ir_b=$(instructions "$b")
  sc_a=$(system_calls "$a") sc_b=$(system_calls "$b")
  printf '%s %s %s %s\n' "$ir_a" "$ir_b" "$sc_a" "$sc_b" >"$work/raw/$c.counts"
  ok=""
  [ -z "$target" ] || ok=$(verdict "$ratio" "$target")
  printf '%-33s %9.1f %9.1f %6s  %-19s %6s %-4s  %s/%s; %s/%s\n' "$label" "$run_us" "$floor_us" \
    "$ratio" "$each" "${target:--}" "$ok" "$ir_a" "$ir_b" "$sc_a" "$sc_b"
done

# The two lines from the counts alone.
define heads
heads_ir=$(instructions "$a")
define batch1
batch1_calls=$(system_calls "$a")
read -r shift_ir _ _ _ <"$work/raw/shift.counts"
read -r _ _ batch_calls _ <"$work/raw/batch.counts"
per_line=- per_command=- line_ok="" command_ok=""
if [ "$shift_ir" != - ] && [ "$heads_ir" != - ]; then
  per_line=$(awk -v a="$shift_ir" -v b="$heads_ir" -v n="$lines" 'BEGIN { printf "%.1f", (a - b) / n }')
  line_ok=$(verdict "$per_line" 200)
fi
if [ "$batch_calls" != - ] && [ "$batch1_calls" != - ]; then
  per_command=$(awk -v a="$batch_calls" -v b="$batch1_calls" 'BEGIN { printf "%.1f", (a - b) / 19 }')
  command_ok=$(verdict "$per_command" 45)
fi
printf '%-33s %9s %9s %6s  %-19s %6s %-4s  %s\n' "line pass, Ir per line" "$per_line" "" "" "" 200 \
  "$line_ok" "($shift_ir - $heads_ir) / $lines"
printf '%-33s %9s %9s %6s  %-19s %6s %-4s  %s\n' "system calls per batch command" "$per_command" "" "" "" \
  45 "$command_ok" "($batch_calls - $batch1_calls) / 19"
