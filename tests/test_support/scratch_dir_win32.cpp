// Scratch directories below the Windows temporary directory (GetTempPathA:
// TMP, TEMP, else the user's own), given with '\' separators.
#include "scratch_dir.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

ScratchDir make_scratch_dir() {
  char temp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n > MAX_PATH) std::abort();
  std::string base(temp, n);
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  static unsigned counter = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "kiromov-test-%lx-%x", GetCurrentProcessId(),
                  static_cast<unsigned>(GetTickCount() ^ (++counter * 2654435761u)) & 0xFFFFFFu);
    std::string path = base + name;
    if (CreateDirectoryA(path.c_str(), nullptr)) return ScratchDir{path};
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::abort();
}

namespace {
// A test may leave files read-only; a directory reached through a reparse
// point is removed as an entry, never entered. Removed through the wide
// functions: names that tests made in UTF-16 may have no form in the
// system's code page.
void remove_tree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      std::vector<std::wstring> names;
      WIN32_FIND_DATAW found;
      HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          std::wstring name = found.cFileName;
          if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
      }
      for (const std::wstring& name : names) remove_tree(path + L"\\" + name);
    }
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

// The scratch directory's path, from GetTempPathA, is in the system's code
// page.
std::wstring system_wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
  return result;
}
}  // namespace

void remove_scratch_dir(ScratchDir& dir) {
  if (!dir.path.empty()) remove_tree(system_wide(dir.path));
  dir.path.clear();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_dir(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

std::string dos_form(const std::string& host_path) {
  std::string dos = host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}
