#!/bin/sh
# Times a carry-over run on a 65,535-byte schedule file, and a batch of
# twenty runs, against copying the same files with cp: the floor for a
# program that reads each file once and writes it once. Prints the ratio
# and the program's peak memory.
#
#   bench/bench.sh [path/to/kiromov] [runs]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kiromov=$(cd "$(dirname "${1:-$root/build/kiromov}")" && pwd)/$(basename "${1:-$root/build/kiromov}")
runs=${2:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One schedule file of exactly 65,535 bytes: two header lines, then entries
# of which every other one is overdue, each with a note.
make_schedule() {
  awk 'BEGIN {
    printf "; schedule\r\n; date text\r\n"; size = 25; i = 0
    while (1) {
      year = (i % 2) ? 2999 : 2000
      line = sprintf("%04d/%02d/%02d 10:00 entry number %05d", year, i % 12 + 1, i % 28 + 1, i)
      note = sprintf("note for entry %05d", i)
      if (size + length(line) + length(note) + 4 > 65535) break
      printf "%s\r\n%s\r\n", line, note; size += length(line) + length(note) + 4; i++
    }
    pad = 65535 - size - 2
    if (pad > 0) { s = ""; for (j = 0; j < pad; j++) s = s "x"; printf "%s\r\n", s }
  }'
}

mkdir -p "$work/pristine/DATA" "$work/batch/DATA" "$work/bin"
make_schedule >"$work/pristine/DATA/DAYCOUNT.DAT"
size=$(wc -c <"$work/pristine/DATA/DAYCOUNT.DAT")
ln -s "$kiromov" "$work/bin/kiromov"
: >"$work/bin/KIROMOV.CFG"
for n in $(seq 1 20); do
  cp "$work/pristine/DATA/DAYCOUNT.DAT" "$work/batch/DATA/F$n.DAT"
  printf '@cmd%02d=-F%d +G%d\r\n' "$n" "$n" "$n" >>"$work/bin/KIROMOV.CFG"
done
# Relative to the directory the batch runs in: a data directory word holds
# at most 31 bytes.
printf '@data_dir=DATA\\\r\n' >>"$work/bin/KIROMOV.CFG"

reset_single='rm -rf "$work/run"; mkdir -p "$work/run"; cp -R "$work/pristine/DATA" "$work/run/"'
reset_batch='rm -rf "$work/run"; mkdir -p "$work/run"; cp -R "$work/batch/DATA" "$work/run/"'
run_single='KIRO="$work/run" "$kiromov"'
copy_single='cp "$work/run/DATA/DAYCOUNT.DAT" "$work/run/DATA/COPY.DAT"'
run_batch='(cd "$work/run" && PATH="$work/bin" "$kiromov" -C)'
copy_batch='for n in $(seq 1 20); do cp "$work/run/DATA/F$n.DAT" "$work/run/DATA/C$n.DAT"; done'

# Mean wall time of a command in microseconds, its files reset before each
# run and the reset left out of the time.
mean_us() {
  reset=$1 command=$2 total=0 i=0
  while [ "$i" -lt "$runs" ]; do
    eval "$reset"
    start=$(date +%s%N)
    eval "$command" >/dev/null
    end=$(date +%s%N)
    total=$((total + end - start))
    i=$((i + 1))
  done
  echo $((total / runs / 1000))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }

echo "schedule file: $size bytes; $runs runs each"
eval "$reset_single"; eval "$run_single" >/dev/null
moved=$(wc -c <"$work/run/DATA/SCHEDULE.DAT")
echo "one run moves $moved bytes to SCHEDULE.DAT"
eval "$reset_batch"
errors=$(eval "$run_batch" 2>&1 >/dev/null)
[ -z "$errors" ] || { echo "batch failed: $errors" >&2; exit 1; }
[ -s "$work/run/DATA/G20.DAT" ] || { echo "batch moved nothing" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
  export work kiromov
  hyperfine -N --runs "$runs" --prepare "sh -c '$reset_single'" \
    "sh -c '$run_single'" "sh -c '$copy_single'"
fi

single=$(mean_us "$reset_single" "$run_single")
single_cp=$(mean_us "$reset_single" "$copy_single")
# kiromov also flushes both files to disk before it renames them into place;
# cp does not, so the ratio includes the price of that safety.
echo "single run: kiromov ${single} us, cp ${single_cp} us, ratio $(ratio "$single" "$single_cp")"

batch=$(mean_us "$reset_batch" "$run_batch")
batch_cp=$(mean_us "$reset_batch" "$copy_batch")
echo "batch of 20: kiromov ${batch} us, cp ${batch_cp} us, ratio $(ratio "$batch" "$batch_cp")"

if [ -x /usr/bin/time ]; then
  eval "$reset_single"
  peak=$(KIRO="$work/run" /usr/bin/time -f %M "$kiromov" 2>&1 >/dev/null | tail -1)
  eval "$reset_batch"
  peak_batch=$(cd "$work/run" && PATH="$work/bin" /usr/bin/time -f %M "$kiromov" -C 2>&1 >/dev/null | tail -1)
  echo "peak memory: single run ${peak} KB, batch ${peak_batch} KB"
fi
