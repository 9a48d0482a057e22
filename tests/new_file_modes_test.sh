#!/bin/sh
# The mode a new schedule file is made with, watched with strace: until it
# has the old file's owner, group and bits, no one may open it who could
# not open the old file (a descriptor opened then reads what is written
# later). A file of another owner, or one whose group may do more than
# everyone and that a new file would not give that group, is made private
# (0600); any other is made with its own bits at once.
#
#   tests/new_file_modes_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace, or where this process
# cannot give a file another owner (only root can).
set -u
kiromov=$1
. "$(dirname "$0")/strace_setup.sh"
[ "$(id -u)" = 0 ] || { echo "not root: skipped"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-modes.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
data=$scratch/DATA
failures=0

# check OWNER MODE MADE: a shift of a DAYCOUNT.DAT of OWNER (user:group)
# and MODE makes its new file with mode MADE, and the file ends as it was.
check() {
  owner=$1 mode=$2 made=$3
  rm -rf "$data" && mkdir "$data"
  printf '; header\r\n; header\r\n2000/01/01 overdue\r\n' >"$data/DAYCOUNT.DAT"
  chown "$owner" "$data/DAYCOUNT.DAT" && chmod "$mode" "$data/DAYCOUNT.DAT"
  strace -qq -e trace=open,openat -o "$scratch/trace" env KIRO="$scratch" "$kiromov" +M:1 \
    >/dev/null 2>&1 || { echo "FAIL: $owner $mode: the run failed" >&2; failures=$((failures + 1)); }
  got=$(sed -n 's/.*DAYCOUNT\.DAT\.kiromov-new".*O_CREAT[^,]*, \(0[0-7]*\)).*/\1/p' "$scratch/trace")
  [ "$got" = "$made" ] || {
    echo "FAIL: $owner $mode: the new file was made with mode '$got', $made expected" >&2
    failures=$((failures + 1))
  }
  now=$(stat -c '%u:%g %a' "$data/DAYCOUNT.DAT")
  [ "$now" = "$owner $mode" ] || {
    echo "FAIL: $owner $mode: the file ends as $now" >&2
    failures=$((failures + 1))
  }
}

# The program's own owner and a group it would give: its bits at once.
check "0:0" 640 0640
# Another group whose members may read what others may not: private first.
check "0:5678" 640 0600
# Another group that may do no more than everyone: its bits at once.
check "0:5678" 644 0644
# Another owner: private first, whatever the bits.
check "1234:0" 644 0600

[ "$failures" -eq 0 ] && echo "new file modes: all passed"
exit $((failures > 0))
