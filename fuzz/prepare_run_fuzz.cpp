// The argument grammar of a carry-over run on arbitrary word lists: up to
// 16 words of up to 31 bytes of any value but NUL. The run's options must
// follow the words' meanings whatever else the list holds, and the words
// themselves only ever get upper-cased in their slots.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "common/arg_list.h"
#include "common/run_options.h"
#include "common/verbose.h"
#include "engine/run_carryover.h"
#include "fuzz_check.h"
#include "host.h"
#include "test_support/memory_host.h"

namespace {

// The default data directory comes from KIRO, pointed at an empty scratch
// directory, so that no run searches PATH. Relative paths of the words are
// only looked up (stat, directory reads), never written.
void prepare_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  mem_reset();
  mem_set_environment({"KIRO=/K"});
}

bool is_word(const std::string& w, char upper) {
  return w.size() == 2 && w[0] == '-' && (w[1] == upper || w[1] == upper + 0x20);
}

bool has_lower_case(const std::string& text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return text;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepare_environment();
  ByteSource in{data, size};
  HostDate today;
  today.year = 1990 + take_byte(in) % 100;
  today.month = 1 + take_byte(in) % 12;
  today.day = 1 + take_byte(in) % 28;
  mem_set_today(today);
  mem_clear_output();

  // Words are the pieces between NUL bytes, each cut to 31 bytes.
  std::vector<std::string> words;
  std::string rest = take_rest(in);
  size_t from = 0;
  while (!rest.empty() && words.size() < ARG_LIST_SIZE && from <= rest.size()) {
    size_t nul = rest.find('\0', from);
    if (nul == std::string::npos) nul = rest.size();
    words.push_back(rest.substr(from, nul - from).substr(0, ARG_WORD_MAX));
    from = nul + 1;
  }

  ArgWord slots[ARG_LIST_SIZE];
  std::memset(slots, 0x5A, sizeof slots);
  for (size_t i = 0; i < words.size(); ++i) {
    FUZZ_CHECK(set_arg_word(slots[i], words[i].data(), static_cast<int>(words[i].size())));
  }
  verbose_flag = 0;
  RunOptions options;
  int16_t result = prepare_run(static_cast<int16_t>(words.size()), slots, options);
  FUZZ_CHECK(result == 0 || result == -1);

  bool redate = false, verbose = false, backup = false, shift = false;
  const std::string* last_plain = nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The slot still holds a word of at most 31 bytes, the old one with at
    // most its a-z upper-cased.
    FUZZ_CHECK(std::memchr(slots[i].text, 0, ARG_WORD_SIZE) != nullptr);
    std::string now = slots[i].text;
    FUZZ_CHECK(now.size() == w.size());
    for (size_t k = 0; k < w.size(); ++k) {
      FUZZ_CHECK(now[k] == w[k] || (w[k] >= 'a' && w[k] <= 'z' && now[k] == w[k] - 0x20));
    }
    redate = redate || is_word(w, 'T');
    verbose = verbose || is_word(w, 'G');
    backup = backup || is_word(w, 'B');
    shift = shift || (w.size() >= 2 && w[0] == '+' && (w[1] == 'M' || w[1] == 'm') &&
                      w.find(':') != std::string::npos);
    if (w.empty() || (w[0] != '-' && w[0] != '+')) last_plain = &w;
  }
  FUZZ_CHECK((verbose_flag != 0) == verbose);
  verbose_flag = 0;
  if (redate) FUZZ_CHECK(result == 0);  // only a move can name one file twice
  if (result != 0) return 0;

  FUZZ_CHECK(options.backup == backup);
  FUZZ_CHECK(options.mode == (redate ? MODE_REDATE : shift ? MODE_SHIFT : MODE_MOVE));
  FUZZ_CHECK(!has_lower_case(options.input_name));
  FUZZ_CHECK(!has_lower_case(options.output_name));
  FUZZ_CHECK(!has_lower_case(options.minus_d_text));
  FUZZ_CHECK(!has_lower_case(options.plus_d_text));
  FUZZ_CHECK(!has_lower_case(options.shift_amount));
  FUZZ_CHECK(ends_with(options.data_dir, "\\"));
  if (last_plain) {
    std::string dir = upper(*last_plain);
    if (!ends_with(dir, "\\")) dir += '\\';
    FUZZ_CHECK(options.data_dir == dir);
  }
  FUZZ_CHECK(options.input_name.find('.') != std::string::npos);
  FUZZ_CHECK(options.input_path == options.data_dir + options.input_name);
  if (options.mode == MODE_MOVE) {
    FUZZ_CHECK(options.output_name.find('.') != std::string::npos);
    FUZZ_CHECK(options.output_path == options.data_dir + options.output_name);
    FUZZ_CHECK(options.input_name != options.output_name);
  }
  return 0;
}
