#pragma once
#include <string>

#include "common/failure_record.h"
#include "host.h"
#include "run_locks.h"

// The undo record of a move: between the renames of the output file and
// the input file, the moved entries stand in both files. A run that dies
// there leaves this record beside the input file, and the next run puts
// the old output file back (it is kept under a second name until both
// renames are done).
struct UndoRecord {
  std::string record;  // host path of the record; empty: none made
  HostNewFile file;    // the record while it is written, until it is flushed
  std::string output;  // the output file it restores
  std::string kept;    // the old output file's second name; empty: there was none
  HostFileId old_input = {0, 0};
};

// Before the first rename of a move: the old output file (old_output null
// when there was none) under a second name, and the record, written but not
// yet flushed; the commit flushes it with the new files.
FailureRecord write_undo(const std::string& input_target, HostFileId old_input,
                         const std::string& output_target, const std::string* old_output,
                         bool alone, UndoRecord& u);

// The move did not happen after all: the old output file back in place (or,
// where there was none, the new one gone). False when that failed.
bool roll_back(const UndoRecord& u, const RunLocks& locks);

// The record and the old output's second name removed: the move is whole.
void drop_undo(UndoRecord& u);

// Under the lock, before a run reads its files: finishes what a run that
// died between its renames left (the old output put back when the input is
// still the old one, else only the record dropped), and removes the
// temporary files of dead runs beside the given host paths. Without the
// lock, a record left standing means another run may be at work:
// FAIL_IN_USE.
FailureRecord recover_dead_run(const std::string& input_target, const std::string* paths,
                               int count, const RunLocks& locks);
