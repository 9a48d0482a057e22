// The host layer on Windows, through the wide (UTF-16) functions of the
// Win32 API.
//
// The program's texts are Shift-JIS, and so are its paths, its words and
// its environment, whatever code page Windows runs with: every text that
// crosses this layer is turned from code page 932 into UTF-16 on the way in
// and back on the way out, explicitly. The ANSI functions would read the
// same bytes in the system's code page (1252 on an English Windows, 65001
// on one set to UTF-8), and a data directory such as C:\Users\<Japanese
// name>\KIRO would name another place, or none.
//
// A text that is no CP932 reaches nothing: a path whose bytes do not
// convert names no file. A name from Windows that has no CP932 form (a
// directory named in another script) cannot come back as it is: a path is
// then given in its short 8.3 form when that converts, else with '?' in
// place of each such character, which no Windows name holds, so that it
// never leads to another file. Best-fit mappings are never used: they turn
// e-acute into 'e' and the yen sign into '\'.
//
// The program's DOS paths are Windows paths already, so they reach the file
// functions as they are: drive letters, '\' and '/' alike, relative paths
// from the current directory. Windows file systems ignore case, so no name
// is looked up by hand and none is mapped; DOSDRIVE_X plays no part here.
// Paths that come back from this layer use '\' only.
//
// Files are read and written through handles (CreateFileW, ReadFile,
// WriteFile), never through the C library's text mode: schedule files keep
// every CR, LF and Ctrl-Z byte.
#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "read_whole.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// ---- Code page 932 --------------------------------------------------------

constexpr UINT SHIFT_JIS = 932;

bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The UTF-16 form of a Shift-JIS text; nothing when its bytes are no CP932
// text (a lone lead byte, a code that CP932 leaves unassigned).
std::optional<std::wstring> from_shift_jis(const char* text, size_t size) {
  if (size == 0) return std::wstring();
  if (size > 0x7FFFFFFF) return std::nullopt;
  int length = static_cast<int>(size);
  int n = MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, text, length, result.data(), n);
  return result;
}

// A path, a name or a value on its way to Windows. One whose bytes do not
// convert becomes empty, which every function here takes for a path that
// leads nowhere.
std::wstring wide(const std::string& text) {
  return from_shift_jis(text.data(), text.size()).value_or(std::wstring());
}

// The Shift-JIS form of a text from Windows. exact tells whether every
// character had one; each that had none is '?'.
std::string shift_jis(const std::wstring& text, bool* exact = nullptr) {
  if (exact) *exact = true;
  if (text.empty() || text.size() > 0x7FFFFFFF) return std::string();
  int length = static_cast<int>(text.size());
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, "?",
                              &defaulted);
  if (n <= 0) {
    if (exact) *exact = false;
    return std::string();
  }
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, text.data(), length, result.data(), n, "?",
                      &defaulted);
  if (exact && defaulted) *exact = false;
  return result;
}

// A path from Windows for the program: as it is when it converts, else in
// its short form when that converts (8.3 names are ASCII), else with '?'.
// Volumes without short names leave the '?'.
std::string shift_jis_path(const std::wstring& path) {
  bool exact = false;
  std::string result = shift_jis(path, &exact);
  if (exact) return result;
  std::vector<wchar_t> buffer(path.size() + 1);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) {
      std::string short_form = shift_jis(std::wstring(buffer.data(), n), &exact);
      if (exact) return short_form;
      break;
    }
    buffer.resize(n + 1);
  }
  return result;
}

// ---- Paths ----------------------------------------------------------------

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

// The absolute form of path ('\' separators, "." and ".." resolved);
// empty when there is none. It stays wide: the places it names are
// compared, never handed back, and a current directory that has no CP932
// form is still the place it is.
std::wstring full_path(const std::string& path) {
  std::wstring w = wide(path);
  if (w.empty()) return std::wstring();
  return filled_text(
      [&w](wchar_t* b, DWORD size) { return GetFullPathNameW(w.c_str(), size, b, nullptr); });
}

// The directory part of path with its final separator ("" for a bare name,
// "C:" for a drive-relative one).
template <typename Text>
Text directory_part(const Text& path) {
  size_t end = path.size();
  while (end > 0 && !is_separator(path[end - 1]) && path[end - 1] != ':') --end;
  return path.substr(0, end);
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
  if (path.empty() || path.find_first_of(L"*?") != std::wstring::npos) return std::nullopt;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(h);
  return std::wstring(found.cFileName);
}

DWORD attributes_of(const std::string& path) {
  std::wstring w = wide(path);
  if (w.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(w.c_str());
}

bool is_plain_file(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The identity of an existing file or directory: the same for every name
// it has (hard links, short names, other spellings).
struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
};

std::optional<FileIdentity> identity_of(const std::string& path) {
  std::wstring w = wide(path);
  if (w.empty()) return std::nullopt;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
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
  std::wstring dir = directory_part(full);
  std::wstring base = full.substr(dir.size());
  std::wstring long_dir = filled_text(
      [&dir](wchar_t* b, DWORD size) { return GetLongPathNameW(dir.c_str(), b, size); });
  if (long_dir.empty()) return std::wstring();
  if (!is_separator(long_dir.back())) long_dir += L'\\';
  if (!base.empty()) {
    if (std::optional<std::wstring> on_disk = disk_name(full)) base = *on_disk;
  }
  return long_dir + base;
}

// ---- Handles --------------------------------------------------------------

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

intptr_t handle_value(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

bool write_all(HANDLE h, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    count -= written;
  }
  return true;
}

// Attributes that a replaced file keeps. Read-only is not among them: a
// read-only file is never replaced.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Puts from in the place of to in one step, which lasts once it returns.
// A virus scanner or a search indexer may hold a file that was just
// written for a moment, so a refusal for that reason is tried again
// a few times.
bool move_replacing(const std::string& from, const std::string& to) {
  std::wstring wide_from = wide(from);
  std::wstring wide_to = wide(to);
  if (wide_from.empty() || wide_to.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (int tries = 0;; ++tries) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    if (tries == 4 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

// ---- Start and standard streams --------------------------------------------
//
// A pipe or a file gets the program's bytes as they are (Shift-JIS, LF), so
// that scripts and batch files see them unchanged. A console gets the text
// they stand for, in UTF-16 through WriteConsoleW, so that it reads the same
// whatever the console's code page: the bytes would be read in that code
// page (437 on an English Windows) and show as something else. A byte that
// does not convert shows as \xNN.

namespace {

// The text a console shows for Shift-JIS bytes: each CP932 character as
// itself; for each one that is not, its bytes as \xNN, both bytes of a
// double-byte one.
std::wstring console_text(const char* data, size_t size) {
  if (std::optional<std::wstring> whole = from_shift_jis(data, size)) return *whole;
  std::wstring text;
  size_t at = 0;
  while (at < size) {
    size_t bytes = is_lead_byte(static_cast<unsigned char>(data[at])) && at + 1 < size ? 2 : 1;
    if (std::optional<std::wstring> character = from_shift_jis(data + at, bytes)) {
      text += *character;
    } else {
      static const wchar_t hex[] = L"0123456789abcdef";
      for (size_t b = 0; b < bytes; ++b) {
        unsigned char byte = static_cast<unsigned char>(data[at + b]);
        text += L"\\x";
        text += hex[byte >> 4];
        text += hex[byte & 15];
      }
    }
    at += bytes;
  }
  return text;
}

// Older consoles refuse one long write, so it goes in pieces.
void write_console(HANDLE h, const std::wstring& text) {
  size_t at = 0;
  while (at < text.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(h, text.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

}  // namespace

// The C library's text mode would turn every LF into CR LF and stop at a
// Ctrl-Z; a pipe or a file gets the program's texts byte for byte.
void host_start() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Windows faults a buffer's pages in as they are first written; there is no
// call that would do better for a few pages.
void host_prefault(void* start, size_t size) {
  (void)start;
  (void)size;
}

void host_write_stream(HostStream stream, const char* data, size_t size) {
  HANDLE h = GetStdHandle(stream == HOST_STDERR ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (size > 0 && GetConsoleMode(h, &mode)) {
    write_console(h, console_text(data, size));
    return;
  }
  write_all(h, data, size);
}

// ---- Command line ---------------------------------------------------------

// The words as Windows keeps them, in UTF-16: the C library's argv holds
// them in the system's code page, where a Japanese word may already be
// lost. CommandLineToArgvW splits them as the C library's start-up code
// does (backslashes count only before a quote); C libraries of different
// ages read a doubled quote inside quotes differently, and so may it.
std::vector<std::string> host_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(shift_jis(words[i]));
  LocalFree(words);
  return result;
}

// ---- Date -----------------------------------------------------------------

HostDate host_today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return HostDate{now.wYear, now.wMonth, now.wDay};
}

// Every entry in the order Windows keeps them, the "=C:=C:\..." entries
// that hold the current directory of each drive included: they begin with
// '=', so no name that the program looks up can match them.
std::vector<std::string> host_environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* entry = block; *entry;
       entry += std::char_traits<wchar_t>::length(entry) + 1) {
    entries.push_back(shift_jis(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

std::string host_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int tries = 0; tries < 6; ++tries) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return shift_jis_path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

namespace {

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

std::string host_map_path(const std::string& dos_path) { return dos_path; }

// ---- Files ----------------------------------------------------------------

// ---- Paths ----------------------------------------------------------------

size_t host_base_name_start(const std::string& path) { return directory_part(path).size(); }

// Links are not followed here: the path itself is the file. A file that
// exists keeps the name the disk gives it (daycount.dat stays in lower
// case), as it would if it were written in place.
std::string host_link_target(const std::string& path) {
  if (path.empty()) return std::string();
  if (std::optional<std::wstring> on_disk = disk_name(wide(path))) {
    bool exact = false;
    std::string name = shift_jis(*on_disk, &exact);
    // A name with no CP932 form: the entry is reached by the name as the
    // program gave it, which Windows matched to it.
    if (!exact) name = path.substr(directory_part(path).size());
    return directory_part(path) + name;
  }
  return std::string();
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
bool host_same_entry(const std::string& a, const std::string& b) {
  std::wstring entry_a = entry_location(a);
  if (entry_a.empty()) return false;
  std::wstring entry_b = entry_location(b);
  return !entry_b.empty() && same_name(entry_a, entry_b);
}

// ---- Reading --------------------------------------------------------------

// A directory exists too, as it does on POSIX; its size is 0.
HostFileStatus host_file_status(const std::string& path) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (path.empty()) return status;
  std::wstring w = wide(path);
  if (w.empty()) return status;  // no CP932 text: no file
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_INVALID_DRIVE && error != ERROR_INVALID_NAME && error != ERROR_BAD_NETPATH &&
        error != ERROR_NOT_READY) {
      status.kind = HOST_FILE_UNKNOWN;
    }
    return status;
  }
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.kind = directory ? HOST_FILE_OTHER : HOST_FILE_REGULAR;
  status.writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  status.size = directory ? 0
                          : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow);
  if (std::optional<FileIdentity> id = identity_of(path)) {
    status.id =
        HostFileId{id->volume, (static_cast<uint64_t>(id->index_high) << 32) | id->index_low};
  }
  return status;
}

// Others may go on reading, writing or renaming the file meanwhile, as
// they could under DOS. Only a disk file is read: a device name (CON, NUL,
// COM1) or a pipe is refused without being read.
namespace {

// A plain file opened for reading, or INVALID_HANDLE_VALUE with status
// saying why. A directory or a device is never read.
HANDLE open_plain(const std::string& path, HostReadStatus& status) {
  status = HOST_READ_NOT_FOUND;
  if (path.empty()) return INVALID_HANDLE_VALUE;
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      status = HOST_READ_UNREADABLE;
    }
    return INVALID_HANDLE_VALUE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status = HOST_READ_NOT_REGULAR;
    return INVALID_HANDLE_VALUE;
  }
  status = HOST_READ_UNREADABLE;
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    status = HOST_READ_NOT_REGULAR;
    return INVALID_HANDLE_VALUE;
  }
  status = HOST_READ_OK;
  return h;
}

HostFileId id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return HostFileId{0, 0};
  return HostFileId{info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

long read_handle(HANDLE h, char* buffer, size_t room) {
  DWORD n = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(room, 0x40000000u));
  if (ReadFile(h, buffer, chunk, &n, nullptr)) return static_cast<long>(n);
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

}  // namespace

HostFileRead host_read_file(const std::string& path, size_t limit) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  HANDLE h = open_plain(path, result.status);
  if (h == INVALID_HANDLE_VALUE) return result;
  result.id = id_of_handle(h);
  LARGE_INTEGER size;
  size_t size_now = GetFileSizeEx(h, &size) ? static_cast<size_t>(size.QuadPart) : 4095;
  bool read_all = read_whole(result.bytes, limit, size_now, [h](char* buffer, size_t room) {
    return read_handle(h, buffer, room);
  });
  CloseHandle(h);
  result.status = read_all ? HOST_READ_OK : HOST_READ_UNREADABLE;
  return result;
}

bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes) {
  HostReadStatus status;
  HANDLE h = open_plain(path, status);
  if (h == INVALID_HANDLE_VALUE) return false;
  HostFileId now = id_of_handle(h);
  bool holds =
      now.device == id.device && now.file == id.file &&
      holds_exactly(bytes, [h](char* buffer, size_t room) { return read_handle(h, buffer, room); });
  CloseHandle(h);
  return holds;
}

// ---- Writing --------------------------------------------------------------

// The engine refuses a read-only schedule file before anything is written;
// a copy made like a read-only file (a backup) is not read-only itself, so
// that the next backup can replace it.
HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file) {
  file.path.clear();
  file.handle = -1;
  if (path.empty()) return HOST_CREATE_FAILED;
  DWORD kept = 0;
  if (!like.empty()) {
    DWORD attributes = attributes_of(like);
    if (attributes == INVALID_FILE_ATTRIBUTES) return HOST_CREATE_FAILED;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return HOST_CREATE_FAILED;
    }
    kept = attributes & KEPT_ATTRIBUTES;
  }
  std::wstring w = wide(path);
  if (w.empty()) return HOST_CREATE_FAILED;
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? HOST_CREATE_EXISTS
                                                                         : HOST_CREATE_FAILED;
  }
  file.path = path;
  file.handle = handle_value(h);
  return HOST_CREATED;
}

bool host_write_file(HostNewFile& file, const void* data, size_t size) {
  if (file.handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return write_all(handle_of(file.handle), data, size);
}

bool host_flush_close(HostNewFile& file) {
  if (file.handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  HANDLE h = handle_of(file.handle);
  bool flushed = FlushFileBuffers(h) != 0;
  DWORD flush_error = GetLastError();
  bool closed = CloseHandle(h) != 0;
  DWORD close_error = GetLastError();
  file.handle = -1;
  if (!flushed || !closed) {
    SetLastError(flushed ? close_error : flush_error);
    return false;
  }
  return true;
}

void host_close_file(HostNewFile& file) {
  if (file.handle >= 0) CloseHandle(handle_of(file.handle));
  file.handle = -1;
}

bool host_rename(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && move_replacing(from, to);
}

bool host_remove(const std::string& path) {
  if (path.empty()) return true;
  std::wstring w = wide(path);
  if (w.empty()) return true;  // it names no file
  if (DeleteFileW(w.c_str())) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY;
}

bool host_link(const std::string& existing, const std::string& to) {
  std::wstring wide_existing = wide(existing);
  std::wstring wide_to = wide(to);
  if (wide_existing.empty() || wide_to.empty()) return false;
  return CreateHardLinkW(wide_to.c_str(), wide_existing.c_str(), nullptr) != 0;
}

// MoveFileExW with WRITE_THROUGH has made each rename last already, with
// the lock held or not.
void host_flush_directory(const std::string&, const HostLock*) {}

// ---- Keeping other runs out ----------------------------------------------
//
// A directory cannot be locked on Windows, so the lock is a file in it,
// ".KIROMOV.LCK", opened with no sharing at all: a second run's open fails
// with a sharing violation until the first closes it. It is opened
// DELETE_ON_CLOSE, so the system removes it when the run ends or dies; one
// left by a power failure is opened again by the next run and goes then.
// A directory where the file cannot be made (read-only, a share without
// write access) gets no lock: the run goes on, and its check that no file
// changed before it renames still protects the files.

HostLockStatus host_lock_directory(const std::string& path, int timeout_ms, HostLock& lock) {
  lock.handle = -1;
  std::string name = directory_part(path) + ".KIROMOV.LCK";
  std::wstring wide_name = wide(name);
  if (wide_name.empty()) return HOST_LOCK_UNSUPPORTED;
  DWORD start = GetTickCount();
  for (;;) {
    HANDLE h = CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      lock.handle = handle_value(h);
      return HOST_LOCKED;
    }
    DWORD error = GetLastError();
    // A lock file that is being deleted refuses access for a moment.
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                (error == ERROR_ACCESS_DENIED && attributes_of(name) != INVALID_FILE_ATTRIBUTES);
    if (!held) return HOST_LOCK_UNSUPPORTED;
    if (GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) return HOST_LOCK_BUSY;
    Sleep(20);
  }
}

void host_unlock(HostLock& lock) {
  if (lock.handle >= 0) CloseHandle(handle_of(lock.handle));
  lock.handle = -1;
}
