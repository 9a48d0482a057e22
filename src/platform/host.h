#pragma once
// The host layer: everything the program asks of the operating system.
//
// The rest of the program composes DOS paths (C:\KIRO\DATA\DAYCOUNT.DAT,
// DATA\SCHEDULE.DAT) and hands them to these functions unchanged; each host
// maps them to its own file system when it touches the disk. Paths that
// come back from the host (the program's own path, the result of a search
// along PATH) are in DOS form, with '\' separators, so that the program's
// rules about the last '\' work as written.
//
// One implementation per host: host_posix.cpp and host_win32.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Prepares the process before anything is printed: standard output and
// standard error carry the program's bytes unchanged (Shift-JIS texts, LF).
void host_start();

// ---- Date -----------------------------------------------------------------

struct HostDate {
  int year;
  int month;
  int day;
};

// Today's date on the host's local calendar.
HostDate host_today();

// ---- Environment and program location -------------------------------------

// The process's environment entries ("NAME=value"), in the host's order.
std::vector<std::string> host_environment();

// The full path of the running executable, in DOS form.
std::string host_program_path();

// Looks for a plain file name in the current directory, then in each
// directory of PATH. Gives the directory where it was found, in DOS form,
// then '\' and the name as it was asked for; nothing when it is nowhere.
// On a host whose programs carry no extension, NAME.EXE also matches an
// executable file NAME (NAME.EXE preferred).
std::optional<std::string> host_search_path(const std::string& name);

// The host path that a DOS path maps to; empty when it maps to nothing
// (a drive letter the host does not know).
std::string host_map_path(const std::string& dos_path);

// ---- Files ----------------------------------------------------------------

// False when there is no such file; otherwise its size in bytes.
bool host_file_size(const std::string& path, int64_t* size);

// True when both paths exist and lead to the same file, or name the same
// place on the disk.
bool host_same_file(const std::string& a, const std::string& b);

// True when both paths name the same directory entry, or a's entry is the
// file that b reaches through links. Unlike host_same_file, two hard links
// of one file are two entries.
bool host_same_entry(const std::string& a, const std::string& b);

struct HostFile {
  intptr_t handle;  // negative: no file
};

// Opens an existing file for reading, as bytes.
HostFile host_open_read(const std::string& path);
bool host_file_open(HostFile file);
// Bytes read; 0 at the end of the file; -1 when the read fails.
long host_read(HostFile file, void* buffer, size_t count);
void host_close(HostFile& file);

// Deletes a file. True when it is gone (also when it never existed).
bool host_remove(const std::string& path);

// ---- Replacing a file without ever losing it ------------------------------
//
// New contents are written to a temporary file in the directory of the
// file they replace (the file a symbolic link points to, for a link) and
// flushed to disk; only then does a rename put them in place, so that the
// old file stands complete until the moment it is replaced.

struct HostReplacement {
  std::string target;  // host path of the file to replace
  std::string temp;    // host path of the temporary file; empty when none
  intptr_t handle;     // open temporary file; negative when closed
  bool had_target;     // the file existed: its permission bits are kept
  unsigned mode;       // permission bits (Windows: file attributes) for the new file
};

// Creates the temporary file for a replacement of path.
bool host_replace_begin(const std::string& path, HostReplacement& r);
bool host_replace_write(HostReplacement& r, const void* data, size_t count);
// Flushes the temporary file to disk and closes it.
bool host_replace_finish(HostReplacement& r);
// Renames the finished temporary file onto its target.
bool host_replace_commit(HostReplacement& r);
// Closes and deletes the temporary file, if there is still one.
void host_replace_abandon(HostReplacement& r);

// Saves the exact bytes of path at backup_path (a hard link where the file
// system has them, else a copy), replacing an older file there. The file at
// path stays complete at every moment. False when it cannot be done; an
// older backup may then be gone, the file at path never is.
bool host_make_backup(const std::string& path, const std::string& backup_path);

// ---- Test seams -----------------------------------------------------------

// Fixes today's date (nullptr: the host's clock again).
void host_fix_today(const HostDate* date);
// The fixed date, or nullptr (for implementations).
const HostDate* host_fixed_today();

// Steps of the file replacement and backup that a test can make fail.
enum HostStep {
  HOST_STEP_CREATE,  // creating a temporary file
  HOST_STEP_WRITE,   // writing to it
  HOST_STEP_FLUSH,   // flushing it to disk
  HOST_STEP_RENAME,  // putting it in place
  HOST_STEP_BACKUP,  // making a backup
  HOST_STEP_COUNT,
};

// The next call of the step fails after `skip` calls that succeed.
void host_fail_step(HostStep step, int skip);
void host_clear_faults();
// True when the current call of the step is to fail (for implementations).
bool host_step_fails(HostStep step);
