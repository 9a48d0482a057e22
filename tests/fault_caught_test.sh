#!/bin/sh
# Plants a fault beneath the program (tests/test_support/fault_shim.c,
# loaded with LD_PRELOAD into the program alone) and runs a test script
# against it: the script must fail, and its output must say why in the
# words of PATTERN (an extended grep pattern). A check that still passes
# with its fault planted cannot catch it.
#
#   tests/fault_caught_test.sh SHIM FAULT PATTERN KIROMOV SCRIPT [ARGS...]
#
# Runs SCRIPT with KIROMOV replaced by a program that is KIROMOV with FAULT
# planted, then ARGS. A script that skips (77) skips this test too.
set -u
shim=$1 fault=$2 pattern=$3 kiromov=$4 script=$5
shift 5
case $shim in /*) ;; *) shim=$(pwd)/$shim ;; esac
case $kiromov in /*) ;; *) kiromov=$(pwd)/$kiromov ;; esac
[ -f "$shim" ] || { echo "fault_caught: no fault shim at $shim" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiromov-fault.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# A program built with AddressSanitizer wants its runtime first among the
# libraries it loads: it comes before the shim then.
runtime=$(ldd "$kiromov" 2>/dev/null | sed -n 's/^[[:space:]]*libasan[^ ]* => \([^ ]*\) .*/\1/p')
preload=${runtime:+$runtime:}$shim
# The program with the fault planted; the test script and the tools it uses
# stay as they are. A script that plants faults of its own through the shim
# keeps them: FAULT is planted beside them.
cat >"$scratch/kiromov" <<EOF
#!/bin/sh
LD_PRELOAD='$preload'\${LD_PRELOAD:+:\$LD_PRELOAD} KIROMOV_FAULTS='$fault'\${KIROMOV_FAULTS:+,\$KIROMOV_FAULTS} exec '$kiromov' "\$@"
EOF
chmod +x "$scratch/kiromov"

sh "$script" "$scratch/kiromov" "$@" >"$scratch/output" 2>&1
status=$?
[ "$status" -eq 77 ] && { cat "$scratch/output"; exit 77; }
if [ "$status" -eq 0 ]; then
  cat "$scratch/output"
  echo "FAIL: $(basename "$script") passed with $fault planted" >&2
  exit 1
fi
cat "$scratch/output"
if ! grep -q -E "$pattern" "$scratch/output"; then
  echo "FAIL: $(basename "$script") failed with $fault planted, but not with /$pattern/" >&2
  exit 1
fi
echo "fault_caught: $(basename "$script") fails with $fault planted, as it must"
