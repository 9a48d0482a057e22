#!/bin/sh
# Two runs at once on the same files, and another program saving the input
# file meanwhile, for N rounds; then every line is counted. A line of the
# input file (from its third on) must stand exactly once in the two files
# together, and every line the other program saved must stand once too.
#
# Then the appending programs, for STRESS_APPEND_ROUNDS rounds (20): one
# appends a line to DAYCOUNT.DAT in place (>>) every 3 ms, another one to
# SCHEDULE.DAT, STRESS_APPEND_LINES lines (50) each a round, while one loop
# moves and another re-dates (-T), run after run, until both are done; then
# a move and a re-date with no other program about. A run may end with
# "input file was changed by another program!" or "output file was changed
# by another program!" (status 255): it renamed nothing, or it kept what it
# replaced as NAME.SAV (NAME.S01, ...). Every line carries a tag of its own
# as its last word, which a re-date keeps, and the lines are counted by it:
#
# - the schedule's own lines (its entries, their notes, the archive) must
#   stand exactly once in DAYCOUNT.DAT and SCHEDULE.DAT together: a save is
#   the file as the other program left it, and the lines it shares with the
#   run's files are copies, never a second entry;
# - an appended line must stand at most once in the two files; where it
#   stands in neither, it must stand in exactly one save (the user takes it
#   from there), and then it is found once; in no file at all it is lost;
# - each save must hold an appended line that stands in neither file: a
#   save is kept only for another program's line that the run did not take,
#   and one without such a line was kept for nothing;
# - a run that fails with any other message, and a run with no other
#   program about that fails and fails again on the next try (wedged), are
#   faults; so are an entry still due and a file of the program's own
#   (beginning with '.') after the last runs.
#
# A line is late when the file it was written to was not at its path
# right before the write, or not right after it: a run swapped the file
# while the other program held it open. A late line written after the run
# looked at what it replaced goes with the file, which the run then
# removes; no run can tell, and no check here can tell when it was written,
# so a late line lost is counted apart ("late lines N, of them lost M") and
# not judged. Every other line was written while its file stood at its path
# from before to after the write, and must be found, whatever the timing.
# Amid appends every 3 ms a run may also be refused run after run; the
# longest such streak is shown, not judged.
#
#   bench/stress.sh [path/to/kiromov] [rounds]
#
# Prints the lines lost and duplicated over all rounds, and how the runs
# ended; then the same for the appending programs, with the runs wedged;
# exits 1 on any fault. STRESS_MODE=0, 1 or 2 keeps the first part to one
# kind of round: no save, an in-place append, a save by rename; rounds 0
# or STRESS_APPEND_ROUNDS=0 leaves a part out. Needs flock(1) (util-linux)
# for the saves by rename, and a sleep(1) that takes fractions of a second.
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
faults=$((lost + doubled))

# ---- The appending programs ---------------------------------------------------

append_rounds=${STRESS_APPEND_ROUNDS:-20}
per=${STRESS_APPEND_LINES:-50}
lost=0 doubled=0 wedged=0 other=0 needless=0 left=0 due=0 late=0 lost_late=0
runs=0 ok=0 changed=0 streak=0 saves=0
# The other program: $per lines appended to the file NAME, one every 3 ms,
# then done.NAME. Every other entry appended to DAYCOUNT.DAT is overdue:
# the runs move or re-date it.
appender() {
  k=0
  while [ "$k" -lt "$per" ]; do
    k=$((k + 1))
    case $1 in
      DAYCOUNT.DAT)
        if [ $((k % 2)) -eq 1 ]; then date=2000/01/01; else date=2999/12/31; fi
        tag=D$round-$k line="$date appended $tag" ;;
      *) tag=S$round-$k line="archived $tag" ;;
    esac
    # The file open, then whether it is still the one at its path right
    # before and right after the write (test's own -ef, no process between;
    # the probe below makes sure this sh has it): if not, a run swapped it
    # meanwhile, and the line is late.
    exec 3>>"$data/$1"
    # shellcheck disable=SC3013
    if [ /dev/fd/3 -ef "$data/$1" ]; then before=1; else before=0; fi
    printf '%s\r\n' "$line" >&3
    # shellcheck disable=SC3013
    [ "$before" = 1 ] && [ /dev/fd/3 -ef "$data/$1" ] || echo "$tag" >>"$work/late"
    exec 3>&-
    sleep 0.003
  done
  : >"$work/done.$1"
}
# Runs with these words, one after the other, until both appenders are
# done: a line "status message" for each in runs.NAME.
runner() {
  while [ ! -e "$work/done.DAYCOUNT.DAT" ] || [ ! -e "$work/done.SCHEDULE.DAT" ]; do
    # shellcheck disable=SC2086 # no word, or one
    KIRO=$work "$kiromov" $2 >/dev/null 2>"$work/err.$1"
    printf '%s %s\n' "$?" "$(cat "$work/err.$1")" >>"$work/runs.$1"
  done
}
if [ "$append_rounds" -gt 0 ]; then
  exec 3>"$work/probe"
  # shellcheck disable=SC3013
  [ /dev/fd/3 -ef "$work/probe" ] ||
    { echo "stress: /dev/fd does not tell which file a descriptor holds here"; exit 2; }
  exec 3>&-
fi
round=0
while [ "$round" -lt "$append_rounds" ]; do
  round=$((round + 1))
  rm -rf "$data" "$work"/done.* "$work"/runs.* && mkdir -p "$data" && : >"$work/late"
  # 20 overdue entries with a note each, 20 that stay, an archive of 5.
  awk -v r="$round" 'BEGIN {
    printf "; schedule\r\n; round %d\r\n", r
    for (i = 0; i < 20; i++) {
      printf "2000/01/%02d due E%d-%d\r\nnote N%d-%d\r\n", i % 28 + 1, r, i, r, i
      printf "2999/01/%02d stays K%d-%d\r\n", i % 28 + 1, r, i
    }
  }' >"$data/DAYCOUNT.DAT"
  awk -v r="$round" 'BEGIN { for (i = 0; i < 5; i++) printf "archived R%d-%d\r\n", r, i }' \
    >"$data/SCHEDULE.DAT"
  appender DAYCOUNT.DAT &
  appender SCHEDULE.DAT &
  runner move "" &
  runner redate -T &
  wait
  # No other program about: a run that fails is given one more try.
  for words in "" -T; do
    KIRO=$work "$kiromov" $words >/dev/null 2>"$work/err" ||
      KIRO=$work "$kiromov" $words >/dev/null 2>"$work/err" ||
      { wedged=$((wedged + 1)); echo "round $round: kiromov $words wedged: $(cat "$work/err")"; }
  done
  # shellcheck disable=SC2046 # the counts, one word each
  set -- $(cat "$work"/runs.* | awk '
    { runs++ }
    $1 == 0 { ok++; now = 0; next }
    { if (++now > streak) streak = now }
    $1 == 255 && /^255 (input|output) file was changed by another program!$/ { changed++; next }
    { other++; print "failed otherwise: " $0 >"/dev/stderr" }
    END { print runs + 0, ok + 0, changed + 0, other + 0, streak + 0 }')
  runs=$((runs + $1)) ok=$((ok + $2)) changed=$((changed + $3)) other=$((other + $4))
  [ "$5" -gt "$streak" ] && streak=$5
  kept=$(ls "$data" | grep -E '^(DAYCOUNT|SCHEDULE)\.(SAV|S[0-9][0-9])$')
  saves=$((saves + $(printf '%s' "$kept" | grep -c .)))
  # shellcheck disable=SC2046,SC2086 # the counts; the saves' names
  set -- $(cd "$data" && awk -v r="$round" -v per="$per" -v late="$work/late" '
    function own(t) {
      if (!(t in live)) { lost++; print "round " r ": lost " t >"/dev/stderr" }
      else if (live[t] > 1) { doubled += live[t] - 1; print "round " r ": doubled " t >"/dev/stderr" }
    }
    # (A look at live[t] would make t stand there: "in" first.)
    function appended(t) {
      if (t in live) {
        if (live[t] > 1) { doubled += live[t] - 1; print "round " r ": doubled " t >"/dev/stderr" }
      } else if (!(t in saved) && t in is_late) {
        lost_late++; print "round " r ": lost " t ", a late line" >"/dev/stderr"
      } else if (!(t in saved)) {
        lost++; print "round " r ": lost " t >"/dev/stderr"
      } else if (saved[t] > 1) {
        doubled += saved[t] - 1; print "round " r ": in " saved[t] " saves " t >"/dev/stderr"
      }
    }
    FILENAME == late { is_late[$1] = 1; n_late++; next }
    FNR == 1 { save = FILENAME !~ /^(DAYCOUNT|SCHEDULE)\.DAT$/; if (save) files[FILENAME] = 1 }
    FNR > 2 || FILENAME != "DAYCOUNT.DAT" {
      sub(/\r$/, "")
      if (!save) { live[$NF]++; if (FILENAME == "DAYCOUNT.DAT" && /^2000\//) due++ }
      else { saved[$NF]++; in_save[FILENAME, $NF] = 1 }
    }
    END {
      for (i = 0; i < 20; i++) { own("E" r "-" i); own("N" r "-" i); own("K" r "-" i) }
      for (i = 0; i < 5; i++) own("R" r "-" i)
      for (k = 1; k <= per; k++) { appended("D" r "-" k); appended("S" r "-" k) }
      for (k in in_save) {
        split(k, p, SUBSEP)
        if (p[2] ~ /^[DS][0-9]+-[0-9]+$/ && !(p[2] in live)) news[p[1]]++
      }
      for (f in files) if (!(f in news)) { needless++; print "round " r ": " f " kept for nothing" >"/dev/stderr" }
      print lost + 0, doubled + 0, needless + 0, due + 0, n_late + 0, lost_late + 0
    }' "$work/late" DAYCOUNT.DAT SCHEDULE.DAT $kept)
  lost=$((lost + $1)) doubled=$((doubled + $2)) needless=$((needless + $3)) due=$((due + $4))
  late=$((late + $5)) lost_late=$((lost_late + $6))
  [ "$4" -eq 0 ] || echo "round $round: $4 entries still due after the last runs"
  own=$(ls -A "$data" | grep '^\.' | tr '\n' ' ')
  [ -z "$own" ] || { left=$((left + 1)); echo "round $round: left behind: $own"; }
done
echo "appending rounds $append_rounds, $((append_rounds * per)) lines appended to each file:" \
  "runs $runs (ended well $ok, with the change message $changed, otherwise $other," \
  "at most $streak refused in a row), saves kept $saves (for nothing $needless)"
echo "appending: late lines $late, of them lost $lost_late"
echo "appending: lines lost $lost, lines doubled $doubled, runs wedged $wedged"
faults=$((faults + lost + doubled + wedged + other + needless + left + due))
[ "$faults" -eq 0 ]
