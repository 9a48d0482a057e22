#include "diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure_report.h"
#include "host.h"
#include "verbose.h"

namespace {

// Standard output waits here until it is worth a write, or until standard
// error is written.
std::string pending;
constexpr size_t PENDING_LIMIT = 16384;

void out_bytes(const char* data, size_t size) {
  pending.append(data, size);
  if (pending.size() >= PENDING_LIMIT) flush_output();
}

// The formatted text, however long.
std::string formatted(const char* format, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    text.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

void flush_output() {
  if (pending.empty()) return;
  host_write_stream(HOST_STDOUT, pending.data(), pending.size());
  pending.clear();
}

void verbose_line(const char* format, ...) {
  if (!verbose_flag) return;
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  text += '\n';
  out_bytes(text.data(), text.size());
}

void verbose_text(const char* format, const std::string& value) {
  if (!verbose_flag) return;
  const char* hole = std::strstr(format, "%s");
  if (!hole) {
    out_bytes(format, std::strlen(format));
  } else {
    out_bytes(format, static_cast<size_t>(hole - format));
    out_bytes(value.data(), value.size());
    out_bytes(hole + 2, std::strlen(hole + 2));
  }
  out_bytes("\n", 1);
}

void error_line(const char* format, ...) {
  flush_output();
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  text += '\n';
  host_write_stream(HOST_STDERR, text.data(), text.size());
}

void report_failure(Failure failure) {
  if (failure != FAIL_NONE) error_line("%s", failure_text(failure));
}

void report_failure(const FailureRecord& failure) {
  report_failure(failure.what);
  report_where_and_why(failure);
}

void write_stdout(const std::string& bytes) { out_bytes(bytes.data(), bytes.size()); }
