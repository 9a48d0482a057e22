// The program's entry: the driver's own switches, the banner, then one
// carry-over run from the command line or a batch from the settings file.
#include "command_line.h"

#include <cstring>

#include "banner.h"
#include "batch.h"
#include "common/arg_list.h"
#include "common/diagnostics.h"
#include "common/texts.h"
#include "common/verbose.h"
#include "engine/run_carryover.h"

namespace {

// The driver's switches are exactly two bytes: -C, -G or -V in either case.
// A longer word (-Gx, -Version) and /V are words for the engine.
char driver_switch(const char* word) {
  if (word[0] != '-' || word[1] == '\0' || word[2] != '\0') return 0;
  switch (word[1]) {
    case 'C':
    case 'c': return 'C';
    case 'G':
    case 'g': return 'G';
    case 'V':
    case 'v': return 'V';
    default: return 0;
  }
}

}  // namespace

int kiromov_main(int argc, char** argv) {
  verbose_flag = 0;
  bool batch = false;
  for (int i = 1; i < argc; ++i) {
    switch (driver_switch(argv[i])) {
      case 'C': batch = true; break;
      case 'G': verbose_flag = 1; break;
      case 'V': print_banner(); return 0;
      default: break;
    }
  }
  print_banner();
  if (batch) return run_batch();

  // The argument list holds 16 words of 31 bytes. Longer input is refused,
  // never cut: a cut file name could name another file.
  int count = argc > 1 ? argc - 1 : 0;
  if (count > ARG_LIST_SIZE) {
    report_failure(FAIL_TOO_MANY_ARGS);
    return 255;
  }
  static ArgList list;
  for (int i = 0; i < count; ++i) {
    const char* word = argv[i + 1];
    if (!set_arg_word(list.word[i], word, static_cast<int>(std::strlen(word)))) {
      report_failure(FAIL_ARG_TOO_LONG);
      return 255;
    }
  }
  list.count = static_cast<int16_t>(count);
  return run_carryover(list.count, list.word) < 0 ? 255 : 0;
}
