/*
 * Makes, writes, reads and lists files directly through the wide Windows calls, opening and
 * closing a handle within each call.
 */
#include "wide_files_win32.h"

#include <windows.h>

#include <algorithm>

bool make_dir_w(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr); }

bool write_file_w(const std::wstring& path, const std::string& bytes) {
  // An existing file is emptied first, and the zero share mode keeps others from opening it until
  // the handle is closed.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // CloseHandle stands first so that the handle is closed even when the write failed or fell
  // short.
  return CloseHandle(h) && ok;
}

std::string read_file_w(const std::wstring& path) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // An open can also fail on an existing file, for instance while another handle has it open for
  // writing.
  if (h == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

WideNames list_dir_w(const std::wstring& path) {
  WideNames names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  // The order is by UTF-16 code unit, not by any language's rules.
  std::sort(names.begin(), names.end());
  return names;
}
