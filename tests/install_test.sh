#!/bin/sh
# Installs a build into a scratch prefix and checks what lands there: the
# program alone in bin/ and running from there, stripped with --strip; the
# manual page (linted where mandoc or groff is at hand); the sample
# settings file, which must read as the batch commands it shows; the
# copyright and changelog; and the systemd user units, verified where
# systemd-analyze is at hand, whose service must run the batch in the
# environment that systemd gives it.
#
#   tests/install_test.sh CMAKE BUILD_DIR [BINDIR MANDIR DOCDIR UNITDIR COMPLETIONDIR]
#
# The five directories are relative to the prefix; they default to
# bin, share/man, share/doc/kiromov, lib/systemd/user and
# share/bash-completion/completions.
set -u
cmake=$1
build=$2
bindir=${3:-bin}
mandir=${4:-share/man}
docdir=${5:-share/doc/kiromov}
unitdir=${6:-lib/systemd/user}
completiondir=${7:-share/bash-completion/completions}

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

# ---- --strip ---------------------------------------------------------------

# The same build installed with --strip: the program loses its symbol
# table and still runs.
if command -v readelf >/dev/null 2>&1; then
  if ! "$cmake" --install "$build" --prefix "$scratch/stripped" --strip >"$scratch/strip.log" 2>&1; then
    fail "cmake --install --strip: $(cat "$scratch/strip.log")"
  else
    stripped=$scratch/stripped/$bindir/kiromov
    readelf -S "$stripped" | grep -q '\.symtab' && fail "--strip left a symbol table in $bindir/kiromov"
    readelf -S "$stripped" | grep -q '\.debug_' && fail "--strip left debug sections in $bindir/kiromov"
    readelf -S "$program" | grep -q '\.symtab' ||
      fail "the plain install is stripped already, so --strip is not shown to do anything"
    "$stripped" -V >/dev/null 2>&1 || fail "the stripped kiromov -V does not run"
  fi
else
  echo "note: readelf not found; --strip is not checked"
fi

# ---- the manual page -------------------------------------------------------

# Compressed where the build found gzip, as Debian wants it.
page=$prefix/$mandir/man1/kiromov.1
if [ -f "$page.gz" ]; then
  [ -e "$page" ] && fail "$mandir/man1 holds the manual page both plain and compressed"
  gzip -t "$page.gz" 2>/dev/null || fail "$mandir/man1/kiromov.1.gz is no gzip file"
  gzip -dc "$page.gz" >"$scratch/kiromov.1"
  page=$scratch/kiromov.1
fi
if [ ! -s "$page" ]; then
  fail "no manual page at $mandir/man1/kiromov.1.gz or kiromov.1"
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

# ---- copyright and changelog -----------------------------------------------

grep -q 'Copyright' "$prefix/$docdir/copyright" 2>/dev/null ||
  fail "no copyright notice at $docdir/copyright"
changelog=$prefix/$docdir/changelog
if [ -f "$changelog.gz" ]; then
  gzip -dc "$changelog.gz" >"$scratch/changelog" 2>/dev/null || fail "$docdir/changelog.gz is no gzip file"
  changelog=$scratch/changelog
fi
if [ ! -s "$changelog" ]; then
  fail "no changelog at $docdir/changelog.gz or changelog"
else
  # The newest entry names this version.
  version=$(sed -n 's/^KIROMOV version \([^ ]*\) .*/\1/p' "$scratch/version.out")
  head -n 1 "$changelog" | grep -q "^kiromov ($version) " ||
    fail "the changelog's newest entry is '$(head -n 1 "$changelog")', not version $version"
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
  # (a blank before a comment or a doubled blank would give one). KIRO is
  # the scratch directory's long absolute path, which a data directory word
  # of 31 bytes could not hold: the sample leaves the data directory to it.
  mkdir -p "$scratch/batch/bin" "$scratch/batch/kiro/DATA"
  ln -s "$program" "$scratch/batch/bin/kiromov"
  cp "$sample" "$scratch/batch/bin/KIROMOV.CFG"
  (cd "$scratch/batch" && KIRO=$scratch/batch/kiro PATH=$scratch/batch/bin kiromov -C) \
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

# ---- bash completion --------------------------------------------------------

completion=$prefix/$completiondir/kiromov
if [ ! -s "$completion" ]; then
  fail "no bash completion at $completiondir/kiromov"
elif command -v bash >/dev/null 2>&1; then
  [ "$(bash --norc --noprofile -c ". '$completion' && complete -p kiromov" 2>&1)" = \
    "complete -F _kiromov kiromov" ] || fail "the installed completion does not complete kiromov"
  # An interactive shell with bash-completion finds it by itself where
  # XDG_DATA_HOME leads (~/.local/share when unset, for a ~/.local prefix).
  loader=/usr/share/bash-completion/bash_completion
  if [ -f "$loader" ]; then
    found=$(env -i HOME="$scratch" XDG_DATA_HOME="$prefix/share" PATH="$prefix/$bindir:/usr/bin:/bin" TERM=dumb \
      bash --norc --noprofile -i -c ". $loader; _completion_loader kiromov; complete -p kiromov" 2>/dev/null)
    [ "$found" = "complete -F _kiromov kiromov" ] ||
      fail "bash -i with bash-completion does not load the installed completion: $found"
  else
    echo "note: bash-completion not found; its loading of the completion is not checked"
  fi
fi

# ---- the systemd user units -------------------------------------------------

service=$prefix/$unitdir/kiromov.service
timer=$prefix/$unitdir/kiromov.timer
[ -s "$timer" ] || fail "no timer at $unitdir/kiromov.timer"
if [ ! -s "$service" ]; then
  fail "no service at $unitdir/kiromov.service"
else
  exec_start=$(sed -n 's/^ExecStart=//p' "$service")
  unit_path=$(sed -n 's/^Environment=PATH=//p' "$service")
  [ "$exec_start" = "$program -C --strict" ] ||
    fail "the service starts '$exec_start', not the installed '$program -C --strict'"
  case ":$unit_path:" in
    *":$prefix/$bindir:"*) ;;
    *) fail "the service's PATH '$unit_path' misses $prefix/$bindir, where batch mode finds KIROMOV.CFG" ;;
  esac

  if command -v systemd-analyze >/dev/null 2>&1; then
    # No user manager runs here; verify needs a runtime directory only.
    # Documentation=man:kiromov(1) is looked up in this installation.
    mkdir -p "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    if ! XDG_RUNTIME_DIR=$scratch/runtime MANPATH=$prefix/$mandir \
        systemd-analyze --user verify "$service" "$timer" >"$scratch/verify.out" 2>&1; then
      fail "systemd-analyze --user verify: $(cat "$scratch/verify.out")"
    fi
  else
    echo "note: systemd-analyze not found; the units are not verified"
  fi

  # The daily run as the service makes it: in the home directory, with
  # nothing of the environment but HOME, KIRO (which a drop-in sets) and
  # the service's PATH. KIROMOV.CFG lies beside the installed program.
  home=$scratch/home
  mkdir -p "$home/kiro/DATA"
  printf '; KIRO\r\n; header\r\n1990/01/02 overdue\r\n  its note\r\n2999/01/01 later\r\n' \
    >"$home/kiro/DATA/DAYCOUNT.DAT"
  printf '@glbl_opt=-B\r\n@cmd01=\r\n' >"$prefix/$bindir/KIROMOV.CFG"
  # shellcheck disable=SC2086 # ExecStart is split into words as systemd does
  (cd "$home" && env -i HOME="$home" KIRO="$home/kiro" PATH="$(echo "$unit_path" | sed "s|%h|$home|g")" \
    $exec_start) >"$scratch/daily.out" 2>"$scratch/daily.err"
  status=$?
  rm -f "$prefix/$bindir/KIROMOV.CFG"
  [ "$status" -eq 0 ] || fail "the service's command exited with $status: $(cat "$scratch/daily.err")"
  [ -s "$scratch/daily.err" ] && fail "the service's command printed: $(cat "$scratch/daily.err")"
  grep -q '^KIROMOV -B$' "$scratch/daily.out" ||
    fail "the service's command ran no batch command: $(cat "$scratch/daily.out")"
  printf '1990/01/02 overdue\r\nits note\r\n' >"$scratch/moved"
  cmp -s "$scratch/moved" "$home/kiro/DATA/SCHEDULE.DAT" ||
    fail "the daily run did not move the overdue entry to SCHEDULE.DAT"
  [ -f "$home/kiro/DATA/DAYCOUNT.BAK" ] || fail "the daily run kept no DAYCOUNT.BAK"

  # A day on which a command fails ends the service with a failure, after
  # the commands that follow it have run.
  printf '@cmd01=-MISSING\r\n@cmd02=-T\r\n' >"$prefix/$bindir/KIROMOV.CFG"
  # shellcheck disable=SC2086 # ExecStart is split into words as systemd does
  (cd "$home" && env -i HOME="$home" KIRO="$home/kiro" PATH="$(echo "$unit_path" | sed "s|%h|$home|g")" \
    $exec_start) >"$scratch/failed.out" 2>"$scratch/failed.err"
  status=$?
  rm -f "$prefix/$bindir/KIROMOV.CFG"
  [ "$status" -eq 255 ] || fail "the service's command exited with $status on a day a command failed"
  grep -q '^KIROMOV -T$' "$scratch/failed.out" || fail "the command after the failed one did not run"
  [ "$(cat "$scratch/failed.err")" = "cannot find input file!" ] ||
    fail "the failed day printed: $(cat "$scratch/failed.err")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout checked in $prefix"
