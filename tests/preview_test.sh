#!/bin/sh
# The preview of --dry-run, applied with patch to a copy of the old files,
# must give exactly the bytes that the real run then writes; and the
# preview itself must change nothing, leave nothing behind, and end with
# the real run's status.
#
#   tests/preview_test.sh path/to/kiromov
set -u
kiromov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v patch >/dev/null 2>&1 || { echo "preview_test: skipped: patch is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-preview.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "preview_test: $1: $2"; failures=$((failures + 1)); }

# name | words | DAYCOUNT.DAT (printf format) | SCHEDULE.DAT ("-": none)
while IFS='|' read -r name words input output; do
  [ -n "$name" ] || continue
  rm -rf "$work/run" "$work/copy"
  mkdir -p "$work/run/K/DATA"
  printf "$input" >"$work/run/K/DATA/DAYCOUNT.DAT"
  [ "$output" = "-" ] || printf "$output" >"$work/run/K/DATA/SCHEDULE.DAT"
  cp -r "$work/run" "$work/copy"
  before=$(cd "$work/run/K/DATA" && ls -A -l --time-style=+%s.%N | sed 1d)

  # shellcheck disable=SC2086
  (cd "$work/run" && KIRO=K "$kiromov" --dry-run $words >"$work/preview" 2>"$work/preview.err")
  preview_status=$?
  after=$(cd "$work/run/K/DATA" && ls -A -l --time-style=+%s.%N | sed 1d)
  [ "$before" = "$after" ] || fail "$name" "the preview changed the files"
  diff -r "$work/run" "$work/copy" >/dev/null || fail "$name" "the preview changed a byte"

  # shellcheck disable=SC2086
  (cd "$work/run" && KIRO=K "$kiromov" $words >"$work/real" 2>"$work/real.err")
  real_status=$?
  [ "$preview_status" = "$real_status" ] ||
    fail "$name" "status $preview_status, the real run's $real_status"
  cmp -s "$work/preview.err" "$work/real.err" || fail "$name" "standard error differs"
  if ! grep -q '^--- ' "$work/preview"; then
    # Nothing would change: the real run changed nothing either.
    diff -r "$work/run/K" "$work/copy/K" >/dev/null || fail "$name" "no preview, but the run wrote"
    continue
  fi
  (cd "$work/copy" && patch -s -p0 <"$work/preview") >/dev/null 2>&1 ||
    fail "$name" "the preview does not apply"
  for f in DAYCOUNT.DAT SCHEDULE.DAT; do
    if [ -e "$work/run/K/DATA/$f" ]; then
      cmp -s "$work/run/K/DATA/$f" "$work/copy/K/DATA/$f" || fail "$name" "$f differs after patch"
    fi
  done
  case " $words " in
    *" -B "*) grep -q "^would back up K/DATA/DAYCOUNT.DAT to K/DATA/DAYCOUNT.BAK\$" "$work/preview" ||
      fail "$name" "no backup line" ;;
  esac
done <<'CASES'
move|-B|; h1\r\n; h2\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n|arch\r\n
move, new output||; h1\r\n; h2\r\n2000/01/01 old\r\n  note\r\n2999/01/01 new\r\n|-
re-date|-T -B|; h1\r\n; h2\r\n2000/01/01 old\r\n2999/01/01 new\r\n2000/1/2 short\r\n|-
shift|+M:1M|; h1\r\n; h2\r\n2000/01/31 old\r\nnote\r\n2999/01/01 new\r\n|-
header lines and LF only||h1\nh2\n2000/01/01 old\n2999/01/01 new\nlast without end|-
Ctrl-Z tails||; h1\r\n; h2\r\n2000/01/01 old\r\n\032 after\r\n|arch\r\n\032 old tail
nothing due|-B|; h1\r\n; h2\r\n2999/01/01 new\r\n|arch\r\n
one backup path for two files|-B +DAYCOUNT.TXT|; h1\r\n; h2\r\n2000/01/01 old\r\n|-
same file|+daycount|; h1\r\n; h2\r\n2000/01/01 old\r\n|-
CASES
[ "$failures" -eq 0 ] && echo "preview_test: ok"
[ "$failures" -eq 0 ]
