// Batch mode: up to twenty carry-over commands from KIROMOV.CFG, the
// settings file beside the program, each with the shared data directory and
// the shared global options.
#include "batch.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/arg_list.h"
#include "common/diagnostics.h"
#include "common/failure_report.h"
#include "common/texts.h"
#include "engine/run_carryover.h"
#include "host.h"
#include "support/support.h"

namespace {

constexpr uint16_t SETTINGS_SIZE = 10240;
constexpr size_t VALUE_MAX = 127;  // a value's buffer holds 127 bytes
constexpr int COMMAND_WORDS = 15;  // words of one command's own
constexpr int GLOBAL_WORDS = 16;
constexpr int COMMANDS = 20;

struct Settings {
  LineStore store;  // storage nullptr: no settings could be loaded
  uint16_t loaded;  // bytes of the file in the store
  bool cut;         // the file goes on beyond them
};

// The whole value of a key; false when the key is not there. The value is
// read whole so that one too long for the program's limits can be refused
// rather than cut. `cut` tells a value that runs into the end of the loaded
// bytes of a longer file: its end was never read.
bool lookup(const Settings& settings, const char* key, std::string& value, bool& cut) {
  cut = false;
  if (!settings.store.storage) return false;
  std::vector<char> buffer(SETTINGS_SIZE + 1);
  size_t length = 0;
  int16_t next = settings_lookup(settings.store, 0, key, buffer.data(), buffer.size(), &length);
  if (next <= 0) return false;
  value.assign(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
  // A value ended by the text's end has its NUL two bytes before the result.
  cut = settings.cut && next - 2 == settings.loaded;
  return true;
}

// Each blank ends exactly one word, so two blanks give an empty word and a
// trailing blank an empty last word. After `limit` words the rest of the
// value is ignored.
std::vector<std::string> split_words(const std::string& value, int limit) {
  std::vector<std::string> words;
  if (value.empty()) return words;
  size_t start = 0;
  while (static_cast<int>(words.size()) < limit) {
    size_t blank = value.find(' ', start);
    if (blank == std::string::npos) {
      words.push_back(value.substr(start));
      break;
    }
    words.push_back(value.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

bool any_too_long(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w.size() > static_cast<size_t>(ARG_WORD_MAX)) return true;
  }
  return false;
}

// The data directory value with its one %NAME% reference replaced. False
// (after the message) when no variable of that name exists.
bool resolve_data_dir(const std::string& value, std::string& dir) {
  size_t open = value.find('%');
  if (open == std::string::npos) {
    dir = value;
    return true;
  }
  size_t close = value.find('%', open + 1);
  std::string name =
      value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  std::string tail = close == std::string::npos ? std::string() : value.substr(close + 1);
  verbose_text(TXT_ENV_NAME, name);
  if (!env_lookup(name.c_str(), dir)) {
    error_line(MSG_NO_ENV_VALUE, name.c_str());
    return false;
  }
  dir += tail;
  return true;
}

void echo(const ArgList& list) {
  std::string text = "KIROMOV";
  for (int i = 0; i < list.count; ++i) {
    text += ' ';
    text += list.word[i].text;
  }
  text += '\n';
  write_stdout(text);
}

// Where batch mode looked for itself, for a person: without it the end is
// silent, as it always was.
void tell_not_along_path() {
  std::string path;
  env_lookup("PATH", path);
  tell_person(
      "kiromov: -C found no kiromov (nor KIROMOV.EXE) in the current directory or along PATH=" +
      path + "; KIROMOV.CFG must lie beside the first one found there");
}

}  // namespace

int run_batch(bool preview, bool strict) {
  std::optional<std::string> program = host_search_path("KIROMOV.EXE");
  if (!program) {
    tell_not_along_path();
    return 255;
  }
  std::string settings_path = program->substr(0, program->rfind('.') + 1) + "CFG";
  verbose_text(TXT_SETTINGS_FILE, settings_path);

  Settings settings{store_alloc(SETTINGS_SIZE), 0, false};
  if (settings.store.storage) {
    // A missing file counts as empty: the NUL at the start ends the text,
    // so no key is read from memory that holds none. One that is there but
    // cannot be read (or is no plain file) runs nothing at all.
    settings.store.storage[0] = '\0';
    StoreLoad load = store_load(settings_path, SETTINGS_SIZE, settings.store);
    if (load.status != HOST_READ_OK && load.status != HOST_READ_NOT_FOUND) {
      int error = host_last_error();
      store_free(settings.store);
      report_failure(
          failure_of(FAIL_READ_SETTINGS, STEP_SETTINGS, host_map_path(settings_path), error));
      return 255;
    }
    settings.loaded = load.loaded;
    settings.cut = load.cut;
  }

  std::string value;
  std::string data_dir;
  bool data_dir_too_long = false;
  bool cut = false;
  if (lookup(settings, "@data_dir=", value, cut) && (!value.empty() || cut)) {
    if (!resolve_data_dir(value, data_dir)) {
      store_free(settings.store);
      return 255;
    }
    data_dir_too_long = cut || value.size() > VALUE_MAX || data_dir.size() > ARG_WORD_MAX;
  }
  verbose_text(TXT_DATA_DIR, data_dir);

  std::vector<std::string> globals;
  bool globals_too_long = false;
  if (lookup(settings, "@glbl_opt=", value, cut) && (!value.empty() || cut)) {
    globals = split_words(value, GLOBAL_WORDS);
    globals_too_long = cut || value.size() > VALUE_MAX || any_too_long(globals);
  }

  static ArgList list;
  bool any_failed = false;
  begin_batch();
  for (int number = 1; number <= COMMANDS; ++number) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%02d=", "@cmd", number);
    if (!lookup(settings, key, value, cut)) continue;
    if (cut) {  // its end lies beyond what was read: never run a cut command
      report_failure(FAIL_ARG_TOO_LONG);
      any_failed = true;
      continue;
    }

    std::vector<std::string> words = split_words(value, COMMAND_WORDS);
    if (!data_dir.empty()) words.push_back(data_dir);
    words.insert(words.end(), globals.begin(), globals.end());
    // Limits are refused, never cut: a cut word could name another file.
    if (words.size() > static_cast<size_t>(ARG_LIST_SIZE)) {
      report_failure(FAIL_TOO_MANY_ARGS);
      any_failed = true;
      continue;
    }
    if (value.size() > VALUE_MAX || data_dir_too_long || globals_too_long || any_too_long(words)) {
      report_failure(FAIL_ARG_TOO_LONG);
      any_failed = true;
      continue;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      set_arg_word(list.word[i], words[i].c_str(), static_cast<int>(words[i].size()));
    }
    list.count = static_cast<int16_t>(words.size());
    echo(list);
    if (run_carryover(list.count, list.word, preview) < 0) any_failed = true;
  }
  end_batch();
  store_free(settings.store);
  return strict && any_failed ? 255 : 0;
}
