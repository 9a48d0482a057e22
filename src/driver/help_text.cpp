#include "help_text.h"

#include "host.h"

namespace {

// The lines that read the same on every host; the DATADIR line and the
// closing line say things as the host does (its default data directory,
// where the manual is), and come in between and at the end.
const char HELP_USAGE[] =
    "usage: kiromov [-G] [-B] [-T] [-Dyyyy/mm/dd | -D:n[W|M]] [+D:n[W|M]] [+M:n[W|M]]\n"
    "               [-NAME] [+NAME] [DATADIR] [--dry-run]\n"
    "       kiromov -C [-G] [--dry-run] [--strict]\n"
    "       kiromov -V | --version | --help      (whichever comes first wins)\n"
    "Carries over the entries of a schedule file dated before a boundary date:\n"
    "moves them with their notes to the end of the output file (the default),\n"
    "gives them the boundary date (-T), or moves their date forward (+M:).\n"
    "  -B            keep the old files as .BAK\n"
    "  -T            give overdue entries the boundary date\n"
    "  +M:n[W|M]     move overdue entries n days (nW weeks, nM months) forward\n"
    "  -Dyyyy/mm/dd  the boundary date (default today; -Dyyyy/mm: today's day)\n"
    "  -D:n[W|M]     the boundary n days (weeks, months) before today\n"
    "  +D:n[W|M]     the boundary moved n days (weeks, months) forward\n"
    "  -NAME         input file NAME.DAT (default DAYCOUNT.DAT)\n"
    "  +NAME         output file NAME.DAT (default SCHEDULE.DAT)\n";
const char HELP_OPTIONS[] =
    "  -G            diagnostics (Japanese, Shift-JIS) on standard output\n"
    "  -C            batch mode: the commands of KIROMOV.CFG, found beside the\n"
    "                kiromov in the current directory or along PATH\n"
    "  --strict      with -C: exit with 255 when any command failed\n"
    "  --dry-run     show what would change, as diff -u does; write nothing\n"
    "  -V, --version print the version and stop\n"
    "  --help        this summary\n";

}  // namespace

std::string help_text() {
  HostHelp host = host_help();
  return std::string(HELP_USAGE) + host.data_dir + HELP_OPTIONS + host.closing;
}
