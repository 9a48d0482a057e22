#!/bin/sh
# The bash completion of kiromov: `complete -p` names its function, and the
# function offers the long words, and after - or + the .DAT files of the
# data directory that the run would use, found as the program finds it.
#
#   tests/completion_test.sh path/to/completion/kiromov path/to/kiromov
set -u
failures=0
fail() { echo "completion_test: $*"; failures=$((failures + 1)); }
command -v bash >/dev/null 2>&1 || { echo "completion_test: skipped: bash is not installed"; exit 77; }
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kiromov=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/kiro/DATA" "$work/other" "$work/found/DATA" "$work/bin" "$work/own/DATA" \
  "$work/dos/KIRO/DATA" "$work/kiro/DATA/DIR.DAT"
touch "$work/kiro/DATA/DAYCOUNT.DAT" "$work/kiro/DATA/SCHEDULE.DAT" "$work/kiro/DATA/memo.dat" \
  "$work/kiro/DATA/NOTES.TXT" "$work/kiro/DATA/.DAT" "$work/other/OLD.DAT" "$work/found/KIRO.EXE" \
  "$work/found/DATA/FOUND.DAT" "$work/own/DATA/BESIDE.DAT" "$work/dos/KIRO/DATA/DOS.DAT"
# The program's own directory is that of the file itself, wherever a link
# to it lies.
cp "$kiromov" "$work/own/kiromov"
ln -s "$work/own/kiromov" "$work/bin/kiromov"

# What the completion offers for a command line; the last word is the one
# completed. The first argument is the environment, NAME=value words.
offers() {
  environment=$1
  shift
  # shellcheck disable=SC2086 # the environment is split on blanks
  env -i HOME="$work" PATH="$work/bin:/usr/bin:/bin" $environment bash --norc --noprofile -c '
    . "$0"
    COMP_WORDS=(kiromov "$@")
    COMP_CWORD=$#
    _kiromov
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' "$completion" "$@"
}

[ "$(bash --norc --noprofile -c ". '$completion' && complete -p kiromov")" = "complete -F _kiromov kiromov" ] ||
  fail "complete -p kiromov does not name the completion"

while IFS='|' read -r label environment words expected; do
  [ -n "$label" ] || continue
  # shellcheck disable=SC2086 # the words are split on blanks
  got=$(cd "$work" && offers "$environment" $words)
  [ "$got" = "$expected" ] || fail "$label: '$got', not '$expected'"
done <<CASES
long words|KIRO=$work/kiro|--|--dry-run --help --strict --version 
long words begun|KIRO=$work/kiro|--d|--dry-run 
input names and long words|KIRO=$work/kiro|-|--dry-run --help --strict --version -DAYCOUNT -MEMO -SCHEDULE 
whatever the case typed|KIRO=$work/kiro|-m|-MEMO 
output names, none that begins with M|KIRO=$work/kiro|+|+DAYCOUNT +SCHEDULE 
the data directory of a word before|KIRO=$work/kiro|$work/other -B +|+OLD 
the last such word|KIRO=$work/nowhere|$work/other $work/kiro/DATA -S|-SCHEDULE 
a DOS path with a drive|KIRO=$work/kiro DOSDRIVE_Q=$work/dos|Q:\\\\KIRO\\\\DATA -D|-DOS 
a drive that maps to nothing|KIRO=$work/kiro|Q:\\\\KIRO\\\\DATA -D|
beside KIRO.EXE along PATH|PATH=$work/found:$work/bin:/usr/bin:/bin|-F|-FOUND 
beside the program|PATH=$work/bin:/usr/bin:/bin|-B|-BESIDE 
a directory word|KIRO=$work/kiro|$work/oth|$work/other 
CASES

# The program looks in the same directories: its preview of a run with a
# due entry there names the file.
for case in "KIRO=$work/kiro|$work/kiro/DATA" "PATH=$work/found:$work/bin:/usr/bin:/bin|$work/found/DATA" \
  "PATH=$work/bin:/usr/bin:/bin|$work/own/DATA"; do
  environment=${case%%|*}
  dir=${case#*|}
  printf 'h1\r\nh2\r\n2000/01/01 due\r\n' >"$dir/DUE.DAT"
  # shellcheck disable=SC2086 # the environment is split on blanks
  (cd "$work" && env -i HOME="$work" $environment "$work/bin/kiromov" --dry-run -T -DUE) >"$work/preview" 2>&1
  grep -qxF -e "--- $dir/DUE.DAT" "$work/preview" ||
    fail "$environment: the program does not look in $dir: $(cat "$work/preview")"
  rm -f "$dir/DUE.DAT"
done

[ "$failures" -eq 0 ] && echo "completion_test: ok"
[ "$failures" -eq 0 ]
