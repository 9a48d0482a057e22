// The system's reason for a failure on Windows: the GetLastError value the
// failing call left, and FormatMessage's text for it, in English where
// Windows has that text, else in the language it gives.
#include "last_error.h"

#include <windows.h>

#include <string>

#include "code_page_932_win32.h"
#include "host.h"

namespace {

int last_error = 0;

// The system's message for error in language; empty when it has none.
std::wstring message_text(DWORD error, DWORD language) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace

void keep_last_error(int error) { last_error = error; }

int host_last_error() { return last_error; }

int host_missing_error() { return ERROR_FILE_NOT_FOUND; }

// A message ends in CR LF, and a long one may hold more line breaks: each
// becomes a space, and the spaces at the end go.
std::string host_error_text(int error) {
  DWORD code = static_cast<DWORD>(error);
  std::wstring text = message_text(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = message_text(code, 0);
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  while (!text.empty() && text.back() == L' ') text.pop_back();
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return shift_jis(text);
}
