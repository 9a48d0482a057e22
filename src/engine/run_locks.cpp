// A run's locks: one for each directory that holds one of its files.
#include "run_locks.h"

#include <utility>

namespace {

// A second run waits this long for the first to end.
constexpr int LOCK_WAIT_MS = 30000;

std::string directory_part(const std::string& host_path) {
  return host_path.substr(0, host_base_name_start(host_path));
}

}  // namespace

// Two directories are locked in the order of their names, so that two runs
// that need both never each hold one and wait for the other.
FailureRecord lock_run(RunLocks& locks, const std::string& input, const std::string& output) {
  for (int i = 0; i < 2; ++i) {
    locks.lock[i].handle = -1;
    locks.dir[i].clear();
  }
  locks.alone = true;
  if (input.empty()) {  // maps to no place: nothing to lock, nothing to clean
    locks.alone = false;
    return FailureRecord();
  }
  std::string paths[2] = {input, output};
  int count = output.empty() || directory_part(input) == directory_part(output) ? 1 : 2;
  if (count == 2 && directory_part(output) < directory_part(input)) std::swap(paths[0], paths[1]);
  for (int i = 0; i < count; ++i) {
    switch (host_lock_directory(paths[i], LOCK_WAIT_MS, locks.lock[i])) {
      case HOST_LOCKED: locks.dir[i] = directory_part(paths[i]); break;
      case HOST_LOCK_BUSY: return failure_of(FAIL_IN_USE, STEP_LOCK, paths[i]);
      case HOST_LOCK_UNSUPPORTED: locks.alone = false; break;
    }
  }
  return FailureRecord();
}

void unlock_run(RunLocks& locks) {
  for (HostLock& lock : locks.lock) host_unlock(lock);
}

const HostLock* lock_of(const RunLocks& locks, const std::string& path) {
  std::string dir = directory_part(path);
  for (int i = 0; i < 2; ++i) {
    if (locks.lock[i].handle >= 0 && !dir.empty() && locks.dir[i] == dir) return &locks.lock[i];
  }
  return nullptr;
}
