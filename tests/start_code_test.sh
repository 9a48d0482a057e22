#!/bin/sh
# Where the code that every start runs lies in the program: main, the
# tests of the words for -V, and the writing of the banner, all within one
# 64 KB stretch of the program's code (aligned, as Linux maps the pages
# around a fault, 16 at a time). Spread over the program, -V brings three
# such stretches into its page tables and costs about 1 % more time.
#
#   tests/start_code_test.sh KIROMOV
#
# Exits 77 (skipped) without nm or without the program's symbols.
set -u
kiromov=$1
command -v nm >/dev/null || { echo "no nm: skipped"; exit 77; }
# Each function's address and size: the stretch it starts in, and the one
# it ends in.
sized=$(nm -S "$kiromov" 2>/dev/null) || { echo "no symbols: skipped"; exit 77; }
failures=0
first=""
for name in main _start _Z11banner_onlyiPPc _Z16write_banner_nowv _Z14host_help_wordPKc \
  _Z17host_write_stream10HostStreamPKcm _Z9write_alliPKvm _Z14on_full_outputPFvvE; do
  line=$(printf '%s\n' "$sized" | awk -v n="$name" '$NF == n && NF == 4 { print $1, $2; exit }')
  if [ -z "$line" ]; then
    printf '%s\n' "$sized" | grep -q " $name\$" || { echo "no symbol $name: skipped"; exit 77; }
    echo "FAIL: no size for $name" >&2
    failures=$((failures + 1))
    continue
  fi
  # shellcheck disable=SC2086 # address and size
  set -- $line
  start=$(printf '%d' "0x$1")
  end=$((start + $(printf '%d' "0x$2") - 1))
  [ -n "$first" ] || first=$((start / 65536))
  if [ $((start / 65536)) -ne "$first" ] || [ $((end / 65536)) -ne "$first" ]; then
    echo "FAIL: $name lies at $1, outside the 64 KB stretch of the others" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "ok"
