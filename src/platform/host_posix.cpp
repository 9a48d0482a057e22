// The host layer on POSIX systems (Linux first: the program's own path comes
// from /proc/self/exe).
//
// DOS paths are mapped only here, at the moment a file is touched:
//   - '\' and '/' both separate components;
//   - "C:..." lies in the host directory named by DOSDRIVE_C (the letter
//     upper-cased); "C:\X" and "C:X" are the same file; a drive without such
//     a variable maps to nothing;
//   - a path that begins with a separator starts at the host's root, any
//     other one at the current directory;
//   - each component is looked up without regard to ASCII case, because
//     the program upper-cases every name and host file systems are case
//     sensitive: an exact match first, else the first case-insensitive
//     match in byte order. A component that matches nothing keeps its
//     spelling, and so do the ones after it: a file the program creates
//     gets the name the program gave it.
#include "host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

extern char** environ;

namespace {

// ---- Paths ----------------------------------------------------------------

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entries of dir that match name: the exact spelling first when it is
// there, then every spelling that differs only in ASCII case, in byte
// order (std::string compares as unsigned bytes).
std::vector<std::string> matching_entries(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  std::string lookup_dir = dir.empty() ? "." : dir;
  std::string exact = lookup_dir + (lookup_dir.back() == '/' ? "" : "/") + name;
  bool has_exact = exists_no_follow(exact);
  if (has_exact) found.push_back(name);

  std::vector<std::string> others;
  if (DIR* d = opendir(lookup_dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string_view entry_name = entry->d_name;
      if (entry_name == name) continue;
      if (same_ignoring_case(entry_name, name)) others.emplace_back(entry_name);
    }
    closedir(d);
  }
  std::sort(others.begin(), others.end());
  found.insert(found.end(), others.begin(), others.end());
  return found;
}

// The host spelling of one component in dir, or nothing.
std::optional<std::string> resolve_component(const std::string& dir, const std::string& name) {
  std::vector<std::string> found = matching_entries(dir, name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Appends component to path with a '/' between them. An empty path takes
// the component as it is, and so does a path that already ends in '/' when
// nothing has been added to it yet (the root, or a drive directory given
// with its final '/'); doubled separators of the DOS path thus stay doubled.
void append_component(std::string& path, const std::string& component, bool first) {
  if (!(path.empty() || (first && path.back() == '/'))) path += '/';
  path += component;
}

// base followed by the components of rest, each spelled as the host has it
// as long as there is something to match.
std::string resolve_below(const std::string& base, std::string_view rest) {
  std::string path = base;
  if (rest.empty()) return path;
  bool matching = true;
  bool first = true;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string component(rest.substr(start, end - start));
    if (matching && !component.empty() && component != "." && component != "..") {
      std::optional<std::string> host_name = resolve_component(path, component);
      if (host_name) {
        component = *host_name;
      } else {
        matching = false;
      }
    }
    append_component(path, component, first);
    first = false;
    if (end >= rest.size()) break;
    start = end + 1;
  }
  return path;
}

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

// ---- File descriptors -----------------------------------------------------

int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool write_all(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool fsync_retrying(int fd) {
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Makes a rename in dir last; a file system that cannot sync a directory
// has already done what it can, so failures are of no consequence.
void sync_directory(const std::string& dir) {
  int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  close(fd);
}

// A new hidden file beside path (".<name>.XXXXXX"), created 0600; its host
// path goes to temp.
int make_temp_beside(const std::string& path, std::string& temp) {
  std::string dir = directory_of(path);
  std::string pattern =
      (dir == "/" ? std::string("/") : dir + "/") + "." + base_name_of(path) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) temp.assign(buffer.data());
  return fd;
}

unsigned creation_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace

// ---- Date -----------------------------------------------------------------

// POSIX streams carry bytes as they are.
void host_start() {}

HostDate host_today() {
  if (const HostDate* fixed = host_fixed_today()) return *fixed;
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return HostDate{1980, 1, 1};
  return HostDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// ---- Environment and program location -------------------------------------

std::vector<std::string> host_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

std::string host_program_path() {
  std::vector<char> buffer(256);
  while (true) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      return to_dos_form(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Programs carry no extension here, so a search for NAME.EXE also takes an
// executable file NAME; the answer still ends in the name as asked for, so
// that the caller's KIROMOV.CFG beside KIROMOV.EXE is found beside an
// installed kiromov.
std::optional<std::string> host_search_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    if (is_separator(c) || c == ':') return std::nullopt;
  }
  std::string stem;
  if (name.size() > 4 &&
      same_ignoring_case(std::string_view(name).substr(name.size() - 4), ".EXE")) {
    stem = name.substr(0, name.size() - 4);
  }

  std::string cwd = current_directory();
  std::vector<std::string> dirs;
  if (!cwd.empty()) dirs.push_back(cwd);
  if (const char* path = std::getenv("PATH")) {
    std::string_view entries = path;
    size_t start = 0;
    while (true) {
      size_t colon = entries.find(':', start);
      std::string entry(
          entries.substr(start, colon == std::string_view::npos ? colon : colon - start));
      if (entry.empty()) {
        if (!cwd.empty()) dirs.push_back(cwd);
      } else if (entry[0] == '/') {
        dirs.push_back(entry);
      } else if (!cwd.empty()) {
        dirs.push_back(cwd + (cwd == "/" ? "" : "/") + entry);
      }
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }

  for (std::string dir : dirs) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    bool found = false;
    for (const std::string& entry : matching_entries(dir, name)) {
      struct stat st;
      if (stat((dir + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        found = true;
        break;
      }
    }
    if (!found && !stem.empty()) {
      for (const std::string& entry : matching_entries(dir, stem)) {
        std::string file = dir + "/" + entry;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(file.c_str(), X_OK) == 0) {
          found = true;
          break;
        }
      }
    }
    if (found) return to_dos_form(dir == "/" ? std::string() : dir) + "\\" + name;
  }
  return std::nullopt;
}

std::string host_map_path(const std::string& dos_path) {
  const std::string& p = dos_path;
  if (p.size() >= 2 && p[1] == ':' && ascii_upper(p[0]) >= 'A' && ascii_upper(p[0]) <= 'Z') {
    std::string variable = std::string("DOSDRIVE_") + ascii_upper(p[0]);
    const char* dir = std::getenv(variable.c_str());
    if (!dir || !*dir) return std::string();
    std::string_view rest = std::string_view(p).substr(2);
    if (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
    return resolve_below(dir, rest);
  }
  if (!p.empty() && is_separator(p[0])) return resolve_below("/", std::string_view(p).substr(1));
  return resolve_below(std::string(), p);
}

// ---- Files ----------------------------------------------------------------

bool host_file_size(const std::string& path, int64_t* size) {
  std::string host = host_map_path(path);
  if (host.empty()) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  if (size) *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool host_same_file(const std::string& a, const std::string& b) {
  std::string host_a = host_map_path(a);
  std::string host_b = host_map_path(b);
  if (host_a.empty() || host_b.empty()) return false;
  if (host_a == host_b) return true;
  struct stat st_a, st_b;
  if (stat(host_a.c_str(), &st_a) != 0 || stat(host_b.c_str(), &st_b) != 0) return false;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino;
}

// A directory opens on POSIX but not under DOS; it is refused here so that
// it counts as a file that cannot be opened, not as one that cannot be read.
HostFile host_open_read(const std::string& path) {
  std::string host = host_map_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return HostFile{-1};
  }
  int fd = open_retrying(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostFile{-1};
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return HostFile{-1};
  }
  return HostFile{fd};
}

bool host_file_open(HostFile file) { return file.handle >= 0; }

long host_read(HostFile file, void* buffer, size_t count) {
  if (file.handle < 0) return -1;
  while (true) {
    ssize_t n = read(static_cast<int>(file.handle), buffer, count);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

void host_close(HostFile& file) {
  if (file.handle >= 0) close(static_cast<int>(file.handle));
  file.handle = -1;
}

bool host_remove(const std::string& path) {
  std::string host = host_map_path(path);
  if (host.empty()) return true;  // a drive the host does not know holds no file
  if (unlink(host.c_str()) == 0) return true;
  return errno == ENOENT || errno == ENOTDIR;
}

// ---- Replacing a file without ever losing it ------------------------------
//
// Every step that fails takes the temporary file away itself before it
// reports the failure, so that nothing is left behind whether or not the
// caller goes on to abandon the replacement.

bool host_replace_begin(const std::string& path, HostReplacement& r) {
  r.target.clear();
  r.temp.clear();
  r.handle = -1;
  r.had_target = false;
  r.mode = 0;

  std::string host = host_map_path(path);
  if (host.empty()) {
    errno = ENOENT;
    return false;
  }
  // Through a symbolic link the file it leads to gets the new contents and
  // the link stays a link.
  std::optional<std::string> resolved = real_path(host);
  r.target = resolved ? *resolved : host;

  struct stat st;
  if (stat(r.target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    r.had_target = true;
    r.mode = static_cast<unsigned>(st.st_mode & 07777);
  } else {
    r.mode = creation_mode();
  }

  if (host_step_fails(HOST_STEP_CREATE)) {
    errno = EIO;
    return false;
  }
  int fd = make_temp_beside(r.target, r.temp);
  if (fd < 0) return false;
  r.handle = fd;
  // The owner first: changing it may clear set-user-ID bits that fchmod
  // then puts back. Only a privileged process can give a file away, so a
  // failure leaves the new file with this process's owner.
  if (r.had_target) {
    int ignored = fchown(fd, st.st_uid, st.st_gid);
    (void)ignored;
  }
  if (fchmod(fd, static_cast<mode_t>(r.mode)) != 0) {
    int saved = errno;
    host_replace_abandon(r);
    errno = saved;
    return false;
  }
  return true;
}

bool host_replace_write(HostReplacement& r, const void* data, size_t count) {
  if (r.handle < 0) {
    errno = EBADF;
    return false;
  }
  if (host_step_fails(HOST_STEP_WRITE)) {
    host_replace_abandon(r);
    errno = EIO;
    return false;
  }
  if (!write_all(static_cast<int>(r.handle), data, count)) {
    int saved = errno;
    host_replace_abandon(r);
    errno = saved;
    return false;
  }
  return true;
}

bool host_replace_finish(HostReplacement& r) {
  if (r.handle < 0) {
    errno = EBADF;
    return false;
  }
  if (host_step_fails(HOST_STEP_FLUSH)) {
    host_replace_abandon(r);
    errno = EIO;
    return false;
  }
  bool synced = fsync_retrying(static_cast<int>(r.handle));
  int sync_error = errno;
  // Not retried on EINTR: Linux has released the descriptor by then.
  bool closed = close(static_cast<int>(r.handle)) == 0;
  int close_error = errno;
  r.handle = -1;
  if (!synced || !closed) {
    host_replace_abandon(r);
    errno = synced ? close_error : sync_error;
    return false;
  }
  return true;
}

bool host_replace_commit(HostReplacement& r) {
  if (r.temp.empty() || r.handle >= 0) {
    // Not finished: contents that have not reached the disk never take the
    // place of the old file.
    host_replace_abandon(r);
    errno = EINVAL;
    return false;
  }
  if (host_step_fails(HOST_STEP_RENAME)) {
    host_replace_abandon(r);
    errno = EIO;
    return false;
  }
  if (rename(r.temp.c_str(), r.target.c_str()) != 0) {
    int saved = errno;
    host_replace_abandon(r);
    errno = saved;
    return false;
  }
  r.temp.clear();
  sync_directory(directory_of(r.target));
  return true;
}

void host_replace_abandon(HostReplacement& r) {
  if (r.handle >= 0) close(static_cast<int>(r.handle));
  r.handle = -1;
  if (!r.temp.empty()) unlink(r.temp.c_str());
  r.temp.clear();
}

// ---- Backups --------------------------------------------------------------

namespace {

// Where the directory entry path lies, with every link before its last
// component followed; empty when its directory does not exist.
std::string entry_location(const std::string& path) {
  std::optional<std::string> dir = real_path(directory_of(path));
  if (!dir) return std::string();
  return (*dir == "/" ? std::string("/") : *dir + "/") + base_name_of(path);
}

// The bytes of source in a new file at backup, for file systems without
// hard links: copied to a temporary file beside backup and renamed there
// once they are on the disk.
bool copy_to_backup(const std::string& source, const std::string& backup) {
  int in = open_retrying(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return false;
  }
  std::string temp;
  int out = make_temp_beside(backup, temp);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = fchmod(out, st.st_mode & 0777) == 0;
  char buffer[16384];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = write_all(out, buffer, static_cast<size_t>(n));
    }
  }
  close(in);
  ok = ok && fsync_retrying(out);
  ok = (close(out) == 0) && ok;
  ok = ok && rename(temp.c_str(), backup.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool host_same_entry(const std::string& a, const std::string& b) {
  std::string host_a = host_map_path(a);
  std::string host_b = host_map_path(b);
  if (host_a.empty() || host_b.empty()) return false;
  std::string entry_a = entry_location(host_a);
  if (entry_a.empty()) return false;
  if (entry_a == entry_location(host_b)) return true;
  std::optional<std::string> target_b = real_path(host_b);
  return target_b && entry_a == *target_b;
}

bool host_make_backup(const std::string& path, const std::string& backup_path) {
  if (host_step_fails(HOST_STEP_BACKUP)) {
    errno = EIO;
    return false;
  }
  std::string source_host = host_map_path(path);
  std::string backup = host_map_path(backup_path);
  if (source_host.empty() || backup.empty()) {
    errno = ENOENT;
    return false;
  }
  // The file itself, not a link to it: a backup of a linked schedule file
  // holds its bytes.
  std::optional<std::string> source = real_path(source_host);
  if (!source) return false;
  // A backup path that is the file's own directory entry would delete the
  // file in place of an older backup.
  if (entry_location(backup) == *source) {
    errno = EINVAL;
    return false;
  }
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  if (linkat(AT_FDCWD, source->c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    sync_directory(directory_of(backup));
    return true;
  }
  if (!copy_to_backup(*source, backup)) return false;
  sync_directory(directory_of(backup));
  return true;
}
