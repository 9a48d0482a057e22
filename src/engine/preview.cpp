// The preview of a commit (--dry-run): the plan shown instead of carried
// out.
#include "preview.h"

#include "common/diagnostics.h"
#include "unified_diff.h"

void show_preview(const CommitPlan& plan) {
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
}
