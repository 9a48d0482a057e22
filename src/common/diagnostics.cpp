// Standard output's buffer and the diagnostics written into it.
#include "diagnostics.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "verbose.h"

namespace {

// Standard output waits here until it is worth a write, or until standard
// error is written.
std::string pending;
constexpr size_t PENDING_LIMIT = 16384;
void (*full_output)() = nullptr;

void out_bytes(const char* data, size_t size) {
  pending.append(data, size);
  if (pending.size() >= PENDING_LIMIT && full_output) full_output();
}

}  // namespace

std::string formatted_text(const char* format, va_list args) {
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

const std::string& held_output() { return pending; }

void clear_held_output() { pending.clear(); }

// Called before main: kept beside it (gnu::hot), with the rest of the
// code every start runs.
[[gnu::hot]] void on_full_output(void (*hand_over)()) { full_output = hand_over; }

void verbose_line(const char* format, ...) {
  if (!verbose_flag) return;
  va_list args;
  va_start(args, format);
  std::string text = formatted_text(format, args);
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

void write_stdout(const std::string& bytes) { out_bytes(bytes.data(), bytes.size()); }
