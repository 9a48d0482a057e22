// The routing of a run's lines: from the bytes the run read to the new
// contents of both files, in memory only.
#include "route_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/byte_marks.h"
#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "common/verbose.h"
#include "file_limits.h"
#include "schedule/calendar.h"
#include "schedule/line_classifier.h"
#include "text_lines.h"

namespace {

// One store being filled: its new contents run from its start to fill.
struct Filling {
  LineStore* store;
  uint32_t fill;
};

struct RouteState {
  const RouteRequest* request;
  Filling keep;
  Filling move;
  DateOffset shift;        // the shift amount, read once for the whole pass
  std::string shift_text;  // and as its verbose line shows it
  bool changed;
  bool moving;
  bool overflow;  // some new contents did not fit
  bool move_started;
  bool move_needs_line_end;  // the old output's last line has no line end
};

// Room for size more bytes: within the contents limit, and within the
// store, so that the growth a pass can bring (CR LF for bare LF line ends,
// a line end for the last line, re-dated dates written in full) either has
// room or is refused.
bool fits(const Filling& f, size_t size) {
  return size <= CONTENT_LIMIT - f.fill && size <= f.store->capacity - f.fill;
}

// Bytes as they are; nothing at all when they do not fit.
void append(RouteState& st, Filling& f, const char* data, size_t size) {
  if (!fits(f, size)) {
    st.overflow = true;
    return;
  }
  if (size > 0) std::memcpy(f.store->storage + f.fill, data, size);
  f.fill += static_cast<uint32_t>(size);
}

// A line of up to two pieces (a date written in full and the rest of the
// line), then CR LF; nothing at all when it does not fit.
void append_line(RouteState& st, Filling& f, const char* first, size_t first_size,
                 const char* rest = nullptr, size_t rest_size = 0) {
  size_t size = first_size + rest_size + 2;
  if (!fits(f, size)) {
    st.overflow = true;
    return;
  }
  unsigned char* at = f.store->storage + f.fill;
  std::memcpy(at, first, first_size);
  if (rest_size > 0) std::memcpy(at + first_size, rest, rest_size);
  at[first_size + rest_size] = '\r';
  at[first_size + rest_size + 1] = '\n';
  f.fill += static_cast<uint32_t>(size);
}

// The verbose texts print a line's bytes as they are.
void say_line(const char* format, std::string_view line) {
  if (verbose_flag) verbose_text(format, std::string(line));
}

void emit_line(RouteState& st, bool to_move, std::string_view line) {
  if (!to_move) {
    append_line(st, st.keep, line.data(), line.size());
    return;
  }
  if (!st.move_started) {
    st.move_started = true;
    // The first moved line must not join the old output's last line.
    if (st.move_needs_line_end) append(st, st.move, "\r\n", 2);
  }
  append_line(st, st.move, line.data(), line.size());
  st.changed = true;
}

// The date written in full, then the line from its first blank on (where
// the classifier found it, when it did).
void append_dated(RouteState& st, CalDate date, const DateField& field, std::string_view line) {
  char text[DATE_TEXT_MAX];
  size_t length = write_date(text, date);
  size_t blank = field.blank != NOT_FOUND ? field.blank : line.find(' ');
  if (blank == std::string_view::npos) blank = line.size();
  append_line(st, st.keep, text, length, line.data() + blank, line.size() - blank);
}

void emit_redated(RouteState& st, const DateField& field, std::string_view line) {
  append_dated(st, st.request->boundary, field, line);
  st.changed = true;
}

void emit_shifted(RouteState& st, CalDate date, const DateField& field, std::string_view line) {
  if (verbose_flag) {
    verbose_line(TXT_DATE_BEFORE_SHIFT, date.year, date.month, date.day);
    verbose_text(TXT_SHIFT_AMOUNT, st.shift_text);
  }
  append_dated(st, move_by_offset(date, st.shift, 1), field, line);
  st.changed = true;
}

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

int digit(char c) { return c - '0'; }

// A date written yyyy/mm/dd with no digit after it: what the 16-bit atoi
// reads in each field, read straight, digit by digit.
bool usual_date(std::string_view line, size_t first, size_t second, CalDate& date) {
  if (first != 4 || second != 7 || line.size() < 10) return false;
  const char* p = line.data();
  if (!(is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && is_digit(p[3]) && is_digit(p[5]) &&
        is_digit(p[6]) && is_digit(p[8]) && is_digit(p[9]))) {
    return false;
  }
  if (line.size() > 10 && is_digit(p[10])) return false;
  date = CalDate{
      static_cast<int16_t>(digit(p[0]) * 1000 + digit(p[1]) * 100 + digit(p[2]) * 10 + digit(p[3])),
      static_cast<int16_t>(digit(p[5]) * 10 + digit(p[6])),
      static_cast<int16_t>(digit(p[8]) * 10 + digit(p[9]))};
  return true;
}

// year/month/day as the line writes them, read with the 16-bit atoi; the
// positions of the line's first two '/'.
CalDate entry_date(std::string_view line, size_t first, size_t second) {
  CalDate date;
  if (usual_date(line, first, second, date)) return date;
  return CalDate{atoi16(line.data(), line.size()),
                 atoi16(line.data() + first + 1, line.size() - first - 1),
                 atoi16(line.data() + second + 1, line.size() - second - 1)};
}

void route(RouteState& st, LineClass cls, const DateField& field, std::string_view line) {
  RunMode mode = st.request->mode;
  if (cls == LINE_FIXED) {
    st.moving = false;
    emit_line(st, false, line);
    return;
  }
  if (cls == LINE_ATTACHED) {
    if (st.moving) say_line("%s", line);
    emit_line(st, st.moving && mode == MODE_MOVE, line);
    return;
  }
  // The date field's '/', as the classifier found them; a line taken as
  // dated by its '&' and ':' has them looked for here.
  size_t first = field.first_slash;
  size_t second = field.second_slash;
  if (first == NOT_FOUND) {
    first = line.find('/');
    second = first == std::string_view::npos ? first : line.find('/', first + 1);
  }
  if (second == std::string_view::npos) {
    emit_line(st, false, line);  // fewer than two '/': the moving flag stays as it was
    return;
  }
  CalDate date = entry_date(line, first, second);
  if (date.month == 0 || date.day == 0 || compare_dates(date, st.request->boundary) >= 0) {
    st.moving = false;
    emit_line(st, false, line);
    return;
  }
  st.moving = true;
  say_line("%s", line);
  switch (mode) {
    case MODE_MOVE: emit_line(st, true, line); break;
    case MODE_REDATE: emit_redated(st, field, line); break;
    case MODE_SHIFT: emit_shifted(st, date, field, line); break;
  }
}

// The bytes a store may still take: within the contents limit and its
// capacity.
uint32_t room_of(const Filling& f) { return std::min(CONTENT_LIMIT, f.store->capacity) - f.fill; }

// The usual lines are routed in place, without the verbose flag, with a few
// tests each: a line taken here ends, CR LF or a bare LF, within the
// PLAIN_WINDOW bytes from its start, and all of those bytes lie inside the
// text, so that every block is read whole and every line (and its new line
// end) is copied as one fixed-size piece.
constexpr size_t PLAIN_WINDOW = 4 * MARK_BLOCK;

// A date written yyyy/mm/dd as marks of its first 16 bytes: its '/', its
// digits, and those with the byte right behind the date.
constexpr uint32_t USUAL_SLASHES = 0x90;
constexpr uint32_t USUAL_DIGITS = 0x36F;
constexpr uint32_t USUAL_DIGITS_AND_NEXT = 0x76F;
constexpr size_t USUAL_DATE_SIZE = 10;

// The first 8 bytes of a text as one number, the first byte the highest,
// so that the numbers compare as the texts do.
inline uint64_t text_key(const char* text) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t key;
  std::memcpy(&key, text, sizeof key);
  return __builtin_bswap64(key);
#else
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = key << 8 | static_cast<unsigned char>(text[i]);
  return key;
#endif
}

// The same for 2 bytes.
inline uint32_t pair_key(const char* text) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 8 |
         static_cast<unsigned char>(text[1]);
}
constexpr uint32_t ZEROS_KEY = '0' << 8 | '0';

// The date of a line that starts yyyy/mm/dd, as usual_date reads it.
inline CalDate written_date(const char* line) {
  return CalDate{static_cast<int16_t>(digit(line[0]) * 1000 + digit(line[1]) * 100 +
                                      digit(line[2]) * 10 + digit(line[3])),
                 static_cast<int16_t>(digit(line[5]) * 10 + digit(line[6])),
                 static_cast<int16_t>(digit(line[8]) * 10 + digit(line[9]))};
}

// move_by_offset's answer for a date of months 1 to 12 and days 1 to 31
// moved forward by 0 to 27 days, as move_forward walks it: the day stays
// within its month or runs over into the next one, never further. False
// when it runs into the next year.
inline bool shifted_within(CalDate date, int days, CalDate& shifted) {
  int day = date.day + days;
  int16_t month = date.month;
  if (day > 28) {
    const int length = days_in_month(date.year, month);
    if (day > length) {
      if (month == 12) return false;
      day -= length;
      ++month;
    }
  }
  shifted = CalDate{date.year, month, static_cast<int16_t>(day)};
  return true;
}

// Routes the lines from the cursor's position on, for as long as each is
// one that classify_plain answers (no blank and no check mark at its start,
// its first word within its first 16 bytes, no '~' or '&' before its first
// ':') with a few tests, whose date, if it has one, is written yyyy/mm/dd,
// and whose store has room for it. It stops at the start of the first line
// it does not take: the general code routes that one, and so the verbose
// texts, an overflow and every unusual line are that code's alone.
//
// It is called once for each line the general code takes, not once a line:
// kept out of route_lines, its loop keeps its locals in registers (inlined
// there, it cost 6 instructions a line more).
[[gnu::noinline]] void route_plain_lines(RouteState& st, TextCursor& cursor) {
  if (cursor.size < PLAIN_WINDOW) return;
  const char* const text = cursor.data;
  const size_t last_start = cursor.size - PLAIN_WINDOW;
  const RunMode mode = st.request->mode;
  const CalDate boundary = st.request->boundary;
  // The first moved line may need a line end of its own before it: that
  // one goes the general way.
  const bool move_open = mode == MODE_MOVE && st.move_started;
  unsigned char* const keep_at = st.keep.store->storage;
  unsigned char* const move_at = st.move.store->storage;
  const uint32_t keep_limit = st.keep.fill + room_of(st.keep);
  const uint32_t move_limit = st.move.fill + room_of(st.move);
  uint32_t keep_fill = st.keep.fill;
  uint32_t move_fill = st.move.fill;
  bool moving = st.moving;
  bool changed = st.changed;
  size_t position = cursor.position;
  // A re-dated line starts with the boundary, written once.
  char boundary_text[DATE_TEXT_MAX] = {};
  const size_t boundary_length = write_date(boundary_text, boundary);
  // A shift by fewer days than any month has is worked out here.
  const bool small_shift = mode == MODE_SHIFT && st.shift.unit == OFFSET_DAYS &&
                           st.shift.count >= 0 && st.shift.count < 28;
  const int shift_days = small_shift ? static_cast<int>(st.shift.count) : 0;
  CalDate shifted{};
  // The boundary is compared with a date as text: it must write as
  // yyyy/mm/dd. Any other leaves every line to the general code.
  if (boundary.year < 0 || boundary.year > 9999 || boundary.month < 0 || boundary.month > 99 ||
      boundary.day < 0 || boundary.day > 99) {
    return;
  }
  const uint64_t boundary_high = text_key(boundary_text);
  const uint32_t boundary_low = pair_key(boundary_text + 8);

  while (position <= last_start) {
    const char* const line = text + position;
    // The line end, as next_text_line finds it, one block after the other:
    // most lines end in their first two or three.
    size_t block = 0;
    uint32_t ends = marks_of_block(line, '\n', '\r');
    if (!ends) {
      block = MARK_BLOCK;
      ends = marks_of_block(line + block, '\n', '\r');
      if (!ends) {
        block = 2 * MARK_BLOCK;
        ends = marks_of_block(line + block, '\n', '\r');
        if (!ends) {
          block = 3 * MARK_BLOCK;
          ends = marks_of_block(line + block, '\n', '\r');
          if (!ends) break;
        }
      }
    }
    const size_t size = block + first_mark(ends);
    if (size == 0 || size > PLAIN_WINDOW - 2) break;
    size_t next = size + 1;
    if (line[size] == '\r') {
      if (line[size + 1] != '\n') break;  // a CR of its own: the line is gathered
      ++next;
    }

    // The class, as classify_plain decides it.
    const unsigned char lead = static_cast<unsigned char>(line[0]);
    if (lead == CHECK_MARK) break;
    // Bit i for byte i of the line, for the marks of its blocks.
    const uint64_t inside = (uint64_t{1} << size) - 1;
    const uint32_t blanks = marks_of_block(line, ' ') & static_cast<uint32_t>(inside);
    // A leading blank makes the first word empty, with no '/' and a first
    // byte below '9': the test for a number leaves it to the classifier.
    if (!blanks) break;  // a first word longer than a block
    // The first of ':', '~' and '&' must be the time mark; a line with a
    // time has its ':' in its first block.
    size_t marks_from = 0;
    uint32_t marks = marks_of_block(line, ':', '~', '&') & static_cast<uint32_t>(inside);
    while (!marks && marks_from + MARK_BLOCK < size) {
      marks_from += MARK_BLOCK;
      marks = marks_of_block(line + marks_from, ':', '~', '&') &
              static_cast<uint32_t>(inside >> marks_from);
    }
    if (marks && line[marks_from + first_mark(marks)] != ':') break;
    const size_t blank = first_mark(blanks);
    const uint32_t slashes = marks_of_block(line, '/') & ((1u << blank) - 1);
    const uint32_t later = slashes & (slashes - 1);
    LineClass cls;
    if (!slashes) {
      // A word that may be a number above 0, or a weekday code, is left to
      // the classifier; any other word without '/' is a memo.
      if (lead <= '9') break;
      if (blank == 2) break;
      cls = LINE_ATTACHED;
    } else {
      cls = later && !(later & (later - 1)) ? LINE_DATED : LINE_FIXED;
    }

    // Where the line goes, as route() decides it.
    bool to_move = false;
    bool due = false;
    CalDate date{};
    if (cls == LINE_ATTACHED) {
      to_move = moving && mode == MODE_MOVE;
    } else if (cls == LINE_DATED) {
      // usual_date's date: the '/' at 4 and 7, digits around them, and none
      // at 10 (where a line of 10 bytes has its CR or LF).
      if (slashes != USUAL_SLASHES ||
          (digits_of_block(line) & USUAL_DIGITS_AND_NEXT) != USUAL_DIGITS)
        break;
      // Fields of fixed widths compare as their texts do.
      const uint64_t high = text_key(line);
      const uint32_t low = pair_key(line + 8);
      due = (high < boundary_high || (high == boundary_high && low < boundary_low)) &&
            pair_key(line + 5) != ZEROS_KEY && low != ZEROS_KEY;
      if (due) date = written_date(line);
      to_move = due && mode == MODE_MOVE;
    }
    if (to_move) {
      if (!move_open || move_limit - move_fill < PLAIN_WINDOW) break;
      std::memcpy(move_at + move_fill, line, PLAIN_WINDOW);
      move_at[move_fill + size] = '\r';
      move_at[move_fill + size + 1] = '\n';
      move_fill += static_cast<uint32_t>(size + 2);
      changed = true;
    } else if (due && small_shift && blank == USUAL_DATE_SIZE && date.month <= 12 &&
               date.day <= 31 && shifted_within(date, shift_days, shifted)) {
      // The date then writes as the line had it, only its month and day
      // changed.
      if (keep_limit - keep_fill < PLAIN_WINDOW) break;
      unsigned char* const out = keep_at + keep_fill;
      std::memcpy(out, line, PLAIN_WINDOW);
      out[5] = static_cast<unsigned char>('0' + shifted.month / 10);
      out[6] = static_cast<unsigned char>('0' + shifted.month % 10);
      out[8] = static_cast<unsigned char>('0' + shifted.day / 10);
      out[9] = static_cast<unsigned char>('0' + shifted.day % 10);
      out[size] = '\r';
      out[size + 1] = '\n';
      keep_fill += static_cast<uint32_t>(size + 2);
      changed = true;
    } else if (due) {
      // Re-dated or shifted: the date written in full, then the line from
      // its first blank on.
      if (keep_limit - keep_fill < DATE_TEXT_MAX + PLAIN_WINDOW) break;
      unsigned char* const out = keep_at + keep_fill;
      size_t length = boundary_length;
      if (mode == MODE_REDATE) {
        std::memcpy(out, boundary_text, DATE_TEXT_MAX);
      } else {
        length = write_date(reinterpret_cast<char*>(out), move_by_offset(date, st.shift, 1));
      }
      if (position + blank <= last_start) {
        std::memcpy(out + length, line + blank, PLAIN_WINDOW);
      } else {
        std::memcpy(out + length, line + blank, size - blank);
      }
      out[length + size - blank] = '\r';
      out[length + size - blank + 1] = '\n';
      keep_fill += static_cast<uint32_t>(length + size - blank + 2);
      changed = true;
    } else {
      if (keep_limit - keep_fill < PLAIN_WINDOW) break;
      std::memcpy(keep_at + keep_fill, line, PLAIN_WINDOW);
      keep_at[keep_fill + size] = '\r';
      keep_at[keep_fill + size + 1] = '\n';
      keep_fill += static_cast<uint32_t>(size + 2);
    }
    if (cls != LINE_ATTACHED) moving = due;
    position += next;
  }
  st.keep.fill = keep_fill;
  st.move.fill = move_fill;
  st.moving = moving;
  st.changed = changed;
  cursor.position = position;
}

// The move store starts with the old output's text: what a text reader
// sees of it, up to its first Ctrl-Z. Gives the rest, to go behind the
// moved lines.
std::string_view start_output(RouteState& st, std::string_view old) {
  size_t visible = old.find('\x1A');
  if (visible == std::string_view::npos) visible = old.size();
  append(st, st.move, old.data(), visible);
  // Its last byte that the reader keeps (CRs are dropped) must be a LF.
  size_t last = visible;
  while (last > 0 && old[last - 1] == '\r') --last;
  st.move_needs_line_end = last > 0 && old[last - 1] != '\n';
  return old.substr(visible);
}

}  // namespace

RoutedLines route_lines(const RouteRequest& request, LineStore& keep, LineStore& move) {
  RouteState st{};
  st.request = &request;
  st.keep = Filling{&keep, 0};
  st.move = Filling{&move, 0};
  st.shift_text = std::string(request.shift_amount);
  st.shift = read_offset(st.shift_text.empty() ? "" : st.shift_text.c_str() + 1);
  bool move_mode = request.mode == MODE_MOVE;
  std::string_view output_tail;
  if (move_mode) output_tail = start_output(st, request.old_output);

  TextCursor cursor = text_cursor(request.input);
  std::string_view line;
  // The verbose flag has every line printed: the general code alone does.
  const bool plain = !verbose_flag;
  for (long number = 0;; ++number) {
    if (plain && number >= 2) route_plain_lines(st, cursor);
    if (!next_text_line(cursor, line)) break;
    if (number < 2) {
      emit_line(st, false, line);  // the file's header: never classified
      continue;
    }
    DateField field;
    LineClass cls = classify_line_within(line, readable_bytes(cursor, line), field);
    if (verbose_flag) {
      say_line(TXT_DATA, line);
      verbose_line(TXT_FLAG, static_cast<int>(cls));
    }
    route(st, cls, field, line);
  }

  // What follows the input's first Ctrl-Z is no text, but it is kept as it
  // stands behind the rewritten lines, as it is in the output file.
  std::string_view input_tail = request.input.substr(cursor.size);
  append(st, st.keep, input_tail.data(), input_tail.size());
  if (move_mode) append(st, st.move, output_tail.data(), output_tail.size());
  return RoutedLines{st.keep.fill, st.move.fill, st.changed, st.overflow};
}
