#!/bin/sh
# A run that cannot lock its directory (strace makes flock fail with
# ENOLCK, as some network file systems do) goes on without the lock, so the
# names of its own files beside the schedule files may belong to another
# run at work: it must neither remove them nor write into them. Each case
# plants one such name as a symbolic link out of the data directory, to a
# victim file or to a name nothing holds yet: the run must create its own
# files afresh (O_EXCL) under other names rather than follow the link, and
# leave the victim and the link as they were, with its own result right.
#
#   tests/planted_links_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace or cannot fail a call.
set -u
kiromov=$1
command -v strace >/dev/null || { echo "no strace: skipped"; exit 77; }
strace -o /dev/null -e trace=flock -e inject=flock:error=ENOLCK true 2>/dev/null ||
  { echo "strace cannot fail calls here: skipped"; exit 77; }
# LeakSanitizer cannot work under a tracer.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-planted.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
data=$scratch/DATA
outside=$scratch/OUTSIDE
expect=$scratch/EXPECT
mkdir "$expect"
failures=0
# One more thing wrong with the case at hand.
problem() {
  problems="$problems
  $*"
}

# The files before the run, and what each kind of run leaves.
printf '; header\r\n; header\r\n2000/01/01 overdue\r\nnote\r\n2999/01/01 later\r\n' \
  >"$expect/DAYCOUNT.DAT.old"
printf '; archive\r\n; archive\r\n' >"$expect/SCHEDULE.DAT.old"
printf '; header\r\n; header\r\n2999/01/01 later\r\n' >"$expect/DAYCOUNT.DAT.move"
printf '; archive\r\n; archive\r\n2000/01/01 overdue\r\nnote\r\n' >"$expect/SCHEDULE.DAT.move"
printf '; header\r\n; header\r\n2000/01/08 overdue\r\nnote\r\n2999/01/01 later\r\n' \
  >"$expect/DAYCOUNT.DAT.shift"
cp "$expect/SCHEDULE.DAT.old" "$expect/SCHEDULE.DAT.shift"
printf 'victim: not for the run\n' >"$expect/victim"

# check LABEL NAME TO RESULT WORDS...: NAME planted in the data directory as a
# link to TO in the directory outside ("victim", which exists, or "made",
# which does not); RESULT is what the files then hold (move, shift, or old
# after "file is in use by another run!").
check() {
  label=$1 name=$2 to=$3 result=$4
  shift 4
  rm -rf "$data" "$outside"
  mkdir "$data" "$outside"
  cp "$expect/DAYCOUNT.DAT.old" "$data/DAYCOUNT.DAT"
  cp "$expect/SCHEDULE.DAT.old" "$data/SCHEDULE.DAT"
  cp "$expect/victim" "$outside/victim"
  chmod 600 "$outside/victim"
  ln -s "$outside/$to" "$data/$name"
  strace -f -qq -o "$scratch/trace" -e trace=flock -e inject=flock:error=ENOLCK \
    env KIRO="$scratch" "$kiromov" "$@" >/dev/null 2>"$scratch/err"
  status=$?
  problems=
  grep -q 'flock(.*INJECTED' "$scratch/trace" ||
    problem "the run never asked for its lock, so it did not run without it"
  if [ "$result" = old ]; then
    if [ "$status" -ne 255 ] || [ "$(cat "$scratch/err")" != "file is in use by another run!" ]; then
      problem "status $status, message: $(cat "$scratch/err")"
    fi
  else
    [ "$status" -eq 0 ] || problem "status $status: $(cat "$scratch/err")"
  fi
  for file in DAYCOUNT.DAT SCHEDULE.DAT; do
    if [ -L "$data/$file" ] || [ ! -f "$data/$file" ]; then
      problem "$file is no plain file"
    elif ! cmp -s "$data/$file" "$expect/$file.$result"; then
      problem "$file does not hold its $result contents"
    fi
  done
  for word in "$@"; do
    [ "$word" = -B ] || continue
    for file in DAYCOUNT SCHEDULE; do
      cmp -s "$data/$file.BAK" "$expect/$file.DAT.old" ||
        problem "$file.BAK does not hold the old bytes"
    done
  done
  cmp -s "$outside/victim" "$expect/victim" ||
    problem "the victim's bytes changed: $(od -c "$outside/victim" | head -1)"
  [ "$(ls -l "$outside/victim" | cut -c1-10)" = "-rw-------" ] ||
    problem "the victim's mode changed: $(ls -l "$outside/victim" | cut -c1-10)"
  [ "$(ls -A "$outside")" = victim ] ||
    problem "a file was made through the link: $(ls -A "$outside" | tr '\n' ' ')"
  if [ ! -L "$data/$name" ] || [ "$(readlink "$data/$name")" != "$outside/$to" ]; then
    problem "the planted $name is gone or changed"
  fi
  left=
  for entry in "$data"/* "$data"/.*; do
    entry=${entry##*/}
    case $entry in
      . | .. | '*' | DAYCOUNT.DAT | SCHEDULE.DAT | DAYCOUNT.BAK | SCHEDULE.BAK | "$name") ;;
      *) left="$left $entry" ;;
    esac
  done
  [ -z "$left" ] || problem "files left behind:$left"
  if [ -n "$problems" ]; then
    printf "FAIL: %s:%s\n" "$label" "$problems" >&2
    failures=$((failures + 1))
  fi
}

check "move, the input's new file planted" .DAYCOUNT.DAT.kiromov-new victim move
check "move, the output's new file planted, leading nowhere" .SCHEDULE.DAT.kiromov-new made move
check "shift, the new file planted" .DAYCOUNT.DAT.kiromov-new victim shift +M:7
check "move, the undo record planted, leading nowhere" .DAYCOUNT.DAT.kiromov-undo made old
check "move with -B, the backup's new file planted" .DAYCOUNT.BAK.kiromov-new victim move -B

[ "$failures" -eq 0 ] && echo "planted links: all passed"
exit $((failures > 0))
