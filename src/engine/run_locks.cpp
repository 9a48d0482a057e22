// A run's locks: one for each directory that holds one of its files.
#include "run_locks.h"

#include <vector>

#include "side_files.h"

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

// A lock a batch keeps: the directory as its runs spell it and as it was
// when it was locked.
struct KeptLock {
  std::string spelled;
  HostFileId id;
  HostLock lock;
  bool clean;
};

struct KeptLocks {
  bool keeping;
  std::vector<KeptLock> locks;
};

KeptLocks& kept_locks() {
  static KeptLocks kept{false, {}};
  return kept;
}

bool is_kept(const HostLock& lock) {
  for (const KeptLock& kept : kept_locks().locks) {
    if (kept.lock.handle == lock.handle) return true;
  }
  return false;
}

void release_kept() {
  for (KeptLock& kept : kept_locks().locks) host_unlock(kept.lock);
  kept_locks().locks.clear();
}

// The kept lock of the directory spelled so, while that spelling still
// leads to the directory that was locked; null when there is none.
KeptLock* kept_lock_of(const std::string& spelled) {
  for (KeptLock& kept : kept_locks().locks) {
    if (kept.spelled != spelled) continue;
    DirIdentity now = identity_of(spelled);
    return same_dir(now, DirIdentity{true, kept.id}) ? &kept : nullptr;
  }
  return nullptr;
}

FailureRecord take_locks(RunLocks& locks, const std::string& input, const std::string& output);

// The run's locks from those the batch keeps where it has them all; else
// the others are given up and the run's are taken, to be kept.
FailureRecord take_kept_locks(RunLocks& locks, const std::string& input,
                              const std::string& output) {
  int count = !output.empty() && locks.spelled[1] != locks.spelled[0] ? 2 : 1;
  KeptLock* kept[2] = {kept_lock_of(locks.spelled[0]),
                       count == 2 ? kept_lock_of(locks.spelled[1]) : nullptr};
  if (kept[0] && (count == 1 || kept[1])) {
    for (int i = 0; i < count; ++i) {
      locks.lock[i] = kept[i]->lock;
      locks.held_by[i] = i;
      locks.clean = locks.clean && kept[i]->clean;
    }
    if (count == 1 && !output.empty()) locks.held_by[1] = 0;
    return FailureRecord();
  }
  release_kept();
  FailureRecord failure = take_locks(locks, input, output);
  locks.clean = false;
  if (failed(failure) || !locks.alone) return failure;
  locks.clean = true;
  for (int role = 0; role < 2; ++role) {
    int i = locks.held_by[role];
    if (i < 0 || (role == 1 && locks.held_by[0] == i)) continue;
    DirIdentity id = identity_of(locks.spelled[role]);
    // Looked at once, now that no run can be at work there.
    bool clean = id.known && !host_may_hold_hidden(role == 0 ? input : output, SIDE_MARK);
    kept_locks().locks.push_back(KeptLock{locks.spelled[role], id.id, locks.lock[i], clean});
    locks.clean = locks.clean && clean;
  }
  return FailureRecord();
}

}  // namespace

RunLocks no_locks() { return RunLocks{{{-1}, {-1}}, {}, {-1, -1}, false, false}; }

void keep_locks(bool keep) {
  if (!keep) release_kept();
  kept_locks().keeping = keep;
}

void forget_clean(const RunLocks& locks) {
  for (KeptLock& kept : kept_locks().locks) {
    for (int i = 0; i < 2; ++i) {
      if (locks.held_by[i] >= 0 && kept.lock.handle == locks.lock[locks.held_by[i]].handle) {
        kept.clean = false;
      }
    }
  }
}

FailureRecord lock_run(RunLocks& locks, const std::string& input, const std::string& output) {
  if (!kept_locks().keeping) {
    FailureRecord failure = take_locks(locks, input, output);
    locks.clean = false;
    return failure;
  }
  for (int i = 0; i < 2; ++i) {
    locks.lock[i].handle = -1;
    locks.held_by[i] = -1;
  }
  locks.spelled[0] = directory_part(input);
  locks.spelled[1] = output.empty() ? std::string() : directory_part(output);
  locks.alone = !input.empty();
  locks.clean = locks.alone;
  if (input.empty()) return FailureRecord();
  return take_kept_locks(locks, input, output);
}

namespace {

FailureRecord take_locks(RunLocks& locks, const std::string& input, const std::string& output) {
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

}  // namespace

// Kept locks stay with the batch.
void unlock_run(RunLocks& locks) {
  for (HostLock& lock : locks.lock) {
    if (lock.handle >= 0 && !is_kept(lock)) host_unlock(lock);
    lock.handle = -1;
  }
}

const HostLock* lock_of(const RunLocks& locks, const std::string& path) {
  std::string dir = directory_part(path);
  for (int i = 0; i < 2; ++i) {
    if (locks.held_by[i] >= 0 && locks.spelled[i] == dir) return &locks.lock[locks.held_by[i]];
  }
  return nullptr;
}
