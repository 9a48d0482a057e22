// Host paths on POSIX: where a name begins, where links lead, and whether
// two paths are one file or one directory entry.
#include "host_paths_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host.h"

std::string to_dos_form(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string current_directory() {
  std::vector<char> buffer(256);
  while (true) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  free(resolved);
  return result;
}

size_t host_base_name_start(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// A link that leads nowhere yet (a SCHEDULE.DAT that points into another
// directory before the first run) is followed by hand to the name its last
// link gives, so that the link stays a link and that file is created.
std::string host_link_target(const std::string& path) {
  if (path.empty()) return std::string();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::string();
  if (!S_ISLNK(st.st_mode)) return path;
  if (std::optional<std::string> real = real_path(path)) return *real;
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (lstat(at.c_str(), &st) != 0) return errno == ENOENT ? at : std::string();
    if (!S_ISLNK(st.st_mode)) return std::string();  // there after all: not for this run
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
    std::string next(buffer.data(), static_cast<size_t>(n));
    at = (next[0] == '/' || next.empty()) ? next : directory_of(at) + "/" + next;
  }
  return std::string();
}

// host_map_path has found each name as the disk spells it.
std::string host_disk_name(const std::string& path) { return path; }

bool host_same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // b first: the program asks with its output file there, the one of the
  // two that may not exist yet.
  struct stat st_a, st_b;
  if (stat(b.c_str(), &st_b) != 0 || stat(a.c_str(), &st_a) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

namespace {

// Where the directory entry path lies, with every link before its last
// component followed; empty when its directory does not exist.
std::string entry_location(const std::string& path) {
  std::optional<std::string> dir = real_path(directory_of(path));
  if (!dir) return std::string();
  return (*dir == "/" ? std::string("/") : *dir + "/") + base_name_of(path);
}

// Two spellings of one directory are one directory: compared by identity,
// which costs a stat each, where resolving a path reads every component.
bool same_directory(const std::string& a, const std::string& b) {
  struct stat st_a, st_b;
  if (stat(a.c_str(), &st_a) != 0) return false;
  if (a == b) return true;
  return stat(b.c_str(), &st_b) == 0 && st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

bool is_dot_or_dot_dot(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

bool host_same_entry(const std::string& a, const std::string& b, HostEntryKind b_found) {
  if (a.empty() || b.empty()) return false;
  std::string base_a = base_name_of(a);
  std::string base_b = base_name_of(b);
  if (!is_dot_or_dot_dot(base_a) && !is_dot_or_dot_dot(base_b)) {
    if (base_a == base_b && same_directory(directory_of(a), directory_of(b))) return true;
    // Else only a link at b can lead to a's entry.
    if (b_found == HOST_ENTRY_PLAIN || b_found == HOST_ENTRY_MISSING) return false;
    struct stat st;
    if (lstat(b.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  }
  std::string entry_a = entry_location(a);
  if (entry_a.empty()) return false;
  if (entry_a == entry_location(b)) return true;
  std::optional<std::string> target_b = real_path(b);
  return target_b && entry_a == *target_b;
}
