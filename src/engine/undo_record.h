#pragma once
#include <string>

#include "common/failure_record.h"
#include "host.h"
#include "run_locks.h"

// The undo record of a move. Between the renames of the output file and of
// the input file the moved entries stand in both files; a run that dies
// there leaves this record beside its input file, and the next run of the
// same move puts the old output file back. The old output file is kept
// under a second name until both renames are done.
//
// A run dies between its renames when only the output file is new: the
// old output file goes back (roll back), from its second name, a hard link
// (a copy only where there are none). Where the disk kept the input's
// rename but lost the output's (a file system that does not keep renames
// in order), the new output file goes into place (roll forward), from its
// temporary name. Both names are named after the move's input as well as
// its output, so that no other command ever takes them for leftovers of
// its own, and neither way needs a flush between the two renames.
//
// The record names no file: it holds the name of the output file only to
// tell whose record it is, and the identities of the files, which the
// repairing run compares with its own files before it does anything.
struct UndoRecord {
  std::string record;  // host path of the record; empty: none made
  std::string twin;    // its second name, beside the output file; empty: none
  HostNewFile file;    // the record while it is written, until it is flushed
  std::string output;  // the run's output file (host path of the file itself)
  std::string kept;    // the old output file's second name; empty: none made
  std::string staged;  // the new output file's temporary name
  HostFileId old_input = {0, 0};
  HostFileId new_input = {0, 0};   // the new input file, staged
  HostFileId old_output = {0, 0};  // {0, 0}: there was no output file
  HostFileId kept_id = {0, 0};     // the second name's file: the old output, or a copy
  HostFileId new_output = {0, 0};  // the new output file, staged
};

// A run's own files, as the repair of a dead run and the clean-up of what
// dead runs left see them: the files themselves (where links lead).
struct RunFiles {
  std::string input;
  std::string output;     // empty: the run is no move
  std::string backup[2];  // the backup paths of input and output; empty: none
};

// What a move's record is about.
struct MoveFiles {
  std::string input;  // the files themselves (where links lead)
  std::string output;
  const HostNewFile* staged_input;  // the new files, as they were made and named
  const HostNewFile* staged_output;
  HostFileId old_input;
  HostFileId old_output;                // {0, 0}: there was no output file
  const std::string* old_output_bytes;  // null: there was no output file
};

// The fixed temporary name of a move's new output file, and the second
// name of its old output file: ".OUTPUT.kiromov-new.INPUT" and
// ".OUTPUT.kiromov-old.INPUT", named after the move's input as well, so
// that they are this move's alone.
std::string staged_output_name(const std::string& output, const std::string& input);
std::string kept_output_name(const std::string& output, const std::string& input);

// Before the first rename of a move: the old output file's second name and
// the record, written but not yet flushed; the commit flushes the record
// with the new files.
FailureRecord write_undo(const MoveFiles& move, bool alone, UndoRecord& u);

// The move did not happen after all: the old output file back in place (or,
// where there was none, the new one gone), and that on the disk. False when
// that failed.
bool roll_back(const UndoRecord& u, const RunLocks& locks);

// The record and the old output's second name removed: the move is whole.
void drop_undo(UndoRecord& u);

// Under the lock, before a run reads its files: finishes what a run of the
// same move that died between its renames left, and removes the temporary
// files of dead runs beside the run's files. A record of another command
// beside one of the run's files is FAIL_IN_USE: that command must finish
// first. A record whose files are not what the dead run left is
// FAIL_UNDO_MISMATCH, and nothing is done. Without the lock, a record left
// standing means another run may be at work: FAIL_IN_USE. Not act (a
// preview): the same answers, and nothing done at all.
FailureRecord recover_dead_run(const RunFiles& files, const RunLocks& locks, bool act);
