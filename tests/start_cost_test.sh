#!/bin/sh
# What kiromov -V does between the dynamic loader's start and its exit,
# traced with strace: the banner in one write, and nothing else of its own:
# no heap grown (brk with an address), no setup of the allocator (its
# getrandom), no file opened after the C library. A program that answers
# -V only after it has set up its words, its output buffer or the C++
# runtime's emergency exception pool makes those calls, and costs a tenth
# more time than an empty C program (bench/ratios.sh times it).
#
#   tests/start_cost_test.sh KIROMOV
#
# Exits 77 (skipped) where strace cannot trace.
set -u
kiromov=$1
. "$(dirname "$0")/strace_setup.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-start.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
banner=$("$kiromov" -V)

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for words in "-V" "-v" "--version" "-G -V" "--dry-run -C --version"; do
  # shellcheck disable=SC2086 # the words
  strace -o "$scratch/trace" "$kiromov" $words >"$scratch/out" 2>&1 || fail "$words: exit status $?"
  [ "$(cat "$scratch/out")" = "$banner" ] || fail "$words: printed $(cat "$scratch/out")"
  # The loader's own calls end where it unmaps the cache of library paths.
  own=$(sed -n '/^munmap(/,$p' "$scratch/trace" | sed 1d)
  calls=$(printf '%s\n' "$own" | grep -c '^[a-z_0-9]*(')
  writes=$(printf '%s\n' "$own" | grep -c '^write(1, "KIROMOV version .*) = [0-9]*$')
  [ "$writes" -eq 1 ] || fail "$words: $writes writes of the banner"
  if printf '%s\n' "$own" | grep -E '^(brk|getrandom|openat|open|mmap|read)\(' >"$scratch/extra"; then
    fail "$words: calls of a program that sets itself up: $(tr '\n' ' ' <"$scratch/extra")"
  fi
  # The write and exit_group.
  [ "$calls" -eq 2 ] || fail "$words: $calls calls after the loader's, 2 expected: $(printf '%s\n' "$own" | tr '\n' ' ')"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
