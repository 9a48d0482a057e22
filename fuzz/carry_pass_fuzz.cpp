// Whole carry-over runs on generated schedule files in a data directory on
// the in-memory host. The input is five bytes of options, then the input file's
// bytes, then, after the separator %%SCHEDULE%%, the output file's bytes
// (no separator: no output file); an option repeats the input file up to
// nearly 64 KB. The checks follow every line of the input file into the
// new files:
//   - the bytes of the input file from its first Ctrl-Z on stay behind its
//     rewritten lines;
//   - a move keeps the first two lines byte for byte, puts every later line
//     into exactly one of the two files in its order (without the leading
//     blanks the classifier removes), and appends the moved lines behind
//     the old output's text up to its first Ctrl-Z;
//   - re-dating and shifting change the date of the overdue lines only;
//   - something is written exactly when some line is overdue, with backups
//     only then and only with -B;
//   - a second run on the result changes nothing (move and re-date);
//   - a failed run (write steps made to fail) leaves both files as they
//     were, also when only the input file could not be put in place, and
//     no temporary file behind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "common/arg_list.h"
#include "common/number_text.h"
#include "common/run_options.h"
#include "common/verbose.h"
#include "engine/run_carryover.h"
#include "fuzz_check.h"
#include "host.h"
#include "schedule/calendar.h"
#include "schedule/line_classifier.h"
#include "test_support/memory_host.h"
#include "test_support/scratch_dir.h"

namespace {

const char SEPARATOR[] = "%%SCHEDULE%%";
const HostDate TODAY = {2024, 3, 5};

const std::string data_dir = "/K/DATA";

std::string input_path() { return data_dir + "/DAYCOUNT.DAT"; }
std::string output_path() { return data_dir + "/SCHEDULE.DAT"; }
std::string input_backup() { return data_dir + "/DAYCOUNT.BAK"; }
std::string output_backup() { return data_dir + "/SCHEDULE.BAK"; }

// ---- The scratch directory --------------------------------------------------

// A fresh host for every input.
void prepare_environment() {
  mem_reset();
  mem_set_environment({"KIRO=/K"});
  mem_set_today(TODAY);
  make_dir("/K");
  make_dir(data_dir);
}

std::vector<std::string> directory_names() { return list_dir(data_dir); }

void empty_directory() {
  for (const std::string& name : directory_names()) {
    FUZZ_CHECK(host_remove(data_dir + "/" + name));
  }
}

void write_whole(const std::string& path, const std::string& bytes) { write_file(path, bytes); }

// A file's bytes, or nothing when there is no such file.
std::optional<std::string> read_whole(const std::string& path) {
  if (!file_exists(path)) return std::nullopt;
  return read_file(path);
}

uint64_t inode_of(const std::string& path) {
  HostFileStatus status = host_file_status(path);
  return status.kind == HOST_FILE_MISSING ? 0 : status.id.file;
}

// Everything a run could have changed.
struct Snapshot {
  std::optional<std::string> input, output, input_bak, output_bak;
  uint64_t input_inode, output_inode;
  std::vector<std::string> names;
};

Snapshot snapshot() {
  return Snapshot{read_whole(input_path()),   read_whole(output_path()),
                  read_whole(input_backup()), read_whole(output_backup()),
                  inode_of(input_path()),     inode_of(output_path()),
                  directory_names()};
}

bool same(const Snapshot& a, const Snapshot& b) {
  return a.input == b.input && a.output == b.output && a.input_bak == b.input_bak &&
         a.output_bak == b.output_bak && a.input_inode == b.input_inode &&
         a.output_inode == b.output_inode && a.names == b.names;
}

// ---- Reading the files as the program does ------------------------------------

// Lines as the text reader sees them: every CR dropped, a LF ends a line,
// the first Ctrl-Z ends the text; a last line without LF counts when
// something of it is left.
std::vector<std::string> reader_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;
  for (char c : bytes) {
    if (c == 0x1A) break;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
    } else {
      line.push_back(c);
      pending = true;
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}

// A rewritten file: lines each followed by CR LF and nothing else.
bool crlf_lines(const std::string& bytes, std::vector<std::string>& lines) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t cr = bytes.find('\r', at);
    if (cr == std::string::npos || cr + 1 >= bytes.size() || bytes[cr + 1] != '\n') return false;
    std::string line = bytes.substr(at, cr - at);
    if (line.find('\n') != std::string::npos) return false;
    lines.push_back(line);
    at = cr + 2;
  }
  return true;
}

// ---- The expected routing -------------------------------------------------------

struct Expected {
  std::string line;  // as the classifier leaves it
  LineClass cls;
  bool overdue;  // a dated entry before the boundary date
  CalDate date;
};

Expected expect(const std::string& reader_line, CalDate boundary) {
  Expected e{reader_line, LINE_FIXED, false, {0, 0, 0}};
  std::string_view view = e.line;
  e.cls = classify_line(view);
  e.line = std::string(view);
  if (e.cls != LINE_DATED || std::count(e.line.begin(), e.line.end(), '/') < 2) return e;
  const char* text = e.line.c_str();
  size_t first = e.line.find('/');
  size_t second = e.line.find('/', first + 1);
  e.date = CalDate{atoi16(text), atoi16(text + first + 1), atoi16(text + second + 1)};
  e.overdue = e.date.month != 0 && e.date.day != 0 && compare_dates(e.date, boundary) < 0;
  return e;
}

// True when the lines from line 2 on are keep and moved shuffled together,
// each in its order, so that every overdue entry moved and only lines without
// a date of their own went with it: a fixed line or a dated one that is not
// due never leaves the input file.
bool interleaves(const std::vector<std::string>& keep, const std::vector<std::string>& moved,
                 const std::vector<Expected>& all) {
  if (keep.size() + moved.size() + 2 != all.size()) return false;
  std::vector<size_t> frontier = {0};  // lines taken from moved so far
  for (size_t k = 0; k + 2 < all.size() && !frontier.empty(); ++k) {
    const Expected& e = all[k + 2];
    bool may_stay = !e.overdue;
    bool may_move = e.overdue || e.cls == LINE_ATTACHED;
    std::vector<size_t> next;
    for (size_t j : frontier) {
      size_t i = k - j;
      if (may_stay && i < keep.size() && keep[i] == e.line) next.push_back(j);
      if (may_move && j < moved.size() && moved[j] == e.line) next.push_back(j + 1);
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    frontier.swap(next);
  }
  return !frontier.empty();
}

std::string with_date(CalDate date, const std::string& line) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  size_t blank = line.find(' ');
  return std::string(text) + (blank == std::string::npos ? std::string() : line.substr(blank));
}

// ---- The run's words --------------------------------------------------------------

// The steps of the write-back that a run can be made to fail, and which
// call of the step: skip 0 the first, 1 the second (the files are written
// input first, renamed output first, backed up input first).
enum FaultStep { STEP_CREATE, STEP_WRITE, STEP_FLUSH, STEP_RENAME, STEP_BACKUP, STEP_COUNT };

struct Plan {
  std::vector<std::string> words;
  bool backup;
  std::string shift_text;  // the shift amount behind "+M:"
  std::optional<CalDate> absolute_boundary;
  bool fault;
  FaultStep fault_step;
  int fault_skip;
  size_t grow_to;  // 0, or the input repeated up to this many bytes
};

Plan make_plan(ByteSource& in) {
  Plan plan{};
  const uint8_t flags = take_byte(in);
  const int8_t shift_count = static_cast<int8_t>(take_byte(in));
  const uint8_t a = take_byte(in);
  const uint8_t b = take_byte(in);
  const uint8_t fault = take_byte(in);
  char word[ARG_WORD_SIZE];

  if (flags & 1) plan.words.push_back("-T");
  if (flags & 2) {
    const char* unit[] = {"", "W", "M", ""};
    std::snprintf(word, sizeof word, "%d%s", shift_count, unit[(flags >> 4) & 3]);
    plan.shift_text = word;
    plan.words.push_back("+M:" + plan.shift_text);
  }
  if (flags & 4) {
    plan.words.push_back("-B");
    plan.backup = true;
  }
  if (flags & 8) {
    int year = 2020 + (a >> 1) % 8;
    int month = b & 0x0F;
    int day = (b >> 4) * 2 + (a & 1);
    switch (flags >> 6) {
      case 0:
        std::snprintf(word, sizeof word, "-D%04d/%02d/%02d", year, month, day);
        plan.absolute_boundary = CalDate{static_cast<int16_t>(year), static_cast<int16_t>(month),
                                         static_cast<int16_t>(day)};
        break;
      case 1: std::snprintf(word, sizeof word, "-D%04d/%02d", year, month); break;
      case 2: std::snprintf(word, sizeof word, "-D:%d", a); break;
      default: std::snprintf(word, sizeof word, "-D:%d%c", a % 40, (b & 1) ? 'M' : 'W'); break;
    }
    plan.words.push_back(word);
  }
  // Files near the 64 KB limit, where the new contents may outgrow it.
  if ((fault & 0x60) == 0x60) plan.grow_to = 65536 - static_cast<size_t>(b) * 8;
  if (fault & 0x80) {
    plan.fault = true;
    plan.fault_step = static_cast<FaultStep>((fault & 7) % STEP_COUNT);
    plan.fault_skip = (fault >> 3) & 3;
  }
  return plan;
}

void plant_fault(const Plan& plan, RunMode mode) {
  const std::string in = data_dir + "/DAYCOUNT.DAT";
  const std::string out = data_dir + "/SCHEDULE.DAT";
  bool move = mode == MODE_MOVE;
  int skip = plan.fault_skip;
  if (skip > 1 || (skip == 1 && !move)) return;  // no such call: nothing fails
  switch (plan.fault_step) {
    case STEP_CREATE: mem_fail(MEM_CREATE, skip == 0 ? in : out); break;
    case STEP_WRITE: mem_fail(MEM_WRITE, skip == 0 ? in : out); break;
    case STEP_FLUSH: mem_fail(MEM_FLUSH, skip == 0 ? in : out); break;
    case STEP_RENAME: mem_fail(MEM_RENAME, (skip == 0) == move ? out : in); break;
    case STEP_BACKUP:
      mem_fail(MEM_RENAME, data_dir + (skip == 0 ? "/DAYCOUNT.BAK" : "/SCHEDULE.BAK"));
      break;
    case STEP_COUNT: break;
  }
}

int16_t run(const Plan& plan) {
  ArgWord words[ARG_LIST_SIZE];
  for (size_t i = 0; i < plan.words.size(); ++i) {
    FUZZ_CHECK(
        set_arg_word(words[i], plan.words[i].c_str(), static_cast<int>(plan.words[i].size())));
  }
  return run_carryover(static_cast<int16_t>(plan.words.size()), words);
}

RunOptions options_of(const Plan& plan) {
  ArgWord words[ARG_LIST_SIZE];
  for (size_t i = 0; i < plan.words.size(); ++i) {
    set_arg_word(words[i], plan.words[i].c_str(), static_cast<int>(plan.words[i].size()));
  }
  RunOptions options;
  FUZZ_CHECK(prepare_run(static_cast<int16_t>(plan.words.size()), words, options) == 0);
  return options;
}

// ---- The checks --------------------------------------------------------------------

bool temporary_files_left() {
  for (const std::string& name : directory_names()) {
    if (name != "DAYCOUNT.DAT" && name != "SCHEDULE.DAT" && name != "DAYCOUNT.BAK" &&
        name != "SCHEDULE.BAK") {
      return true;
    }
  }
  return false;
}

// The rewritten input file keeps the old one's bytes from its first Ctrl-Z
// on, as they stand, behind its lines: they are checked and cut off here.
std::string without_input_tail(const std::string& now, const std::string& old) {
  size_t eof = old.find('\x1A');
  const std::string tail = eof == std::string::npos ? std::string() : old.substr(eof);
  FUZZ_CHECK(now.size() >= tail.size());
  FUZZ_CHECK(now.compare(now.size() - tail.size(), tail.size(), tail) == 0);
  return now.substr(0, now.size() - tail.size());
}

void check_move(const std::string& old_input, const std::vector<std::string>& in_lines,
                const std::vector<Expected>& expected, const std::optional<std::string>& old_output,
                const Snapshot& now) {
  std::vector<std::string> keep;
  FUZZ_CHECK(now.input && crlf_lines(without_input_tail(*now.input, old_input), keep));
  FUZZ_CHECK(keep.size() >= 2);
  FUZZ_CHECK(keep[0] == in_lines[0] && keep[1] == in_lines[1]);

  // The old output up to its first Ctrl-Z stands first, the rest of it last;
  // between them the moved lines, on a line of their own.
  const std::string old = old_output.value_or("");
  const std::string visible = old.substr(0, old.find('\x1A'));
  const std::string tail = old.substr(visible.size());
  FUZZ_CHECK(now.output.has_value());
  const std::string& out = *now.output;
  FUZZ_CHECK(out.size() >= visible.size() + tail.size());
  FUZZ_CHECK(out.compare(0, visible.size(), visible) == 0);
  FUZZ_CHECK(out.compare(out.size() - tail.size(), tail.size(), tail) == 0);
  std::string middle = out.substr(visible.size(), out.size() - visible.size() - tail.size());
  size_t last = visible.find_last_not_of('\r');
  if (last != std::string::npos && visible[last] != '\n') {
    FUZZ_CHECK(middle.compare(0, 2, "\r\n") == 0);
    middle.erase(0, 2);
  }
  std::vector<std::string> moved;
  FUZZ_CHECK(crlf_lines(middle, moved));
  FUZZ_CHECK(!moved.empty());

  std::vector<std::string> kept(keep.begin() + 2, keep.end());
  FUZZ_CHECK(interleaves(kept, moved, expected));
}

// The input file's lines after a re-dating or shifting run: only the
// overdue entries get a new date.
std::vector<std::string> redated_lines(const Plan& plan, const RunOptions& options,
                                       const std::vector<Expected>& expected) {
  std::vector<std::string> lines;
  for (const Expected& e : expected) {
    if (!e.overdue) {
      lines.push_back(e.line);
      continue;
    }
    CalDate date = options.mode == MODE_REDATE ? options.boundary
                                               : apply_offset(e.date, plan.shift_text.c_str(), 1);
    lines.push_back(with_date(date, e.line));
  }
  return lines;
}

size_t file_size_of(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  return size;
}

void check_redate(const std::string& old_input, const std::vector<std::string>& in_lines,
                  const std::vector<std::string>& want, const Snapshot& now) {
  std::vector<std::string> lines;
  FUZZ_CHECK(now.input && crlf_lines(without_input_tail(*now.input, old_input), lines));
  FUZZ_CHECK(lines.size() == in_lines.size());
  FUZZ_CHECK(lines[0] == in_lines[0] && lines[1] == in_lines[1]);
  FUZZ_CHECK(lines == want);
}

void check_runs(const uint8_t* data, size_t size) {
  ByteSource in{data, size};
  const Plan plan = make_plan(in);
  const std::string rest = take_rest(in);
  const size_t split = rest.find(SEPARATOR);
  std::string input = rest.substr(0, split);
  if (plan.grow_to > 0 && !input.empty()) {
    while (input.size() < plan.grow_to) input += input;
    input.resize(plan.grow_to);
  }
  std::optional<std::string> output;
  if (split != std::string::npos) output = rest.substr(split + sizeof SEPARATOR - 1);

  empty_directory();
  write_whole(input_path(), input);
  if (output) write_whole(output_path(), *output);
  verbose_flag = 0;

  const RunOptions options = options_of(plan);
  if (plan.absolute_boundary) FUZZ_CHECK(options.boundary == *plan.absolute_boundary);
  const std::vector<std::string> in_lines = reader_lines(input);
  std::vector<Expected> expected;
  bool any_overdue = false;
  for (size_t i = 0; i < in_lines.size(); ++i) {
    expected.push_back(i < 2 ? Expected{in_lines[i], LINE_FIXED, false, {0, 0, 0}}
                             : expect(in_lines[i], options.boundary));
    any_overdue = any_overdue || expected.back().overdue;
  }

  const Snapshot before = snapshot();
  if (plan.fault) plant_fault(plan, options.mode);
  const int16_t result = run(plan);
  mem_clear_faults();
  mem_clear_output();
  const Snapshot after = snapshot();
  FUZZ_CHECK(!temporary_files_left());
  FUZZ_CHECK(result == 0 || result == -1);

  const size_t output_size = output.value_or("").size();
  std::vector<std::string> all_lines;
  for (const Expected& e : expected) all_lines.push_back(e.line);
  const std::vector<std::string> want =
      options.mode == MODE_MOVE ? all_lines : redated_lines(plan, options, expected);
  if (result != 0) {
    // Without a failing write step only the 64 KB limits can refuse a run:
    // the input file, both files together (move), or the new contents.
    if (!plan.fault) {
      bool too_large = input.size() >= 65536;
      if (options.mode == MODE_MOVE) {
        too_large = too_large || input.size() + output_size >= 65536 ||
                    file_size_of(all_lines) + output_size + 2 > 65535;
      } else {
        too_large = too_large || file_size_of(want) > 65535;
      }
      FUZZ_CHECK(too_large);
    }
    // All or nothing: when the input file cannot follow the output file
    // into place, the old output file is put back.
    FUZZ_CHECK(after.input == before.input);
    FUZZ_CHECK(after.output == before.output);
    return;
  }

  FUZZ_CHECK(any_overdue == !same(before, after));
  if (!any_overdue) return;

  if (options.mode == MODE_MOVE) {
    check_move(input, in_lines, expected, output, after);
  } else {
    FUZZ_CHECK(after.output == before.output);
    check_redate(input, in_lines, want, after);
  }
  // Backups only with -B, of the files written, holding their old bytes.
  if (plan.backup) {
    FUZZ_CHECK(after.input_bak == before.input);
    if (options.mode == MODE_MOVE) {
      FUZZ_CHECK(after.output_bak == before.output);
    } else {
      FUZZ_CHECK(!after.output_bak);
    }
  } else {
    FUZZ_CHECK(!after.input_bak && !after.output_bak);
  }

  // A second run on the day of the first finds nothing more to do. It may
  // refuse the files instead: the moved lines can take both files together
  // past the 64 KB limit.
  if (options.mode != MODE_SHIFT) {
    int16_t again = run(plan);
    size_t total = after.input->size() + after.output.value_or("").size();
    FUZZ_CHECK(again == 0 || (again == -1 && total >= 65536));
    FUZZ_CHECK(same(after, snapshot()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepare_environment();
  check_runs(data, size);
  // Nothing of the run outlives its input: memory held from one input to
  // the next would send libFuzzer looking for leaks after every one.
  mem_reset();
  return 0;
}
