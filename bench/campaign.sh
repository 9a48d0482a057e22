#!/bin/sh
# A run killed at, and failing at, every system call it makes on files,
# one call at a time (strace's fault injection), followed by a run that
# finds the files as the first left them. After both, the files must be
# what one whole run makes of them: no line lost, none doubled, nothing of
# the program's own left behind; and a run that failed must have said so,
# with status 255, leaving both files old or both new.
#
# Then the repair of a dead move: a run killed between its two renames (at
# the rename of its input file, found in the trace of a whole run: the
# output file is new, the input file old, the undo record beside them),
# then the run that repairs it killed at, and failing at, each of its calls
# in turn, then a normal run. After them the files must again be what one
# whole run makes of them (no line lost, none doubled), no file beginning
# with '.' may be left, and the normal run must end well; one that fails is
# given one more try, and fails for ever (wedged: the files need a hand)
# when that fails too. A repairing run that fails must say so with status
# 255 and leave the files old, new, or as the dead run left them with its
# record; one that ends with status 0 must have done the whole move. Words
# that make no move (-T, +M:) have no repair, and that part is left out.
#
#   bench/campaign.sh [path/to/kiromov] [words...]
#
# Needs strace. Prints one line per kind of fault, the lines lost and
# doubled and the runs wedged after the struck repairs, and exits 1 on any
# finding.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
kiromov=${1:-$root/build/kiromov}
[ $# -gt 0 ] && shift
command -v strace >/dev/null 2>&1 || { echo "campaign: strace is not installed"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-campaign.XXXXXX")
trap 'rm -rf "$work"' EXIT
data=$work/DATA
calls=openat,read,write,fsync,close,rename,renameat2,unlink,link,linkat,newfstatat,lstat,stat,fstat,flock,fchmod,fchown,getdents64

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
# The schedule files alone.
schedules() { for f in "$data"/*.DAT; do [ -e "$f" ] && { echo "== ${f##*/}"; cat "$f"; }; done; }
# No other program saves a file here: a save kept beside a file (NAME.SAV,
# NAME.S01..) is kept for nothing, and says why the files differ.
saves() {
  kept=$(ls -A "$data" | grep -E '\.(SAV|S[0-9][0-9])$' | tr '\n' ' ' | sed 's/ $//')
  [ -z "$kept" ] || echo " (a save kept though no other program ran: $kept)"
}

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
        { echo "$kind at $call #$n: after the next run the files differ from one whole run$(saves)"; findings=$((findings + 1)); }
    done
    n=$((n + 1))
  done
done
echo "campaign: $tried runs"

# ---- The repair of a run that died between its renames ----------------------

# The schedule's lines, from both files, one a line and sorted: what the
# line counts compare.
lines() {
  { [ -f "$data/$input" ] && sed 1,2d "$data/$input"; [ -f "$data/$output" ] && cat "$data/$output"; } |
    tr -d '\r' | sort
}
# A run of the words killed at the rename of its input file: true when it
# left what a move leaves there (the input old, the output new, its record).
die_between_renames() {
  setup
  KIRO=$work strace -f -o /dev/null -e trace="$rename_call" \
    -e inject="$rename_call:signal=KILL:when=$rename_index" "$kiromov" "$@" >/dev/null 2>&1
  [ -f "$data/.$input.kiromov-undo" ] && cmp -s "$data/$input" "$work/orig/$input" &&
    ! cmp -s "$data/$output" "$work/orig/$output" 2>/dev/null
}

# The input file is the one the undo record lies beside; its rename is the
# first one onto it. The record's second line names the output file.
setup
KIRO=$work strace -f -o "$work/trace" -e trace=openat,rename,renameat2 "$kiromov" "$@" >/dev/null 2>&1
input=$(sed -n 's|^[0-9]* *openat(.*/\.\([^/"]*\)\.kiromov-undo", O_WRONLY.*|\1|p' "$work/trace" | sed -n 1p)
rename_call='' rename_index='' output='' found=''
if [ -n "$input" ]; then
  found=$(sed -n 's/^[0-9]* *\(rename\|renameat2\)([^"]*"[^"]*"[^"]*"\([^"]*\)".*/\1 \2/p' "$work/trace" |
    awk -v input="$input" '{ n[$1]++; sub(/.*\//, "", $2) } $2 == input { print $1, n[$1]; exit }')
  rename_call=${found% *}
  rename_index=${found#* }
fi
lost=0
doubled=0
wedged=0
repairs=0
if [ -z "$input" ] || [ -z "$found" ]; then
  echo "campaign: these words make no move: no repair to strike"
else
  die_between_renames "$@" || { echo "campaign: no run died between its renames"; exit 2; }
  output=$(sed -n 2p "$data/.$input.kiromov-undo")
  # What one whole run makes of the schedule's lines.
  setup
  KIRO=$work "$kiromov" "$@" >/dev/null 2>&1
  lines >"$work/whole-lines"
  whole_schedules=$(schedules)
  setup
  old_schedules=$(schedules)
  die_between_renames "$@"
  KIRO=$work strace -f -o "$work/repair-trace" -e trace=$calls "$kiromov" "$@" >/dev/null 2>&1
  for call in $(echo "$calls" | tr ',' ' '); do
    count=$(grep -c "^[0-9]* *$call(" "$work/repair-trace")
    n=1
    while [ "$n" -le "$count" ]; do
      for kind in kill error; do
        case $kind in
          kill) inject="signal=KILL" ;;
          error) inject="error=EIO" ;;
        esac
        what="repair: $kind at $call #$n"
        die_between_renames "$@" || { echo "$what: the first run did not die between its renames"; findings=$((findings + 1)); continue; }
        # The record holds the identities of this dead run's files.
        dead=$(files)
        KIRO=$work strace -f -o /dev/null -e trace=$call -e inject=$call:$inject:when=$n \
          "$kiromov" "$@" >"$work/out" 2>"$work/err"
        status=$?
        repairs=$((repairs + 1))
        if grep -q "error while loading shared libraries" "$work/err"; then continue; fi
        first=$(files)
        if [ "$kind" = error ] && [ "$status" -ne 0 ]; then
          said=1
          [ "$call" = write ] && [ "$(grep "^[0-9]* *write(" "$work/repair-trace" | sed -n "${n}p" |
            sed 's/^[0-9]* *write(\([0-9]*\),.*/\1/')" = 2 ] && said=0
          [ "$status" -eq 255 ] && { [ "$said" = 0 ] || [ -s "$work/err" ]; } ||
            { echo "$what: status $status, message '$(cat "$work/err")'"; findings=$((findings + 1)); }
          # Untouched, with the record for the next run; or old or new, with
          # nothing of the program's own left.
          if [ "$first" != "$dead" ]; then
            case $(schedules) in
              "$old_schedules" | "$whole_schedules")
                own=$(ls -A "$data" | grep '^\.' | tr '\n' ' ' | sed 's/ $//')
                [ -z "$own" ] || { echo "$what: the failed run left behind: $own"; findings=$((findings + 1)); } ;;
              *) echo "$what: the files are neither old, nor new, nor as the dead run left them"
                 findings=$((findings + 1)) ;;
            esac
          fi
        fi
        if [ "$kind" = error ] && [ "$status" -eq 0 ] && [ "$(lines)" != "$(cat "$work/whole-lines")" ]; then
          echo "$what: status 0, and the move is not done"
          findings=$((findings + 1))
        fi
        # Then a normal run; one that fails is given one more try.
        if ! KIRO=$work "$kiromov" "$@" >/dev/null 2>"$work/err2"; then
          echo "$what: the next run failed: $(cat "$work/err2")"
          findings=$((findings + 1))
          KIRO=$work "$kiromov" "$@" >/dev/null 2>"$work/err2" ||
            { echo "$what: wedged, the run after it failed too: $(cat "$work/err2")"; wedged=$((wedged + 1)); }
        fi
        lines >"$work/got-lines"
        missing=$(comm -23 "$work/whole-lines" "$work/got-lines" | grep -c .)
        extra=$(comm -13 "$work/whole-lines" "$work/got-lines" | grep -c .)
        [ "$missing" -eq 0 ] || echo "$what: $missing lines lost: $(comm -23 "$work/whole-lines" "$work/got-lines" | tr '\n' '|')"
        [ "$extra" -eq 0 ] || echo "$what: $extra lines doubled: $(comm -13 "$work/whole-lines" "$work/got-lines" | tr '\n' '|')"
        lost=$((lost + missing))
        doubled=$((doubled + extra))
        own=$(ls -A "$data" | grep '^\.' | tr '\n' ' ' | sed 's/ $//')
        [ -z "$own" ] || { echo "$what: left behind: $own"; findings=$((findings + 1)); }
        [ "$(state)" = "$whole" ] ||
          { echo "$what: after the next run the files differ from one whole run$(saves)"; findings=$((findings + 1)); }
      done
      n=$((n + 1))
    done
  done
  echo "campaign: $repairs struck repairs of a run that died at $rename_call #$rename_index"
fi
findings=$((findings + lost + doubled + wedged))
echo "campaign: repairs: lines lost $lost, lines doubled $doubled, runs wedged $wedged"
echo "campaign: $findings findings"
[ "$findings" -eq 0 ]
