# Sourced by the test scripts that watch the program with strace, before
# their first trace: they are skipped (77) where strace is missing or cannot
# trace here, and a sanitizer build runs without its leak check, which
# cannot work under a tracer.
command -v strace >/dev/null || { echo "no strace: skipped"; exit 77; }
strace -o /dev/null true 2>/dev/null || { echo "strace cannot trace here: skipped"; exit 77; }
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
