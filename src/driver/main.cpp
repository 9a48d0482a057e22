#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  host_start();
  int status = kiromov_main(argc, argv);
  std::fflush(stdout);
  std::exit(status & 0xFF);
}
