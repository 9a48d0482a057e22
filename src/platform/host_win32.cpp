// The host layer on Windows, through the wide (UTF-16) functions of the
// Win32 API: the process itself, its standard streams' mode, command line,
// date, environment and location. The files are the host's other
// *_win32.cpp: code_page_932_win32.cpp converts every text that crosses the
// layer, paths_win32.cpp and files_win32.cpp work on the disk,
// display_win32.cpp shows texts on a console.
#include "host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "code_page_932_win32.h"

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

// Compared as Windows compares the names of its variables, in UTF-16 and
// without regard to case (full-width and Greek letters too), so that the
// second byte of a Shift-JIS character is never folded like a letter.
// Bytes that are no CP932 text are one name only with the same bytes.
bool host_same_variable_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::optional<std::wstring> wide_a = from_shift_jis(a.data(), a.size());
  std::optional<std::wstring> wide_b = from_shift_jis(b.data(), b.size());
  if (!wide_a || !wide_b || wide_a->empty() || wide_b->empty()) return false;
  return CompareStringOrdinal(wide_a->c_str(), static_cast<int>(wide_a->size()), wide_b->c_str(),
                              static_cast<int>(wide_b->size()), TRUE) == CSTR_EQUAL;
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
