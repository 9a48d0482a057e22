// A run's locks: one for each directory that holds one of its files.
#include "run_locks.h"

namespace {

// A second run waits this long for the first to end.
constexpr int LOCK_WAIT_MS = 30000;

std::string directory_part(const std::string& host_path) {
  return host_path.substr(0, host_base_name_start(host_path));
}

// What makes a directory that directory, whatever the path it is reached
// by; known is false when its status cannot be read.
struct DirIdentity {
  bool known;
  HostFileId id;
};

DirIdentity identity_of(const std::string& dir) {
  HostFileStatus st = host_file_status(dir.empty() ? std::string(".") : dir);
  return DirIdentity{st.kind == HOST_FILE_OTHER, st.id};
}

bool same_dir(const DirIdentity& a, const DirIdentity& b) {
  return a.known && b.known && a.id.device == b.id.device && a.id.file == b.id.file;
}

// The order two runs take their locks in: one order for every run, so that
// no two runs each hold one lock and wait for the other.
bool locked_before(const DirIdentity& a, const DirIdentity& b) {
  if (a.id.device != b.id.device) return a.id.device < b.id.device;
  return a.id.file < b.id.file;
}

}  // namespace

RunLocks no_locks() { return RunLocks{{{-1}, {-1}}, {}, {-1, -1}, false}; }

FailureRecord lock_run(RunLocks& locks, const std::string& input, const std::string& output) {
  for (int i = 0; i < 2; ++i) {
    locks.lock[i].handle = -1;
    locks.spelled[i].clear();
    locks.held_by[i] = -1;
  }
  locks.alone = false;
  if (input.empty()) return FailureRecord();  // maps to no place: nothing to lock, nothing to clean
  locks.alone = true;
  const std::string* paths[2] = {&input, &output};
  locks.spelled[0] = directory_part(input);
  if (!output.empty()) locks.spelled[1] = directory_part(output);
  // first and count: which path the first lock is for, and how many locks.
  int first = 0;
  int count = 1;
  if (!output.empty() && locks.spelled[1] != locks.spelled[0]) {
    DirIdentity in = identity_of(locks.spelled[0]);
    DirIdentity out = identity_of(locks.spelled[1]);
    // Two directories whose status is unknown are taken for two: a lock
    // they share would then wait for itself, and fail as busy.
    if (!same_dir(in, out)) {
      count = 2;
      if (in.known && out.known && locked_before(out, in)) first = 1;
    }
  }
  for (int i = 0; i < count; ++i) {
    int role = (first + i) % 2;
    HostLockStatus status = host_lock_directory(*paths[role], LOCK_WAIT_MS, locks.lock[i]);
    if (status == HOST_LOCK_BUSY) return failure_of(FAIL_IN_USE, STEP_LOCK, locks.spelled[role]);
    if (status == HOST_LOCK_UNSUPPORTED) locks.alone = false;
    if (locks.lock[i].handle >= 0) locks.held_by[role] = i;
  }
  if (count == 1 && !output.empty()) locks.held_by[1] = locks.held_by[0];
  return FailureRecord();
}

void unlock_run(RunLocks& locks) {
  for (HostLock& lock : locks.lock) host_unlock(lock);
}

const HostLock* lock_of(const RunLocks& locks, const std::string& path) {
  std::string dir = directory_part(path);
  for (int i = 0; i < 2; ++i) {
    if (locks.held_by[i] >= 0 && locks.spelled[i] == dir) return &locks.lock[locks.held_by[i]];
  }
  return nullptr;
}
