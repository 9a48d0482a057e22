#include <cstdio>
#include <cstdlib>

#include "command_line.h"

int main(int argc, char** argv) {
  int status = kiromov_main(argc, argv);
  std::fflush(stdout);
  std::exit(status & 0xFF);
}
