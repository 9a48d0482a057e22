#pragma once
// The program's diagnostics go to standard output; a fuzzer run has no use
// for them and would only slow down writing them to a terminal.
#include <cstdio>

inline void quiet_stdout() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
}
