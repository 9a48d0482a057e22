#!/bin/sh
# Two runs at once on the same files, and another program saving the input
# file meanwhile, for N rounds; then every line is counted. A line of the
# input file (from its third on) must stand exactly once in the two files
# together, and every line the other program saved must stand once too.
#
#   bench/stress.sh [path/to/kiromov] [rounds]
#
# Prints the lines lost and duplicated over all rounds, and how the runs
# ended; exits 1 when a line was lost or duplicated. STRESS_MODE=0, 1 or 2
# keeps to one kind of round: no save, an in-place append, a save by rename.
# Needs flock(1) (util-linux) for the saves by rename.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
kiromov=${1:-$root/build/kiromov}
rounds=${2:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/DATA"
data=$work/DATA

lost=0
doubled=0
failed=0
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  # 40 overdue entries with a note each, 40 that stay, an archive of 10.
  awk -v r="$round" 'BEGIN {
    printf "; schedule\r\n; round %d\r\n", r
    for (i = 0; i < 40; i++) {
      printf "2000/01/%02d due %d-%d\r\nnote %d-%d\r\n", i % 28 + 1, r, i, r, i
      printf "2999/01/%02d stays %d-%d\r\n", i % 28 + 1, r, i
    }
  }' >"$data/DAYCOUNT.DAT"
  awk -v r="$round" 'BEGIN { for (i = 0; i < 10; i++) printf "archived %d-%d\r\n", r, i }' \
    >"$data/SCHEDULE.DAT"
  expected=$(awk 'NR > 2' "$data/DAYCOUNT.DAT" "$data/SCHEDULE.DAT" | tr -d '\r' | sort)

  # The other program: an in-place append or a save by rename, at a moment
  # that differs from round to round.
  case $(( ${STRESS_MODE:-$round} % 3)) in
    0) mode=none ;;
    1) mode=append ;;
    *) mode=rename ;;
  esac
  (
    i=0
    while [ "$i" -lt $((round % 7)) ]; do i=$((i + 1)); done
    case $mode in
      append) printf '2999/12/31 saved %d\r\n' "$round" >>"$data/DAYCOUNT.DAT" ;;
      rename)
        # A save by rename reads the file, then writes it anew: if a run
        # renamed its new file in between, that save would bring back what
        # the run moved, and the fault would be the saving program's. Its
        # own read and write are therefore kept together under the lock of
        # the directory, as the program's runs take it.
        flock "$data" sh -c "cp '$data/DAYCOUNT.DAT' '$data/editor.tmp' &&
          printf '2999/12/31 saved %d\r\n' $round >>'$data/editor.tmp' &&
          mv '$data/editor.tmp' '$data/DAYCOUNT.DAT'"
        ;;
    esac
  ) &
  writer=$!
  KIRO=$work "$kiromov" >"$work/out1" 2>"$work/err1" &
  first=$!
  KIRO=$work "$kiromov" >"$work/out2" 2>"$work/err2" &
  second=$!
  wait "$first" || failed=$((failed + 1))
  wait "$second" || failed=$((failed + 1))
  wait "$writer"
  # A run that stopped (another program's save) leaves the rest to the next.
  KIRO=$work "$kiromov" >/dev/null 2>&1 || failed=$((failed + 1))

  got=$(awk 'NR > 2' "$data/DAYCOUNT.DAT" | tr -d '\r'; tr -d '\r' <"$data/SCHEDULE.DAT")
  got=$(printf '%s\n' "$got" | grep -v '^2999/12/31 saved ' | sort)
  saved=$(cat "$data/DAYCOUNT.DAT" "$data/SCHEDULE.DAT" | grep -c "^2999/12/31 saved $round")
  missing=$(printf '%s\n' "$expected" | sort | comm -23 - "$(printf '%s\n' "$got" >"$work/got"; echo "$work/got")" | grep -c .)
  extra=$(printf '%s\n' "$got" | uniq -d | grep -c .)
  if [ "$mode" != none ] && [ "$saved" -ne 1 ]; then
    if [ "$saved" -eq 0 ]; then missing=$((missing + 1)); else extra=$((extra + saved - 1)); fi
  fi
  lost=$((lost + missing))
  doubled=$((doubled + extra))
  left=$(ls -A "$data" | grep -v -x -e DAYCOUNT.DAT -e SCHEDULE.DAT -e editor.tmp | grep -c .)
  if [ "$left" -ne 0 ]; then
    echo "round $round: left behind: $(ls -A "$data" | tr '\n' ' ')"
    doubled=$((doubled + left))
  fi
done
echo "rounds $rounds: lines lost $lost, lines duplicated $doubled, runs that stopped $failed"
[ "$lost" -eq 0 ] && [ "$doubled" -eq 0 ]
