#pragma once
#include <string>

#include "commit_plan.h"
#include "common/failure_record.h"
#include "host.h"

// What a run knows of one schedule file before it rewrites it.
struct OldFile {
  FilePlaces places;      // looked up before the run took its lock
  HostFileStatus status;  // HOST_FILE_MISSING: no such file (an output file only)
  std::string bytes;      // the file's bytes as the run read them
};

// The read of a run's files, in the program's order: the input file's
// status and its size line, then the input file read whole; in a move, the
// output file's status and its size line, then the old output read whole
// (a missing one counts as empty). Sizes of 64 KB or more are refused from
// the statuses, before the reads; the bytes read must fit the stores
// (CONTENT_LIMIT, both files together) as well. The places are the
// caller's; the statuses and bytes are filled in.
FailureRecord read_files(bool move_mode, OldFile& input, OldFile& output);
