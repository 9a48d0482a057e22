#pragma once
// The host layer: the primitives the program asks of the operating system,
// and nothing more. Everything built on them (reading a schedule file whole,
// the safe replacement of a file, backups) is the program's own and is
// written once, above this layer.
//
// One implementation per host, chosen by the build: the *_posix.cpp files
// (host_posix.cpp first) and the *_win32.cpp files (host_win32.cpp first),
// one subsystem each. The tests link an in-memory host in their place.
//
// The program composes DOS paths (C:\KIRO\DATA\DAYCOUNT.DAT, DATA\X.DAT).
// host_map_path turns one into the host's own path; every file primitive
// below takes host paths. Paths that come back from the host to the program
// (its own path, the result of a search along PATH) are in DOS form, with
// '\' separators, so that the program's rules about the last '\' work as
// written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Prepares the process before anything is printed.
void host_start();

// Asks for the pages of a large buffer that is about to be filled to be
// made ready at once, instead of one fault at a time as it is first
// written. Only a hint: nothing happens where the host has no such call.
void host_prefault(void* start, size_t size);

// ---- Standard streams -----------------------------------------------------

enum HostStream {
  HOST_STDOUT,
  HOST_STDERR,
};

// Writes bytes to a standard stream: to a pipe or a file as they are
// (Shift-JIS texts, LF); to a terminal whose character set is not Shift-JIS,
// converted for display (a byte that does not convert as \xNN).
void host_write_stream(HostStream stream, const char* data, size_t size);

// Who reads a standard stream. What the program adds for a person (where a
// failure happened, and why) goes only to a terminal or the journal; a pipe
// or a file gets the program's bytes alone, as scripts have always seen
// them. On the journal, host_write_stream gives every line of standard
// error, where only failures go, the journal's error priority.
enum HostReader {
  HOST_READER_PROGRAM,   // a pipe or a file: a script, a mailer, another program
  HOST_READER_TERMINAL,  // a terminal or a console
  HOST_READER_JOURNAL,   // the systemd journal (POSIX: JOURNAL_STREAM names the stream)
};
HostReader host_stream_reader(HostStream stream);

// ---- Command line ---------------------------------------------------------

// The program's command line as main received it (its name first, then its
// words), with every word in the program's Shift-JIS.
std::vector<std::string> host_arguments(int argc, char** argv);

// True when a word of the program's own command line asks for its help in
// this host's own way, as --help does everywhere: "/?" on Windows, where a
// '?' names no file; none on POSIX, where "/?" is a directory like any
// other.
bool host_help_word(const char* word);

// The lines of --help that tell how this host finds things.
struct HostHelp {
  const char* data_dir;  // the DATADIR line, with the default data directory
  const char* closing;   // the last lines: the settings file of -C, the manual
};

HostHelp host_help();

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

// True when a and b, two names of environment variables in Shift-JIS, name
// one variable on this host: POSIX tells names apart byte by byte; Windows
// does not tell them apart by case (%kiro% is %KIRO%), as DOS, whose SET
// made every name upper case, did not either.
bool host_same_variable_name(std::string_view a, std::string_view b);

// The full path of the running executable, in DOS form.
std::string host_program_path();

// Looks for a plain file name in the current directory, then in each
// directory of PATH. Gives the directory where it was found, in DOS form,
// then '\' and the name as it was asked for; nothing when it is nowhere.
std::optional<std::string> host_search_path(const std::string& name);

// ---- Paths ----------------------------------------------------------------

// What a lookup found at the path it gave, where the host can say without
// looking again.
enum HostEntryKind {
  HOST_ENTRY_UNKNOWN,
  HOST_ENTRY_MISSING,  // no entry there (nor is its directory, perhaps)
  HOST_ENTRY_LINK,     // a symbolic link
  HOST_ENTRY_PLAIN,    // an entry that is no link
};

// The host path that a DOS path maps to; empty when it maps to nothing (a
// drive letter the host does not know). fresh: what the host knows of the
// directories on the way from earlier lookups is looked at anew, for a
// check that nothing has changed. found, when given, gets what the lookup
// found there, as it found it.
std::string host_map_path(const std::string& dos_path, bool fresh = false,
                          HostEntryKind* found = nullptr);

// While kept, what the host has learnt of a directory's entries serves
// every later lookup that does not ask for a fresh one, however the
// directory has changed since: for a batch of runs that holds the locks of
// their directories, knows its own changes, and checks afresh before it
// renames. Ended, lookups look at the directories again.
void host_keep_listings(bool keep);

// Where the last component of a host path begins: what lies before it is
// the directory part, with its final separator.
size_t host_base_name_start(const std::string& path);

// The file that path leads to when it is a link (links followed to the
// end), else path itself. For a link that leads to a file that does not
// exist yet, the path where that file would be. Empty when path does not
// exist, or its links cannot be followed.
std::string host_link_target(const std::string& path);

// The path with its last component spelt as the directory entry that it
// names is spelt on the disk, where one stands there whatever its case;
// else path itself. Links are not followed: a link is the entry. A host
// whose host_map_path finds the disk's spelling already gives path.
std::string host_disk_name(const std::string& path);

// True when both paths exist and lead to the same file, or name the same
// place on the disk.
bool host_same_file(const std::string& a, const std::string& b);

// True when both paths name the same directory entry, or a's entry is the
// file that b reaches through links. Unlike host_same_file, two hard links
// of one file are two entries. b_found: what a lookup found at b, where
// the caller has it (a b found as no link, or missing, leads nowhere else).
bool host_same_entry(const std::string& a, const std::string& b,
                     HostEntryKind b_found = HOST_ENTRY_UNKNOWN);

// ---- Reading --------------------------------------------------------------

// What makes a file the same file: equal for every name it has.
struct HostFileId {
  uint64_t device;
  uint64_t file;
};

enum HostFileKind {
  HOST_FILE_MISSING,  // no such file
  HOST_FILE_REGULAR,  // a plain file
  HOST_FILE_OTHER,    // a directory, a device, a pipe, ...
  HOST_FILE_UNKNOWN,  // there is something, but the host cannot say what
};

// What a file made like another takes of it, as the host keeps it
// (POSIX: the permission bits, owner and group), for a host that can say.
struct HostFileLike {
  bool known = false;
  uint32_t bits = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

struct HostFileStatus {
  HostFileKind kind;
  int64_t size;  // as the file system reports it; 0 when not known
  HostFileId id;
  bool writable;        // its permission bits let this process write it
  uint32_t links = 1;   // the names the file has (hard links); 1 where the host cannot say
  HostFileLike like{};  // of a plain file
};

// The status of the file path leads to (links followed).
HostFileStatus host_file_status(const std::string& path);

enum HostReadStatus {
  HOST_READ_OK,
  HOST_READ_NOT_FOUND,
  HOST_READ_UNREADABLE,   // there, but it cannot be opened or read
  HOST_READ_NOT_REGULAR,  // not a plain file: never opened
};

struct HostFileRead {
  HostReadStatus status;
  HostFileId id;      // of the file that was read
  std::string bytes;  // the file's bytes, at most limit + 1 of them
};

// Reads a plain file whole, as bytes, to its end or to limit + 1 bytes,
// whichever comes first, so that the caller can tell a file over its limit
// without reading it all. A caller that has just read the file's status
// and found a plain file says so, and the host does not read it again
// before the open.
HostFileRead host_read_file(const std::string& path, size_t limit, bool status_read = false);

// The status of the file at path and, when it is a plain file of at most
// limit bytes, its bytes (as host_read_file reads them), in one look where
// the host can: for a file that a lookup has just found a plain file, no
// link, at path. The status is then that of the file opened. A file with
// more bytes is not read (HOST_READ_UNREADABLE, no error kept): its
// status tells why. Where the file cannot be opened, the status and the
// read tell apart what host_file_status and host_read_file would.
HostFileRead host_read_status(const std::string& path, size_t limit, HostFileStatus& status);

// A file that a look found as the run read it, kept open for one more
// look after the renames, where the host can keep a file open while it is
// renamed (POSIX): that look then reads the file itself and only asks
// which file its name gives now.
struct HostHeldFile {
  intptr_t handle = -1;  // negative: nothing held
  HostFileId id{0, 0};
};

// True when the plain file at path is still the file id and holds exactly
// bytes, for a second look at a file the run has read: one open and, as a
// rule, one read. spare, when given, is spare_size bytes of memory the
// caller has done with: the host may read into it (and leave anything
// there) rather than take memory of its own. keep, when given, is
// released first, then holds the file open where the answer is true and
// the host can hold it.
bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes,
                     char* spare = nullptr, size_t spare_size = 0, HostHeldFile* keep = nullptr);

// host_file_holds's answer for the file that path names now: through held
// where it holds the file (a status of path and, as a rule, one read),
// else as host_file_holds looks. held is released either way.
bool host_held_file_holds(HostHeldFile& held, const std::string& path, HostFileId id,
                          const std::string& bytes, char* spare = nullptr, size_t spare_size = 0);

// Closes what held holds, if anything.
void host_release_file(HostHeldFile& held);

// ---- Writing --------------------------------------------------------------

struct HostNewFile {
  std::string path;      // host path; empty when none
  intptr_t handle = -1;  // negative: closed
  // What makes the new file that file, where the host learnt it in making
  // a file after another (id_known); else the caller asks for its status.
  bool id_known = false;
  HostFileId id{0, 0};
};

enum HostCreateStatus {
  HOST_CREATED,
  HOST_CREATE_EXISTS,  // path is taken: try another name
  HOST_CREATE_FAILED,
};

// Creates path, which must not exist yet, for writing. It gets the
// permission bits and owner (Windows: the kept attributes) of the file
// `like`, or the host's defaults when like is empty. A like whose status
// cannot be read is a failure, never a default; bits or an owner that the
// file system cannot keep (FAT) are no failure. A caller that has the
// status of like, read under its lock, gives what it says of it
// (like_now), and the host need not look at like again.
// Whether a file could be made at path now, as far as the host can tell
// without making one: its directory is there and this process may add
// names to it. Where the host cannot tell, true.
bool host_may_create(const std::string& path);

HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file, const HostFileLike& like_now = HostFileLike());
bool host_write_file(HostNewFile& file, const void* data, size_t size);
// Flushes the file's contents to the disk, then closes it.
bool host_flush_close(HostNewFile& file);
// Closes the file without flushing it (it is about to be removed).
void host_close_file(HostNewFile& file);

// Puts from in the place of to in one step, replacing a file at to.
bool host_rename(const std::string& from, const std::string& to);

enum HostSwapStatus {
  HOST_SWAPPED,           // done
  HOST_SWAP_CHANGED,      // to is not as the call expects: done nothing
  HOST_SWAP_UNSUPPORTED,  // the file system cannot: done nothing, host_rename will do
  HOST_SWAP_FAILED,
};

// Puts from in the place of the file at to in one step and leaves that file
// under the name from, so that what was replaced can be looked at after.
// HOST_SWAP_CHANGED when there is no file at to.
HostSwapStatus host_exchange(const std::string& from, const std::string& to);

// Puts from at to in one step, only where nothing stands at to:
// HOST_SWAP_CHANGED when something does.
HostSwapStatus host_rename_new(const std::string& from, const std::string& to);

// Deletes a file. True when it is gone (also when it never existed).
bool host_remove(const std::string& path);

// A second name, to, for the file existing (a hard link). False when the
// file system has no links or refuses one.
bool host_link(const std::string& existing, const std::string& to);

// Held by host_lock_directory, below.
struct HostLock;

// Makes the renames, links and removals done in the directory that holds
// path last. held, when given, is the caller's lock of exactly that
// directory (taken by host_lock_directory with a path in it): the flush
// goes through it instead of opening the directory again. A lock that holds
// nothing is as none. It never fails as far as the caller can tell: a file
// system that cannot flush a directory has done what it can.
void host_flush_directory(const std::string& path, const HostLock* held = nullptr);

// ---- Keeping other runs out ----------------------------------------------

struct HostLock {
  intptr_t handle;  // negative: nothing held
};

enum HostLockStatus {
  HOST_LOCKED,
  HOST_LOCK_BUSY,         // another run held it for the whole wait
  HOST_LOCK_UNSUPPORTED,  // the file system cannot lock: go on without
};

// An exclusive lock on the directory that holds path, against every other
// run of the program on that directory, waited for up to timeout_ms. It
// leaves no file behind once released, and the host releases it when the
// process dies.
HostLockStatus host_lock_directory(const std::string& path, int timeout_ms, HostLock& lock);
void host_unlock(HostLock& lock);

// Whether the directory that holds path may hold an entry whose name
// begins with '.' and holds mark: true unless the host has looked and
// found none. A run that holds the directory's lock asks it once, to learn
// that no run that died there left anything to put right.
bool host_may_hold_hidden(const std::string& path, const char* mark);

// ---- The system's reason for a failure ------------------------------------

// The system's error code for the most recent failure of a primitive
// (POSIX: errno; Windows: GetLastError), as the call that failed left it,
// whatever the primitive did after it. A primitive has failed when its
// answer says so: host_file_status giving HOST_FILE_UNKNOWN; host_read_file
// anything but HOST_READ_OK; host_file_holds or host_held_file_holds
// false because the file could not be opened, its status read, or read;
// host_create_file anything but HOST_CREATED; host_lock_directory anything
// but HOST_LOCKED; false from host_write_file, host_flush_close,
// host_rename, host_remove or host_link. A refusal of the host's own (a
// file that is no plain file, a path that maps to nothing) gives the code
// the system has for such a case. Every other answer, and every other
// primitive, leaves the code as it was; 0 before the first failure.
int host_last_error();

// The system's code for a file that is not there, for a failure that the
// program finds in a status (HOST_FILE_MISSING) rather than in a call that
// failed.
int host_missing_error();

// The system's reason for an error code, as one line of text without a
// line end, in the program's Shift-JIS (English where the system has it).
std::string host_error_text(int error);
