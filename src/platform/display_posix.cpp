// What a terminal shows on POSIX. A pipe or a file gets the program's bytes
// as they are (Shift-JIS), so that scripts and tests see them unchanged. A
// terminal whose locale speaks another character set (UTF-8, above all)
// gets them converted for display, from CP932 so that 0x5C stays a
// backslash; a byte that does not convert shows as \xNN. On the systemd
// journal, every line of standard error (where only failures go) carries
// the journal's error priority.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "descriptors_posix.h"
#include "host.h"

namespace {

struct Display {
  bool convert;
  iconv_t to_terminal;  // valid only when convert is set
};

Display displays[2] = {};

bool is_shift_jis(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* sjis : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "MS932", "WINDOWS-31J",
                           "IBM-943", "MS_KANJI", "CSSHIFTJIS"}) {
    if (name == sjis) return true;
  }
  return false;
}

std::string converted(iconv_t cd, const char* data, size_t size) {
  std::string out;
  std::vector<char> buffer(size * 4 + 16);
  char* in = const_cast<char*>(data);
  size_t left = size;
  while (left > 0) {
    char* to = buffer.data();
    size_t room = buffer.size();
    size_t rc = iconv(cd, &in, &left, &to, &room);
    out.append(buffer.data(), static_cast<size_t>(to - buffer.data()));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character that is no CP932, or has no place in the terminal's set:
    // its bytes, both of a double-byte one.
    static const char hex[] = "0123456789abcdef";
    unsigned char lead = static_cast<unsigned char>(*in);
    size_t bytes =
        ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && left >= 2 ? 2 : 1;
    for (size_t b = 0; b < bytes; ++b) {
      unsigned char byte = static_cast<unsigned char>(*in++);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
    left -= bytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// Whether a stream is a terminal, and its locale's character set, are
// asked for at the first text that is not plain ASCII: ASCII is the same
// in every set a terminal uses, and a pipe (the common case of a timer or
// a script) or a run that prints only ASCII pays nothing for the question.
bool display_known[2] = {};
bool locale_read = false;
// nl_langinfo's text: it stays valid, as the locale is set only once.
const char* terminal_codeset = nullptr;  // null: the terminal speaks Shift-JIS

void learn_display(int fd) {
  display_known[fd - 1] = true;
  if (isatty(fd) != 1) return;
  if (!locale_read) {
    locale_read = true;
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && !is_shift_jis(codeset)) terminal_codeset = codeset;
  }
  if (!terminal_codeset) return;
  iconv_t cd = iconv_open(terminal_codeset, "CP932");
  // iconv_open answers (iconv_t)-1 when it has no such conversion.
  if (cd == reinterpret_cast<iconv_t>(-1)) return;  // NOLINT(performance-no-int-to-ptr)
  displays[fd - 1] = Display{true, cd};
}

bool plain_ascii(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

// "<3>" before each line: the journal reads it as the priority "error"
// and keeps the line without it; lines without one get the service's
// level, "info".
bool error_line_open = false;  // the last line on the journal has no line end yet

std::string with_error_priority(const char* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (!error_line_open) text += "<3>";
    text += data[i];
    error_line_open = data[i] != '\n';
  }
  return text;
}

}  // namespace

// Kept beside main (gnu::hot), as the banner of -V is written through it.
[[gnu::hot]] void host_write_stream(HostStream stream, const char* data, size_t size) {
  int fd = stream == HOST_STDERR ? 2 : 1;
  if (stream == HOST_STDERR && host_stream_reader(HOST_STDERR) == HOST_READER_JOURNAL) {
    std::string text = with_error_priority(data, size);
    write_all(fd, text.data(), text.size());
    return;
  }
  if (!display_known[fd - 1] && !plain_ascii(data, size)) learn_display(fd);
  const Display& display = displays[fd - 1];
  if (!display.convert) {
    write_all(fd, data, size);
    return;
  }
  std::string text = converted(display.to_terminal, data, size);
  write_all(fd, text.data(), text.size());
}
