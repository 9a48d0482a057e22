// The routing of a run's lines: from the bytes the run read to the new
// contents of both files, in memory only.
#include "route_lines.h"

#include <cstring>
#include <string>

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
  for (long number = 0; next_text_line(cursor, line); ++number) {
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
