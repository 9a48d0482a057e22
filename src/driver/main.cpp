#include <cstdlib>
#include <string>
#include <vector>

#include "banner.h"
#include "command_line.h"
#include "common/diagnostics.h"
#include "platform/host.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  // The banner alone is written before anything is set up: no allocator,
  // no copy of the words (here the words are argv as given; on Windows
  // the host reads them anew). The process then ends at once: it has
  // nothing to flush or undo, and the exit handlers would only bring
  // pages of code into memory for nothing.
  if (banner_only(argc, argv)) {
    write_banner_now();
    std::_Exit(0);
  }
#endif
  host_start();
  // The words as the host gives them in Shift-JIS (on Windows, not as the
  // C library read them in the system's code page).
  std::vector<std::string> words = host_arguments(argc, argv);
  std::vector<char*> word_pointers;
  word_pointers.reserve(words.size() + 1);
  for (std::string& word : words) word_pointers.push_back(word.data());
  word_pointers.push_back(nullptr);
  int status = kiromov_main(static_cast<int>(words.size()), word_pointers.data());
  flush_output();
  std::exit(status & 0xFF);
}
