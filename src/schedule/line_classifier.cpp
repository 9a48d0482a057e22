#include "line_classifier.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_marks.h"
#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "common/verbose.h"

namespace {

const char* const WEEKDAY_CODES[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// The classifier's own diagnostics are fixed texts; asked for on every
// line, they cost only the flag's test when it is off.
void say(const char* text) {
  if (verbose_flag) verbose_line("%s", text);
}

// Where a mark stands, as a position in the line; NONE when it is absent.
constexpr size_t NONE = std::string_view::npos;

// The marks as the pass meets them, in the order of the line, and the
// first word: up to its first blank, NONE without one; separators counts its
// '/', up to 3 (more say nothing new), and the first two of them are kept.
struct LineScan {
  size_t tilde;
  size_t colon;
  size_t time;
  bool ampersand;
  size_t blank;
  int separators;
  size_t slashes[2];
};

// The time mark is the first ':', or the second one when an '&' stands
// before the first (a "Q&A:" heading is no time). With the '&' and no second
// ':' there is no time mark at all: the line is then taken as dated as is.
inline void take_mark(LineScan& scan, char mark, size_t at) {
  if (mark == '~') {
    if (scan.tilde == NONE) scan.tilde = at;
  } else if (mark == '&') {
    if (scan.colon == NONE) scan.ampersand = true;
  } else if (scan.colon == NONE) {
    scan.colon = at;
    if (!scan.ampersand) scan.time = at;
  } else if (scan.time == NONE) {
    scan.time = at;
  }
}

// Bits 0 to count - 1 of a block's marks: those of the bytes that belong to
// the line, when the block goes on past its end.
inline uint32_t within_line(uint32_t marks, size_t count) {
  return count >= MARK_BLOCK ? marks : marks & ((1u << count) - 1);
}

// The first word's part in one block of 16 bytes; true once its blank is
// found.
inline bool take_word(LineScan& scan, size_t block, uint32_t blanks, uint32_t slashes) {
  if (blanks) slashes &= (blanks & (0u - blanks)) - 1;  // only those before the blank
  for (; slashes && scan.separators < 3; slashes &= slashes - 1) {
    if (scan.separators < 2) scan.slashes[scan.separators] = block + first_mark(slashes);
    ++scan.separators;
  }
  if (!blanks) return false;
  scan.blank = block + first_mark(blanks);
  return true;
}

// The first word alone, for a line whose leading blanks are gone.
void find_first_word(std::string_view line, size_t readable, LineScan& scan) {
  for (size_t block = 0; block < line.size(); block += MARK_BLOCK) {
    const size_t count = line.size() - block;
    if (take_word(scan, block, within_line(marks_at(line.data(), readable, block, ' '), count),
                  within_line(marks_at(line.data(), readable, block, '/'), count))) {
      return;
    }
  }
}

// The marks, and for a line that starts with no blank its first word too,
// found in one pass over the line, 16 bytes at a time (see
// classify_line_within for how far it may read), and only as far as the
// answer needs. Only the first '~' is looked at; once the time mark is found,
// a '~' behind it changes no answer, only which diagnostic is printed, so
// without the verbose flag the pass ends there.
inline void scan_line(std::string_view line, size_t readable, bool with_word, LineScan& scan) {
  bool marks_open = true;
  bool word_open = with_word;
  const bool whole_range = verbose_flag != 0;
  for (size_t block = 0; block < line.size(); block += MARK_BLOCK) {
    const size_t count = line.size() - block;
    if (marks_open) {
      uint32_t marks = within_line(marks_at(line.data(), readable, block, '~', ':', '&'), count);
      for (; marks; marks &= marks - 1) {
        size_t at = block + first_mark(marks);
        take_mark(scan, line[at], at);
        if (scan.time != NONE && (scan.tilde != NONE || !whole_range)) {
          marks_open = false;
          break;
        }
      }
    }
    if (word_open) {
      word_open =
          !take_word(scan, block, within_line(marks_at(line.data(), readable, block, ' '), count),
                     within_line(marks_at(line.data(), readable, block, '/'), count));
    }
    if (!marks_open && !word_open) return;
  }
}

size_t remove_leading_blanks(std::string_view& line) {
  size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  line.remove_prefix(first);
  return first;
}

// What atoi16 reads as a number above 0 starts with a digit, a sign, a
// blank or a byte 0x09 to 0x0D, every one of them below ':'; a word that
// starts with any other byte (most notes do) need not be read.
bool may_be_number(std::string_view field) {
  return !field.empty() && static_cast<unsigned char>(field[0]) <= '9';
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
  if (may_be_number(field) && atoi16(field.data(), field.size()) > 0) {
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

// The usual line, without the verbose flag: no blank and no check mark at
// its start, its first word within its first 16 bytes, and no '~' or '&'
// before its first ':' (or in the whole line, without one). Then the pass
// for the marks ends at that ':' or at the line's end, and the word is
// read from the same 16 bytes: the answer is the general one, found with a
// few tests. False for any other line, which the general pass answers.
bool classify_plain(std::string_view line, size_t readable, LineClass& cls, DateField& field) {
  const char* text = line.data();
  const size_t size = line.size();
  if (size == 0 || text[0] == ' ' || static_cast<unsigned char>(text[0]) == CHECK_MARK)
    return false;
  uint32_t blanks = within_line(marks_at(text, readable, 0, ' '), size);
  if (!blanks) return false;
  uint32_t others = within_line(marks_at(text, readable, 0, '~', '&'), size);
  uint32_t colons = within_line(marks_at(text, readable, 0, ':'), size);
  for (size_t block = 0;;) {
    if (colons) {
      // The first ':' is the time mark unless a '~' or an '&' stands before it.
      if (others & ((colons & (0u - colons)) - 1)) return false;
      break;
    }
    if (others) return false;
    block += MARK_BLOCK;
    if (block >= size) break;  // no mark in the whole line
    others = within_line(marks_at(text, readable, block, '~', '&'), size - block);
    colons = within_line(marks_at(text, readable, block, ':'), size - block);
  }
  const size_t blank = first_mark(blanks);
  uint32_t slashes = within_line(marks_at(text, readable, 0, '/'), size) & ((1u << blank) - 1);
  int separators = 0;
  size_t slash[2] = {NONE, NONE};
  for (; slashes && separators < 3; slashes &= slashes - 1) {
    if (separators < 2) slash[separators] = first_mark(slashes);
    ++separators;
  }
  cls = classify_date_field(line.substr(0, blank), separators);
  if (cls == LINE_DATED) field = DateField{blank, slash[0], slash[1]};
  return true;
}

}  // namespace

bool is_sjis_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

LineClass classify_line(std::string_view& line) {
  DateField field;
  return classify_line_within(line, line.size(), field);
}

LineClass classify_line_within(std::string_view& line, size_t readable, DateField& field) {
  field = DateField{NOT_FOUND, NOT_FOUND, NOT_FOUND};
  LineClass cls;
  if (!verbose_flag && classify_plain(line, readable, cls, field)) return cls;
  if (!line.empty() && static_cast<unsigned char>(line[0]) == CHECK_MARK) {
    say(TXT_CHECKED);
    return LINE_FIXED;
  }
  // A line with leading blanks has its first word looked for once they are
  // gone; any other has it found in the pass for the marks.
  const bool blank_first = !line.empty() && line[0] == ' ';
  LineScan scan{NONE, NONE, NONE, false, NONE, 0, {NONE, NONE}};
  scan_line(line, readable, !blank_first, scan);
  if (scan.colon != NONE && scan.ampersand && scan.time == NONE) return LINE_DATED;

  // A '~' right after a lead byte is the second half of a double-byte
  // character (such as 0x81 0x7E), not a range mark; the guard looks back
  // one byte only.
  size_t range = scan.tilde;
  if (range != NONE && range >= 1 &&
      is_sjis_lead_byte(static_cast<unsigned char>(line[range - 1]))) {
    range = NONE;
  }
  // Whichever mark stands first has the longer tail.
  if (range != NONE) {
    if (scan.time == NONE || range < scan.time) {
      say(TXT_RANGE);
      return LINE_FIXED;
    }
    say(TXT_TIME_RANGE);
  } else if (scan.time != NONE) {
    say(TXT_TIME);
  }

  // From here on the caller keeps the shortened line and writes it back so.
  if (blank_first) {
    readable -= remove_leading_blanks(line);
    find_first_word(line, readable, scan);
  }
  if (scan.blank == NONE) {
    say(TXT_NO_DATE);
    return LINE_ATTACHED;
  }
  cls = classify_date_field(line.substr(0, scan.blank), scan.separators);
  if (cls == LINE_DATED) field = DateField{scan.blank, scan.slashes[0], scan.slashes[1]};
  return cls;
}
