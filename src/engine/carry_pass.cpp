// One carry-over run on its files: the lock of their directories, what a
// dead run left put right, then the files read, their lines routed, and,
// only when something changed, both written back.
#include "carry_pass.h"

#include <string>
#include <utility>

#include "common/diagnostics.h"
#include "file_limits.h"
#include "host.h"
#include "read_files.h"
#include "route_lines.h"
#include "support/support.h"
#include "write_back.h"

namespace {

// A second run waits this long for the first to end.
constexpr int LOCK_WAIT_MS = 30000;

// The locks of the directories that hold the run's files, taken in the
// order of their names, so that two runs never wait for each other.
struct RunLocks {
  HostLock lock[2];
  bool alone;  // every lock is held
};

std::string directory_part(const std::string& host_path) {
  return host_path.substr(0, host_base_name_start(host_path));
}

Failure lock_run(RunLocks& locks, const std::string& input, const std::string& output) {
  locks.lock[0].handle = locks.lock[1].handle = -1;
  locks.alone = true;
  if (input.empty()) {  // maps to no place: nothing to lock, nothing to clean
    locks.alone = false;
    return FAIL_NONE;
  }
  std::string dirs[2] = {input, output};
  int count = output.empty() || directory_part(input) == directory_part(output) ? 1 : 2;
  if (count == 2 && directory_part(output) < directory_part(input)) std::swap(dirs[0], dirs[1]);
  for (int i = 0; i < count; ++i) {
    switch (host_lock_directory(dirs[i], LOCK_WAIT_MS, locks.lock[i])) {
      case HOST_LOCKED: break;
      case HOST_LOCK_BUSY: return FAIL_IN_USE;
      case HOST_LOCK_UNSUPPORTED: locks.alone = false; break;
    }
  }
  return FAIL_NONE;
}

void unlock_run(RunLocks& locks) {
  for (HostLock& lock : locks.lock) host_unlock(lock);
}

// Under the lock, before the files are read: what a run that died left
// beside them is finished or removed. A preview changes nothing, not even
// that.
Failure repair_dead_run(const RunOptions& options, const OldFile& input, const OldFile& output,
                        const RunLocks& locks) {
  if (options.preview) return FAIL_NONE;
  bool move_mode = options.mode == MODE_MOVE;
  std::string own_files[4] = {input.places.target, output.places.target};
  int own = move_mode ? 2 : 1;
  if (options.backup) {
    own_files[own++] = input.places.backup;
    if (move_mode) own_files[own++] = output.places.backup;
  }
  return recover_dead_run(input.places.target, own_files, own, locks.alone);
}

// The new contents put in place, or shown for a preview.
Failure write_files(const RunOptions& options, const OldFile& input, const OldFile& output,
                    const LineStore& keep, const LineStore& move, const RoutedLines& routed,
                    const RunLocks& locks) {
  bool move_mode = options.mode == MODE_MOVE;
  // A schedule file its owner made read-only stays as it is, on every host.
  if (!input.status.writable) return FAIL_WRITE_INPUT;
  if (move_mode && output.status.kind != HOST_FILE_MISSING && !output.status.writable) {
    return FAIL_WRITE_OUTPUT;
  }
  const NewContents files[2] = {
      {options.input_path, input.places, keep.storage, routed.kept, true, &input.bytes,
       input.status.id, FAIL_WRITE_INPUT, FAIL_INPUT_CHANGED},
      {options.output_path, output.places, move.storage, routed.moved,
       output.status.kind != HOST_FILE_MISSING, &output.bytes, output.status.id, FAIL_WRITE_OUTPUT,
       FAIL_OUTPUT_CHANGED},
  };
  return write_back(files, move_mode ? 2 : 1, options.backup, locks.alone, options.preview);
}

// The run from its lock to its write; the locks and the stores are released
// by the caller whatever happens.
Failure carry_over(const RunOptions& options, RunLocks& locks, OldFile& input, OldFile& output,
                   LineStore& keep, LineStore& move) {
  bool move_mode = options.mode == MODE_MOVE;
  // Alone with the files from before they are read until they are renamed.
  Failure failure = lock_run(locks, input.places.target, output.places.target);
  if (failure == FAIL_NONE) failure = repair_dead_run(options, input, output, locks);
  if (failure == FAIL_NONE) failure = read_files(move_mode, input, output);
  if (failure != FAIL_NONE) return failure;

  // Each store has room for the largest new contents; the old bytes about
  // to go in (the input's lines, most of them kept; the old output, whole)
  // get their pages at once.
  keep = store_alloc(CONTENT_LIMIT, false, input.bytes.size());
  if (!keep.storage) return FAIL_READ_INPUT;
  if (move_mode) {
    move = store_alloc(CONTENT_LIMIT, false, output.bytes.size());
    if (!move.storage) return FAIL_READ_INPUT;
  }
  const RouteRequest request = {input.bytes, output.bytes, options.mode, options.boundary,
                                options.shift_amount};
  RoutedLines routed = route_lines(request, keep, move);
  if (!routed.changed) return FAIL_NONE;
  if (routed.overflow) return FAIL_TOO_LARGE;
  return write_files(options, input, output, keep, move, routed, locks);
}

}  // namespace

int16_t carry_pass(const RunOptions& options) {
  bool move_mode = options.mode == MODE_MOVE;
  // The run looks its files up once, before it takes its lock.
  OldFile input = {file_places(options.input_path, options.input_host, options.backup),
                   {HOST_FILE_MISSING, 0, {0, 0}, false},
                   std::string()};
  OldFile output = {FilePlaces(), {HOST_FILE_MISSING, 0, {0, 0}, false}, std::string()};
  if (move_mode)
    output.places = file_places(options.output_path, options.output_host, options.backup);
  RunLocks locks = {{{-1}, {-1}}, false};
  LineStore keep = {nullptr, 0};
  LineStore move = {nullptr, 0};
  Failure failure = carry_over(options, locks, input, output, keep, move);
  unlock_run(locks);
  store_free(keep);
  store_free(move);
  report_failure(failure);
  return failure == FAIL_NONE ? 0 : -1;
}
