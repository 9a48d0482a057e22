#pragma once
#include <string>
#include <vector>

// Runs the built program as a process, with exactly the environment given,
// and captures what it prints.
struct ProgramRun {
  std::vector<std::string> args;  // after the program's name
  std::vector<std::string> env;   // "NAME=value"; nothing else is inherited
  std::string cwd;                // empty: the test's own
  std::string program;            // empty: the built kiromov
  long file_size_limit = -1;      // bytes, as `ulimit -f` sets it; -1 none
};

struct ProgramResult {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

ProgramResult run_program(const ProgramRun& run);
