#pragma once
// A data directory KIRO\DATA in a scratch directory, and the program run
// there with KIRO set and a PATH that finds nothing: on the in-memory host
// for the in-process suite, as a process for the host suite (whichever
// scratch_dir and program_run the suite links).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

struct ProgramFixture : testing::Test {
  ScratchDir dir;
  std::string data;

  void SetUp() override {
    dir = make_scratch_dir();
    data = dir.path + "/DATA";
    make_dir(data);
  }
  void TearDown() override { remove_scratch_dir(dir); }

  ProgramResult run(const std::vector<std::string>& args) {
    ProgramRun run;
    run.args = args;
    run.env = {"KIRO=" + dir.path, "PATH=" + dir.path + "/nowhere"};
    run.cwd = dir.path;
    return run_program(run);
  }
};
