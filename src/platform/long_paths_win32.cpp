// Long paths on Windows. Without the \\?\ prefix the file functions refuse
// a path of more than MAX_PATH characters (unless the system has long paths
// enabled and the program says in its manifest that it is long path aware,
// which it does); with the prefix they take a full path of any length as
// it is, with no tidying at all. So every path is made full first, as
// Windows would make it, and then prefixed. A path that comes prefixed
// already (from KIRO, or a word) is tidied by hand, as the prefix would
// otherwise keep a doubled '\' such as the one of %KIRO%\DATA with a KIRO
// that ends in '\'.
#include "long_paths_win32.h"

#include <windows.h>

#include <vector>

#include "code_page_932_win32.h"

namespace {

const std::wstring LONG_PREFIX = L"\\\\?\\";
const std::wstring UNC_PREFIX = L"\\\\?\\UNC\\";
const std::wstring DEVICE_PREFIX = L"\\\\.\\";

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool starts_with(const std::wstring& text, const std::wstring& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The components of text, split at either separator, without empty ones.
std::vector<std::wstring> components(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::wstring full_path_of(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return std::wstring();
}

}  // namespace

std::wstring long_form(const std::wstring& full) {
  if (starts_with(full, LONG_PREFIX) || starts_with(full, DEVICE_PREFIX)) return full;
  if (full.size() >= 3 && is_letter(full[0]) && full[1] == L':' && full[2] == L'\\') {
    return LONG_PREFIX + full;
  }
  // \\server\share and what lies below it; a lone \\ or \\server is no
  // full path of a file.
  if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\') {
    size_t share = full.find(L'\\', 2);
    if (share != std::wstring::npos && share > 2 && share + 1 < full.size()) {
      return UNC_PREFIX + full.substr(2);
    }
  }
  return full;
}

std::wstring tidy_long_form(const std::wstring& path) {
  if (!starts_with(path, LONG_PREFIX)) return path;
  std::vector<std::wstring> parts = components(path.substr(LONG_PREFIX.size()));
  if (parts.empty()) return path;
  // The volume: a drive, UNC\server\share, or a volume's own name.
  size_t volume = 1;
  if (CompareStringOrdinal(parts[0].c_str(), -1, L"UNC", -1, TRUE) == CSTR_EQUAL) volume = 3;
  if (parts.size() < volume) return path;
  std::vector<std::wstring> kept(parts.begin(), parts.begin() + static_cast<long>(volume));
  for (size_t i = volume; i < parts.size(); ++i) {
    if (parts[i] == L".") continue;
    if (parts[i] == L"..") {
      if (kept.size() > volume) kept.pop_back();
      continue;
    }
    kept.push_back(parts[i]);
  }
  std::wstring tidy = LONG_PREFIX;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) tidy += L'\\';
    tidy += kept[i];
  }
  // The root of the volume, and a directory given with its final '\',
  // keep it.
  if (kept.size() == volume || is_separator(path.back())) tidy += L'\\';
  return tidy;
}

std::wstring system_path(const std::string& path) {
  std::wstring w = wide(path);
  if (w.empty()) return w;
  if (starts_with(w, LONG_PREFIX)) return tidy_long_form(w);
  std::wstring full = full_path_of(w);
  return full.empty() ? w : long_form(full);
}

std::wstring without_long_prefix(const std::wstring& path) {
  return starts_with(path, LONG_PREFIX) ? path.substr(LONG_PREFIX.size()) : path;
}

std::wstring short_enough_form(const std::wstring& path) {
  std::wstring plain;
  if (starts_with(path, UNC_PREFIX)) {
    plain = L"\\\\" + path.substr(UNC_PREFIX.size());
  } else if (starts_with(path, LONG_PREFIX)) {
    plain = path.substr(LONG_PREFIX.size());
  } else {
    return path;
  }
  return plain.size() < MAX_PATH ? plain : path;
}
