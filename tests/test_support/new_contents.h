#pragma once
// The write-back's view of one file, made from strings that the test keeps
// alive for the call.
#include <string>

#include "engine/commit_plan.h"
#include "host.h"

// Replaces files as a run's commit does, without holding any lock; alone
// says whether it may act as if it held them.
inline Failure commit_files(const NewContents* files, int count, bool backup, bool alone) {
  RunLocks locks = no_locks();
  locks.alone = alone;
  CommitPlan plan;
  FailureRecord failure = plan_commit(files, count, backup, locks, plan);
  if (!failed(failure)) failure = carry_out(plan);
  abandon(plan);
  return failure.what;
}

// old_bytes null: the file is new. Else the file is the one at the path
// now, as if the run had just read it.
inline NewContents new_contents(const std::string& dos_path, const std::string& bytes,
                                const std::string* old_bytes, Failure failure = FAIL_WRITE_INPUT) {
  static const std::string none;
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (old_bytes) status = host_file_status(host_map_path(dos_path));
  return NewContents{dos_path,
                     file_places(dos_path, host_map_path(dos_path), true),
                     reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<uint32_t>(bytes.size()),
                     old_bytes != nullptr,
                     old_bytes ? old_bytes : &none,
                     status.id,
                     failure,
                     failure == FAIL_WRITE_OUTPUT ? FAIL_OUTPUT_CHANGED : FAIL_INPUT_CHANGED,
                     status.like};
}

// Rewrites one file as a run does, with its old bytes as the run would
// have read them; a file that cannot be read counts as new. No lock is
// held.
inline Failure rewrite(const std::string& dos_path, const std::string& bytes, bool backup = false) {
  HostFileRead old = host_read_file(host_map_path(dos_path), 65535);
  bool existed = old.status == HOST_READ_OK;
  const NewContents files[] = {new_contents(dos_path, bytes, existed ? &old.bytes : nullptr)};
  return commit_files(files, 1, backup, false);
}
