#pragma once
// A broken property ends the run like a crash, so that libFuzzer keeps the
// input that showed it.
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) fuzz_fail(__FILE__, __LINE__, #condition); \
  } while (0)
