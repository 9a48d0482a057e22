#!/bin/sh
# Runs a carry-over on a copy of the bundled sample and shows both schedule
# files before and after. The repository's copy is never touched, and the
# scratch copy is removed at the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kiromov=${KIROMOV:-$root/build/kiromov}
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-sample.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$root/sample/KIRO/." "$work/"

# The files are Shift-JIS with CR LF line ends; show them as UTF-8.
show() {
  for f in "$work"/DATA/*.DAT "$work"/DATA/*.BAK; do
    [ -f "$f" ] || continue
    echo "--- DATA/$(basename "$f")"
    if command -v iconv >/dev/null; then
      iconv -f CP932 -t UTF-8 "$f" | tr -d '\r'
    else
      tr -d '\r' <"$f"
    fi
  done
}

echo "=== before"
show
echo
echo "=== KIRO=$work $kiromov -B"
KIRO="$work" "$kiromov" -B
echo
echo "=== after"
show
