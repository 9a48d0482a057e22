#!/bin/sh
# Runs of the built program against each other and against a holder of the
# data directory's lock (flock(1), as another run holds it): a run waits
# while the lock is held and then does its work; held for longer than 30
# seconds, it gives up with "file is in use by another run!", status 255,
# and changes nothing; two runs at once move each entry once.
#
#   tests/lock_test.sh path/to/kiromov
set -u
kiromov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v flock >/dev/null 2>&1 || { echo "lock_test: skipped: flock is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-lock.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$work/DATA
mkdir -p "$data"
failures=0
fail() { echo "lock_test: $*"; failures=$((failures + 1)); }
schedule() { printf 'h1\r\nh2\r\n2000/01/01 due\r\nnote\r\n2999/01/01 stays\r\n' >"$data/DAYCOUNT.DAT"; }

# Held for a second: the run waits, then moves the entry.
schedule
flock "$data" sleep 1 &
holder=$!
sleep 0.2
start=$(date +%s%N)
KIRO=$work "$kiromov" >/dev/null 2>"$work/err" || fail "a run after a short wait failed: $(cat "$work/err")"
waited=$((($(date +%s%N) - start) / 1000000))
wait "$holder"
[ "$waited" -ge 500 ] || fail "the run did not wait for the lock (${waited} ms)"
[ "$(cat "$data/SCHEDULE.DAT")" = "$(printf '2000/01/01 due\r\nnote\r\n')" ] || fail "the waiting run did not move the entry"

# Held for longer than a run waits.
schedule
rm -f "$data/SCHEDULE.DAT"
flock "$data" sleep 33 &
holder=$!
sleep 0.2
KIRO=$work "$kiromov" >/dev/null 2>"$work/err"
status=$?
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
[ "$status" -eq 255 ] || fail "status $status after the lock stayed held"
[ "$(cat "$work/err")" = "file is in use by another run!" ] || fail "message: $(cat "$work/err")"
[ ! -e "$data/SCHEDULE.DAT" ] || fail "a run that found its files in use wrote"
[ "$(ls -A "$data")" = "DAYCOUNT.DAT" ] || fail "files left: $(ls -A "$data")"

# One directory reached by two spellings is locked once: a run never waits
# for its own lock. Each case: how the run reaches its files, then its words.
moved=$(printf '2000/01/01 due\r\nnote\r\n')
spelling() {
  label=$1 kiro=$2 out=$3
  shift 3
  status=0
  KIRO=$kiro timeout 10 "$kiromov" "$@" >/dev/null 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$label: status $status: $(cat "$work/err")"
  [ "$(cat "$out" 2>/dev/null)" = "$moved" ] || fail "$label: the entry was not moved to $out"
}
fresh() { rm -rf "$data" "$work/link"; mkdir -p "$data"; schedule; }
fresh; spelling "output through the parent" "$work" "$data/SCHEDULE.DAT" '+..\DATA\SCHEDULE.DAT'
fresh; spelling "output through ." "$work" "$data/X" '+.\X'
fresh; spelling "output after a doubled separator" "$work" "$data/X.DAT" '+\\X'
fresh; spelling "input through the parent" "$work" "$data/SCHEDULE.DAT" '-..\DATA\DAYCOUNT.DAT'
fresh; ln -s "$work" "$work/link"; printf 'h\r\n' >"$data/REAL.DAT"; ln -s REAL.DAT "$data/SCHEDULE.DAT"
moved=$(printf 'h\r\n2000/01/01 due\r\nnote\r\n')
spelling "a linked directory and a relative link" "$work/link" "$data/REAL.DAT"
fresh; ln -s "$work/./DATA/NEW.DAT" "$data/SCHEDULE.DAT"
moved=$(printf '2000/01/01 due\r\nnote\r\n')
spelling "a dangling output link into the same directory" "$work" "$data/NEW.DAT"
fresh

# Two runs at once, twenty times: each entry moves once.
round=0
while [ "$round" -lt 20 ]; do
  round=$((round + 1))
  schedule
  rm -f "$data/SCHEDULE.DAT"
  KIRO=$work "$kiromov" >/dev/null 2>&1 &
  first=$!
  KIRO=$work "$kiromov" >/dev/null 2>&1
  wait "$first"
  [ "$(cat "$data/SCHEDULE.DAT")" = "$(printf '2000/01/01 due\r\nnote\r\n')" ] ||
    { fail "round $round: SCHEDULE.DAT is $(od -c "$data/SCHEDULE.DAT" | head -3)"; break; }
done
[ "$failures" -eq 0 ] && echo "lock_test: ok"
[ "$failures" -eq 0 ]
