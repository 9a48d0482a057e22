#pragma once
#include <string>

#include "common/failure_record.h"
#include "host.h"

// The locks of the directories that hold a run's files, held from before
// the files are read until they are renamed, so that two runs never work
// on one file at once. A directory is one directory however its paths are
// spelt (./X, X, a link to it): each is locked once.
// (clang-tidy 14 takes the index that the compiler gives the implicit
// assignment of the arrays below, __i0, for a name of this program's.)
struct RunLocks {  // NOLINT(bugprone-reserved-identifier)
  HostLock lock[2];
  std::string spelled[2];  // the directory part of the input's and the output's path
  int held_by[2];          // which lock holds each of them; -1: none
  bool alone;              // every lock is held: no other run can be at work here
  bool clean;  // alone, and held since a look found nothing of a dead run's in any of them
};

// No lock held, and not alone.
RunLocks no_locks();

// Takes the lock of each directory that holds one of the two host paths
// (output may be empty). Input empty (a path that maps to no place): nothing
// is locked and the run is not alone. A file system that cannot lock leaves
// the run not alone; a lock that another run holds for the whole wait is
// FAIL_IN_USE.
FailureRecord lock_run(RunLocks& locks, const std::string& input, const std::string& output);
void unlock_run(RunLocks& locks);

// A batch keeps the locks its runs take until it ends (keep false), so
// that each directory is locked, and looked at for what a dead run left,
// once for the whole batch. A run that needs a directory not yet locked
// first gives up the others, so that its locks are still taken in their
// one order.
void keep_locks(bool keep);

// After a run that failed, its directories are no longer taken for clean:
// a failure may leave a record for the next run.
void forget_clean(const RunLocks& locks);

// The lock this run holds of the directory that holds path, or null.
const HostLock* lock_of(const RunLocks& locks, const std::string& path);
