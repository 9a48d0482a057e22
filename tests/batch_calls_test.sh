#!/bin/sh
# A batch of moves in one data directory, watched with strace: the
# directory is locked once and looked at once for what dead runs left, for
# the whole batch; each command lists it once (the check that its missing
# output file is still missing); and what a dead run left beside a later
# command's files is still found and put right.
#
#   tests/batch_calls_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace.
set -u
kiromov=$1
. "$(dirname "$0")/strace_setup.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-batch-calls.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

commands=10
mkdir "$scratch/bin" "$scratch/work" "$scratch/work/DATA"
ln -s "$kiromov" "$scratch/bin/kiromov"
data=$scratch/work/DATA
for n in $(seq 1 $commands); do
  printf '@cmd%02d=-F%d +G%d\r\n' "$n" "$n" "$n" >>"$scratch/bin/KIROMOV.CFG"
done
printf '@data_dir=DATA\\\r\n' >>"$scratch/bin/KIROMOV.CFG"

reset() {
  rm -rf "$data" && mkdir "$data"
  for n in $(seq 1 $commands); do
    printf '; header\r\n; header\r\n2000/01/01 overdue %d\r\nnote\r\n2999/01/01 later\r\n' "$n" \
      >"$data/F$n.DAT"
  done
}

batch() {
  (cd "$scratch/work" && strace -E PATH="$scratch/bin" -y -o "$scratch/trace" "$kiromov" -C \
    >"$scratch/out" 2>"$scratch/err")
}

# Every entry in exactly one file, and nothing of the program's left.
check_files() {
  label=$1
  for n in $(seq 1 $commands); do
    grep -q "overdue $n" "$data/G$n.DAT" 2>/dev/null || fail "$label: G$n.DAT lacks its entry"
    ! grep -q "overdue" "$data/F$n.DAT" || fail "$label: F$n.DAT kept its overdue entry"
    grep -q "later" "$data/F$n.DAT" || fail "$label: F$n.DAT lost its later entry"
  done
  left=$(cd "$data" && ls -A | grep kiromov-)
  [ -z "$left" ] || fail "$label: left beside the files: $left"
}

reset
batch || fail "the batch failed: $(cat "$scratch/err")"
check_files "a plain batch"
locks=$(grep -c '^flock(' "$scratch/trace")
[ "$locks" -eq 1 ] || fail "the data directory was locked $locks times, once expected"
# One listing at the start (the first missing output file), one when the
# lock is taken, and one check for each command; each listing is two reads.
reads=$(grep -c "^getdents64([0-9]*<$data>" "$scratch/trace")
[ "$reads" -le $((2 * (commands + 2))) ] ||
  fail "the data directory's entries were read $reads times, at most $((2 * (commands + 2))) expected"
# Today's date is the same for every command: the zone file is read once.
zones=$(grep -c '^open.*"/etc/localtime"' "$scratch/trace")
[ "$zones" -le 1 ] || fail "the zone file was read $zones times, at most once expected"
# Each input file is opened to be read and to be checked, twice: the look
# at what the swap replaced reads the file the check kept open.
for n in $(seq 1 $commands); do
  opens=$(grep -c "^openat(.*\"DATA/F$n.DAT\", O_RDONLY" "$scratch/trace")
  [ "$opens" -eq 2 ] || fail "F$n.DAT was opened $opens times to be read, twice expected"
  looks=$(grep -c "^openat(.*\"DATA/.F$n.DAT.kiromov-new\", O_RDONLY" "$scratch/trace")
  [ "$looks" -eq 0 ] || fail "the file F$n.DAT's swap replaced was opened anew $looks times"
done
records=$(grep -c 'kiromov-undo", 0x' "$scratch/trace")
[ "$records" -eq 0 ] || fail "a dead run's record was looked for $records times in a clean directory"

# A dead run of the seventh command left its new input file, and one of
# the fourth died between its renames: its output file holds the moved
# entry, its input file still the old one. The look when the lock is taken
# sees them, and each command puts its own right (without it, the fourth
# entry would stand twice in G4.DAT).
id() { stat -c '%d %i' "$1"; }
reset
printf 'half' >"$data/.F7.DAT.kiromov-new"
printf '2000/01/01 overdue 4\r\nnote\r\n' >"$data/G4.DAT"
printf '; header\r\n; header\r\n2999/01/01 later\r\n' >"$data/.F4.DAT.kiromov-new"
printf 'KIROMOV UNDO 2\nG4.DAT\ntwin\n%s\n%s\n-\n-\n%s\nEND\n' "$(id "$data/F4.DAT")" \
  "$(id "$data/.F4.DAT.kiromov-new")" "$(id "$data/G4.DAT")" >"$data/.F4.DAT.kiromov-undo"
ln "$data/.F4.DAT.kiromov-undo" "$data/.G4.DAT.kiromov-undo"
batch || fail "the batch with a dead run's files failed: $(cat "$scratch/err")"
check_files "a batch after dead runs"
twice=$(grep -c "overdue 4" "$data/G4.DAT")
[ "$twice" -eq 1 ] || fail "G4.DAT holds the fourth entry $twice times"

[ "$failures" -eq 0 ] && echo "batch calls: all passed"
exit $((failures > 0))
