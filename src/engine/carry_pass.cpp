// The line pass of one carry-over run: one read of the input file, every
// line routed by its class and the run's mode, and, only when something
// changed, one safe write of each file.
#include "carry_pass.h"

#include <cstdio>
#include <cstring>

#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "host.h"
#include "schedule/calendar.h"
#include "schedule/line_classifier.h"
#include "support/support.h"
#include "text_lines.h"
#include "write_back.h"

namespace {

// Store positions are 16-bit: new contents of a file hold at most this
// many bytes. Both stores are allocated for it, so that the growth a pass
// can bring (CR LF for bare LF line ends, a line end for the last line,
// re-dated dates written in full) always has room or is refused.
constexpr uint32_t CONTENT_LIMIT = 65535;
constexpr int64_t FILE_LIMIT = 65536;

struct PassState {
  const RunOptions* options;
  LineStore keep;
  uint32_t keep_fill;
  LineStore move;
  uint32_t move_fill;
  bool changed;
  bool moving;
  bool overflow;  // some new contents did not fit
  bool move_started;
  bool move_needs_line_end;  // the old output's last line has no line end
};

void append(PassState& st, LineStore& store, uint32_t& fill, const char* data, size_t size) {
  if (fill + size > CONTENT_LIMIT || !store_append_bytes(store, fill, data, size)) {
    st.overflow = true;
    return;
  }
  fill += static_cast<uint32_t>(size);
}

void append_line(PassState& st, LineStore& store, uint32_t& fill, const std::string& line) {
  if (fill + line.size() + 2 > CONTENT_LIMIT) {
    st.overflow = true;
    return;
  }
  append(st, store, fill, line.data(), line.size());
  append(st, store, fill, "\r\n", 2);
}

void emit_line(PassState& st, bool to_move, const std::string& line) {
  if (!to_move) {
    append_line(st, st.keep, st.keep_fill, line);
    return;
  }
  if (!st.move_started) {
    st.move_started = true;
    // The first moved line must not join the old output's last line.
    if (st.move_needs_line_end) append(st, st.move, st.move_fill, "\r\n", 2);
  }
  append_line(st, st.move, st.move_fill, line);
  st.changed = true;
}

// The date written in full, then the line from its first blank on.
std::string with_date(CalDate date, const std::string& line) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  size_t blank = line.find(' ');
  std::string result(text);
  if (blank != std::string::npos) result.append(line, blank, std::string::npos);
  return result;
}

void emit_redated(PassState& st, const std::string& line) {
  append_line(st, st.keep, st.keep_fill, with_date(st.options->boundary, line));
  st.changed = true;
}

void emit_shifted(PassState& st, CalDate date, const std::string& line) {
  const std::string& amount = st.options->shift_amount;
  verbose_line(TXT_DATE_BEFORE_SHIFT, date.year, date.month, date.day);
  verbose_text(TXT_SHIFT_AMOUNT, amount);
  CalDate shifted = apply_offset(date, amount.empty() ? "" : amount.c_str() + 1, 1);
  append_line(st, st.keep, st.keep_fill, with_date(shifted, line));
  st.changed = true;
}

// year/month/day as the line writes them, read with the 16-bit atoi.
CalDate entry_date(const std::string& line) {
  const char* text = line.c_str();
  size_t first = line.find('/');
  size_t second = line.find('/', first + 1);
  return CalDate{atoi16(text), atoi16(text + first + 1), atoi16(text + second + 1)};
}

void route(PassState& st, LineClass cls, const std::string& line) {
  RunMode mode = st.options->mode;
  if (cls == LINE_FIXED) {
    st.moving = false;
    emit_line(st, false, line);
    return;
  }
  if (cls == LINE_ATTACHED) {
    if (st.moving) verbose_text("%s", line);
    emit_line(st, st.moving && mode == MODE_MOVE, line);
    return;
  }
  size_t slashes = 0;
  for (char c : line) slashes += c == '/';
  if (slashes < 2) {
    emit_line(st, false, line);  // the moving flag stays as it was
    return;
  }
  CalDate date = entry_date(line);
  if (date.month == 0 || date.day == 0 || compare_dates(date, st.options->boundary) >= 0) {
    st.moving = false;
    emit_line(st, false, line);
    return;
  }
  st.moving = true;
  verbose_text("%s", line);
  switch (mode) {
    case MODE_MOVE: emit_line(st, true, line); break;
    case MODE_REDATE: emit_redated(st, line); break;
    case MODE_SHIFT: emit_shifted(st, date, line); break;
  }
}

// The whole input file; false when it cannot be read.
bool read_input(HostFile file, std::string& bytes) {
  char buffer[8192];
  for (;;) {
    long got = host_read(file, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// Prepares the move store: the old output file's bytes, the moved lines to
// go in front of its first Ctrl-Z (the text a text reader sees).
int16_t load_output(PassState& st, int64_t output_size, bool output_exists, uint16_t total,
                    std::string& tail) {
  const RunOptions& options = *st.options;
  uint16_t loaded = store_load_file(options.output_path, total, st.move);
  if (output_exists && output_size > 0 && loaded == 0) {
    error_line(MSG_READ_OUTPUT);
    return -1;
  }
  const unsigned char* old = st.move.storage;
  const void* eof = std::memchr(old, 0x1A, loaded);
  uint32_t visible =
      eof ? static_cast<uint32_t>(static_cast<const unsigned char*>(eof) - old) : loaded;
  tail.assign(reinterpret_cast<const char*>(old) + visible, loaded - visible);
  st.move_fill = visible;
  // Its last byte that the reader keeps (CRs are dropped) must be a LF.
  uint32_t last = visible;
  while (last > 0 && old[last - 1] == '\r') --last;
  st.move_needs_line_end = last > 0 && old[last - 1] != '\n';
  return 0;
}

int16_t finish(PassState& st, HostFile& input, int16_t result) {
  host_close(input);
  store_free(st.keep);
  if (st.move.storage) store_free(st.move);
  return result;
}

}  // namespace

int16_t carry_pass(const RunOptions& options) {
  PassState st = {};
  st.options = &options;

  int64_t input_size = 0;
  if (!host_file_size(options.input_path, &input_size)) {
    error_line(MSG_NO_INPUT);
    return -1;
  }
  verbose_line(TXT_INPUT_SIZE, static_cast<long>(input_size));
  if (input_size >= FILE_LIMIT) {
    error_line(MSG_TOO_LARGE);
    return -1;
  }
  st.keep = store_alloc(CONTENT_LIMIT);
  if (!st.keep.storage) {
    error_line(MSG_READ_INPUT);
    return -1;
  }
  HostFile input = host_open_read(options.input_path);
  if (!host_file_open(input)) {
    error_line(MSG_READ_INPUT);
    return finish(st, input, -1);
  }

  bool move_mode = options.mode == MODE_MOVE;
  int64_t output_size = 0;
  bool output_exists = false;
  std::string tail;
  if (move_mode) {
    output_exists = host_file_size(options.output_path, &output_size);
    if (!output_exists) output_size = 0;
    int64_t total = input_size + output_size;
    if (total >= FILE_LIMIT) {
      error_line(MSG_TOO_LARGE);
      return finish(st, input, -1);
    }
    verbose_line(TXT_OUTPUT_SIZE, static_cast<long>(output_size));
    st.move = store_alloc(CONTENT_LIMIT);
    if (!st.move.storage) {
      error_line(MSG_READ_INPUT);
      return finish(st, input, -1);
    }
    if (load_output(st, output_size, output_exists, static_cast<uint16_t>(total), tail) < 0) {
      return finish(st, input, -1);
    }
  }

  std::string bytes;
  bytes.reserve(static_cast<size_t>(input_size));
  if (!read_input(input, bytes)) {
    error_line(MSG_READ_INPUT);
    return finish(st, input, -1);
  }
  if (bytes.size() >= static_cast<size_t>(FILE_LIMIT)) {  // it grew since its size was read
    error_line(MSG_TOO_LARGE);
    return finish(st, input, -1);
  }

  TextCursor cursor = text_cursor(bytes);
  std::string line;
  for (long number = 0; next_text_line(cursor, line); ++number) {
    if (number < 2) {
      emit_line(st, false, line);  // the file's header: never classified
      continue;
    }
    LineClass cls = classify_line(line);
    verbose_text(TXT_DATA, line);
    verbose_line(TXT_FLAG, static_cast<int>(cls));
    route(st, cls, line);
  }
  host_close(input);

  if (!st.changed) return finish(st, input, 0);
  if (move_mode) append(st, st.move, st.move_fill, tail.data(), tail.size());
  if (st.overflow) {
    error_line(MSG_TOO_LARGE);
    return finish(st, input, -1);
  }
  NewContents files[2] = {
      {options.input_path, st.keep.storage, st.keep_fill, true, MSG_WRITE_INPUT},
      {options.output_path, st.move.storage, st.move_fill, output_exists, MSG_WRITE_OUTPUT},
  };
  int16_t result = write_back(files, move_mode ? 2 : 1, options.backup);
  return finish(st, input, result);
}
