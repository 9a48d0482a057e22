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

// The lock this run holds of the directory that holds path, or null.
const HostLock* lock_of(const RunLocks& locks, const std::string& path);
