// The in-memory host. Files are nodes shared by their names, so that hard
// links are two names of one node.
#include "memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "common/diagnostics.h"
#include "status_then_read.h"

namespace {

// A node does not know its names: those are keys of Memory::files, and a node lives on while a
// name or an open handle still points to it. Its id stays the same through renames and links, and
// is what HostFileId and MemStep report.
struct Node {
  bool directory;
  std::string bytes;
  unsigned mode;
  uint64_t id;
};

// Holds the node and not the path, so writes through a handle still reach the same file after its
// name has been moved, replaced or removed.
struct OpenFile {
  std::shared_ptr<Node> node;
};

struct Fault {
  MemOp op;
  std::string path;
};

// Carried out once: done is set when it strikes, and later calls pass it over. remove is looked at
// first, then in_place; an in-place change of a file that is not there makes a new one instead.
struct Change {
  Fault when;
  std::string file;
  std::string bytes;
  bool in_place;
  bool remove;
  bool done;
};

// The whole state of the host, so that mem_reset can replace it in one assignment. Keys of files,
// lock_states and held_locks are paths as normal() spells them; a lookup with another spelling
// would miss. Directories have entries of their own in files, the root included.
struct Memory {
  std::map<std::string, std::shared_ptr<Node>> files;
  std::map<intptr_t, OpenFile> open;
  intptr_t next_handle = 3;
  uint64_t next_id = 1;
  HostDate today = {2024, 1, 1};
  std::vector<std::string> environment;
  bool names_any_case = false;
  std::string help_word;
  std::string program_path = "\\BIN\\KIROMOV";
  std::string cwd = "/";
  std::vector<Fault> faults;
  std::vector<Change> changes;
  // Compared with effects, the running total, not with a count since the call that set it. -1 sets
  // no limit.
  int kill_after = -1;
  int effects = 0;
  bool dead = false;
  std::map<std::string, MemLock> lock_states;
  std::map<std::string, bool> held_locks;
  std::map<intptr_t, std::string> lock_names;
  std::vector<std::string> log;
  int last_error = 0;
  bool recording = false;
  std::vector<MemStep> steps;
  std::string out;
  std::string err;
  HostReader readers[2] = {HOST_READER_PROGRAM, HOST_READER_PROGRAM};
};

// The state is built on first use, so a call made while other units' statics are still being
// initialised finds it ready.
Memory& memory() {
  static Memory m;
  return m;
}

// The node has no name yet: the caller has to enter it in files. Ids count up and are not handed
// out again until a reset or a load sets the counter.
std::shared_ptr<Node> new_node(bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->mode = directory ? 0755 : 0644;
  node->id = memory().next_id++;
  return node;
}

// "/a/b" from any spelling: '\' and '/' alike, "." and ".." resolved, a
// relative path below the current directory.
std::string normal(const std::string& given) {
  std::string path = given;
  // With "/w" as current directory, "a\..\b//c" becomes "/w/a\..\b//c" here and "/w/b/c" at the
  // end. An empty path gives the current directory itself.
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) path = memory().cwd + "/" + path;
  std::vector<std::string> parts;
  std::string part;
  auto end_part = [&]() {
    if (part == "..") {
      // At the root there is nothing left to drop, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      end_part();
    } else {
      part += c;
    }
  }
  // The last part has no separator behind it and would be lost without this call.
  end_part();
  std::string result;
  for (const std::string& p : parts) result += "/" + p;
  return result.empty() ? "/" : result;
}

// Expects a path from normal(): "/a/b" gives "/a", "/a" gives "/". The root is its own parent,
// which is why loops that look for the entries of a directory have to leave "/" out.
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Takes any spelling, as it normalises the path itself. Null means that no such name exists.
std::shared_ptr<Node> find(const std::string& path) {
  auto it = memory().files.find(normal(path));
  return it == memory().files.end() ? nullptr : it->second;
}

bool is_dir(const std::string& path) {
  std::shared_ptr<Node> node = find(path);
  return node && node->directory;
}

// A fault on P strikes P itself and, for the steps of a replacement, the
// temporary files beside it (".NAME." and more).
bool strikes(const Fault& f, MemOp op, const std::string& path) {
  if (f.op != op) return false;
  std::string p = normal(path);
  std::string target = normal(f.path);
  if (p == target) return true;
  // These four act on the named file alone. Creating, writing, flushing and linking go on to the
  // test for temporary files: a fault on "/d/OUT" has the prefix ".OUT." and so strikes
  // "/d/.OUT.1" too, but not "/d/OUT.1" or "/e/.OUT.1".
  if (op == MEM_STAT || op == MEM_READ || op == MEM_RENAME || op == MEM_REMOVE) return false;
  std::string prefix = "." + base_of(target) + ".";
  return parent_of(p) == parent_of(target) && base_of(p).compare(0, prefix.size(), prefix) == 0;
}

void apply_changes(MemOp op, const std::string& path);

// The code host_last_error gives for the failure a primitive reports.
void fail_with(int error) { memory().last_error = error; }

// A planted fault, or a killed run, strikes as an I/O error.
bool fails(MemOp op, const std::string& path) {
  // Asked first, so that a killed run no longer sets off planted changes.
  if (memory().dead) {
    fail_with(EIO);
    return true;
  }
  // Changes come before faults: where both are planted on one call, the other program's work is
  // done even though the call then fails. A caller that looks up its node after fails() sees the
  // changed file system; one that did so before still has the old node.
  apply_changes(op, path);
  for (const Fault& f : memory().faults) {
    if (strikes(f, op, path)) {
      fail_with(EIO);
      return true;
    }
  }
  return false;
}

// One more change to the file system; false when the run is dead by now.
bool effect() {
  // Primitives call this after their other checks and before they touch the files, so a refused
  // call leaves them as they were. With kill_after 2 and effects 0, two changes go through; the
  // third finds 2 >= 2, marks the run dead and is not made.
  Memory& m = memory();
  if (m.dead || (m.kill_after >= 0 && m.effects >= m.kill_after)) {
    m.dead = true;
    fail_with(EIO);
    return false;
  }
  ++m.effects;
  return true;
}

void note(const std::string& entry) { memory().log.push_back(entry); }

void record(const MemStep& step) {
  if (memory().recording) memory().steps.push_back(step);
}

}  // namespace

namespace {

// The work of another program: it is not counted by effect(), logged or recorded as a step, so
// tests see just the program's own changes there.
void apply_changes(MemOp op, const std::string& path) {
  for (Change& c : memory().changes) {
    if (c.done || !strikes(c.when, op, path)) continue;
    c.done = true;
    std::string file = normal(c.file);
    std::shared_ptr<Node> node = find(file);
    if (c.remove) {
      memory().files.erase(file);
    } else if (c.in_place && node) {
      node->bytes = c.bytes;
    } else {
      // A new node brings a new id, so a check of the file's identity notices the replacement even
      // when the bytes are equal. The mode is carried over from the file it replaces.
      std::shared_ptr<Node> fresh = new_node(false);
      fresh->bytes = c.bytes;
      if (node) fresh->mode = node->mode;
      memory().files[file] = fresh;
    }
  }
}

}  // namespace

// ---- What the tests set and read ----------------------------------------

void mem_reset() {
  flush_output();  // what an earlier test left unprinted
  Memory& m = memory();
  // Locks, handles, faults and the log go with the old state, and numbering starts again, so the
  // root made next is node 1.
  m = Memory();
  m.files["/"] = new_node(true);
}

void mem_set_today(HostDate date) { memory().today = date; }
void mem_set_environment(const std::vector<std::string>& entries) {
  memory().environment = entries;
}
// The live list, not a copy: an edit through the reference shows in the next host_environment().
std::vector<std::string>& mem_environment() { return memory().environment; }
void mem_set_variable_names_any_case(bool any_case) { memory().names_any_case = any_case; }
void mem_set_program_path(const std::string& dos_path) { memory().program_path = dos_path; }
void mem_set_help_word(const std::string& word) { memory().help_word = word; }
const char MEM_HELP_DATA_DIR[] = "  DATADIR     the in-memory host's default\n";
const char MEM_HELP_CLOSING[] = "The in-memory host's closing lines.\n";
void mem_set_cwd(const std::string& path) { memory().cwd = normal(path); }
void mem_fail(MemOp op, const std::string& path) { memory().faults.push_back(Fault{op, path}); }
void mem_clear_faults() {
  memory().faults.clear();
  memory().changes.clear();
}

void mem_change_on(MemOp op, const std::string& path, const std::string& file,
                   const std::string& bytes, bool in_place, bool remove) {
  memory().changes.push_back(Change{Fault{op, path}, file, bytes, in_place, remove, false});
}

void mem_kill_after(int effects) {
  // Turns a number of further changes into a total: with 5 changes made so far, an argument of 2
  // stores 7. An argument of 0 makes the next change the one that kills.
  memory().kill_after = effects < 0 ? -1 : memory().effects + effects;
}
// The files stay as the killed run left them and the count of effects goes on, so a test can start
// a second run on what remains.
void mem_revive() {
  memory().dead = false;
  memory().kill_after = -1;
  memory().held_locks.clear();  // a dead process holds no lock
}
int mem_effects() { return memory().effects; }

void mem_set_lock(const std::string& dir, MemLock state) {
  memory().lock_states[normal(dir)] = state;
}
std::vector<std::string> mem_locked() {
  std::vector<std::string> dirs;
  for (const auto& [dir, held] : memory().held_locks) {
    // An unlocked directory keeps its entry with the value false, and asking for a lock can add
    // such an entry, so the value has to be tested and not just the key.
    if (held) dirs.push_back(dir);
  }
  return dirs;
}

std::string mem_out() {
  flush_output();
  return memory().out;
}
std::string mem_err() {
  flush_output();
  return memory().err;
}
void mem_set_reader(HostStream stream, HostReader reader) {
  memory().readers[stream == HOST_STDERR ? 1 : 0] = reader;
}
void mem_clear_output() {
  flush_output();
  memory().out.clear();
  memory().err.clear();
}
const std::vector<std::string>& mem_log() { return memory().log; }

void mem_record_steps(bool on) {
  memory().recording = on;
  if (on) memory().steps.clear();
}
const std::vector<MemStep>& mem_steps() { return memory().steps; }

MemImage mem_image() {
  MemImage image;
  for (const auto& [path, node] : memory().files) {
    image.names[path] = node->id;
    // A node with several names is stored again for each, under the same id and with the same
    // contents, so the image still has it once.
    image.nodes[node->id] = MemNode{node->directory, node->bytes, node->mode};
  }
  return image;
}

void mem_load(const MemImage& image, uint64_t next_node) {
  Memory& m = memory();
  std::map<uint64_t, std::shared_ptr<Node>> nodes;
  m.next_id = next_node;
  // Nodes are made before names, so that two names with one id share one node again. Each id in
  // image.names needs its entry in image.nodes, or the name would get a null node.
  for (const auto& [id, n] : image.nodes) {
    nodes[id] = std::make_shared<Node>(Node{n.directory, n.bytes, n.mode, id});
    // With next_node 5 and a highest id of 8 in the image, the next file made is node 9; with
    // next_node 20 it is node 20.
    m.next_id = std::max(m.next_id, id + 1);
  }
  m.files.clear();
  for (const auto& [path, id] : image.names) m.files[path] = nodes[id];
  // Open handles refer to nodes of the file system just replaced; writes through them would no
  // longer show in any file.
  m.open.clear();
}

namespace mem_files {
void remove_tree(const std::string& dir);
}
void mem_remove(const std::string& path) { mem_files::remove_tree(path); }

void mem_move(const std::string& from, const std::string& to) {
  std::map<std::string, std::shared_ptr<Node>>& files = memory().files;
  const std::string old_top = normal(from);
  const std::string new_top = normal(to);
  // Entries are taken out first and put back after the loop. Inserted during it, a new name that
  // sorts later would be met again, and moved twice if it lies below the old top.
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
  for (auto it = files.begin(); it != files.end();) {
    // The separator is part of the comparison, so moving "/a" takes "/a/x" along but leaves "/ab"
    // alone.
    if (it->first == old_top || it->first.compare(0, old_top.size() + 1, old_top + "/") == 0) {
      moved.emplace_back(new_top + it->first.substr(old_top.size()), it->second);
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& entry : moved) files[entry.first] = entry.second;
}

// The existing name has to be there, since the result of find is stored as it is. As test setup,
// this is neither counted as an effect nor logged, unlike host_link.
void mem_link(const std::string& existing, const std::string& to) {
  memory().files[normal(to)] = find(existing);
}
void mem_set_mode(const std::string& path, unsigned mode) {
  if (std::shared_ptr<Node> node = find(path)) node->mode = mode;
}
unsigned mem_mode(const std::string& path) {
  std::shared_ptr<Node> node = find(path);
  return node ? node->mode : 0;
}

// The helpers of test_support/scratch_dir.h work on this file system too.
namespace mem_files {

// An existing file keeps its node, so its id and mode stay and its other names show the new bytes.
// Missing parent directories are not made, and host_create_file refuses to work below one.
void write(const std::string& path, const std::string& bytes) {
  std::shared_ptr<Node> node = find(path);
  if (!node) {
    node = new_node(false);
    memory().files[normal(path)] = node;
  }
  node->bytes = bytes;
}

// A missing file, a directory and an empty file all give an empty string; exists() tells the first
// from the others.
std::string read(const std::string& path) {
  std::shared_ptr<Node> node = find(path);
  return node && !node->directory ? node->bytes : std::string();
}

bool exists(const std::string& path) { return find(path) != nullptr; }

void make_dir(const std::string& path) {
  if (!find(path)) memory().files[normal(path)] = new_node(true);
}

std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> names;
  std::string d = normal(dir);
  for (const auto& [path, node] : memory().files) {
    // The root counts as its own parent and would otherwise be listed in itself. Just direct
    // entries match: for "/a", "/a/b" does and "/a/b/c" does not.
    if (path != "/" && parent_of(path) == d) names.push_back(base_of(path));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void remove_tree(const std::string& dir) {
  std::string d = normal(dir);
  auto& files = memory().files;
  for (auto it = files.begin(); it != files.end();) {
    // As in mem_move, the separator keeps "/ab" when "/a" is removed. Other names of a removed
    // file outside the tree keep its node.
    if (it->first == d || it->first.compare(0, d.size() + 1, d + "/") == 0) {
      it = files.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace mem_files

// ---- The host primitives ---------------------------------------------------

void host_start() {}

void host_prefault(void* start, size_t size) {
  (void)start;
  (void)size;
}

void host_write_stream(HostStream stream, const char* data, size_t size) {
  (stream == HOST_STDERR ? memory().err : memory().out).append(data, size);
}

HostReader host_stream_reader(HostStream stream) {
  return memory().readers[stream == HOST_STDERR ? 1 : 0];
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool host_help_word(const char* word) {
  // An unset word matches nothing, not even an empty argument.
  return !memory().help_word.empty() && memory().help_word == word;
}

HostHelp host_help() { return HostHelp{MEM_HELP_DATA_DIR, MEM_HELP_CLOSING}; }

HostDate host_today() { return memory().today; }

std::vector<std::string> host_environment() { return memory().environment; }

bool host_same_variable_name(std::string_view a, std::string_view b) {
  if (!memory().names_any_case) return a == b;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  // Sizes are compared first, as std::equal takes its length from a alone and would run past the
  // end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

std::string host_program_path() { return memory().program_path; }

std::optional<std::string> host_search_path(const std::string& name) {
  // A name with a directory or a drive in it is not searched for.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
  std::vector<std::string> dirs = {memory().cwd};
  for (const std::string& entry : memory().environment) {
    if (entry.compare(0, 5, "PATH=") != 0) continue;
    std::string value = entry.substr(5);
    size_t start = 0;
    while (true) {
      size_t colon = value.find(':', start);
      // An empty entry stands for the current directory: "PATH=/a::/b" searches the current
      // directory, "/a", the current directory again and "/b".
      std::string dir = value.substr(start, colon == std::string::npos ? colon : colon - start);
      dirs.push_back(dir.empty() ? memory().cwd : dir);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  std::string stem;
  // "FOO.EXE" is also looked for as "FOO". The size test keeps a bare ".EXE" from giving an empty
  // stem.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0) {
    stem = name.substr(0, name.size() - 4);
  }
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    for (const std::string& candidate : {name, stem}) {
      if (candidate.empty()) continue;
      std::shared_ptr<Node> node = find(dir + "/" + candidate);
      if (node && !node->directory) {
        std::string d = normal(dir);
        // The root would otherwise give two separators before the name.
        if (d == "/") d.clear();
        std::replace(d.begin(), d.end(), '/', '\\');
        // The name is returned as it was asked for, even if the stem was what matched: "/bin/FOO"
        // found for "FOO.EXE" gives "\bin\FOO.EXE".
        return d + "\\" + name;
      }
    }
  }
  return std::nullopt;
}

std::string host_map_path(const std::string& dos_path, bool /*fresh*/, HostEntryKind* found) {
  if (found) *found = HOST_ENTRY_UNKNOWN;
  return normal(dos_path);
}
void host_keep_listings(bool /*keep*/) {}

size_t host_base_name_start(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string host_link_target(const std::string& path) {
  return find(path) ? normal(path) : std::string();
}

// Names are compared exactly: a name is spelt as the disk spells it.
std::string host_disk_name(const std::string& path) { return path; }

// Two spellings of one path are the same file even if nothing is there. Different paths are so
// when they share a node, as hard links do; the test of na keeps two missing files from counting
// as equal.
bool host_same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (normal(a) == normal(b)) return true;
  std::shared_ptr<Node> na = find(a);
  return na && na == find(b);
}

// Compares names, not nodes: two hard links are one file for host_same_file but two entries here.
bool host_same_entry(const std::string& a, const std::string& b, HostEntryKind) {
  return !a.empty() && !b.empty() && normal(a) == normal(b);
}

HostFileStatus host_file_status(const std::string& path) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (fails(MEM_STAT, path) || memory().dead) {
    // A failed look is not reported as a missing file, so the caller can tell "not there" from
    // "cannot say".
    status.kind = HOST_FILE_UNKNOWN;
    return status;
  }
  std::shared_ptr<Node> node = find(path);
  if (!node) return status;
  status.kind = node->directory ? HOST_FILE_OTHER : HOST_FILE_REGULAR;
  status.size = node->directory ? 4096 : static_cast<int64_t>(node->bytes.size());
  status.id = HostFileId{1, node->id};
  status.writable = (node->mode & 0200) != 0;
  if (!node->directory) status.like = HostFileLike{true, node->mode, 0, 0};
  status.links = 0;
  // Links are not stored but counted from the names that share the node: a file with one hard link
  // beside its own name gives 2.
  for (const auto& entry : memory().files) status.links += entry.second == node ? 1 : 0;
  return status;
}

HostFileRead host_read_file(const std::string& path, size_t limit, bool /*status_read*/) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  if (memory().dead) {
    fail_with(EIO);
    result.status = HOST_READ_UNREADABLE;
    return result;
  }
  std::shared_ptr<Node> node = find(path);
  if (!node) {
    fail_with(ENOENT);
    return result;
  }
  if (node->directory) {
    fail_with(EISDIR);
    result.status = HOST_READ_NOT_REGULAR;
    return result;
  }
  // The node was looked up before this call, as if the file were already open. A planted change
  // that saves in place is therefore read, while one that puts a new file under the name leaves
  // this read with the old bytes and the old id.
  if (fails(MEM_READ, path)) {
    result.status = HOST_READ_UNREADABLE;
    return result;
  }
  result.status = HOST_READ_OK;
  result.id = HostFileId{1, node->id};
  // One byte more than the limit, so that a longer file can be told from one that just fits: with
  // limit 10, a file of 25 bytes gives 11.
  result.bytes = node->bytes.substr(0, limit + 1);
  return result;
}

HostFileRead host_read_status(const std::string& path, size_t limit, HostFileStatus& status) {
  return status_then_read(path, limit, status);
}

bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes, char* spare,
                     size_t spare_size, HostHeldFile* keep) {
  if (keep) host_release_file(*keep);
  // The caller has done with the spare memory: anything may be left there.
  if (spare && spare_size > 0) std::memset(spare, 0xA5, spare_size);
  // The size of the expected bytes serves as the limit, and the extra byte read exposes a longer
  // file: "abcd" does not pass for "abc".
  HostFileRead now = host_read_file(path, bytes.size());
  bool holds = now.status == HOST_READ_OK && now.id.device == id.device && now.id.file == id.file &&
               now.bytes == bytes;
  // Held as the real host holds it: a look through it reads the node that
  // path gives, which is the held one exactly when its identity is.
  if (holds && keep) *keep = HostHeldFile{0, now.id};
  return holds;
}

bool host_held_file_holds(HostHeldFile& held, const std::string& path, HostFileId id,
                          const std::string& bytes, char* spare, size_t spare_size) {
  // Identity and state are copied before the release, which resets held. A file that was held
  // under another identity fails at once; one that was not held gets the full check by path.
  HostFileId was = held.id;
  bool was_held = held.handle >= 0;
  host_release_file(held);
  if (was_held && (was.device != id.device || was.file != id.file)) return false;
  return host_file_holds(path, id, bytes, spare, spare_size);
}

void host_release_file(HostHeldFile& held) { held = HostHeldFile(); }

bool host_may_create(const std::string& path) {
  std::shared_ptr<Node> parent = find(parent_of(normal(path)));
  // The question itself goes through fails(), so a change planted on MEM_CREATE can take place
  // here already, before host_create_file is called.
  return !memory().dead && parent && parent->directory && !fails(MEM_CREATE, path);
}

HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file, const HostFileLike& like_now) {
  file = HostNewFile();
  // A taken name is reported ahead of a planted fault, and without using up an effect.
  if (find(path)) {
    fail_with(EEXIST);
    return HOST_CREATE_EXISTS;
  }
  std::string parent = parent_of(normal(path));
  if (!is_dir(parent)) {
    fail_with(find(parent) ? ENOTDIR : ENOENT);
    return HOST_CREATE_FAILED;
  }
  if (fails(MEM_CREATE, path) || !effect()) return HOST_CREATE_FAILED;
  // As the real host: what the caller read of like is taken as it stands.
  const bool look = !like.empty() && !like_now.known;
  std::shared_ptr<Node> model = look ? find(like) : nullptr;
  if (look && !model) {
    fail_with(ENOENT);
    return HOST_CREATE_FAILED;
  }
  if (look && fails(MEM_STAT, like)) return HOST_CREATE_FAILED;
  std::shared_ptr<Node> node = new_node(false);
  if (model) node->mode = model->mode;
  // The mode comes from like_now if the caller knows it, else from the file like names now, and
  // with no like at all stays at new_node's default.
  if (!like.empty() && like_now.known) node->mode = like_now.bits;
  memory().files[normal(path)] = node;
  note("create " + normal(path));
  record(MemStep{MEM_STEP_CREATE, normal(path), "", node->id, 0, 0, "", node->mode});
  file.path = normal(path);
  file.handle = memory().next_handle++;
  // As the real host: a file made after another tells its identity.
  file.id_known = !like.empty();
  file.id = HostFileId{1, node->id};
  memory().open[file.handle] = OpenFile{node};
  return HOST_CREATED;
}

bool host_write_file(HostNewFile& file, const void* data, size_t size) {
  auto it = memory().open.find(file.handle);
  if (it == memory().open.end()) {
    fail_with(EBADF);
    return false;
  }
  if (fails(MEM_WRITE, file.path) || !effect()) return false;
  const Node& node = *it->second.node;
  // Recorded before the append, while the node's size is still the offset of the new bytes: a
  // write of 4 bytes to a file of 10 has offset 10.
  record(MemStep{MEM_STEP_WRITE, normal(file.path), "", node.id, 0, node.bytes.size(),
                 std::string(static_cast<const char*>(data), size)});
  it->second.node->bytes.append(static_cast<const char*>(data), size);
  return true;
}

bool host_flush_close(HostNewFile& file) {
  bool open = memory().open.count(file.handle) > 0;
  if (!open) fail_with(EBADF);
  bool flushed = open && !fails(MEM_FLUSH, file.path);
  // The id has to be fetched before host_close_file drops the handle. The file is closed whether
  // or not the flush succeeded, and a flush is not counted as an effect.
  uint64_t node = open ? memory().open[file.handle].node->id : 0;
  if (flushed) note("sync " + normal(file.path));
  if (flushed) record(MemStep{MEM_STEP_SYNC, normal(file.path), "", node});
  host_close_file(file);
  return flushed;
}

// The file keeps its name and its bytes. A second call finds no entry for -1 and changes nothing.
void host_close_file(HostNewFile& file) {
  memory().open.erase(file.handle);
  file.handle = -1;
}

bool host_rename(const std::string& from, const std::string& to) {
  // Faults and planted changes are matched against the target, not the source. The nodes are
  // looked up afterwards, so a change made at this moment is taken into account.
  if (fails(MEM_RENAME, to)) return false;
  std::shared_ptr<Node> node = find(from);
  if (!node || is_dir(to) || !is_dir(parent_of(normal(to)))) {
    fail_with(node && is_dir(to) ? EISDIR : ENOENT);
    return false;
  }
  if (!effect()) return false;
  if (find(to) == node) return true;  // two names of one file: nothing to do, as POSIX has it
  // Fetched before the map is overwritten, because the step has to name the node that lost its
  // name; 0 says there was none.
  std::shared_ptr<Node> replaced = find(to);
  record(MemStep{MEM_STEP_RENAME, normal(to), normal(from), node->id, replaced ? replaced->id : 0});
  memory().files.erase(normal(from));
  memory().files[normal(to)] = node;
  note("rename " + normal(from) + " " + normal(to));
  return true;
}

HostSwapStatus host_exchange(const std::string& from, const std::string& to) {
  if (fails(MEM_RENAME, to)) return HOST_SWAP_FAILED;
  std::shared_ptr<Node> node = find(from);
  std::shared_ptr<Node> there = find(to);
  if (!node || (there && there->directory)) {
    fail_with(node ? EISDIR : ENOENT);
    return HOST_SWAP_FAILED;
  }
  // A target that has gone is told apart from a failure: the caller learns that the directory
  // changed, and nothing has been moved.
  if (!there) {
    fail_with(ENOENT);
    return HOST_SWAP_CHANGED;
  }
  if (!effect()) return HOST_SWAP_FAILED;
  record(MemStep{MEM_STEP_EXCHANGE, normal(to), normal(from), node->id, there->id});
  memory().files[normal(from)] = there;
  memory().files[normal(to)] = node;
  note("exchange " + normal(from) + " " + normal(to));
  return HOST_SWAPPED;
}

// host_rename would replace an existing target, so the name is checked first and a taken one is
// answered with HOST_SWAP_CHANGED.
HostSwapStatus host_rename_new(const std::string& from, const std::string& to) {
  if (find(to)) {
    fail_with(EEXIST);
    return HOST_SWAP_CHANGED;
  }
  return host_rename(from, to) ? HOST_SWAPPED : HOST_SWAP_FAILED;
}

bool host_remove(const std::string& path) {
  if (memory().dead) {
    fail_with(EIO);
    return false;
  }
  std::shared_ptr<Node> node = find(path);
  // A file that is already gone counts as removed and uses up no effect. The dead run is tested
  // before this, or it would report success here.
  if (!node) return true;
  if (node->directory) {
    fail_with(EISDIR);
    return false;
  }
  if (fails(MEM_REMOVE, path) || !effect()) return false;
  memory().files.erase(normal(path));
  note("remove " + normal(path));
  record(MemStep{MEM_STEP_UNLINK, normal(path), "", node->id});
  return true;
}

bool host_link(const std::string& existing, const std::string& to) {
  if (fails(MEM_LINK, to)) return false;
  std::shared_ptr<Node> node = find(existing);
  // The order decides the code when several reasons apply: a missing source is reported before a
  // taken target, and that before a missing directory.
  int refused = !node                            ? ENOENT
                : node->directory                ? EPERM
                : find(to)                       ? EEXIST
                : !is_dir(parent_of(normal(to))) ? ENOENT
                                                 : 0;
  if (refused != 0) {
    fail_with(refused);
    return false;
  }
  if (!effect()) return false;
  memory().files[normal(to)] = node;
  note("link " + normal(existing) + " " + normal(to));
  record(MemStep{MEM_STEP_LINK, normal(to), normal(existing), node->id});
  return true;
}

// A flush through a lock of another directory, or one that is no longer
// held, says so in the log, so that a test sees the wrong lock passed.
void host_flush_directory(const std::string& path, const HostLock* held) {
  std::string dir = parent_of(normal(path));
  std::string entry = "flush " + dir;
  // For "/d/OUT" flushed with the lock of "/e", the entry reads "flush /d through the lock of /e".
  // Without a lock it is just "flush /d".
  if (held && held->handle >= 0) {
    auto it = memory().lock_names.find(held->handle);
    if (it == memory().lock_names.end()) {
      entry += " through a lock not held";
    } else if (it->second != dir) {
      entry += " through the lock of " + it->second;
    }
  }
  note(entry);
  record(MemStep{MEM_STEP_FLUSH, dir});
}

HostLockStatus host_lock_directory(const std::string& path, int, HostLock& lock) {
  lock.handle = -1;
  if (memory().dead) {
    fail_with(EIO);
    return HOST_LOCK_UNSUPPORTED;
  }
  std::string dir = parent_of(normal(path));
  MemLock state = memory().lock_states.count(dir) ? memory().lock_states[dir] : MEM_LOCK_FREE;
  if (state == MEM_LOCK_UNSUPPORTED) {
    fail_with(ENOLCK);
    return HOST_LOCK_UNSUPPORTED;
  }
  // A directory this process has locked itself is busy too, so a second lock without an unlock
  // between them shows up in a test.
  if (state == MEM_LOCK_HELD || memory().held_locks[dir]) {
    fail_with(EWOULDBLOCK);
    return HOST_LOCK_BUSY;
  }
  memory().held_locks[dir] = true;
  note("lock " + dir);
  // Kept outside Memory, so a reset does not restart it: a handle left over from an earlier test
  // cannot match a lock taken later.
  static intptr_t next = 1;
  lock.handle = next++;
  memory().lock_names[lock.handle] = dir;
  return HOST_LOCKED;
}

void host_unlock(HostLock& lock) {
  if (lock.handle < 0) return;
  auto it = memory().lock_names.find(lock.handle);
  // A handle that is no longer listed, as after a reset, frees nothing and logs nothing; the
  // caller's handle is cleared all the same.
  if (it != memory().lock_names.end()) {
    memory().held_locks[it->second] = false;
    note("unlock " + it->second);
    memory().lock_names.erase(it);
  }
  lock.handle = -1;
}

bool host_may_hold_hidden(const std::string& path, const char* mark) {
  // A dead run cannot look, and so answers that there may be such a file.
  if (memory().dead) return true;
  const std::string dir = parent_of(normal(path));
  for (const auto& entry : memory().files) {
    const std::string& name = entry.first;
    if (name == "/" || parent_of(name) != dir) continue;
    std::string base = base_of(name);
    if (!base.empty() && base[0] == '.' && base.find(mark) != std::string::npos) return true;
  }
  return false;
}

// Successful calls do not clear the code, so it has a meaning just after a call that reported
// failure.
int host_last_error() { return memory().last_error; }

int host_missing_error() { return ENOENT; }

std::string host_error_text(int error) { return std::strerror(error); }
