// Backup names, and what a run that is killed while it writes leaves behind.
#include "engine/write_back.h"

#include <gtest/gtest.h>

#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

TEST(WriteBack, BackupPathReplacesTheLastExtension) {
  struct Case {
    const char* path;
    const char* backup;
  };
  const Case cases[] = {
      {"C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\DAYCOUNT.BAK"},
      {"DATA\\NOTES.TXT", "DATA\\NOTES.BAK"},
      {"A.B.C", "A.B.BAK"},
      {"X.", "X.BAK"},
      {".DAT", ".BAK"},
      {"X.BAK", "X.BAK"},  // its own backup path: the write-back refuses it
  };
  for (const Case& c : cases) EXPECT_EQ(backup_path(c.path), c.backup) << c.path;
}

#ifndef _WIN32
// The file size limit kills the program with SIGXFSZ while it writes its
// temporary file: the schedule files must still hold their old bytes.
TEST(WriteBack, RunKilledWhileWritingLeavesBothFiles) {
  ScratchDir dir = make_scratch_dir();
  make_dir(dir.path + "/DATA");
  std::string input = "h1\r\nh2\r\n2000/01/01 overdue\r\n";
  while (input.size() < 30000) input += "2999/01/01 a line that stays where it is\r\n";
  std::string output = "old output\r\n";
  write_file(dir.path + "/DATA/DAYCOUNT.DAT", input);
  write_file(dir.path + "/DATA/SCHEDULE.DAT", output);

  for (const char* mode : {"", "-T"}) {
    SCOPED_TRACE(mode);
    ProgramRun run;
    if (*mode) run.args = {mode};
    run.env = {"KIRO=" + dir.path, "PATH=/nonexistent"};
    run.file_size_limit = 8192;
    ProgramResult r = run_program(run);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read_file(dir.path + "/DATA/DAYCOUNT.DAT"), input);
    EXPECT_EQ(read_file(dir.path + "/DATA/SCHEDULE.DAT"), output);
  }
  remove_scratch_dir(dir);
}
#endif

}  // namespace
