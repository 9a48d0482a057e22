#!/bin/sh
# Counts, with strace, how often one run lists its data directory: never
# when every name it looks up is there as spelled, however many other
# files lie beside them, and once at most when a name it looks up again
# and again is missing while nothing in the directory changes.
#
#   tests/lookup_listings_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace.
set -u
kiromov=$1
. "$(dirname "$0")/strace_setup.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-listings.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
data=$scratch/DATA
mkdir "$data"
(cd "$data" && seq -f 'OTHER%05g.TXT' 1 3000 | xargs touch)
printf '; header\r\n; header\r\n2000/01/01 overdue\r\nnote\r\n2999/01/01 later\r\n' >"$scratch/sched"

# The number of getdents64 calls on the data directory during one run.
listings() {
  strace -f -y -e trace=getdents64 -o "$scratch/trace" env KIRO="$scratch" "$kiromov" "$@" \
    >/dev/null 2>&1
  grep -c "^[0-9]* *getdents64([0-9]*<$data>" "$scratch/trace"
}

check() {
  label=$1 most=$2
  shift 2
  got=$(listings "$@")
  if [ "$got" -gt "$most" ]; then
    echo "FAIL: $label: $got reads of the directory's entries, at most $most expected" >&2
    failures=$((failures + 1))
  fi
}

reset() {
  rm -f "$data"/*.DAT "$data"/*.BAK
  cp "$scratch/sched" "$data/DAYCOUNT.DAT"
}

reset
cp "$scratch/sched" "$data/SCHEDULE.DAT"
cp "$scratch/sched" "$data/DAYCOUNT.BAK"
cp "$scratch/sched" "$data/SCHEDULE.BAK"
check "move with -B, every name there" 0 -B
reset
check "shift" 0 +M:7
reset
cp "$scratch/sched" "$data/DAYCOUNT.BAK"
check "redate with -B, the backup there" 0 -T -B
# Nothing due: SCHEDULE.DAT is looked for more than once and is missing.
# The 3,000 entries take five reads of 32 KiB: a second listing would take
# as many again.
reset
check "nothing due, the output file missing" 8 -D1900/01/01
[ "$got" -gt 0 ] || { echo "FAIL: the missing output file was never looked for in a listing" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "lookup listings: all passed"
exit $((failures > 0))
