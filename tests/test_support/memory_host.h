#pragma once
// The host the tests link in place of the real one: a file system of paths
// and bytes, an environment, a fixed date, faults as data on a path, and a
// record of what the program created, renamed and removed. Standard output
// and standard error are kept as bytes.
//
// Paths: DOS paths map by turning '\' into '/'; a path that does not begin
// with a separator lies below the current directory.
// "." and ".." are resolved and doubled separators are one. Names are
// compared exactly.
//
// A failure leaves host_last_error a code as a POSIX host would: EIO for a
// planted fault (mem_fail) and for every call of a killed run; ENOENT for a
// missing file or directory; EEXIST for a name that is taken; EISDIR for a
// directory where a file is wanted; ENOTDIR for a file where a directory
// is; EBADF for a closed file; EPERM for a link to a directory; ENOLCK for a
// directory that cannot be locked, EWOULDBLOCK for one another run holds.
// host_error_text is strerror's text.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host.h"

// Calls of the host that a test can make fail, each on the path it names.
enum MemOp {
  MEM_STAT,    // the status of the file
  MEM_READ,    // reading the file
  MEM_CREATE,  // creating the file, or a temporary file beside it
  MEM_WRITE,   // writing to it, or to a temporary file beside it
  MEM_FLUSH,   // flushing it, or a temporary file beside it
  MEM_RENAME,  // a rename onto the file
  MEM_REMOVE,  // removing the file
  MEM_LINK,    // a link to the file, or beside it
};

// An empty file system (only the root directory), no environment, the
// date 2024/01/01, the program at \BIN\KIROMOV, no faults, nothing printed.
void mem_reset();

void mem_set_today(HostDate date);
void mem_set_environment(const std::vector<std::string>& entries);
std::vector<std::string>& mem_environment();
// Whether variable names are told apart by case, as on POSIX (the default),
// or not, as on Windows (a to z only here).
void mem_set_variable_names_any_case(bool any_case);
void mem_set_program_path(const std::string& dos_path);
// The word that asks for the help besides --help, as "/?" on Windows;
// none after a reset. The help's own lines of this host are
// MEM_HELP_DATA_DIR and MEM_HELP_CLOSING.
void mem_set_help_word(const std::string& word);
extern const char MEM_HELP_DATA_DIR[];
extern const char MEM_HELP_CLOSING[];
// Where relative paths start ("/" after a reset).
void mem_set_cwd(const std::string& path);

// Every later call of op on path (a host path) fails.
void mem_fail(MemOp op, const std::string& path);
void mem_clear_faults();

// Another program at work: the first time op is done on path (as for
// faults), file gets the given bytes first, either saved in place (the same
// file) or as a new file renamed over it. An empty `bytes` with
// `remove` set takes the file away instead.
void mem_change_on(MemOp op, const std::string& path, const std::string& file,
                   const std::string& bytes, bool in_place, bool remove = false);

// A run killed after `effects` changes to the file system (creations,
// writes, renames, removals, links): every later call of the host fails
// and changes nothing. mem_revive() ends it; -1 never kills.
void mem_kill_after(int effects);
void mem_revive();
// Changes made so far, as mem_kill_after counts them.
int mem_effects();

// How the lock of a directory answers: free (it is taken), held by another
// run (busy at once), or a file system that cannot lock.
enum MemLock { MEM_LOCK_FREE, MEM_LOCK_HELD, MEM_LOCK_UNSUPPORTED };
void mem_set_lock(const std::string& dir, MemLock state);
// Directories whose lock this process holds now.
std::vector<std::string> mem_locked();

// Who reads a standard stream (HOST_READER_PROGRAM, a pipe, after a reset).
void mem_set_reader(HostStream stream, HostReader reader);

// What the program printed so far (its buffered output included).
std::string mem_out();
std::string mem_err();
void mem_clear_output();

// "create P", "sync P" (a file's contents flushed), "rename A B",
// "exchange A B",
// "remove P", "link A B", "flush D" (a directory flushed), "lock D",
// "unlock D", in order.
const std::vector<std::string>& mem_log();

// Removes a file, or a directory with everything in it.
void mem_remove(const std::string& path);
// A file or a directory with everything in it under another name, every
// file still the same file, as a rename of a directory keeps them.
void mem_move(const std::string& from, const std::string& to);
// A second name for a file, as a hard link gives it.
void mem_link(const std::string& existing, const std::string& to);
// Permission bits that files made "like" this one take.
void mem_set_mode(const std::string& path, unsigned mode);
unsigned mem_mode(const std::string& path);

// ---- What a crash may keep ------------------------------------------------

// One change the program made to the file system, as the file system sees
// it: files are nodes, names are entries of directories. Enough to make the
// change again on a copy of the file system taken before it.
enum MemStepKind {
  MEM_STEP_CREATE,    // name made for a new, empty node
  MEM_STEP_WRITE,     // bytes written into node at offset
  MEM_STEP_TRUNCATE,  // node cut to offset bytes (the program never does)
  MEM_STEP_RENAME,    // from's node under name, in place of replaced
  MEM_STEP_EXCHANGE,  // from's node under name, and replaced (name's node) under from
  MEM_STEP_UNLINK,    // name of node removed
  MEM_STEP_LINK,      // from's node under name too
  MEM_STEP_SYNC,      // node's contents flushed
  MEM_STEP_FLUSH,     // the directory name flushed
};

struct MemStep {
  MemStepKind kind;
  std::string name;       // the name made or removed; the file written or synced; the directory
  std::string from{};     // rename and link: the name the node had
  uint64_t node = 0;      // the node made, written, synced, named or unnamed
  uint64_t replaced = 0;  // rename, exchange: the node the name had before; 0: none
  uint64_t offset = 0;    // write: where the bytes go; truncate: the new size
  std::string bytes{};    // write
  unsigned mode = 0;      // create
};

// Starts a new record of the steps (on), or stops recording and keeps the
// record (off). Nothing is recorded until it is started.
void mem_record_steps(bool on);
const std::vector<MemStep>& mem_steps();

// The file system as a whole: each name (directories too) and its node.
struct MemNode {
  bool directory;
  std::string bytes;
  unsigned mode;
};
struct MemImage {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, MemNode> nodes;
};

MemImage mem_image();
// The file system replaced by image, nodes keeping their numbers; nothing
// is open. Nodes made later are numbered from next_node on, or from above
// the image's highest number where that is more.
void mem_load(const MemImage& image, uint64_t next_node);
