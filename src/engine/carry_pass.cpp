// One carry-over run on its files: the lock of their directories, what a
// dead run left put right, then the files read, their lines routed, and,
// only when something changed, both written back.
#include "carry_pass.h"

#include <string>

#include "commit_plan.h"
#include "common/diagnostics.h"
#include "file_limits.h"
#include "preview.h"
#include "read_files.h"
#include "route_lines.h"
#include "run_locks.h"
#include "support/support.h"
#include "undo_record.h"

namespace {

// Under the lock, before the files are read: what a run that died left
// beside them is finished or removed. A preview changes nothing, not even
// that, but refuses what the run would refuse.
FailureRecord repair_dead_run(const RunOptions& options, const OldFile& input,
                              const OldFile& output, const RunLocks& locks) {
  const RunFiles own = {
      input.places.target, output.places.target, {input.places.backup, output.places.backup}};
  return recover_dead_run(own, locks, !options.preview);
}

// The new contents put in place, or shown for a preview.
FailureRecord write_files(const RunOptions& options, const OldFile& input, const OldFile& output,
                          const LineStore& keep, const LineStore& move, const RoutedLines& routed,
                          const RunLocks& locks) {
  bool move_mode = options.mode == MODE_MOVE;
  // A schedule file its owner made read-only stays as it is, on every host.
  if (!input.status.writable) return failure_of(FAIL_WRITE_INPUT, STEP_STATUS, input.places.host);
  if (move_mode && output.status.kind != HOST_FILE_MISSING && !output.status.writable) {
    return failure_of(FAIL_WRITE_OUTPUT, STEP_STATUS, output.places.host);
  }
  const NewContents files[2] = {
      {options.input_path, input.places, keep.storage, routed.kept, true, &input.bytes,
       input.status.id, FAIL_WRITE_INPUT, FAIL_INPUT_CHANGED, input.status.like},
      {options.output_path, output.places, move.storage, routed.moved,
       output.status.kind != HOST_FILE_MISSING, &output.bytes, output.status.id, FAIL_WRITE_OUTPUT,
       FAIL_OUTPUT_CHANGED, output.status.like},
  };
  CommitPlan plan;
  FailureRecord failure = plan_commit(files, move_mode ? 2 : 1, options.backup, locks, plan);
  // The kept lines' store has room for any file the run read, and one
  // byte more.
  plan.spare = reinterpret_cast<char*>(keep.storage);
  plan.spare_size = keep.capacity;
  if (!failed(failure)) failure = options.preview ? show_preview(plan) : carry_out(plan);
  abandon(plan);
  return failure;
}

// The run from its lock to its write; the locks and the stores are released
// by the caller whatever happens.
FailureRecord carry_over(const RunOptions& options, RunLocks& locks, OldFile& input,
                         OldFile& output, LineStore& keep, LineStore& move) {
  bool move_mode = options.mode == MODE_MOVE;
  // Alone with the files from before they are read until they are renamed.
  FailureRecord failure = lock_run(locks, input.places.target, output.places.target);
  // A batch has found its directories clean already, and kept them so.
  if (!failed(failure) && !locks.clean) failure = repair_dead_run(options, input, output, locks);
  if (!failed(failure)) failure = read_files(move_mode, input, output);
  if (failed(failure)) return failure;

  // Each store has room for the largest new contents; the old bytes about
  // to go in (the input's lines, most of them kept; the old output, whole)
  // get their pages at once.
  keep = store_alloc(CONTENT_LIMIT, false, input.bytes.size());
  if (!keep.storage) return failure_of(FAIL_READ_INPUT, STEP_READ);
  if (move_mode) {
    move = store_alloc(CONTENT_LIMIT, false, output.bytes.size());
    if (!move.storage) return failure_of(FAIL_READ_INPUT, STEP_READ);
  }
  const RouteRequest request = {input.bytes, output.bytes, options.mode, options.boundary,
                                options.shift_amount};
  RoutedLines routed = route_lines(request, keep, move);
  if (!routed.changed) return FailureRecord();
  if (routed.overflow) return failure_of(FAIL_TOO_LARGE, STEP_ROUTE);
  return write_files(options, input, output, keep, move, routed, locks);
}

}  // namespace

int16_t carry_pass(const RunOptions& options) {
  // The run looks its files up once, before it takes its lock.
  OldFile input = {
      file_places(options.input_path, options.input_host, options.backup, options.input_entry),
      {HOST_FILE_MISSING, 0, {0, 0}, false},
      std::string()};
  OldFile output = {FilePlaces(), {HOST_FILE_MISSING, 0, {0, 0}, false}, std::string()};
  if (options.mode == MODE_MOVE) {
    output.places =
        file_places(options.output_path, options.output_host, options.backup, options.output_entry);
  }
  RunLocks locks = no_locks();
  LineStore keep = {nullptr, 0};
  LineStore move = {nullptr, 0};
  FailureRecord failure = carry_over(options, locks, input, output, keep, move);
  if (failed(failure)) forget_clean(locks);
  unlock_run(locks);
  store_free(keep);
  store_free(move);
  report_failure(failure);
  return failed(failure) ? -1 : 0;
}
