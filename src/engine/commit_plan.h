#pragma once
#include <cstdint>
#include <string>

#include "common/failure_record.h"
#include "host.h"
#include "run_locks.h"
#include "undo_record.h"

// Where one schedule file of a run lies on the host. A run looks its files
// up once, before it takes its lock, and uses these names to the end: its
// own changes (a new file, a backup) keep every one of them valid, and a
// change by another program meanwhile is what the check before the renames
// is for.
struct FilePlaces {
  std::string host;    // the DOS path as the host spells it; empty: no place
  std::string target;  // the file itself: where a link at host leads
  std::string backup;  // the backup path as the host spells it, when asked for
  HostEntryKind found = HOST_ENTRY_UNKNOWN;         // what the lookup found at host
  HostEntryKind backup_found = HOST_ENTRY_UNKNOWN;  // and at backup
};

// The places of the file at dos_path, which the host spells host_path; its
// lookup found `found` there.
FilePlaces file_places(const std::string& dos_path, const std::string& host_path, bool backup,
                       HostEntryKind found = HOST_ENTRY_UNKNOWN);

// New contents of one schedule file, built in memory by the line pass, and
// what the run read of the file before.
struct NewContents {
  std::string path;  // the file's DOS path as the run composed it
  FilePlaces places;
  const unsigned char* data;
  uint32_t size;
  bool existed;                  // the file was there before the run
  const std::string* old_bytes;  // its contents as the run read them
  HostFileId old_id;             // the file the run read them from
  Failure failure;               // what it is when the file cannot be written
  Failure changed;               // what it is when another program changed it
  HostFileLike like{};           // what a file made like it takes, as the run read it
};

// A file being written under a temporary name, to be renamed onto target.
struct Staged {
  HostNewFile file;    // file.path empty: nothing staged, or renamed already
  std::string target;  // host path it replaces
  std::string name;    // the temporary name it is made under, when it is free
};

// The replacement of up to two schedule files (the input file, then the
// output file), as a record built before anything is touched and then
// carried out one step at a time.
struct CommitPlan {
  const NewContents* files = nullptr;
  int count = 0;
  bool backup = false;              // .BAK backups asked for
  const RunLocks* locks = nullptr;  // held by the run for the whole commit
  std::string like[2];              // whose permission bits each new file takes
  HostFileLike like_now[2];         // what the run read of them
  Staged staged[2];                 // the new files beside their targets
  Staged backups[2];                // the old files under a temporary name beside their backups
  std::string previous[2];          // each older backup, set aside until the renames are done
  bool placed[2] = {false, false};  // a new backup stands at the backup path
  bool committed = false;           // every file is renamed into place
  std::string displaced[2];         // what each new file replaced, under the new file's old name
  HostHeldFile held[2];             // each old file as the check found it, for the look after
  FailureRecord replaced_changed;   // a file was saved by another program in the last moment
  UndoRecord undo;                  // a move's undo record, once written
  // Memory of the caller's that the new contents are in: once they are
  // written, the second looks at the files read into it, rather than into
  // fresh memory whose every page costs a fault.
  char* spare = nullptr;
  size_t spare_size = 0;
  bool written = false;  // the new files are written: spare holds nothing needed
};

// Builds the plan for files[0..count), refusing backups that would destroy
// what they are to keep. Nothing on the disk changes.
FailureRecord plan_commit(const NewContents* files, int count, bool backup, const RunLocks& locks,
                          CommitPlan& plan);

// Carries the plan out: the old files' bytes beside their backups, both new
// files and the undo record written beside their targets and flushed;
// then, with nothing between this check and the renames, the check that
// every file still holds exactly what the run read (a file that was missing
// must still be missing); then the backups and the files renamed into
// place, output file first. If the input file cannot follow, the old output
// file is put back: a run ends with both files new or both old. A run
// refused at the check leaves every file and every backup as it was.
// Where the host can swap two names, each replaced file is looked at once
// more after the renames: one that another program saved after the check
// is kept as NAME.SAV (NAME.S01 to NAME.S99 when that is taken), and the
// run ends with the message of the changed file.
FailureRecord carry_out(CommitPlan& plan);

// The one clean-up: whatever was staged and not renamed goes, and the undo
// record with the old output's second name once they are not needed.
void abandon(CommitPlan& plan);

// The backup path: everything after the path's last '.' replaced by BAK.
std::string backup_path(const std::string& path);
