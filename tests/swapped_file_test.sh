#!/bin/sh
# A schedule or settings file that is plain when the run reads its status
# but a pipe (a FIFO) by the time the run opens it must be refused like a
# pipe that was there all along, not read as an empty file: an empty input
# carries nothing over and ends with status 0 as if all were well, and an
# empty archive would be replaced by the moved entries alone. The fault
# shim (fifo-at-open, test_support/fault_shim.c) makes the swap in the
# run's own open of the file, after its status was read, so the run sees
# the pipe only on the descriptor it opened. Each case must end with the
# file's own message and status 255, the FIFO where the shim put it, and
# every other file as it was, nothing added.
#
#   tests/swapped_file_test.sh KIROMOV SHIM
set -u
kiromov=$1 shim=$2
case $shim in /*) ;; *) shim=$(pwd)/$shim ;; esac
case $kiromov in /*) ;; *) kiromov=$(pwd)/$kiromov ;; esac
[ -f "$shim" ] || { echo "swapped_file: no fault shim at $shim" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-swapped.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
data=$scratch/DATA
bin=$scratch/BIN
expect=$scratch/EXPECT
mkdir "$expect"
# A program built with AddressSanitizer wants its runtime first among the
# libraries it loads (a wrapper script has none of its own: it sees to it).
runtime=$(ldd "$kiromov" 2>/dev/null | sed -n 's/^[[:space:]]*libasan[^ ]* => \([^ ]*\) .*/\1/p')
preload=${runtime:+$runtime:}$shim
failures=0
problem() {
  problems="$problems
  $*"
}

printf '; header\r\n; header\r\n2000/01/01 overdue\r\nnote\r\n2999/01/01 later\r\n' \
  >"$expect/DAYCOUNT.DAT"
printf '; archive\r\n; archive\r\n2023/12/28 done\r\n' >"$expect/SCHEDULE.DAT"
printf '@cmd01=\r\n' >"$expect/KIROMOV.CFG"

# check LABEL FILE MESSAGE WORDS...: a run with WORDS, FILE (DATA/DAYCOUNT.DAT,
# DATA/SCHEDULE.DAT or BIN/KIROMOV.CFG) turned into a FIFO as the run opens
# it; the run must fail with MESSAGE.
check() {
  label=$1 file=$2 message=$3
  shift 3
  rm -rf "$data" "$bin"
  mkdir "$data" "$bin"
  cp "$expect/DAYCOUNT.DAT" "$expect/SCHEDULE.DAT" "$data/"
  cp "$expect/KIROMOV.CFG" "$bin/"
  # Batch mode finds its settings beside the first kiromov along PATH.
  ln -s "$kiromov" "$bin/kiromov"
  (cd "$scratch" &&
    PATH=$bin:$PATH KIRO=$scratch LD_PRELOAD=$preload${LD_PRELOAD:+:$LD_PRELOAD} \
      KIROMOV_FAULTS=fifo-at-open${KIROMOV_FAULTS:+,$KIROMOV_FAULTS} \
      KIROMOV_FAULT_FILE=$scratch/$file "$kiromov" "$@" >"$scratch/out" 2>"$scratch/err")
  status=$?
  problems=
  [ "$status" -eq 255 ] || problem "status $status, not 255"
  [ "$(cat "$scratch/err")" = "$message" ] ||
    problem "message \"$(cat "$scratch/err")\", not \"$message\""
  [ -p "$scratch/$file" ] || problem "$file is no longer the FIFO: $(ls -l "$scratch/$file")"
  for name in DATA/DAYCOUNT.DAT DATA/SCHEDULE.DAT BIN/KIROMOV.CFG; do
    [ "$name" = "$file" ] && continue
    if [ -L "$scratch/$name" ] || [ ! -f "$scratch/$name" ]; then
      problem "$name is no plain file"
    elif ! cmp -s "$scratch/$name" "$expect/${name#*/}"; then
      problem "$name changed: $(od -c "$scratch/$name" | head -3)"
    fi
  done
  left=
  for entry in "$data"/* "$data"/.* "$bin"/* "$bin"/.*; do
    case ${entry#"$scratch"/} in
      DATA/. | DATA/.. | DATA/'*' | DATA/DAYCOUNT.DAT | DATA/SCHEDULE.DAT) ;;
      BIN/. | BIN/.. | BIN/'*' | BIN/KIROMOV.CFG | BIN/kiromov) ;;
      *) left="$left ${entry#"$scratch"/}" ;;
    esac
  done
  [ -z "$left" ] || problem "files added:$left"
  if [ -n "$problems" ]; then
    printf "FAIL: %s:%s\n" "$label" "$problems" >&2
    failures=$((failures + 1))
  fi
}

check "move, the input swapped" DATA/DAYCOUNT.DAT "cannot read input file!"
check "move, the output swapped" DATA/SCHEDULE.DAT "cannot read output file!"
check "move with -B, the output swapped" DATA/SCHEDULE.DAT "cannot read output file!" -B
check "re-date, the input swapped" DATA/DAYCOUNT.DAT "cannot read input file!" -T
check "dry run, the output swapped" DATA/SCHEDULE.DAT "cannot read output file!" --dry-run
check "batch, the settings swapped" BIN/KIROMOV.CFG "cannot read settings file!" -C

[ "$failures" -eq 0 ] && echo "swapped files: all passed"
exit $((failures > 0))
