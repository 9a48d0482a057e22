#!/bin/sh
# On a Windows console the diagnostics and the schedule lines that the
# program shows are written as text (WriteConsoleW), whatever the console's
# code page; bytes that do not convert show as \xNN. A pipe or a file gets
# the bytes unchanged. Under Wine a program started from a terminal gets a
# console, which Wine shows on that terminal in the locale's character set:
# the terminal here is a pseudo-terminal made by script(1), its locale
# UTF-8, and Wine's code page 1252 (C.UTF-8) or 932 (ja_JP.UTF-8).
#
#   tests/console_test.sh path/to/wine path/to/kiromov.exe
set -u
wine=$1
kiromov=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
command -v script >/dev/null 2>&1 || { echo "console_test: skipped: script is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Wine's drive Z: is the root directory.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
mkdir -p "$work/DATA" "$work/bin"
# The entry's text is 日本 in Shift-JIS; 0x85 0x40 is no character of CP932.
printf 'h1\r\nh2\r\n2000/01/01 \223\372\226\173 \205\100\r\n' >"$work/DATA/DAYCOUNT.DAT"
# A batch whose data directory names a variable that is not set: its name,
# 日本 again, goes to standard error.
cp "$kiromov" "$work/bin/kiromov.exe"
printf '@data_dir=%%\223\372\226\173%%\r\n@cmd01=\r\n' >"$work/bin/KIROMOV.CFG"
failures=0
fail() { printf 'console_test: %s\n' "$*"; failures=$((failures + 1)); }

# $1 the locale, $2 the command line inside the terminal; what the terminal
# showed, without Wine's CRs.
on_console() {
  (cd "$work/bin" && LANG=$1 LC_ALL=$1 KIRO=$(windows_path "$work") timeout 120 \
    script -qec "$2" /dev/null </dev/null) | tr -d '\r'
}
# データパス (the data path line), the entry and the variable's name in UTF-8.
data_path=$(printf '\343\203\207\343\203\274\343\202\277\343\203\221\343\202\271 = ')
entry=$(printf -- '-2000/01/01 \346\227\245\346\234\254 ')\\x85\\x40
no_env=$(printf 'Cannot find environment value \346\227\245\346\234\254')

locales=C.UTF-8
locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8' && locales="$locales ja_JP.UTF-8"
for loc in $locales; do
  out=$(on_console "$loc" "'$wine' kiromov.exe -G -T --dry-run")
  printf '%s\n' "$out" | grep -qF "$data_path" || fail "$loc: no converted diagnostic: $out"
  printf '%s\n' "$out" | grep -qF -e "$entry" ||
    fail "$loc: schedule line not converted, or the bad bytes not shown as \\xNN: $out"
  out=$(on_console "$loc" "'$wine' kiromov.exe -C")
  printf '%s\n' "$out" | grep -qF "$no_env" || fail "$loc: standard error not converted: $out"

  # Redirected inside the terminal: the bytes as they are.
  on_console "$loc" "'$wine' kiromov.exe -G -T --dry-run >'$work/piped'" >/dev/null
  grep -qF "$(printf '\203\146\201\133\203\136\203\160\203\130 = ')" "$work/piped" ||
    fail "$loc: file: diagnostics not Shift-JIS"
  grep -qF "$(printf '\223\372\226\173 \205\100')" "$work/piped" || fail "$loc: file: schedule line changed"
  on_console "$loc" "'$wine' kiromov.exe -C 2>'$work/errors'" >/dev/null
  [ "$(cat "$work/errors")" = "$(printf 'Cannot find environment value \223\372\226\173')" ] ||
    fail "$loc: file: standard error not Shift-JIS"
done
[ "$failures" -eq 0 ] && echo "console_test: ok ($locales)"
[ "$failures" -eq 0 ]
