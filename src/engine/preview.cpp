// The preview of a commit (--dry-run): the plan shown instead of carried
// out.
#include "preview.h"

#include "common/diagnostics.h"
#include "host_failure.h"
#include "side_files.h"
#include "unified_diff.h"

namespace {

// The first file the run would fail to make, in the order it makes them:
// the backups, the new files, the undo record of a move.
FailureRecord refusal(const CommitPlan& plan) {
  for (int i = 0; plan.backup && i < plan.count; ++i) {
    const Staged& s = plan.backups[i];
    if (s.target.empty() || !host_may_create(s.name)) {
      return host_failure(FAIL_BACKUP, STEP_BACKUP, s.target.empty() ? plan.files[i].path : s.name);
    }
  }
  for (int i = 0; i < plan.count; ++i) {
    const Staged& s = plan.staged[i];
    if (s.target.empty() || !host_may_create(s.name)) {
      return host_failure(plan.files[i].failure, STEP_STAGE,
                          s.target.empty() ? plan.files[i].path : s.name);
    }
  }
  if (plan.count == 2) {
    // Where something that is no file stands, the run makes none of these.
    const std::string& input = plan.files[0].places.target;
    const std::string& output = plan.files[1].places.target;
    const std::string record = side_file(input, SIDE_UNDO);
    const std::string kept = kept_output_name(output, input);
    if (!host_may_create(record) || host_file_status(record).kind == HOST_FILE_OTHER) {
      return host_failure(FAIL_WRITE_INPUT, STEP_UNDO, record);
    }
    if (plan.files[1].existed && host_file_status(kept).kind == HOST_FILE_OTHER) {
      return failure_of(FAIL_WRITE_OUTPUT, STEP_UNDO, kept);
    }
  }
  return FailureRecord();
}

}  // namespace

FailureRecord show_preview(const CommitPlan& plan) {
  FailureRecord refused = refusal(plan);
  if (failed(refused)) return refused;
  for (int i = 0; plan.backup && i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    const std::string& bak = f.places.backup;
    if (f.existed) {
      write_stdout("would back up " + f.places.host + " to " + bak + "\n");
    } else if (host_file_status(bak).kind != HOST_FILE_MISSING) {
      write_stdout("would remove " + bak + "\n");
    }
  }
  for (int i = 0; i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    std::string now(reinterpret_cast<const char*>(f.data), f.size);
    write_stdout(unified_diff(f.existed ? *f.old_bytes : std::string(), now, f.places.host));
  }
  return FailureRecord();
}
