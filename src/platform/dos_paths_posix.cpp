// DOS paths on POSIX, and the search along PATH: the names the program
// asks for, looked up without regard to ASCII case.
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "directory_names_posix.h"
#include "host.h"
#include "host_paths_posix.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool exists_no_follow(const std::string& path, HostEntryKind* found = nullptr) {
  struct stat st;
  bool exists = lstat(path.c_str(), &st) == 0;
  if (found)
    *found =
        exists ? (S_ISLNK(st.st_mode) ? HOST_ENTRY_LINK : HOST_ENTRY_PLAIN) : HOST_ENTRY_UNKNOWN;
  return exists;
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
//
// A batch keeps its listings (host_keep_listings): under the locks of its
// directories the only changes it would see are its own, which the rules
// above cover, and another program's, which the check before each rename
// looks for with a fresh listing; that listing then serves the lookups of
// the next command.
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

bool& listings_kept() {
  static bool kept = false;
  return kept;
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

// A kept listing of dir: the directory was there, and is taken to be (a
// fresh listing of one that has gone since finds nothing in it).
bool kept_listing(const std::string& dir) {
  if (!listings_kept()) return false;
  for (const DirListing& listing : dir_listings()) {
    if (listing.dir == dir) return true;
  }
  return false;
}

// The entries of dir, from the listing taken before while the directory
// stays as it was then (or while listings are kept), unless a fresh one is
// asked for; nullptr when it cannot be listed.
const std::vector<std::string>* listing_of(const std::string& dir, bool fresh) {
  std::vector<DirListing>& listings = dir_listings();
  size_t slot = 0;
  while (slot < listings.size() && listings[slot].dir != dir) ++slot;
  struct stat st;
  bool known = slot < listings.size();
  if (known && !fresh) {
    if (listings_kept()) return &listings[slot].names;
    if (stat(dir.c_str(), &st) != 0) return nullptr;
    if (listed_as_is(listings[slot], st)) return &listings[slot].names;
  }
  // The times just read serve for the new listing: a change that comes
  // between them and the listing only makes the next lookup list again. A
  // kept listing needs none: with no times it is listed again once
  // listings are no longer kept.
  bool timed = known && !fresh;
  bool times_wanted = !timed && !listings_kept();
  std::vector<std::string> names;
  // A listing cut short keeps the names read before.
  DirNames listed = for_each_name(dir.c_str(), times_wanted ? &st : nullptr,
                                  [&names](const char* name) { names.emplace_back(name); });
  if (listed == DIR_NAMES_UNOPENED) return nullptr;
  if (times_wanted) timed = true;
  if (!timed) st = {};
  if (slot == listings.size()) listings.push_back(DirListing{dir, 0, 0, {}, {}, {}});
  DirListing& listing = listings[slot];
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
  listing.changed = st.st_ctim;
  listing.names = std::move(names);
  return &listing.names;
}

// The entries of dir (never empty: "." for the current directory) that
// differ from name in ASCII case only, in byte order (std::string compares
// as unsigned bytes). Only for a name that is missing as spelled. listed:
// dir's listing, where the caller has just had it.
std::vector<std::string> other_spellings(const std::string& dir, const std::string& name,
                                         bool fresh,
                                         const std::vector<std::string>* listed = nullptr) {
  std::vector<std::string> candidates;
  if (const std::vector<std::string>* listing = listed ? listed : listing_of(dir, fresh)) {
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
                                             bool exact_missing, bool fresh,
                                             const std::vector<std::string>* listed = nullptr) {
  std::string lookup_dir = dir.empty() ? "." : dir;
  if (!exact_missing &&
      exists_no_follow(lookup_dir + (lookup_dir.back() == '/' ? "" : "/") + name)) {
    return name;
  }
  std::vector<std::string> others = other_spellings(lookup_dir, name, fresh, listed);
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
std::string resolve_below(const std::string& base, std::string_view rest, bool fresh,
                          HostEntryKind& found) {
  found = HOST_ENTRY_UNKNOWN;
  if (rest.empty()) return base;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    parts.emplace_back(rest.substr(start, end - start));
    if (end >= rest.size()) break;
    start = end + 1;
  }
  // A fresh look at a name in a directory with a kept listing: the fresh
  // listing answers for the spelling as given too.
  if (fresh && parts.size() > 1) {
    std::string parent = spelled_as_given(base, parts, parts.size() - 1);
    const std::string& name = parts.back();
    if (kept_listing(parent) && !name.empty() && name != "." && name != "..") {
      const std::vector<std::string>* listing = listing_of(parent, true);
      bool listed = listing && std::find(listing->begin(), listing->end(), name) != listing->end();
      std::optional<std::string> host_name =
          listed ? std::optional<std::string>(name) : resolve_component(parent, name, true, false);
      if (!host_name) found = HOST_ENTRY_MISSING;
      std::string path = parent;
      append_component(path, host_name ? *host_name : name, false);
      remember_mapped_name(host_name ? *host_name : name);
      return path;
    }
  }
  // The path as given exists only when every directory on the way does
  // under the given spelling, so one lstat answers for every component.
  std::string path = spelled_as_given(base, parts, parts.size());
  if (exists_no_follow(path, &found)) {
    remember_mapped_name(parts.back());
    return path;
  }
  // Usually only the last component is missing: a file yet to be made,
  // which the lstat above has already looked for. Its directory is there
  // as spelled when it can be listed, and the listing that says so is the
  // one its other spellings are looked for in.
  size_t next = 0;
  bool only_last_missing = false;
  const std::vector<std::string>* parent_listing = nullptr;
  path = base;
  if (parts.size() > 1) {
    std::string parent = spelled_as_given(base, parts, parts.size() - 1);
    if (!kept_listing(parent)) parent_listing = listing_of(parent, fresh);
    if (kept_listing(parent) || parent_listing) {
      path = parent;
      next = parts.size() - 1;
      only_last_missing = true;
    }
  }
  bool matching = true;
  for (size_t i = next; i < parts.size(); ++i) {
    std::string component = parts[i];
    if (matching && !component.empty() && component != "." && component != "..") {
      std::optional<std::string> host_name = resolve_component(
          path, component, only_last_missing, fresh, i == next ? parent_listing : nullptr);
      if (host_name) {
        component = *host_name;
      } else {
        matching = false;
      }
    }
    append_component(path, component, i == 0);
    if (i + 1 == parts.size()) remember_mapped_name(component);
  }
  // Not there as spelled, nor under another spelling of its last name.
  if (!matching) found = HOST_ENTRY_MISSING;
  return path;
}

}  // namespace

void host_keep_listings(bool keep) { listings_kept() = keep; }

namespace {

std::string map_dos_path(const std::string& dos_path, bool fresh, HostEntryKind& found) {
  const std::string& p = dos_path;
  if (p.size() >= 2 && p[1] == ':' && ascii_upper(p[0]) >= 'A' && ascii_upper(p[0]) <= 'Z') {
    std::string variable = std::string("DOSDRIVE_") + ascii_upper(p[0]);
    const char* dir = std::getenv(variable.c_str());
    if (!dir || !*dir) return std::string();
    std::string_view rest = std::string_view(p).substr(2);
    if (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
    return resolve_below(dir, rest, fresh, found);
  }
  if (!p.empty() && is_separator(p[0])) {
    return resolve_below("/", std::string_view(p).substr(1), fresh, found);
  }
  return resolve_below(std::string(), p, fresh, found);
}

}  // namespace

std::string host_map_path(const std::string& dos_path, bool fresh, HostEntryKind* found) {
  HostEntryKind kind = HOST_ENTRY_UNKNOWN;
  std::string path = map_dos_path(dos_path, fresh, kind);
  if (found) *found = kind;
  return path;
}

// ---- The search along PATH ------------------------------------------------

namespace {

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
  for (const std::string& other : other_spellings(dir, name, false)) {
    if (is_file_to_run(dir + "/" + other, executable)) return true;
  }
  return false;
}

}  // namespace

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
