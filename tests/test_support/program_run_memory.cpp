// The program's whole run, in this process, on the in-memory host: its
// environment and current directory as the run gives them, its output as
// the host kept it.
#include <vector>

#include "driver/command_line.h"
#include "memory_host.h"
#include "program_run.h"

ProgramResult run_program(const ProgramRun& run) {
  mem_set_environment(run.env);
  mem_set_cwd(run.cwd.empty() ? "/" : run.cwd);
  mem_clear_output();
  std::vector<std::string> words = {"kiromov"};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = kiromov_main(static_cast<int>(words.size()), argv.data()) & 0xFF;
  return ProgramResult{status, mem_out(), mem_err()};
}
