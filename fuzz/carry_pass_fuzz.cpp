// Whole carry-over runs on generated schedule files in a data directory on
// the in-memory host. The input is five bytes of options, then the input file's
// bytes, then, after the separator %%SCHEDULE%%, the output file's bytes
// (no separator: no output file); an option repeats the input file up to
// nearly 64 KB. Where each line goes is route_lines_fuzz's to check; here
// the run is held against routing:
//   - a run that changes something writes exactly what routing makes of the
//     bytes it read, with the mode, boundary date and shift amount its words
//     give, and it changes something exactly when routing says so;
//   - without a failing step, a run fails only when the files are too
//     large: the input file or, in a move, both together at 64 KB or more,
//     or new contents that routing could not fit;
//   - backups only then and only with -B, holding the old bytes;
//   - a second run on the result changes nothing (move and re-date);
//   - a failed run (write steps made to fail) leaves both files as they
//     were, also when only the input file could not be put in place, and
//     no temporary file behind.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "common/arg_list.h"
#include "common/run_options.h"
#include "common/verbose.h"
#include "engine/route_lines.h"
#include "engine/run_carryover.h"
#include "fuzz_check.h"
#include "host.h"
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

// ---- What routing makes of the bytes -------------------------------------------

struct Routed {
  bool changed;
  bool overflow;
  std::string kept;
  std::string moved;
};

Routed route(const RunOptions& options, const std::string& input, const std::string& old_output) {
  std::vector<unsigned char> keep_room(65536), move_room(65536);
  LineStore keep = {keep_room.data(), 65536};
  LineStore move = {move_room.data(), 65536};
  const RouteRequest request = {input, old_output, options.mode, options.boundary,
                                options.shift_amount};
  RoutedLines r = route_lines(request, keep, move);
  return Routed{r.changed, r.overflow,
                std::string(reinterpret_cast<const char*>(keep_room.data()), r.kept),
                std::string(reinterpret_cast<const char*>(move_room.data()), r.moved)};
}

// ---- The run's words --------------------------------------------------------------

// The steps of the write-back that a run can be made to fail, and which
// call of the step: skip 0 the first, 1 the second (the files are written
// input first, renamed output first, backed up input first).
enum FaultStep { FAULT_CREATE, FAULT_WRITE, FAULT_FLUSH, FAULT_RENAME, FAULT_BACKUP, FAULT_COUNT };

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
    plan.fault_step = static_cast<FaultStep>((fault & 7) % FAULT_COUNT);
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
    case FAULT_CREATE: mem_fail(MEM_CREATE, skip == 0 ? in : out); break;
    case FAULT_WRITE: mem_fail(MEM_WRITE, skip == 0 ? in : out); break;
    case FAULT_FLUSH: mem_fail(MEM_FLUSH, skip == 0 ? in : out); break;
    case FAULT_RENAME: mem_fail(MEM_RENAME, (skip == 0) == move ? out : in); break;
    case FAULT_BACKUP:
      mem_fail(MEM_RENAME, data_dir + (skip == 0 ? "/DAYCOUNT.BAK" : "/SCHEDULE.BAK"));
      break;
    case FAULT_COUNT: break;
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
  const Routed routed = route(options, input, output.value_or(""));

  const Snapshot before = snapshot();
  if (plan.fault) plant_fault(plan, options.mode);
  const int16_t result = run(plan);
  mem_clear_faults();
  mem_clear_output();
  const Snapshot after = snapshot();
  FUZZ_CHECK(!temporary_files_left());
  FUZZ_CHECK(result == 0 || result == -1);

  const size_t output_size = output.value_or("").size();
  const bool move = options.mode == MODE_MOVE;
  const bool too_large = input.size() >= 65536 || (move && input.size() + output_size >= 65536) ||
                         (routed.changed && routed.overflow);
  // Without a failing write step only the 64 KB limits can refuse a run.
  if (!plan.fault) FUZZ_CHECK((result != 0) == too_large);
  if (result != 0) {
    // All or nothing: when the input file cannot follow the output file
    // into place, the old output file is put back.
    FUZZ_CHECK(after.input == before.input);
    FUZZ_CHECK(after.output == before.output);
    return;
  }

  FUZZ_CHECK(routed.changed == !same(before, after));
  if (!routed.changed) return;
  FUZZ_CHECK(after.input == routed.kept);
  FUZZ_CHECK(after.output == (move ? std::optional<std::string>(routed.moved) : before.output));
  // Backups only with -B, of the files written, holding their old bytes.
  if (plan.backup) {
    FUZZ_CHECK(after.input_bak == before.input);
    if (move) {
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
