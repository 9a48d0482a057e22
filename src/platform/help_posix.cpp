// The help's own lines on POSIX: the data directory as $KIRO, and the
// manual page.
#include "host.h"

bool host_help_word(const char*) { return false; }

HostHelp host_help() {
  return HostHelp{"  DATADIR       data directory (default $KIRO\\DATA\\)\n",
                  "Try --dry-run before your first run. Manual: man kiromov.\n"};
}
