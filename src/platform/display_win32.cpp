// What a console shows on Windows. A pipe or a file gets the program's
// bytes as they are (Shift-JIS, LF), so that scripts and batch files see
// them unchanged. A console gets the text they stand for, in UTF-16 through
// WriteConsoleW, so that it reads the same whatever the console's code
// page: the bytes would be read in that code page (437 on an English
// Windows) and show as something else. A byte that does not convert shows
// as \xNN.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "code_page_932_win32.h"
#include "handles_win32.h"
#include "host.h"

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
