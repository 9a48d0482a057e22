// The program's entry: the driver's own switches, the banner, then one
// carry-over run from the command line or a batch from the settings file.
#include "command_line.h"

#include <cstring>
#include <string>
#include <vector>

#include "banner.h"
#include "batch.h"
#include "common/arg_list.h"
#include "common/diagnostics.h"
#include "common/texts.h"
#include "common/verbose.h"
#include "engine/run_carryover.h"
#include "help_text.h"
#include "host.h"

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

// The long options: these exact words on the program's own command line
// only. They are no words of the argument list; any other word that begins
// with "--" keeps its old meaning (an input file name), so that no stored
// script changes meaning.
enum LongOption { LONG_NONE, LONG_VERSION, LONG_HELP, LONG_DRY_RUN, LONG_STRICT };

LongOption long_option(const char* word) {
  if (host_help_word(word)) return LONG_HELP;
  if (std::strcmp(word, "--version") == 0) return LONG_VERSION;
  if (std::strcmp(word, "--help") == 0) return LONG_HELP;
  if (std::strcmp(word, "--dry-run") == 0) return LONG_DRY_RUN;
  if (std::strcmp(word, "--strict") == 0) return LONG_STRICT;
  return LONG_NONE;
}

}  // namespace

bool banner_only(int argc, char** argv) {
  // The scan of kiromov_main, up to its first answer: a help word first
  // gives the help, and no other word makes either wait.
  for (int i = 1; i < argc; ++i) {
    switch (long_option(argv[i])) {
      case LONG_VERSION: return true;
      case LONG_HELP: return false;
      case LONG_DRY_RUN:
      case LONG_STRICT: continue;
      case LONG_NONE: break;
    }
    if (driver_switch(argv[i]) == 'V') return true;
  }
  return false;
}

int kiromov_main(int argc, char** argv) {
  verbose_flag = 0;
  bool batch = false;
  bool preview = false;
  bool strict = false;
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    switch (long_option(argv[i])) {
      case LONG_VERSION: print_banner(); return 0;
      case LONG_HELP: write_stdout(help_text()); return 0;
      case LONG_DRY_RUN: preview = true; continue;
      case LONG_STRICT: strict = true; continue;
      case LONG_NONE: break;
    }
    words.push_back(argv[i]);
    switch (driver_switch(argv[i])) {
      case 'C': batch = true; break;
      case 'G': verbose_flag = 1; break;
      case 'V': print_banner(); return 0;
      default: break;
    }
  }
  print_banner();
  if (batch) return run_batch(preview, strict);

  // The argument list holds 16 words of 31 bytes. Longer input is refused,
  // never cut: a cut file name could name another file.
  int count = static_cast<int>(words.size());
  if (count > ARG_LIST_SIZE) {
    report_failure(FAIL_TOO_MANY_ARGS);
    return 255;
  }
  static ArgList list;
  for (int i = 0; i < count; ++i) {
    const char* word = words[static_cast<size_t>(i)];
    if (!set_arg_word(list.word[i], word, static_cast<int>(std::strlen(word)))) {
      report_failure(FAIL_ARG_TOO_LONG);
      return 255;
    }
  }
  list.count = static_cast<int16_t>(count);
  return run_carryover(list.count, list.word, preview) < 0 ? 255 : 0;
}
