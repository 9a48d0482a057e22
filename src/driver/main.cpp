#include <cstdlib>

#include "command_line.h"
#include "common/diagnostics.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  host_start();
  int status = kiromov_main(argc, argv);
  flush_output();
  std::exit(status & 0xFF);
}
