#include "run_notice.h"

#include <string_view>

#include "common/diagnostics.h"
#include "common/failure_report.h"
#include "common/number_text.h"
#include "host.h"
#include "schedule/calendar.h"
#include "schedule/text_encoding.h"

namespace {

// The text of a schedule file ends at its first Ctrl-Z.
constexpr size_t TEXT_LIMIT = 65535;

std::string date_text(CalDate date) {
  char text[DATE_TEXT_MAX];
  return std::string(text, write_date(text, date));
}

// A host path, or the program's own where it maps to none.
std::string shown_path(const std::string& host, const std::string& dos) {
  return host.empty() ? dos : host;
}

std::string count_text(int32_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 || count == -1 ? "" : "s");
}

// What the pass will read, read here once more: the pass itself prints
// nothing of the kind, and only a run that a person watches pays for it.
bool input_looks_like_utf8(const RunOptions& options) {
  if (options.input_host.empty()) return false;
  HostFileRead read = host_read_file(options.input_host, TEXT_LIMIT);
  if (read.status != HOST_READ_OK) return false;
  std::string_view text = read.bytes;
  return looks_like_utf8(text.substr(0, text.find('\x1A')));
}

}  // namespace

std::string run_summary(const RunOptions& options) {
  const std::string input = shown_path(options.input_host, options.input_path);
  const std::string before = "entries before " + date_text(options.boundary);
  switch (options.mode) {
    case MODE_REDATE:
      return "dry run: re-date " + before + " in " + input + " to " + date_text(options.boundary);
    case MODE_SHIFT: {
      const std::string& amount = options.shift_amount;
      DateOffset shift = read_offset(amount.empty() ? "" : amount.c_str() + 1);
      return "dry run: shift " + before + " in " + input + " by " +
             count_text(shift.count, shift.unit == OFFSET_MONTHS ? "month" : "day");
    }
    case MODE_MOVE: break;
  }
  return "dry run: move " + before + " from " + input + " to " +
         shown_path(options.output_host, options.output_path);
}

std::string encoding_note(const std::string& path) {
  return path +
         " looks like UTF-8 text, but is read as Shift-JIS: its check marks are not seen "
         "(iconv -f UTF-8 -t CP932 converts it)";
}

void tell_before_run(const RunOptions& options) {
  if (!person_reads(HOST_STDOUT)) return;
  std::string note;
  if (input_looks_like_utf8(options)) {
    note = encoding_note(shown_path(options.input_host, options.input_path));
  }
  if (options.preview) {
    write_stdout(run_summary(options) + (note.empty() ? "" : "; " + note) + "\n");
  } else if (!note.empty()) {
    write_stdout("kiromov: " + note + "\n");
  }
}
