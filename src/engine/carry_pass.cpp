// The line pass of one carry-over run: one read of the input file, every
// line routed by its class and the run's mode, and, only when something
// changed, one safe write of each file.
#include "carry_pass.h"

#include <cstring>
#include <string_view>

#include "commit_plan.h"
#include "common/diagnostics.h"
#include "common/number_text.h"
#include "common/texts.h"
#include "common/verbose.h"
#include "host.h"
#include "host_failure.h"
#include "preview.h"
#include "run_locks.h"
#include "schedule/calendar.h"
#include "schedule/line_classifier.h"
#include "support/support.h"
#include "text_lines.h"
#include "undo_record.h"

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

// A line of up to two pieces (a date written in full and the rest of the
// line), then CR LF; nothing at all when it does not fit.
void append_line(PassState& st, LineStore& store, uint32_t& fill, const char* first,
                 size_t first_size, const char* rest = nullptr, size_t rest_size = 0) {
  size_t size = first_size + rest_size + 2;
  if (fill + size > CONTENT_LIMIT || fill + size > store.capacity) {
    st.overflow = true;
    return;
  }
  unsigned char* at = store.storage + fill;
  std::memcpy(at, first, first_size);
  if (rest_size > 0) std::memcpy(at + first_size, rest, rest_size);
  at[first_size + rest_size] = '\r';
  at[first_size + rest_size + 1] = '\n';
  fill += static_cast<uint32_t>(size);
}

void append_line(PassState& st, LineStore& store, uint32_t& fill, std::string_view line) {
  append_line(st, store, fill, line.data(), line.size());
}

// The verbose texts print a line's bytes as they are.
void say_line(const char* format, std::string_view line) {
  if (verbose_flag) verbose_text(format, std::string(line));
}

void emit_line(PassState& st, bool to_move, std::string_view line) {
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
void append_dated(PassState& st, CalDate date, std::string_view line) {
  char text[DATE_TEXT_MAX];
  size_t length = write_date(text, date);
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) blank = line.size();
  append_line(st, st.keep, st.keep_fill, text, length, line.data() + blank, line.size() - blank);
}

void emit_redated(PassState& st, std::string_view line) {
  append_dated(st, st.options->boundary, line);
  st.changed = true;
}

// The shift amount was read once for the whole pass.
void emit_shifted(PassState& st, const DateOffset& shift, CalDate date, std::string_view line) {
  if (verbose_flag) {
    verbose_line(TXT_DATE_BEFORE_SHIFT, date.year, date.month, date.day);
    verbose_text(TXT_SHIFT_AMOUNT, st.options->shift_amount);
  }
  append_dated(st, move_by_offset(date, shift, 1), line);
  st.changed = true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of count digits at text.
int16_t digits_at(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int16_t>(value);
}

// A date written yyyy/mm/dd with no digit after it: what the 16-bit atoi
// reads in each field, read straight.
bool usual_date(std::string_view line, size_t first, size_t second, CalDate& date) {
  if (first != 4 || second != 7 || line.size() < 10) return false;
  const char* p = line.data();
  if (!(is_digit(p[0]) && is_digit(p[1]) && is_digit(p[2]) && is_digit(p[3]) && is_digit(p[5]) &&
        is_digit(p[6]) && is_digit(p[8]) && is_digit(p[9]))) {
    return false;
  }
  if (line.size() > 10 && is_digit(p[10])) return false;
  date = CalDate{digits_at(p, 4), digits_at(p + 5, 2), digits_at(p + 8, 2)};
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

void route(PassState& st, const DateOffset& shift, LineClass cls, std::string_view line) {
  RunMode mode = st.options->mode;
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
  size_t first = line.find('/');
  size_t second = first == std::string_view::npos ? first : line.find('/', first + 1);
  if (second == std::string_view::npos) {
    emit_line(st, false, line);  // fewer than two '/': the moving flag stays as it was
    return;
  }
  CalDate date = entry_date(line, first, second);
  if (date.month == 0 || date.day == 0 || compare_dates(date, st.options->boundary) >= 0) {
    st.moving = false;
    emit_line(st, false, line);
    return;
  }
  st.moving = true;
  say_line("%s", line);
  switch (mode) {
    case MODE_MOVE: emit_line(st, true, line); break;
    case MODE_REDATE: emit_redated(st, line); break;
    case MODE_SHIFT: emit_shifted(st, shift, date, line); break;
  }
}

// Prepares the move store: the old output file's bytes, the moved lines to
// go in front of its first Ctrl-Z (the text a text reader sees).
void load_output(PassState& st, const std::string& old, std::string& tail) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(old.data());
  uint32_t loaded = static_cast<uint32_t>(old.size());
  store_append_bytes(st.move, 0, bytes, loaded);
  const void* eof = std::memchr(bytes, 0x1A, loaded);
  uint32_t visible =
      eof ? static_cast<uint32_t>(static_cast<const unsigned char*>(eof) - bytes) : loaded;
  tail.assign(old, visible, std::string::npos);
  st.move_fill = visible;
  // Its last byte that the reader keeps (CRs are dropped) must be a LF.
  uint32_t last = visible;
  while (last > 0 && bytes[last - 1] == '\r') --last;
  st.move_needs_line_end = last > 0 && bytes[last - 1] != '\n';
}

// What the run knows of one schedule file before it rewrites it.
struct OldFile {
  FilePlaces places;
  HostFileStatus status;
  std::string bytes;
};

// The whole pass; the stores and the locks are released by the caller
// whatever happens.
FailureRecord pass(PassState& st, RunLocks& locks, OldFile& input, OldFile& output) {
  const RunOptions& options = *st.options;
  bool move_mode = options.mode == MODE_MOVE;
  // Alone with the files from before they are read until they are renamed.
  input.places = file_places(options.input_path, options.input_host, options.backup);
  if (move_mode) {
    output.places = file_places(options.output_path, options.output_host, options.backup);
  }
  FailureRecord locked = lock_run(locks, input.places.target, output.places.target);
  if (failed(locked)) return locked;
  const RunFiles own = {
      input.places.target, output.places.target, {input.places.backup, output.places.backup}};
  // A preview changes nothing, not even what a dead run left, but refuses
  // what the run would refuse.
  FailureRecord recovered = recover_dead_run(own, locks, !options.preview);
  if (failed(recovered)) return recovered;

  input.status = host_file_status(input.places.host);
  if (input.status.kind == HOST_FILE_MISSING || input.status.kind == HOST_FILE_UNKNOWN) {
    return status_failure(FAIL_NO_INPUT, input.status, input.places.host);
  }
  verbose_line(TXT_INPUT_SIZE, static_cast<long>(input.status.size));
  if (input.status.size >= FILE_LIMIT)
    return failure_of(FAIL_TOO_LARGE, STEP_STATUS, input.places.host);
  // The pass reads back only what it wrote into its stores.
  st.keep = store_alloc(CONTENT_LIMIT, false);
  if (!st.keep.storage) return failure_of(FAIL_READ_INPUT, STEP_READ);
  HostFileRead read = host_read_file(input.places.host, CONTENT_LIMIT);
  if (read.status != HOST_READ_OK)
    return host_failure(FAIL_READ_INPUT, STEP_READ, input.places.host);
  input.bytes = std::move(read.bytes);
  input.status.id = read.id;

  std::string tail;
  if (move_mode) {
    output.status = host_file_status(output.places.host);
    bool exists = output.status.kind != HOST_FILE_MISSING;
    int64_t total = input.status.size + output.status.size;
    if (total >= FILE_LIMIT) return failure_of(FAIL_TOO_LARGE, STEP_STATUS, output.places.host);
    verbose_line(TXT_OUTPUT_SIZE, static_cast<long>(output.status.size));
    st.move = store_alloc(CONTENT_LIMIT, false);
    if (!st.move.storage) return failure_of(FAIL_READ_INPUT, STEP_READ);
    if (exists) {
      HostFileRead old = host_read_file(output.places.host, CONTENT_LIMIT);
      if (old.status == HOST_READ_OK) {
        output.bytes = std::move(old.bytes);
        output.status.id = old.id;
      } else if (old.status == HOST_READ_NOT_REGULAR || output.status.size > 0 ||
                 output.status.kind != HOST_FILE_REGULAR) {
        return host_failure(FAIL_READ_OUTPUT, STEP_READ, output.places.host);
      }
    }
    if (input.bytes.size() + output.bytes.size() >= static_cast<size_t>(FILE_LIMIT)) {
      return failure_of(FAIL_TOO_LARGE, STEP_READ,
                        output.places.host);  // they grew since their sizes were read
    }
    host_prefault(st.move.storage, output.bytes.size());  // the old output, whole
    load_output(st, output.bytes, tail);
  } else if (input.bytes.size() >= static_cast<size_t>(FILE_LIMIT)) {
    return failure_of(FAIL_TOO_LARGE, STEP_READ, input.places.host);
  }
  // The stores' pages come in one call rather than a fault at a time, as
  // far as they will be written: the old output goes into the move store
  // whole; the input's lines go into the keep store unless they are due,
  // and on a daily run few are. A page made ready but never written costs
  // about half a fault.
  host_prefault(st.keep.storage, input.bytes.size());

  // What follows the input's first Ctrl-Z is no text, but it is kept as it
  // stands behind the rewritten lines, as it is in the output file.
  size_t input_tail = input.bytes.find('\x1A');
  if (input_tail == std::string::npos) input_tail = input.bytes.size();

  TextCursor cursor = text_cursor(input.bytes);
  const std::string& amount = options.shift_amount;
  const DateOffset shift = read_offset(amount.empty() ? "" : amount.c_str() + 1);
  std::string_view line;
  for (long number = 0; next_text_line(cursor, line); ++number) {
    if (number < 2) {
      emit_line(st, false, line);  // the file's header: never classified
      continue;
    }
    LineClass cls = classify_line(line);
    if (verbose_flag) {
      say_line(TXT_DATA, line);
      verbose_line(TXT_FLAG, static_cast<int>(cls));
    }
    route(st, shift, cls, line);
  }

  if (!st.changed) return FailureRecord();
  append(st, st.keep, st.keep_fill, input.bytes.data() + input_tail,
         input.bytes.size() - input_tail);
  if (move_mode) append(st, st.move, st.move_fill, tail.data(), tail.size());
  if (st.overflow) return failure_of(FAIL_TOO_LARGE, STEP_ROUTE);
  // A schedule file its owner made read-only stays as it is, on every host.
  if (!input.status.writable) return failure_of(FAIL_WRITE_INPUT, STEP_STATUS, input.places.host);
  if (move_mode && output.status.kind != HOST_FILE_MISSING && !output.status.writable) {
    return failure_of(FAIL_WRITE_OUTPUT, STEP_STATUS, output.places.host);
  }
  const NewContents files[2] = {
      {options.input_path, input.places, st.keep.storage, st.keep_fill, true, &input.bytes,
       input.status.id, FAIL_WRITE_INPUT, FAIL_INPUT_CHANGED},
      {options.output_path, output.places, st.move.storage, st.move_fill,
       output.status.kind != HOST_FILE_MISSING, &output.bytes, output.status.id, FAIL_WRITE_OUTPUT,
       FAIL_OUTPUT_CHANGED},
  };
  CommitPlan plan;
  FailureRecord failure = plan_commit(files, move_mode ? 2 : 1, options.backup, locks, plan);
  if (!failed(failure)) {
    failure = options.preview ? show_preview(plan) : carry_out(plan);
  }
  abandon(plan);
  return failure;
}

}  // namespace

int16_t carry_pass(const RunOptions& options) {
  PassState st = {};
  st.options = &options;
  OldFile input;
  OldFile output = {FilePlaces(), {HOST_FILE_MISSING, 0, {0, 0}, false}, std::string()};
  RunLocks locks = no_locks();
  FailureRecord failure = pass(st, locks, input, output);
  unlock_run(locks);
  store_free(st.keep);
  store_free(st.move);
  report_failure(failure);
  return failed(failure) ? -1 : 0;
}
