// The help's own lines on Windows, in its words: /? asks for the help, the
// data directory is %KIRO%\DATA\, and the manual is the text file that
// comes with kiromov.exe (there is no man).
#include <cstring>

#include "host.h"

bool host_help_word(const char* word) { return std::strcmp(word, "/?") == 0; }

HostHelp host_help() {
  return HostHelp{"  DATADIR       data directory (default %KIRO%\\DATA\\)\n",
                  "  /?            this summary, as --help\n"
                  "Try --dry-run before your first run. Manual: MANUAL.txt beside kiromov.exe.\n"};
}
