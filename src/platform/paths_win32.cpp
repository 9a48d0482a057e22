// Paths on Windows: the search along PATH, where a name begins, and
// whether two paths are one file or one directory entry.
//
// The program's DOS paths are Windows paths already, so they are not
// mapped: drive letters, '\' and '/' alike, relative paths from the current
// directory. They reach the file functions made full and in the \\?\ form
// (long_paths_win32.cpp), so that their length is no limit. Windows file
// systems ignore case, so no name is looked up by hand; DOSDRIVE_X plays no
// part here. Paths that come back from the host use '\' only, and are
// never in the \\?\ form unless they were given so.
#include "paths_win32.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "code_page_932_win32.h"
#include "host.h"
#include "long_paths_win32.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::string to_dos_form(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A text from one of the functions that fill a caller's buffer and, when
// it is too small, give the size they need (GetCurrentDirectoryW and its
// kind): empty when the function fails.
template <typename Fill>
std::wstring filled_text(Fill fill) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return std::wstring();
}

std::string current_directory() {
  return shift_jis_path(
      filled_text([](wchar_t* b, DWORD size) { return GetCurrentDirectoryW(size, b); }));
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::vector<wchar_t> buffer(1024);
  for (int tries = 0; tries < 4; ++tries) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return std::nullopt;
}

// The absolute form of path in the \\?\ form ('\' separators, "." and
// ".." resolved); empty when there is none. It stays wide: the places it
// names are compared, never handed back, and a current directory that has
// no CP932 form is still the place it is.
std::wstring full_path(const std::string& path) { return system_path(path); }

// Where the directory part of path ends: after its last separator, or
// after the colon of a drive-relative path.
template <typename Text>
size_t directory_end(const Text& path) {
  size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1]) && path[end - 1] != ':') --end;
  return end;
}

// Two names of one place on a file system that ignores case: compared as
// Windows compares file names, in UTF-16, so that a Shift-JIS trail byte
// is never folded like a letter.
bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The name of an existing directory entry as the disk spells it (its long
// name, in its own case); nothing when there is no such entry.
std::optional<std::wstring> disk_name(const std::wstring& path) {
  if (path.empty() || without_long_prefix(path).find_first_of(L"*?") != std::wstring::npos) {
    return std::nullopt;
  }
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  return std::wstring(found.cFileName);
}

bool is_plain_file(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool same_identity(const std::string& a, const std::string& b) {
  std::optional<FileIdentity> ia = identity_of(a);
  std::optional<FileIdentity> ib = identity_of(b);
  return ia && ib && ia->volume == ib->volume && ia->index_high == ib->index_high &&
         ia->index_low == ib->index_low;
}

// Where the directory entry path lies: the full path of its directory in
// long names, then its own name as the disk has it, or as given when it
// does not exist yet; empty when its directory does not exist.
std::wstring entry_location(const std::string& path) {
  std::wstring full = full_path(path);
  if (full.empty()) return std::wstring();
  std::wstring dir = full.substr(0, directory_end(full));
  std::wstring base = full.substr(dir.size());
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::wstring();
  }
  const std::wstring asked = short_enough_form(dir);
  std::wstring long_dir = long_form(filled_text(
      [&asked](wchar_t* b, DWORD size) { return GetLongPathNameW(asked.c_str(), b, size); }));
  if (long_dir.empty()) return std::wstring();
  if (!is_separator(long_dir.back())) long_dir += L'\\';
  if (!base.empty()) {
    if (std::optional<std::wstring> on_disk = disk_name(full)) base = *on_disk;
  }
  return long_dir + base;
}

// dir and name joined by one '\': a directory given with final separators
// keeps one of them ("C:\" stays the root), and a bare drive ("C:", its
// current directory) becomes "C:." so that the joined path still has a
// directory before its last '\'.
std::string join_search_dir(std::string dir, const std::string& name) {
  if (dir.size() == 2 && dir[1] == ':') return dir + ".\\" + name;
  size_t keep = dir.size();
  while (keep > 1 && is_separator(dir[keep - 1]) && is_separator(dir[keep - 2])) --keep;
  dir.resize(keep);
  if (!is_separator(dir.back())) dir += '\\';
  return dir + name;
}

}  // namespace

std::string directory_part(const std::string& path) { return path.substr(0, directory_end(path)); }

DWORD attributes_of(const std::string& path) {
  std::wstring w = system_path(path);
  if (w.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(w.c_str());
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  std::wstring w = system_path(path);
  if (w.empty()) return std::nullopt;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                      info.nNumberOfLinks};
}

// The name as it is: KIROMOV.EXE finds kiromov.exe, and the answer ends in
// the name as asked for. PATH entries are taken as written (a pair of
// quotes around one is dropped, as the command prompt does); an empty
// entry is passed over. They are split in UTF-16, and each is a path from
// Windows: one with no CP932 form is searched in its short form.
std::optional<std::string> host_search_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    if (is_separator(c) || c == ':') return std::nullopt;
  }
  if (has_wildcard(name)) return std::nullopt;

  std::vector<std::string> dirs;
  std::string cwd = current_directory();
  if (!cwd.empty()) dirs.push_back(cwd);
  if (std::optional<std::wstring> path = environment_variable(L"PATH")) {
    std::wstring_view entries = *path;
    size_t start = 0;
    while (true) {
      size_t semicolon = entries.find(L';', start);
      std::wstring_view entry =
          entries.substr(start, semicolon == std::wstring_view::npos ? std::wstring_view::npos
                                                                     : semicolon - start);
      if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
        entry = entry.substr(1, entry.size() - 2);
      }
      if (!entry.empty()) dirs.push_back(shift_jis_path(std::wstring(entry)));
      if (semicolon == std::wstring_view::npos) break;
      start = semicolon + 1;
    }
  }

  for (const std::string& dir : dirs) {
    std::string candidate = join_search_dir(dir, name);
    if (is_plain_file(attributes_of(candidate))) return to_dos_form(candidate);
  }
  return std::nullopt;
}

// The host looks every name up as it is asked for: nothing is kept.
std::string host_map_path(const std::string& dos_path, bool /*fresh*/, HostEntryKind* found) {
  if (found) *found = HOST_ENTRY_UNKNOWN;
  return dos_path;
}
void host_keep_listings(bool /*keep*/) {}

size_t host_base_name_start(const std::string& path) { return directory_part(path).size(); }

// Links are not followed here: the path itself is the file. A file that
// exists keeps the name the disk gives it (daycount.dat stays in lower
// case), as it would if it were written in place.
std::string host_link_target(const std::string& path) {
  if (path.empty()) return std::string();
  if (std::optional<std::wstring> on_disk = disk_name(system_path(path))) {
    bool exact = false;
    std::string name = shift_jis(*on_disk, &exact);
    // A name with no CP932 form: the entry is reached by the name as the
    // program gave it, which Windows matched to it.
    if (!exact) name = path.substr(directory_part(path).size());
    return directory_part(path) + name;
  }
  return std::string();
}

// Links are not followed here, so the name host_link_target finds is the
// entry's own.
std::string host_disk_name(const std::string& path) {
  std::string on_disk = host_link_target(path);
  return on_disk.empty() ? path : on_disk;
}

// The same place when the full paths are equal as Windows compares names
// (so also for a file that does not exist yet); else the same file when
// both exist and share volume and file index (hard links, short names).
bool host_same_file(const std::string& a, const std::string& b) {
  std::wstring full_a = full_path(a);
  std::wstring full_b = full_path(b);
  if (full_a.empty() || full_b.empty()) return false;
  if (same_name(full_a, full_b)) return true;
  return same_identity(a, b);
}

// Two names of one file by hard links are two entries; short and long
// names, other cases and "." or ".." components are one.
bool host_same_entry(const std::string& a, const std::string& b, HostEntryKind) {
  std::wstring entry_a = entry_location(a);
  if (entry_a.empty()) return false;
  std::wstring entry_b = entry_location(b);
  return !entry_b.empty() && same_name(entry_a, entry_b);
}
