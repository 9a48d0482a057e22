// The help's own lines on POSIX: the data directory as $KIRO, the program
// as a Unix tool along PATH, the manual page.
#include "host.h"

bool host_help_word(const char*) { return false; }

HostHelp host_help() {
  return HostHelp{"  DATADIR     data directory (default $KIRO\\DATA\\)\n",
                  "Files: DAYCOUNT.DAT and SCHEDULE.DAT in the data directory; -C reads\n"
                  "KIROMOV.CFG beside the kiromov found in the current directory or along\n"
                  "PATH. Try --dry-run before your first run. Manual: man kiromov.\n"};
}
