// The front half of a carry-over run: the argument words become the run's
// options (data directory, file names, mode, boundary date), then the line
// pass does the work.
#include "run_carryover.h"

#include <cstring>

#include "carry_pass.h"
#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "common/verbose.h"
#include "host.h"
#include "run_locks.h"
#include "run_notice.h"
#include "schedule/calendar.h"
#include "support/support.h"

namespace {

// a to z only, byte by byte: the second byte of a double-byte character is
// upper-cased like any other, as the program always did.
void upper_case(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
  }
}

// The word from the given byte on, upper-cased in its slot.
std::string upper_from(ArgWord& word, size_t from) {
  size_t length = std::strlen(word.text);
  if (from > length) from = length;
  upper_case(word.text + from);
  return std::string(word.text + from);
}

bool ends_with_backslash(const std::string& text) { return !text.empty() && text.back() == '\\'; }

// The directory of KIRO's installation: the variable KIRO, else where
// KIRO.EXE lies along PATH, else this program's own directory.
std::string default_data_dir() {
  std::string base;
  if (!env_lookup("KIRO", base)) {
    std::optional<std::string> found = host_search_path("KIRO.EXE");
    if (found) {
      size_t slash = found->rfind('\\');
      base = slash == std::string::npos ? std::string() : found->substr(0, slash);
    } else {
      base = program_directory();
    }
  }
  if (!ends_with_backslash(base)) base += '\\';
  return base + "DATA\\";
}

void apply_word(ArgWord& word, RunOptions& options, bool& shift_given, bool& dir_given) {
  const char* text = word.text;
  size_t length = std::strlen(text);
  char first = text[0];
  char second = length >= 1 ? text[1] : '\0';
  bool has_colon = std::strchr(text, ':') != nullptr;
  bool has_slash = std::strchr(text, '/') != nullptr;

  if (first == '+') {
    if (second == 'D' || second == 'd') {
      if (has_colon) {
        options.plus_d_text = upper_from(word, 2);
      } else {
        options.output_name = upper_from(word, 1);
      }
    } else if (second == 'M' || second == 'm') {
      if (has_colon) {
        options.shift_amount = upper_from(word, 2);
        shift_given = true;
      } else {
        options.input_name = upper_from(word, 1);
      }
    } else {
      options.output_name = upper_from(word, 1);
    }
    return;
  }
  if (first == '-') {
    // -B, -D, -G and -T in either case; any other word names the input.
    char letter = second >= 'a' && second <= 'z' ? static_cast<char>(second - 0x20) : second;
    bool alone = length == 2;
    if (letter == 'B' && alone) {
      options.backup = true;
      return;
    }
    if (letter == 'D' && (has_slash || has_colon)) {
      options.minus_d_text = upper_from(word, 2);
      return;
    }
    if (letter == 'G') {
      if (alone) verbose_flag = 1;
      return;  // a longer -G word is ignored
    }
    if (letter == 'T' && alone) {
      options.mode = MODE_REDATE;
      return;
    }
    options.input_name = upper_from(word, 1);
    return;
  }
  options.data_dir = upper_from(word, 0);
  dir_given = true;
}

CalDate today() {
  HostDate d = host_today();
  return CalDate{wrap16(d.year), wrap16(d.month), wrap16(d.day)};
}

// The absolute form yyyy/mm/dd; without a second '/' the day stays today's.
CalDate absolute_date(const std::string& text, CalDate today_date) {
  CalDate date = today_date;
  date.year = atoi16(text.c_str());
  size_t first = text.find('/');
  date.month = atoi16(text.c_str() + first + 1);
  size_t second = text.find('/', first + 1);
  if (second != std::string::npos) date.day = atoi16(text.c_str() + second + 1);
  return date;
}

CalDate boundary_date(const RunOptions& options) {
  CalDate now = today();
  CalDate boundary = now;
  const std::string& minus = options.minus_d_text;
  if (!minus.empty()) {
    verbose_text(TXT_BOUNDARY_MINUS, minus);
    if (minus[0] == ':') {
      boundary = apply_offset(now, minus.c_str() + 1, 0);
    } else if (minus.find('/') != std::string::npos) {
      boundary = absolute_date(minus, now);
    }
  }
  const std::string& plus = options.plus_d_text;
  if (!plus.empty()) {
    verbose_text(TXT_BOUNDARY_PLUS, plus);
    // The first byte is skipped whatever it is; normally it is the ':'.
    boundary = apply_offset(boundary, plus.c_str() + 1, 1);
  }
  verbose_line(TXT_BOUNDARY, boundary.year, boundary.month, boundary.day);
  return boundary;
}

}  // namespace

int16_t prepare_run(int16_t count, ArgWord* words, RunOptions& options) {
  options = RunOptions();
  options.input_name = "DAYCOUNT";
  options.output_name = "SCHEDULE";

  // The default costs a search along PATH: it is looked for only when it
  // is shown, or when no word names the data directory.
  bool dir_given = false;
  if (verbose_flag) {
    options.data_dir = default_data_dir();
    verbose_text(TXT_DATA_PATH, options.data_dir);
  }

  bool shift_given = false;
  for (int i = 0; i < count && i < ARG_LIST_SIZE; ++i) {
    if (verbose_flag) verbose_line(TXT_ARGV, i, words[i].text);
    apply_word(words[i], options, shift_given, dir_given);
  }
  if (!dir_given && options.data_dir.empty()) options.data_dir = default_data_dir();
  // -T wins over a shift amount wherever it stands.
  if (shift_given && options.mode != MODE_REDATE) options.mode = MODE_SHIFT;

  verbose_text(TXT_DATA_PATH, options.data_dir);
  verbose_text(TXT_INPUT_FILE, options.input_name);
  verbose_text(TXT_OUTPUT_FILE, options.output_name);
  verbose_text(TXT_BOUNDARY_MINUS, options.minus_d_text);
  verbose_text(TXT_BOUNDARY_PLUS, options.plus_d_text);

  if (!ends_with_backslash(options.data_dir)) options.data_dir += '\\';
  if (options.input_name.find('.') == std::string::npos) options.input_name += ".DAT";
  options.input_path = options.data_dir + options.input_name;
  options.input_host = host_map_path(options.input_path, false, &options.input_entry);
  if (options.mode == MODE_MOVE) {
    if (options.output_name.find('.') == std::string::npos) options.output_name += ".DAT";
    options.output_path = options.data_dir + options.output_name;
    options.output_host = host_map_path(options.output_path, false, &options.output_entry);
    // Equal names, and equally two spellings of one file (.\DAYCOUNT.DAT,
    // a link to it): moving entries from a file into itself would lose them.
    // An output file the lookup has just found missing is no other name of
    // the input file.
    if (options.input_name == options.output_name ||
        (options.output_entry != HOST_ENTRY_MISSING &&
         host_same_file(options.input_host, options.output_host))) {
      report_failure(FAIL_SAME_FILE);
      return -1;
    }
  }

  options.boundary = boundary_date(options);
  return 0;
}

int16_t run_carryover(int16_t count, ArgWord* words) { return run_carryover(count, words, false); }

int16_t run_carryover(int16_t count, ArgWord* words, bool preview) {
  RunOptions options;
  if (prepare_run(count, words, options) < 0) return -1;
  options.preview = preview;
  tell_before_run(options);
  return carry_pass(options);
}

void begin_batch() {
  keep_locks(true);
  host_keep_listings(true);
}

void end_batch() {
  keep_locks(false);
  host_keep_listings(false);
}
