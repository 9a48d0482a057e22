#!/bin/sh
# Installs a build into a scratch prefix and checks what lands there: the
# program alone in bin/ and running from there, the manual page (linted
# where mandoc or groff is at hand) and the sample settings file, which must
# read as the batch commands it shows.
#
#   tests/install_test.sh CMAKE BUILD_DIR [BINDIR MANDIR DOCDIR]
#
# The three directories are relative to the prefix; they default to
# bin, share/man and share/doc/kiromov.
set -u
cmake=$1
build=$2
bindir=${3:-bin}
mandir=${4:-share/man}
docdir=${5:-share/doc/kiromov}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  echo "FAIL: cmake --install $build --prefix $prefix" >&2
  exit 1
fi

# ---- bin/: the program and nothing else ----------------------------------

program=$prefix/$bindir/kiromov
listing=
for entry in "$prefix/$bindir"/* "$prefix/$bindir"/.[!.]* "$prefix/$bindir"/..?*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  listing="$listing${entry##*/} "
done
[ "$listing" = "kiromov " ] || fail "$bindir/ should hold only kiromov, holds: $listing"
if [ ! -f "$program" ] || [ ! -x "$program" ]; then
  fail "$bindir/kiromov is not an executable file"
fi

if [ -x "$program" ]; then
  # From a directory of its own, so that nothing of the build is at hand.
  mkdir "$scratch/elsewhere"
  (cd "$scratch/elsewhere" && "$program" -V) >"$scratch/version.out" 2>"$scratch/version.err"
  status=$?
  [ "$status" -eq 0 ] || fail "kiromov -V exited with $status: $(cat "$scratch/version.err")"
  case $(head -n 1 "$scratch/version.out") in
    KIROMOV*) ;;
    *) fail "kiromov -V printed '$(head -n 1 "$scratch/version.out")', not a KIROMOV banner" ;;
  esac
  [ "$(wc -l <"$scratch/version.out")" -eq 1 ] || fail "kiromov -V printed more than its banner"
fi

# ---- the manual page -------------------------------------------------------

page=$prefix/$mandir/man1/kiromov.1
if [ ! -s "$page" ]; then
  fail "no manual page at $mandir/man1/kiromov.1"
else
  linted=no
  if command -v mandoc >/dev/null 2>&1; then
    linted=yes
    # Everything from warnings up; style hints are left to the writer.
    if ! mandoc -T lint -W warning "$page" >"$scratch/mandoc.out" 2>&1 || [ -s "$scratch/mandoc.out" ]; then
      fail "mandoc -T lint: $(cat "$scratch/mandoc.out")"
    fi
  fi
  if command -v groff >/dev/null 2>&1; then
    linted=yes
    groff -ww -z -man "$page" >"$scratch/groff.out" 2>&1
    [ -s "$scratch/groff.out" ] && fail "groff -ww -z -man: $(cat "$scratch/groff.out")"
  fi
  [ "$linted" = yes ] || echo "note: neither mandoc nor groff found; the manual page is not linted"
  grep -q '^\.TH KIROMOV 1 ' "$page" || fail "the manual page has no .TH KIROMOV 1 line"
fi

# ---- the sample settings file ----------------------------------------------

sample=$prefix/$docdir/KIROMOV.CFG.sample
if [ ! -s "$sample" ]; then
  fail "no sample settings file at $docdir/KIROMOV.CFG.sample"
else
  others=$(LC_ALL=C tr -d '\t\r\n -~' <"$sample" | wc -c)
  [ "$others" -eq 0 ] || fail "the sample settings file holds $others bytes that are not ASCII"

  # Batch mode reads KIROMOV.CFG beside the kiromov it finds along PATH.
  # Every command of the sample must run, and none may carry an empty word
  # (a blank before a comment or a doubled blank would give one).
  # KIRO is relative to the directory of the run: a data directory word
  # holds at most 31 bytes, and the scratch directory's name is longer.
  mkdir -p "$scratch/batch/bin" "$scratch/batch/kiro/DATA"
  ln -s "$program" "$scratch/batch/bin/kiromov"
  cp "$sample" "$scratch/batch/bin/KIROMOV.CFG"
  (cd "$scratch/batch" && KIRO=kiro PATH=$scratch/batch/bin kiromov -C) \
    >"$scratch/batch.out" 2>"$scratch/batch.err"
  status=$?
  [ "$status" -eq 0 ] || fail "kiromov -C with the sample exited with $status: $(cat "$scratch/batch.err")"
  # The banner comes first; every line after it is the echo of a command.
  sed 1d "$scratch/batch.out" >"$scratch/echoes"
  commands=$(grep -c '^[ 	]*@cmd[0-2][0-9]=' "$sample")
  echoes=$(grep -c '^KIROMOV' "$scratch/echoes")
  [ "$commands" -gt 0 ] || fail "the sample settings file shows no @cmd key"
  [ "$echoes" -eq "$commands" ] ||
    fail "the sample has $commands commands, kiromov -C ran $echoes: $(cat "$scratch/batch.out")"
  if grep -q -e '  ' -e ' $' "$scratch/echoes"; then
    fail "an echo line of the sample holds an empty word: $(cat "$scratch/echoes")"
  fi
  grep -q 'too many arguments!\|argument too long!\|Cannot find environment value' "$scratch/batch.err" &&
    fail "kiromov -C refused a command of the sample: $(cat "$scratch/batch.err")"
  # The data directory reaches every command with %KIRO% replaced.
  grep -q '%' "$scratch/echoes" &&
    fail "an echo line still holds a % reference: $(cat "$scratch/echoes")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout checked in $prefix"
