#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "verbose.h"

void verbose_line(const char* format, ...) {
  if (!verbose_flag) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
}

void verbose_text(const char* format, const std::string& value) {
  if (!verbose_flag) return;
  const char* hole = std::strstr(format, "%s");
  if (!hole) {
    std::fputs(format, stdout);
  } else {
    std::fwrite(format, 1, static_cast<size_t>(hole - format), stdout);
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputs(hole + 2, stdout);
  }
  std::fputc('\n', stdout);
}

void error_line(const char* format, ...) {
  // Keep the order of the two streams as the user sees it on one terminal.
  std::fflush(stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void write_stdout(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
