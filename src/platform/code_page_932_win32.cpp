// Code page 932 on Windows.
//
// The program's texts are Shift-JIS, and so are its paths, its words and
// its environment, whatever code page Windows runs with: every text that
// crosses the host layer is turned from code page 932 into UTF-16 on the
// way in and back on the way out, explicitly. The ANSI functions would read
// the same bytes in the system's code page (1252 on an English Windows,
// 65001 on one set to UTF-8), and a data directory such as
// C:\Users\<Japanese name>\KIRO would name another place, or none.
//
// A text that is no CP932 reaches nothing: a path whose bytes do not
// convert names no file. A name from Windows that has no CP932 form (a
// directory named in another script) cannot come back as it is: a path is
// then given in its short 8.3 form when that converts, else with '?' in
// place of each such character, which no Windows name holds, so that it
// never leads to another file. Best-fit mappings are never used: they turn
// e-acute into 'e' and the yen sign into '\'.
#include "code_page_932_win32.h"

#include <windows.h>

#include <vector>

namespace {

constexpr UINT SHIFT_JIS = 932;

}  // namespace

bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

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

std::wstring wide(const std::string& text) {
  return from_shift_jis(text.data(), text.size()).value_or(std::wstring());
}

std::string shift_jis(const std::wstring& text, bool* exact) {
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
