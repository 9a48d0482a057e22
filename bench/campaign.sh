#!/bin/sh
# A run killed at, and failing at, every system call it makes on files,
# one call at a time (strace's fault injection), followed by a run that
# finds the files as the first left them. After both, the files must be
# what one whole run makes of them: no line lost, none doubled, nothing of
# the program's own left behind; and a run that failed must have said so,
# with status 255, leaving both files old or both new.
#
#   bench/campaign.sh [path/to/kiromov] [words...]
#
# Needs strace. Prints one line per kind of fault and exits 1 on any
# finding.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
kiromov=${1:-$root/build/kiromov}
[ $# -gt 0 ] && shift
command -v strace >/dev/null 2>&1 || { echo "campaign: strace is not installed"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-campaign.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$work/DATA
calls=openat,read,write,fsync,close,rename,unlink,link,linkat,newfstatat,lstat,stat,fstat,flock,fchmod,fchown

setup() {
  rm -rf "$data" && mkdir -p "$data"
  printf '; h1\r\n; h2\r\n2000/01/01 due\r\nnote\r\n2999/01/01 stays\r\n2000/02/02 due too\r\n' \
    >"$data/DAYCOUNT.DAT"
  printf 'archive\r\n' >"$data/SCHEDULE.DAT"
}
state() { for f in "$data"/* "$data"/.[!.]*; do [ -e "$f" ] && { echo "== ${f##*/}"; cat "$f"; }; done; }
# The schedule files and anything of the program's own, without backups: a
# failed run may have made them already, and they hold the old bytes.
files() { for f in "$data"/*.DAT "$data"/.[!.]*; do [ -e "$f" ] && { echo "== ${f##*/}"; cat "$f"; }; done; }

setup
KIRO=$work "$kiromov" "$@" >/dev/null 2>&1
whole=$(state)
whole_files=$(files)
setup
old=$(files)
findings=0
mkdir -p "$work/orig" && cp "$data"/*.DAT "$work/orig/"
# strace counts the calls of each system call on its own: each call of each
# kind is struck once, from the first to the last that a whole run makes.
setup
KIRO=$work strace -f -o "$work/trace" -e trace=$calls "$kiromov" "$@" >/dev/null 2>&1
tried=0
for call in $(echo "$calls" | tr ',' ' '); do
  count=$(grep -c "^[0-9]* *$call(" "$work/trace")
  n=1
  while [ "$n" -le "$count" ]; do
    for kind in kill error; do
      setup
      case $kind in
        kill) inject="signal=KILL" ;;
        error) inject="error=EIO" ;;
      esac
      KIRO=$work strace -f -o /dev/null -e trace=$call -e inject=$call:$inject:when=$n \
        "$kiromov" "$@" >"$work/out" 2>"$work/err"
      status=$?
      tried=$((tried + 1))
      # A failure of the dynamic loader, before the program starts, is not
      # the program's.
      if grep -q "error while loading shared libraries" "$work/err"; then continue; fi
      first=$(files)
      if [ "$kind" = error ] && [ "$status" -ne 0 ]; then
        # The message itself cannot be told when its own write is struck.
        said=1
        [ "$call" = write ] && [ "$(grep "^[0-9]* *write(" "$work/trace" | sed -n "${n}p" |
          sed 's/^[0-9]* *write(\([0-9]*\),.*/\1/')" = 2 ] && said=0
        [ "$status" -eq 255 ] && { [ "$said" = 0 ] || [ -s "$work/err" ]; } ||
          { echo "EIO at $call #$n: status $status, message '$(cat "$work/err")'"; findings=$((findings + 1)); }
        [ "$first" = "$old" ] || [ "$first" = "$whole_files" ] ||
          { echo "EIO at $call #$n: the files are neither old nor new"; findings=$((findings + 1)); }
      fi
      for bak in "$data"/*.BAK; do
        [ -e "$bak" ] || continue
        name=${bak##*/}
        [ "$(cat "$bak")" = "$(cat "$work/orig/${name%.BAK}.DAT")" ] ||
          { echo "$kind at $call #$n: $name does not hold the old bytes"; findings=$((findings + 1)); }
      done
      # A run that did its work already is done (a shift would shift again).
      [ "$first" = "$whole_files" ] ||
        KIRO=$work "$kiromov" "$@" >/dev/null 2>"$work/err2" ||
        { echo "$kind at $call #$n: the next run failed: $(cat "$work/err2")"; findings=$((findings + 1)); }
      [ "$(state)" = "$whole" ] ||
        { echo "$kind at $call #$n: after the next run the files differ from one whole run"; findings=$((findings + 1)); }
    done
    n=$((n + 1))
  done
done
echo "campaign: $tried runs"
echo "campaign: $findings findings"
[ "$findings" -eq 0 ]
