#include "banner.h"

#include "common/diagnostics.h"

#ifndef KIROMOV_VERSION
#define KIROMOV_VERSION "0.0.0"
#endif

void print_banner() {
  write_stdout("KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n");
}
