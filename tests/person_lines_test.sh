#!/bin/sh
# The lines that the program adds for a person, on a real terminal (a
# pseudo-terminal made by script(1)) and on the journal (a file whose
# device and inode JOURNAL_STREAM names, as systemd names its stream):
# where a failure happened and why, the first line of a preview, the
# journal's error priority on every failure line. A pipe or a file gets
# none of it.
#
#   tests/person_lines_test.sh path/to/kiromov
set -u
kiromov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v script >/dev/null 2>&1 || { echo "person_lines_test: skipped: script is not installed"; exit 77; }
command -v patch >/dev/null 2>&1 || { echo "person_lines_test: skipped: patch is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-person.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "person_lines_test: $*"; failures=$((failures + 1)); }
mkdir -p "$work/K/DATA" "$work/bin"
input='; h1\r\n; h2\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n'
printf "$input" >"$work/K/DATA/DAYCOUNT.DAT"

# What a terminal shows of a command, its line ends as the program wrote
# them (the terminal adds a CR to each) and its status last.
on_terminal() {
  (cd "$work" && LC_ALL=C KIRO="$work/K" PATH="$work/bin:/usr/bin:/bin" \
    script -qec "$1; echo status=\$?" /dev/null </dev/null) | sed 's/\r$//'
}
expect_line() {  # label, output, line
  printf '%s\n' "$2" | grep -qxF -e "$3" || fail "$1: no line '$3' in: $2"
}

# ---- where and why, on a terminal ----------------------------------------
out=$(on_terminal "$kiromov --dryrun")
expect_line "--dryrun" "$out" "cannot find input file!"
expect_line "--dryrun" "$out" "kiromov: $work/K/DATA/-DRYRUN.DAT: No such file or directory; a word that begins with -- names the input file (not an option; see kiromov --help)"
expect_line "--dryrun" "$out" "status=255"
out=$(on_terminal "$kiromov -C")
expect_line "-C not along PATH" "$out" "kiromov: -C found no kiromov (nor KIROMOV.EXE) in the current directory or along PATH=$work/bin:/usr/bin:/bin; KIROMOV.CFG must lie beside the first one found there"
expect_line "-C not along PATH" "$out" "status=255"

# ---- the preview's first line, and patch still applies what it shows ------
out=$(on_terminal "$kiromov --dry-run -B")
first=$(printf '%s\n' "$out" | sed -n 2p)
[ "$first" = "dry run: move entries before $(date +%Y/%m/%d) from $work/K/DATA/DAYCOUNT.DAT to $work/K/DATA/SCHEDULE.DAT" ] ||
  fail "the preview's first line on a terminal: $first"
cp -r "$work/K" "$work/copy"
printf '%s\n' "$out" | sed '/^status=/d' >"$work/shown"
(cd "$work" && patch -s -p0 -d / <"$work/shown") >"$work/patch.out" 2>&1 ||
  fail "the preview shown on a terminal does not apply: $(cat "$work/patch.out")"
mv "$work/K" "$work/patched"
mv "$work/copy" "$work/K"  # the old bytes back, then the run itself
(cd "$work" && KIRO="$work/K" "$kiromov" >/dev/null 2>&1)
for f in DAYCOUNT.DAT SCHEDULE.DAT; do
  cmp -s "$work/patched/DATA/$f" "$work/K/DATA/$f" ||
    fail "the preview from a terminal, applied, differs from the run in $f"
done
rm -rf "$work/patched"
printf "$input" >"$work/K/DATA/DAYCOUNT.DAT"
rm -f "$work/K/DATA/SCHEDULE.DAT"

# ---- the journal -----------------------------------------------------------
# Standard output and standard error on one journal stream: each failure
# line has the priority "error" (<3>), the banner none.
journal=$work/journal
: >"$journal"
stream=$(stat -c '%d:%i' "$journal")
(cd "$work" && JOURNAL_STREAM=$stream KIRO="$work/K" "$kiromov" -MISSING >>"$journal" 2>&1)
printf 'KIROMOV version %s - carry over past schedule entries\n<3>cannot find input file!\n<3>kiromov: %s\n' \
  "$("$kiromov" -V | sed 's/^KIROMOV version \([^ ]*\) .*/\1/')" \
  "$work/K/DATA/MISSING.DAT: No such file or directory" >"$work/expected"
cmp -s "$work/expected" "$journal" || fail "the journal got: $(cat "$journal")"

# ---- a pipe or a file: the program's bytes alone --------------------------
# A JOURNAL_STREAM that names another file (the service's stream, then a
# 2>file of a script) is no journal.
(cd "$work" && JOURNAL_STREAM=$stream KIRO="$work/K" "$kiromov" -MISSING >"$work/out" 2>"$work/err")
printf 'cannot find input file!\n' | cmp -s - "$work/err" || fail "a file got: $(cat "$work/err")"
(cd "$work" && KIRO="$work/K" "$kiromov" --dry-run >"$work/out" 2>"$work/err")
grep -q '^dry run' "$work/out" && fail "a preview into a file has the first line of a terminal"
[ "$(sed -n 2p "$work/out")" = "--- $work/K/DATA/DAYCOUNT.DAT" ] || fail "a preview into a file: $(cat "$work/out")"

[ "$failures" -eq 0 ] && echo "person_lines_test: ok"
[ "$failures" -eq 0 ]
