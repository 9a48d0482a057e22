#include "line_classifier.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/byte_marks.h"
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

// Where a mark stands, as a position in the line; NONE when it is absent.
constexpr size_t NONE = std::string_view::npos;

// The marks that decide between range and time, found in one pass over the
// line.
struct LineMarks {
  size_t range;  // the first '~', unless it is the second byte of a character
  size_t time;   // NONE without a ':'
  bool dated;    // an '&' before the only ':': taken as dated as is
};

// Only the first '~' is looked at. A '~' right after a lead byte is the second
// half of a double-byte character (such as 0x81 0x7E), not a range mark; the
// guard looks back one byte only.
//
// The time mark is the first ':', or the second one when an '&' stands
// before the first (a "Q&A:" heading is no time). With the '&' and no second
// ':' there is no time mark at all: the line is then taken as dated as is.
LineMarks find_marks(std::string_view line) {
  size_t tilde = NONE;
  size_t colon = NONE;
  size_t time = NONE;
  bool ampersand = false;
  for (size_t block = 0; block < line.size(); block += MARK_BLOCK) {
    for (uint32_t marks = marks_at(line.data(), line.size(), block, '~', ':', '&'); marks;
         marks &= marks - 1) {
      size_t at = block + first_mark(marks);
      char mark = line[at];
      if (mark == '~') {
        if (tilde == NONE) tilde = at;
      } else if (mark == '&') {
        if (colon == NONE) ampersand = true;
      } else if (colon == NONE) {
        colon = at;
        if (!ampersand) time = at;
      } else if (time == NONE) {
        time = at;
      }
      if (tilde != NONE && time != NONE) break;
    }
    if (tilde != NONE && time != NONE) break;
  }
  if (tilde != NONE && tilde >= 1 &&
      is_sjis_lead_byte(static_cast<unsigned char>(line[tilde - 1]))) {
    tilde = NONE;
  }
  return LineMarks{tilde, time, colon != NONE && ampersand && time == NONE};
}

void remove_leading_blanks(std::string_view& line) {
  size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  line.remove_prefix(first);
}

// The first word of the line: up to its first blank, NONE without one;
// separators counts its '/', up to 3 (more say nothing new).
size_t field_end(std::string_view line, int& separators) {
  separators = 0;
  for (size_t block = 0; block < line.size(); block += MARK_BLOCK) {
    for (uint32_t marks = marks_at(line.data(), line.size(), block, ' ', '/', '/'); marks;
         marks &= marks - 1) {
      size_t at = block + first_mark(marks);
      if (line[at] == ' ') return at;
      if (separators < 3) ++separators;
    }
  }
  return NONE;
}

bool is_weekday_code(std::string_view field) {
  if (field.size() != 2) return false;
  for (const char* code : WEEKDAY_CODES) {
    if (field == code) return true;
  }
  return false;
}

// What the first word of the line says about it.
LineClass classify_date_field(std::string_view field, int separators) {
  if (verbose_flag) verbose_text(TXT_DATE_FIELD, std::string(field));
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

LineClass classify_line(std::string_view& line) {
  if (!line.empty() && static_cast<unsigned char>(line[0]) == CHECK_MARK) {
    say(TXT_CHECKED);
    return LINE_FIXED;
  }
  LineMarks marks = find_marks(line);
  if (marks.dated) return LINE_DATED;

  // Whichever mark stands first has the longer tail.
  if (marks.range != NONE) {
    if (marks.time == NONE || marks.range < marks.time) {
      say(TXT_RANGE);
      return LINE_FIXED;
    }
    say(TXT_TIME_RANGE);
  } else if (marks.time != NONE) {
    say(TXT_TIME);
  }

  // From here on the caller keeps the shortened line and writes it back so.
  remove_leading_blanks(line);
  int separators = 0;
  size_t blank = field_end(line, separators);
  if (blank == NONE) {
    say(TXT_NO_DATE);
    return LINE_ATTACHED;
  }
  return classify_date_field(line.substr(0, blank), separators);
}
