#!/bin/sh
# On a terminal whose locale is not Shift-JIS, the diagnostics and the
# schedule lines that the program shows are converted for display (bytes
# that do not convert as \xNN); a pipe gets the bytes unchanged. The
# terminal is a pseudo-terminal made by script(1).
#
#   tests/display_test.sh path/to/kiromov
set -u
kiromov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v script >/dev/null 2>&1 || { echo "display_test: skipped: script is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-display.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/DATA"
# The entry's text is 日本 in Shift-JIS; 0x85 0x40 is no character of CP932.
printf 'h1\r\nh2\r\n2000/01/01 \223\372\226\173 \205\100\r\n' >"$work/DATA/DAYCOUNT.DAT"
failures=0
fail() { echo "display_test: $*"; failures=$((failures + 1)); }

on_terminal() {
  LC_ALL=$1 KIRO=$work script -qec "$kiromov -G -T --dry-run" /dev/null </dev/null | tr -d '\r'
}
out=$(on_terminal C.UTF-8)
# データパス (the data path line), in UTF-8.
printf '%s\n' "$out" | grep -qF "$(printf '\343\203\207\343\203\274\343\202\277\343\203\221\343\202\271 = ')" ||
  fail "UTF-8 terminal: no converted diagnostic"
printf '%s\n' "$out" | grep -qF -e "$(printf -- '-2000/01/01 \346\227\245\346\234\254 ')\\x85\\x40" ||
  fail "UTF-8 terminal: schedule line not converted, or the bad bytes not shown as \\xNN"
out=$(on_terminal C)
printf '%s\n' "$out" | grep -qF '\x83\x66\x81\x5b' || fail "ASCII terminal: bytes not shown as \\xNN"

# A pipe: the bytes as they are.
KIRO=$work LC_ALL=C.UTF-8 "$kiromov" -G -T --dry-run >"$work/piped"
grep -qF "$(printf '\203\146\201\133\203\136\203\160\203\130 = ')" "$work/piped" ||
  fail "pipe: diagnostics not Shift-JIS"
grep -qF "$(printf '\223\372\226\173 \205\100')" "$work/piped" || fail "pipe: schedule line changed"
[ "$failures" -eq 0 ] && echo "display_test: ok"
[ "$failures" -eq 0 ]
