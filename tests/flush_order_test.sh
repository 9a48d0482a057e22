#!/bin/sh
# Watches, with strace, what one run asks of the disk before and after it
# renames new contents onto the schedule files:
#   - every new file renamed onto a schedule file, and the undo record of
#     a move, is flushed (fsync or fdatasync) after its last write and
#     before the first of those renames;
#   - the data directory is flushed after the entries the renames rely on
#     are made (the undo record, the old output's second name, backups) and
#     before the first rename, and again after the last one.
# A directory flush is an fsync of any descriptor of the data directory,
# also the one the run holds its lock on. Descriptor numbers and the order
# of unrelated calls do not matter.
#
#   tests/flush_order_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace.
set -u
kiromov=$1
. "$(dirname "$0")/strace_setup.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-flushes.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# Descriptors show their paths resolved: so must the data directory.
scratch=$(cd "$scratch" && pwd -P)
data=$scratch/DATA
failures=0

# check LABEL RENAMES UNDO WORDS...: one run with WORDS must rename RENAMES
# new files onto the schedule files; UNDO is "undo" when a move must flush
# its undo record first.
check() {
  label=$1 renames=$2 undo=$3
  shift 3
  rm -rf "$data"
  mkdir "$data"
  printf '; header\r\n; header\r\n2000/01/01 overdue\r\nnote\r\n2999/01/01 later\r\n' \
    >"$data/DAYCOUNT.DAT"
  printf '; archive\r\n; archive\r\n1999/01/01 done\r\n' >"$data/SCHEDULE.DAT"
  if ! strace -f -y -qq -e trace=%file,%desc -o "$scratch/trace" \
      env KIRO="$scratch" "$kiromov" "$@" >"$scratch/out" 2>"$scratch/err"; then
    echo "FAIL: $label: the run failed: $(cat "$scratch/err")" >&2
    failures=$((failures + 1))
    return
  fi
  if grep -q '2000/01/01' "$data/DAYCOUNT.DAT"; then
    echo "FAIL: $label: nothing was carried over" >&2
    failures=$((failures + 1))
    return
  fi
  awk -v label="$label" -v data="$data" -v want_renames="$renames" -v want_undo="$undo" '
    function base(path) { sub(/.*\//, "", path); return path }
    # The path of the descriptor in the first argument, as -y shows it.
    function fd_path(line) {
      if (!match(line, /^[a-z0-9_]+\(-?[0-9]+</)) return ""
      line = substr(line, RLENGTH + 1)
      return substr(line, 1, index(line, ">") - 1)
    }
    # The n-th quoted argument.
    function quoted(line, n,    i) {
      for (i = 1; i <= n; i++) {
        if (!match(line, /"[^"]*"/)) return ""
        if (i == n) return substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
      }
    }
    function in_data(path) { return substr(path, 1, length(data) + 1) == data "/" }
    function staged(name) { return name ~ /\.kiromov-new/ }
    function fail(what) { print "FAIL: " label ": " what > "/dev/stderr"; failed = 1 }
    {
      pid = $1
      sub(/^[0-9]+ +/, "")
      # A call that another thread cut in two, joined again.
      if (sub(/ <unfinished \.\.\.>$/, "")) { pending[pid] = $0; next }
      if (sub(/^<\.\.\. [a-z0-9_]+ resumed>/, "")) $0 = pending[pid] $0
      # A call that failed or that a tracer stood in for did nothing.
      if ($0 ~ /\) += -1 / || $0 ~ /\(INJECTED\)/ || $0 !~ /\) += /) next
      call = substr($0, 1, index($0, "(") - 1)
      ++n
    }
    call ~ /^(write|pwrite64|writev|pwritev|pwritev2)$/ {
      path = fd_path($0)
      if (in_data(path)) flushed[base(path)] = 0
    }
    call == "fsync" || call == "fdatasync" {
      path = fd_path($0)
      if (path == data) last_dir_flush = n
      else if (in_data(path)) flushed[base(path)] = 1
    }
    (call ~ /^open/ || call == "creat") && ($0 ~ /O_CREAT/ || call == "creat") {
      made = $0
      sub(/.*\) += [0-9]+</, "", made)
      sub(/>$/, "", made)
      if (!in_data(made)) next
      made = base(made)
      if (made ~ /^\.DAYCOUNT\.DAT\.kiromov-undo/) undo_record = made
      if (!staged(made)) last_entry = n
    }
    call == "link" || call == "linkat" {
      made = base(quoted($0, 2))
      if (!staged(made)) last_entry = n
    }
    call ~ /^rename/ {
      from = base(quoted($0, 1))
      to = base(quoted($0, 2))
      if (to != "DAYCOUNT.DAT" && to != "SCHEDULE.DAT") {
        if (!staged(to)) last_entry = n
        next
      }
      if (!renamed++) {
        for (name in flushed) flushed_first[name] = flushed[name]
        if (want_undo == "undo") {
          if (undo_record == "") fail("no undo record was made before the first rename")
          else if (!flushed_first[undo_record])
            fail("the undo record " undo_record " was not flushed before the first rename")
        }
        if (last_entry && last_dir_flush < last_entry)
          fail("the data directory was not flushed between its last new entry and the first rename")
      }
      if (!flushed_first[from])
        fail(from " was renamed onto " to " without being flushed before the first rename")
      last_rename = n
    }
    END {
      if (renamed != want_renames)
        fail(renamed + 0 " renames onto the schedule files, " want_renames " expected")
      else if (last_dir_flush < last_rename)
        fail("the data directory was not flushed after the last rename")
      exit failed
    }
  ' "$scratch/trace" || failures=$((failures + 1))
}

check "move" 2 undo
check "move with -B" 2 undo -B
check "shift" 1 - +M:7
check "shift with -B" 1 - +M:7 -B

[ "$failures" -eq 0 ] && echo "flush order: all passed"
exit $((failures > 0))
