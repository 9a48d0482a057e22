#include "line_classifier.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "common/verbose.h"

namespace {

constexpr unsigned char CHECK_MARK = 0xDA;  // half-width katakana "re"

const char* const WEEKDAY_CODES[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// The classifier's own diagnostics are fixed texts; asked for on every
// line, they cost only the flag's test when it is off.
void say(const char* text) {
  if (verbose_flag) verbose_line("%s", text);
}

// Bytes from the mark to the end of the line, the mark included.
size_t length_from(const std::string& line, size_t position) { return line.size() - position; }

// Only the first '~' is looked at. A '~' right after a lead byte is the second
// half of a double-byte character (such as 0x81 0x7E), not a range mark; the
// guard looks back one byte only.
size_t range_length(const std::string& line) {
  size_t k = line.find('~');
  if (k == std::string::npos) return 0;
  if (k >= 1 && is_sjis_lead_byte(static_cast<unsigned char>(line[k - 1]))) return 0;
  return length_from(line, k);
}

// The time mark is the first ':', or the second one when an '&' stands
// before the first (a "Q&A:" heading is no time). With the '&' and no second
// ':' there is no time length at all: the line is then taken as dated as is.
std::optional<size_t> time_length(const std::string& line) {
  size_t c = line.find(':');
  if (c == std::string::npos) return 0;
  if (!std::memchr(line.data(), '&', c)) return length_from(line, c);
  size_t c2 = line.find(':', c + 1);
  if (c2 == std::string::npos) return std::nullopt;
  return length_from(line, c2);
}

void remove_leading_blanks(std::string& line) {
  size_t first = line.find_first_not_of(' ');
  line.erase(0, first == std::string::npos ? line.size() : first);
}

bool is_weekday_code(std::string_view field) {
  if (field.size() != 2) return false;
  for (const char* code : WEEKDAY_CODES) {
    if (field == code) return true;
  }
  return false;
}

// What the first word of the line says about it.
LineClass classify_date_field(std::string_view field) {
  if (verbose_flag) verbose_text(TXT_DATE_FIELD, std::string(field));
  long separators = std::count(field.begin(), field.end(), '/');
  if (separators == 2) {
    say(TXT_FULL_DATE);
    return LINE_DATED;
  }
  if (separators == 1) {
    say(TXT_NOT_FULL_DATE);
    return LINE_FIXED;
  }
  if (separators >= 3) {
    say(TXT_OVER_SEPARATOR);
    return LINE_FIXED;
  }
  // A NUL in the field ends the number as any other non-digit would; the
  // field is read on its own, so that a number never runs on past it.
  if (atoi16(field.data(), field.size()) > 0) {
    say(TXT_NOT_FULL_DATE);
    return LINE_FIXED;
  }
  if (is_weekday_code(field)) {
    say(TXT_WEEKLY);
    return LINE_FIXED;
  }
  say(TXT_MEMO);
  return LINE_ATTACHED;
}

}  // namespace

bool is_sjis_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

LineClass classify_line(std::string& line) {
  if (!line.empty() && static_cast<unsigned char>(line[0]) == CHECK_MARK) {
    say(TXT_CHECKED);
    return LINE_FIXED;
  }
  size_t range = range_length(line);
  std::optional<size_t> time_mark = time_length(line);
  if (!time_mark) return LINE_DATED;
  size_t time = *time_mark;

  // Whichever mark stands first has the longer tail.
  if (range > 0) {
    if (range > time) {
      say(TXT_RANGE);
      return LINE_FIXED;
    }
    say(TXT_TIME_RANGE);
  } else if (time > 0) {
    say(TXT_TIME);
  }

  // From here on the caller keeps the shortened line and writes it back so.
  remove_leading_blanks(line);
  size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    say(TXT_NO_DATE);
    return LINE_ATTACHED;
  }
  return classify_date_field(std::string_view(line).substr(0, blank));
}
