// The program's output handed to the host's standard streams.
#include <string>

#include "diagnostics.h"
#include "failure_report.h"
#include "host.h"

namespace {

// Wherever this file is linked in (the program, and every test that runs
// it on a host), standard output goes to the host as soon as the buffer
// holds enough of it.
const bool handing_over = (on_full_output(flush_output), true);

}  // namespace

void flush_output() {
  const std::string& held = held_output();
  if (held.empty()) return;
  host_write_stream(HOST_STDOUT, held.data(), held.size());
  clear_held_output();
}

void error_line(const char* format, ...) {
  flush_output();
  va_list args;
  va_start(args, format);
  std::string text = formatted_text(format, args);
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
