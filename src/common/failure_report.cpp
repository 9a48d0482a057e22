#include "failure_report.h"

#include "diagnostics.h"

namespace {

// A word that begins with "--" and is none of the program's long options
// names the input file, as every other '-' word does: "--dryrun" is the
// file -DRYRUN.DAT.
bool named_by_a_long_word(const FailureRecord& failure) {
  if (failure.what != FAIL_NO_INPUT) return false;
  size_t base = host_base_name_start(failure.path);
  return base < failure.path.size() && failure.path[base] == '-';
}

}  // namespace

bool person_reads(HostStream stream) { return host_stream_reader(stream) != HOST_READER_PROGRAM; }

std::string where_and_why(const FailureRecord& failure) {
  if (failure.path.empty()) return std::string();
  std::string line = "kiromov: " + failure.path;
  if (failure.error != 0) line += ": " + host_error_text(failure.error);
  if (named_by_a_long_word(failure)) {
    line += "; a word that begins with -- names the input file (not an option; see kiromov --help)";
  }
  return line;
}

void report_where_and_why(const FailureRecord& failure) {
  std::string line = where_and_why(failure);
  if (!line.empty()) tell_person(line);
}

void tell_person(const std::string& line) {
  if (person_reads(HOST_STDERR)) error_line("%s", line.c_str());
}
