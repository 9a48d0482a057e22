#include "banner.h"

#include <cstdio>

#ifndef KIROMOV_VERSION
#define KIROMOV_VERSION "0.0.0"
#endif

void print_banner() {
  std::fputs("KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n", stdout);
}
