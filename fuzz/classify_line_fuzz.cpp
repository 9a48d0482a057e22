// The classifier on arbitrary lines: the verbose flag changes what is
// printed and nothing else, and the only change to the line is the loss of
// its leading blanks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/verbose.h"
#include "fuzz_check.h"
#include "schedule/line_classifier.h"
#include "test_support/memory_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);

  std::string_view loud = original;
  verbose_flag = 1;
  LineClass loud_answer = classify_line(loud);

  // The in-memory host keeps what is printed: emptied first, it must stay
  // empty without the flag.
  mem_clear_output();
  std::string_view quiet = original;
  verbose_flag = 0;
  LineClass quiet_answer = classify_line(quiet);
  FUZZ_CHECK(mem_out().empty());

  FUZZ_CHECK(loud_answer == quiet_answer);
  FUZZ_CHECK(loud == quiet);
  FUZZ_CHECK(loud_answer == LINE_FIXED || loud_answer == LINE_ATTACHED ||
             loud_answer == LINE_DATED);

  // Either the line is untouched, or it lost exactly the run of 0x20 bytes
  // at its front: the result is a suffix, the removed bytes are blanks, and
  // the result does not begin with one.
  FUZZ_CHECK(quiet.size() <= original.size());
  size_t removed = original.size() - quiet.size();
  FUZZ_CHECK(original.compare(removed, std::string::npos, quiet) == 0);
  FUZZ_CHECK(original.find_first_not_of(' ') >= removed);
  if (removed > 0) FUZZ_CHECK(quiet.empty() || quiet[0] != ' ');

  // The same text always gets the same answer: the shortened line is
  // classified as the original was, unless its first byte is now a check
  // mark (the blank in front of it had hidden it).
  if (removed > 0 && !quiet.empty() && static_cast<unsigned char>(quiet[0]) != 0xDA) {
    std::string_view again = quiet;
    FUZZ_CHECK(classify_line(again) == quiet_answer);
    FUZZ_CHECK(again == quiet);
  }
  verbose_flag = 0;
  return 0;
}
