#pragma once
#include <cstdint>
#include <string>

#include "common/texts.h"
#include "host.h"

// Where one schedule file of a run lies on the host. A run looks its files
// up once, before it takes its lock, and uses these names to the end: its
// own changes (a new file, a backup) keep every one of them valid, and a
// change by another program meanwhile is what the check before the renames
// is for.
struct FilePlaces {
  std::string host;    // the DOS path as the host spells it; empty: no place
  std::string target;  // the file itself: where a link at host leads
  std::string backup;  // the backup path as the host spells it, when asked for
};

// The places of the file at dos_path, which the host spells host_path.
FilePlaces file_places(const std::string& dos_path, const std::string& host_path, bool backup);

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
};

// Puts the new contents of up to two files (the input file, then the
// output file) in place, with .BAK backups when asked; a file that did not
// exist is created with the permission bits of the first.
//
// Both new files are written beside their targets and flushed to disk
// first. Then, with nothing between this check and the renames, every file
// must still hold exactly what the run read (a file that was missing must
// still be missing): a save by another program meanwhile is never thrown
// away. The output file is renamed first; if the input file cannot follow,
// the old output file is put back, so a run ends with both files new or
// both old. Against a run that dies between the two renames, an undo
// record beside the input file (see recover_dead_run) names the old output
// file, kept under a second name until both renames are done. On any
// failure every temporary file is removed.
//
// `alone` tells that the run holds the lock of the files' directories: only
// then are fixed temporary names taken, and leftovers of dead runs removed.
// A preview writes nothing: after the checks that refuse backups it prints
// the backups it would make and each file's change as `diff -u` shows it.
Failure write_back(const NewContents* files, int count, bool backup, bool alone,
                   bool preview = false);

// Under the lock, before a run reads its files: finishes what a run that
// died between its renames left (the undo record beside the input file:
// the old output put back when the input is still the old one, else only
// the record dropped), and removes the temporary files of dead runs beside
// the given host paths. Without the lock, a record left standing means
// another run may be at work: FAIL_IN_USE.
Failure recover_dead_run(const std::string& input_target, const std::string* paths, int count,
                         bool alone);

// The backup path: everything after the path's last '.' replaced by BAK.
std::string backup_path(const std::string& path);
