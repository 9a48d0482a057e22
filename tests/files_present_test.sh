#!/bin/sh
# A reader (the calendar, an editor) must find both schedule files at every
# moment, however often runs replace them: each new file takes the old
# one's place in a single rename. A watcher stats and opens DAYCOUNT.DAT
# and SCHEDULE.DAT as fast as it can while runs follow one another, each
# with something to carry over (moves with and without -B, shifts), and
# fails the moment either is missing.
#
#   tests/files_present_test.sh KIROMOV PRESENCE_WATCH
set -u
kiromov=$1 watch=$2
[ -x "$watch" ] || { echo "files_present: no watcher at $watch" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-present.XXXXXX") || exit 1
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
data=$scratch/DATA
mkdir "$data"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Rewritten in place, so that a refill never makes the file missing itself.
refill() {
  printf '; header\r\n; header\r\n2000/01/01 overdue\r\nnote\r\n2999/01/01 later\r\n' \
    >"$data/DAYCOUNT.DAT"
}
refill
printf '; archive\r\n; archive\r\n' >"$data/SCHEDULE.DAT"

"$watch" "$scratch/ready" "$scratch/stop" "$data/DAYCOUNT.DAT" "$data/SCHEDULE.DAT" \
  >"$scratch/watch" 2>&1 &
watcher=$!
# The watcher is at work before the first run starts.
tries=0
while [ ! -e "$scratch/ready" ]; do
  kill -0 "$watcher" 2>/dev/null || break
  tries=$((tries + 1))
  [ "$tries" -lt 1000 ] || break
  sleep 0.01
done
[ -e "$scratch/ready" ] || fail "the watcher did not start: $(cat "$scratch/watch")"

run=0
for words in "" -B +M:7 "" "-B +M:7" -B "" +M:7 "" -B; do
  run=$((run + 1))
  refill
  # shellcheck disable=SC2086 # the words are split on purpose
  KIRO=$scratch "$kiromov" $words >/dev/null 2>"$scratch/err" ||
    fail "run $run ($words): $(cat "$scratch/err")"
  ! grep -q '2000/01/01' "$data/DAYCOUNT.DAT" || fail "run $run ($words) carried nothing over"
  kill -0 "$watcher" 2>/dev/null || break
done

: >"$scratch/stop"
wait "$watcher"
status=$?
watcher=
[ "$status" -eq 0 ] || fail "a schedule file was missing during a run: $(cat "$scratch/watch")"
grep -c '^2000/0' "$data/SCHEDULE.DAT" | grep -qx 7 ||
  fail "SCHEDULE.DAT holds $(grep -c '^2000/0' "$data/SCHEDULE.DAT") entries, 7 moved"

[ "$failures" -eq 0 ] && echo "files present: all passed ($(cat "$scratch/watch"))"
exit $((failures > 0))
