// The help's own lines on POSIX: the data directory as $KIRO, and the
// manual page.
#include "host.h"

// Asked at every start, -V's included: with the start's other code
// (gnu::hot places it beside main), so that a start maps one stretch of the
// program's code instead of three.
[[gnu::hot]] bool host_help_word(const char*) { return false; }

HostHelp host_help() {
  return HostHelp{"  DATADIR       data directory (default $KIRO\\DATA\\)\n",
                  "Try --dry-run before your first run. Manual: man kiromov.\n"};
}
