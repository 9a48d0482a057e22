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
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "read_whole.h"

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

// Looking a name up costs one lstat when the name is there as spelled, as
// it nearly always is; a directory is listed only when the spelling is
// missing, and a listing is kept for the whole process (one run, or a batch
// of runs) for as long as the directory stays as it was listed: the same
// directory (not another one reached by the same path after a change of
// the current directory), with the same modification and change times.
//
// Those times show any change, but on a file system with coarse
// timestamps a change within the same clock tick as the listing keeps
// them. For the program's own changes the answer stays exact all the same:
//   - it removes or replaces only entries whose names it has been given,
//     so every spelling a listing offers is checked with lstat before it
//     is taken;
//   - it creates entries only under the last component of a path mapped
//     here (a new schedule file, a backup; it makes no directories), so
//     the last component of every mapped path is remembered and offered
//     beside the listing, checked in the same way. Its temporary files
//     carry hidden, random names that no DOS path asks for.
// Only another process's change in that same tick goes unseen until the
// next change of the directory, as it would if it had come a moment after
// the lookup.
struct DirListing {
  std::string dir;  // as the lookup named it
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;
  std::vector<std::string> names;
};

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool listed_as_is(const DirListing& listing, const struct stat& st) {
  return st.st_dev == listing.device && st.st_ino == listing.inode &&
         same_time(st.st_mtim, listing.modified) && same_time(st.st_ctim, listing.changed);
}

std::vector<DirListing>& dir_listings() {
  static std::vector<DirListing> listings;
  return listings;
}

// The last components of the mapped paths: every name the program may
// have created since a listing was taken.
std::vector<std::string>& mapped_names() {
  static std::vector<std::string> names;
  return names;
}

void remember_mapped_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return;
  std::vector<std::string>& names = mapped_names();
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The entries of dir, from the listing taken before while the directory
// stays as it was then; nullptr when it cannot be listed.
const std::vector<std::string>* listing_of(const std::string& dir) {
  std::vector<DirListing>& listings = dir_listings();
  size_t slot = 0;
  while (slot < listings.size() && listings[slot].dir != dir) ++slot;
  struct stat st;
  bool known = slot < listings.size();
  if (known) {
    if (stat(dir.c_str(), &st) != 0) return nullptr;
    if (listed_as_is(listings[slot], st)) return &listings[slot].names;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return nullptr;
  // The times just read serve for the new listing: a change that comes
  // between them and the listing only makes the next lookup list again.
  if (!known && fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return nullptr;
  }
  if (slot == listings.size()) listings.push_back(DirListing{dir, 0, 0, {}, {}, {}});
  DirListing& listing = listings[slot];
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
  listing.changed = st.st_ctim;
  listing.names.clear();
  while (dirent* entry = readdir(d)) listing.names.emplace_back(entry->d_name);
  closedir(d);
  return &listing.names;
}

// The entries of dir (never empty: "." for the current directory) that
// differ from name in ASCII case only, in byte order (std::string compares
// as unsigned bytes). Only for a name that is missing as spelled.
std::vector<std::string> other_spellings(const std::string& dir, const std::string& name) {
  std::vector<std::string> candidates;
  if (const std::vector<std::string>* listing = listing_of(dir)) {
    for (const std::string& entry : *listing) {
      if (entry != name && same_ignoring_case(entry, name)) candidates.push_back(entry);
    }
  }
  for (const std::string& mapped : mapped_names()) {
    if (mapped != name && same_ignoring_case(mapped, name)) candidates.push_back(mapped);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::string prefix = dir + (dir.back() == '/' ? "" : "/");
  std::vector<std::string> found;
  for (const std::string& candidate : candidates) {
    if (exists_no_follow(prefix + candidate)) found.push_back(candidate);
  }
  return found;
}

// The host spelling of one component in dir, or nothing: the exact
// spelling when it is there (unless the caller already knows it is not),
// else the first other one in byte order.
std::optional<std::string> resolve_component(const std::string& dir, const std::string& name,
                                             bool exact_missing) {
  std::string lookup_dir = dir.empty() ? "." : dir;
  if (!exact_missing &&
      exists_no_follow(lookup_dir + (lookup_dir.back() == '/' ? "" : "/") + name)) {
    return name;
  }
  std::vector<std::string> others = other_spellings(lookup_dir, name);
  if (others.empty()) return std::nullopt;
  return others.front();
}

// Appends component to path with a '/' between them. An empty path takes
// the component as it is, and so does a path that already ends in '/' when
// nothing has been added to it yet (the root, or a drive directory given
// with its final '/'); doubled separators of the DOS path thus stay doubled.
void append_component(std::string& path, const std::string& component, bool first) {
  if (!(path.empty() || (first && path.back() == '/'))) path += '/';
  path += component;
}

// base followed by the first count parts as they are spelled.
std::string spelled_as_given(const std::string& base, const std::vector<std::string>& parts,
                             size_t count) {
  std::string path = base;
  for (size_t i = 0; i < count; ++i) append_component(path, parts[i], i == 0);
  return path;
}

// base followed by the components of rest, each spelled as the host has it
// as long as there is something to match.
std::string resolve_below(const std::string& base, std::string_view rest) {
  if (rest.empty()) return base;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    parts.emplace_back(rest.substr(start, end - start));
    if (end >= rest.size()) break;
    start = end + 1;
  }
  // The path as given exists only when every directory on the way does
  // under the given spelling, so one lstat answers for every component.
  std::string path = spelled_as_given(base, parts, parts.size());
  if (exists_no_follow(path)) {
    remember_mapped_name(parts.back());
    return path;
  }
  // Usually only the last component is missing: a file yet to be made,
  // which the lstat above has already looked for.
  size_t next = 0;
  bool only_last_missing = false;
  path = base;
  if (parts.size() > 1) {
    std::string parent = spelled_as_given(base, parts, parts.size() - 1);
    if (exists_no_follow(parent)) {
      path = parent;
      next = parts.size() - 1;
      only_last_missing = true;
    }
  }
  bool matching = true;
  for (size_t i = next; i < parts.size(); ++i) {
    std::string component = parts[i];
    if (matching && !component.empty() && component != "." && component != "..") {
      std::optional<std::string> host_name = resolve_component(path, component, only_last_missing);
      if (host_name) {
        component = *host_name;
      } else {
        matching = false;
      }
    }
    append_component(path, component, i == 0);
    if (i + 1 == parts.size()) remember_mapped_name(component);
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

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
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

HostFileId id_of(const struct stat& st) {
  return HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Whether the permission bits let this process write the file: the owner's
// bit for its owner, the group's for a member, the others' for the rest;
// root may write any file with a write bit at all. A schedule file that its
// owner made read-only is thus left alone, whatever rename would allow.
bool bits_allow_writing(const struct stat& st) {
  // The program never changes its user.
  static const uid_t uid = geteuid();
  if (uid == 0) return (st.st_mode & 0222) != 0;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  bool member = st.st_gid == getegid();
  if (!member) {
    int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<size_t>(count));
      count = getgroups(count, groups.data());
      for (int i = 0; i < count && !member; ++i)
        member = groups[static_cast<size_t>(i)] == st.st_gid;
    }
  }
  return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

// chmod and chown refused by a file system that has no such thing (FAT,
// some network shares): the file simply keeps what that file system gives.
bool unsupported_here(int error) {
  return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EINVAL;
}

}  // namespace

// ---- Standard streams -----------------------------------------------------
//
// A pipe or a file gets the program's bytes as they are (Shift-JIS), so that
// scripts and tests see them unchanged. A terminal whose locale speaks
// another character set (UTF-8, above all) gets them converted for display,
// from CP932 so that 0x5C stays a backslash; a byte that does not convert
// shows as \xNN.

namespace {

struct Display {
  bool convert;
  iconv_t to_terminal;  // valid only when convert is set
};

Display displays[2] = {};

bool is_shift_jis(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "MS932", "WINDOWS-31J",
                           "IBM-943", "MS_KANJI", "CSSHIFTJIS"}) {
    if (name == sjis) return true;
  }
  return false;
}

std::string converted(iconv_t cd, const char* data, size_t size) {
  std::string out;
  std::vector<char> buffer(size * 4 + 16);
  char* in = const_cast<char*>(data);
  size_t left = size;
  while (left > 0) {
    char* to = buffer.data();
    size_t room = buffer.size();
    size_t rc = iconv(cd, &in, &left, &to, &room);
    out.append(buffer.data(), static_cast<size_t>(to - buffer.data()));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character that is no CP932, or has no place in the terminal's set:
    // its bytes, both of a double-byte one.
    static const char hex[] = "0123456789abcdef";
    unsigned char lead = static_cast<unsigned char>(*in);
    size_t bytes =
        ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && left >= 2 ? 2 : 1;
    for (size_t b = 0; b < bytes; ++b) {
      unsigned char byte = static_cast<unsigned char>(*in++);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
    left -= bytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

void host_start() {
  // A batch takes and gives back the same few 64 KB buffers for each of
  // its commands: kept by the allocator instead of going back to the
  // system, their pages are not faulted in and cleared anew every time.
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void host_prefault(void* start, size_t size) {
#if defined(__linux__)
  // Linux 5.14 and later populate a range of pages in one call: measured
  // for 64 KB, about 17 us against 27 us for its 17 faults. An older kernel
  // refuses the advice, and the pages come one fault at a time.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (size < 4 * page) return;  // a few faults cost less than the call
  // Rounded down to its page, the range still lies in the mapping that
  // holds the buffer.
  uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(start) + size;
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  int ignored = madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  (void)ignored;
#else
  (void)start;
  (void)size;
#endif
}

namespace {

// Whether a stream is a terminal, and its locale's character set, are
// asked for at the first text that is not plain ASCII: ASCII is the same
// in every set a terminal uses, and a pipe (the common case of a timer or
// a script) or a run that prints only ASCII pays nothing for the question.
bool display_known[2] = {};
bool locale_read = false;
// nl_langinfo's text: it stays valid, as the locale is set only once.
const char* terminal_codeset = nullptr;  // null: the terminal speaks Shift-JIS

void learn_display(int fd) {
  display_known[fd - 1] = true;
  if (isatty(fd) != 1) return;
  if (!locale_read) {
    locale_read = true;
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && !is_shift_jis(codeset)) terminal_codeset = codeset;
  }
  if (!terminal_codeset) return;
  iconv_t cd = iconv_open(terminal_codeset, "CP932");
  // iconv_open answers (iconv_t)-1 when it has no such conversion.
  if (cd == reinterpret_cast<iconv_t>(-1)) return;  // NOLINT(performance-no-int-to-ptr)
  displays[fd - 1] = Display{true, cd};
}

bool plain_ascii(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void host_write_stream(HostStream stream, const char* data, size_t size) {
  int fd = stream == HOST_STDERR ? 2 : 1;
  if (!display_known[fd - 1] && !plain_ascii(data, size)) learn_display(fd);
  const Display& display = displays[fd - 1];
  if (!display.convert) {
    write_all(fd, data, size);
    return;
  }
  std::string text = converted(display.to_terminal, data, size);
  write_all(fd, text.data(), text.size());
}

// ---- Command line ---------------------------------------------------------

// The words are bytes already; their character set is the user's affair.
std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// ---- Date -----------------------------------------------------------------

HostDate host_today() {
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

namespace {

std::string read_program_path() {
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

bool is_file_to_run(const std::string& file, bool executable) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (!executable || access(file.c_str(), X_OK) == 0);
}

// True when dir holds a regular file (through links) named name in any
// ASCII case, one that may be run when executable is asked for. Only when
// the exact spelling does not do is dir listed.
bool holds_file(const std::string& dir, const std::string& name, bool executable) {
  if (is_file_to_run(dir + "/" + name, executable)) return true;
  for (const std::string& other : other_spellings(dir, name)) {
    if (is_file_to_run(dir + "/" + other, executable)) return true;
  }
  return false;
}

}  // namespace

// Read once: every lookup in the environment block asks for it, and the
// running program does not move.
std::string host_program_path() {
  static const std::string path = read_program_path();
  return path;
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
    if (holds_file(dir, name, false) || (!stem.empty() && holds_file(dir, stem, true))) {
      return to_dos_form(dir == "/" ? std::string() : dir) + "\\" + name;
    }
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

// ---- Paths ----------------------------------------------------------------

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

bool host_same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat st_a, st_b;
  if (stat(a.c_str(), &st_a) != 0 || stat(b.c_str(), &st_b) != 0) return false;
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

bool host_same_entry(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::string base_a = base_name_of(a);
  std::string base_b = base_name_of(b);
  if (!is_dot_or_dot_dot(base_a) && !is_dot_or_dot_dot(base_b)) {
    if (base_a == base_b && same_directory(directory_of(a), directory_of(b))) return true;
    // Else only a link at b can lead to a's entry.
    struct stat st;
    if (lstat(b.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  }
  std::string entry_a = entry_location(a);
  if (entry_a.empty()) return false;
  if (entry_a == entry_location(b)) return true;
  std::optional<std::string> target_b = real_path(b);
  return target_b && entry_a == *target_b;
}

// ---- Reading --------------------------------------------------------------

HostFileStatus host_file_status(const std::string& path) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (path.empty()) return status;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) status.kind = HOST_FILE_UNKNOWN;
    return status;
  }
  status.kind = S_ISREG(st.st_mode) ? HOST_FILE_REGULAR : HOST_FILE_OTHER;
  status.size = static_cast<int64_t>(st.st_size);
  status.id = id_of(st);
  status.writable = bits_allow_writing(st);
  return status;
}

namespace {

// Only a plain file is opened: a pipe would block the open, a device would
// never end. O_NONBLOCK keeps a pipe put in the file's place after the
// check from blocking too; the descriptor's own status then decides. The
// descriptor, or -1 with status saying why; st is the open file's status.
int open_plain(const std::string& path, struct stat& st, HostReadStatus& status) {
  status = HOST_READ_NOT_FOUND;
  if (path.empty()) return -1;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) status = HOST_READ_UNREADABLE;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    status = HOST_READ_NOT_REGULAR;
    return -1;
  }
  status = HOST_READ_UNREADABLE;
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) status = HOST_READ_NOT_FOUND;
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    status = HOST_READ_NOT_REGULAR;
    close(fd);
    return -1;
  }
  status = HOST_READ_OK;
  return fd;
}

long read_retrying(int fd, char* buffer, size_t room) {
  ssize_t n;
  do {
    n = read(fd, buffer, room);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

}  // namespace

HostFileRead host_read_file(const std::string& path, size_t limit) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  struct stat st;
  int fd = open_plain(path, st, result.status);
  if (fd < 0) return result;
  result.id = id_of(st);
  // The room read_whole gives the file, made ready before the read.
  size_t want = whole_read_room(limit, static_cast<size_t>(st.st_size));
  result.bytes.reserve(want);
  host_prefault(result.bytes.data(), want);
  bool read_all =
      read_whole(result.bytes, limit, static_cast<size_t>(st.st_size),
                 [fd](char* buffer, size_t room) { return read_retrying(fd, buffer, room); });
  result.status = read_all ? HOST_READ_OK : HOST_READ_UNREADABLE;
  close(fd);
  return result;
}

bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes) {
  struct stat st;
  HostReadStatus status;
  int fd = open_plain(path, st, status);
  if (fd < 0) return false;
  HostFileId now = id_of(st);
  bool holds = now.device == id.device && now.file == id.file &&
               static_cast<size_t>(st.st_size) == bytes.size() &&
               holds_exactly(bytes, [fd](char* buffer, size_t room) {
                 return read_retrying(fd, buffer, room);
               });
  close(fd);
  return holds;
}

// ---- Writing --------------------------------------------------------------

namespace {

// Every file written is flushed soon after, often together with others:
// its bytes set off for the disk now, so that the flushes of several files
// wait for their writes side by side, not one after the other. Only Linux
// has the call; elsewhere the flush does it all.
void start_writeback(int fd) {
#if defined(__linux__)
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

}  // namespace

HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file) {
  file = HostNewFile{std::string(), -1};
  if (path.empty()) return HOST_CREATE_FAILED;
  struct stat st;
  bool has_like = !like.empty();
  if (has_like && stat(like.c_str(), &st) != 0) return HOST_CREATE_FAILED;
  if (has_like && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return HOST_CREATE_FAILED;
  }
  // Created private; the final bits are set below, once the owner is right.
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return errno == EEXIST ? HOST_CREATE_EXISTS : HOST_CREATE_FAILED;
  file.path = path;
  file.handle = fd;
  mode_t mode;
  if (has_like) {
    // The owner first: changing it may clear set-user-ID bits that fchmod
    // then puts back. Only a privileged process can give a file away, so a
    // failure leaves the new file with this process's owner.
    int ignored = fchown(fd, st.st_uid, st.st_gid);
    (void)ignored;
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0 && !unsupported_here(errno)) {
    int saved = errno;
    host_close_file(file);
    unlink(path.c_str());
    file.path.clear();
    errno = saved;
    return HOST_CREATE_FAILED;
  }
  return HOST_CREATED;
}

bool host_write_file(HostNewFile& file, const void* data, size_t size) {
  if (file.handle < 0) {
    errno = EBADF;
    return false;
  }
  if (!write_all(static_cast<int>(file.handle), data, size)) return false;
  start_writeback(static_cast<int>(file.handle));
  return true;
}

bool host_flush_close(HostNewFile& file) {
  if (file.handle < 0) {
    errno = EBADF;
    return false;
  }
  bool synced = fsync_retrying(static_cast<int>(file.handle));
  int sync_error = errno;
  // Not retried on EINTR: Linux has released the descriptor by then.
  bool closed = close(static_cast<int>(file.handle)) == 0;
  int close_error = errno;
  file.handle = -1;
  if (!synced || !closed) {
    errno = synced ? close_error : sync_error;
    return false;
  }
  return true;
}

void host_close_file(HostNewFile& file) {
  if (file.handle >= 0) close(static_cast<int>(file.handle));
  file.handle = -1;
}

bool host_rename(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && rename(from.c_str(), to.c_str()) == 0;
}

bool host_remove(const std::string& path) {
  if (path.empty()) return true;  // a drive the host does not know holds no file
  if (unlink(path.c_str()) == 0) return true;
  return errno == ENOENT || errno == ENOTDIR;
}

bool host_link(const std::string& existing, const std::string& to) {
  return linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A file system that cannot sync a directory has already done what it
// can, so failures are of no consequence. The caller's lock of the
// directory holds it open already; only without one is it opened here.
void host_flush_directory(const std::string& path, const HostLock* held) {
  if (held && held->handle >= 0) {
    fsync_retrying(static_cast<int>(held->handle));
    return;
  }
  int fd = open_retrying(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  close(fd);
}

// ---- Keeping other runs out ----------------------------------------------
//
// flock on the directory itself: the schedule files are replaced by rename,
// so a lock on a file would stay with the old file while the next run opens
// the new one, but the directory is the same for every run that uses the
// files in it, however their paths are spelt. The kernel drops the lock when
// the descriptor closes, also when the process is killed, so a dead run
// never blocks the next one, and no lock file is ever left. A file system
// that cannot lock (some network and FUSE file systems answer ENOLCK,
// ENOTSUP or ENOSYS) gets no lock: the run goes on, and its check that no
// file changed before it renames still keeps it from undoing another's
// work.
//
// The lock's descriptor stays open while it is held; host_flush_directory
// syncs the directory through it when the caller passes the lock.

HostLockStatus host_lock_directory(const std::string& path, int timeout_ms, HostLock& lock) {
  lock.handle = -1;
  int fd = open_retrying(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HOST_LOCK_UNSUPPORTED;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.handle = fd;
      return HOST_LOCKED;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return HOST_LOCK_UNSUPPORTED;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= timeout_ms) {
      close(fd);
      return HOST_LOCK_BUSY;
    }
    struct timespec pause = {0, 20L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void host_unlock(HostLock& lock) {
  if (lock.handle < 0) return;
  close(static_cast<int>(lock.handle));  // releases the flock
  lock.handle = -1;
}
