// The safe replacement of schedule files: the order of its steps, what a
// replaced file keeps, and backups by link or by copy.
#include "engine/commit_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/new_contents.h"
#include "test_support/scratch_dir.h"

namespace {

TEST(CommitPlan, BackupPathReplacesTheLastExtension) {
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

struct CommitPlanTest : testing::Test {
  const std::string in_old = "old input\r\n";
  const std::string out_old = "old output\r\n";
  const std::string in_new = "new input\r\n";
  const std::string out_new = "old output\r\nmoved\r\n";

  void SetUp() override {
    make_dir("/D");
    write_file("/D/IN.DAT", in_old);
    write_file("/D/OUT.DAT", out_old);
  }

  Failure write(bool backup, bool output_existed = true) {
    const NewContents files[2] = {
        {"\\D\\IN.DAT", file_places("\\D\\IN.DAT", "/D/IN.DAT", backup),
         reinterpret_cast<const unsigned char*>(in_new.data()),
         static_cast<uint32_t>(in_new.size()), true, &in_old, host_file_status("/D/IN.DAT").id,
         FAIL_WRITE_INPUT, FAIL_INPUT_CHANGED},
        {"\\D\\OUT.DAT", file_places("\\D\\OUT.DAT", "/D/OUT.DAT", backup),
         reinterpret_cast<const unsigned char*>(out_new.data()),
         static_cast<uint32_t>(out_new.size()), output_existed, &out_old,
         host_file_status("/D/OUT.DAT").id, FAIL_WRITE_OUTPUT, FAIL_OUTPUT_CHANGED},
    };
    return commit_files(files, 2, backup, true);
  }

  static std::vector<std::string> steps() { return mem_log(); }
};

// Both new files are complete on disk before the first rename, and the
// output file is renamed first, so a moved line stands in one file or both,
// never in neither.
TEST_F(CommitPlanTest, BackupsFirstThenBothFilesThenTheRenamesLastFileFirst) {
  write_file("/D/IN.BAK", "older backup");
  ASSERT_EQ(write(true), FAIL_NONE);
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "link /D/IN.DAT /D/.IN.BAK.kiromov-new",
                         "link /D/OUT.DAT /D/.OUT.BAK.kiromov-new",
                         "create /D/.IN.DAT.kiromov-new",
                         "create /D/.OUT.DAT.kiromov-new.IN.DAT",
                         // What undoes the move if the run dies between its renames.
                         "link /D/OUT.DAT /D/.OUT.DAT.kiromov-old.IN.DAT",
                         "create /D/.IN.DAT.kiromov-undo",
                         // Its twin beside the output: every run on that file sees it.
                         "link /D/.IN.DAT.kiromov-undo /D/.OUT.DAT.kiromov-undo",
                         // Written side by side, then each on the disk.
                         "sync /D/.IN.DAT.kiromov-new",
                         "sync /D/.OUT.DAT.kiromov-new.IN.DAT",
                         "sync /D/.IN.DAT.kiromov-undo",
                         // The older backup set aside until the renames are done.
                         "link /D/IN.BAK /D/.IN.BAK.kiromov-prev",
                         "rename /D/.IN.BAK.kiromov-new /D/IN.BAK",
                         "rename /D/.OUT.BAK.kiromov-new /D/OUT.BAK",
                         // The backups, the record and the second name: one flush.
                         "flush /D",
                         // Nothing between the check and the renames, each a swap
                         // that leaves the replaced file to be looked at again.
                         "exchange /D/.OUT.DAT.kiromov-new.IN.DAT /D/OUT.DAT",
                         "exchange /D/.IN.DAT.kiromov-new /D/IN.DAT",
                         "flush /D",
                         "remove /D/.IN.BAK.kiromov-prev",
                         "remove /D/.OUT.DAT.kiromov-old.IN.DAT",
                         "remove /D/.OUT.DAT.kiromov-undo",
                         "remove /D/.IN.DAT.kiromov-undo",
                         "remove /D/.IN.DAT.kiromov-new",
                         "remove /D/.OUT.DAT.kiromov-new.IN.DAT",
                     }));
  EXPECT_EQ(read_file("/D/IN.DAT"), in_new);
  EXPECT_EQ(read_file("/D/OUT.DAT"), out_new);
  EXPECT_EQ(read_file("/D/IN.BAK"), in_old);
  EXPECT_EQ(read_file("/D/OUT.BAK"), out_old);
}

// A rewrite of one file with a backup: the backup is on the disk before
// the new file takes the old one's place.
TEST_F(CommitPlanTest, OneFileWithABackupFlushesTheBackupBeforeItsRename) {
  const NewContents files[] = {new_contents("\\D\\IN.DAT", in_new, &in_old)};
  ASSERT_EQ(commit_files(files, 1, true, true), FAIL_NONE);
  EXPECT_EQ(steps(), (std::vector<std::string>{
                         "link /D/IN.DAT /D/.IN.BAK.kiromov-new",
                         "create /D/.IN.DAT.kiromov-new",
                         "sync /D/.IN.DAT.kiromov-new",
                         "rename /D/.IN.BAK.kiromov-new /D/IN.BAK",
                         "flush /D",
                         "exchange /D/.IN.DAT.kiromov-new /D/IN.DAT",
                         "flush /D",
                         "remove /D/.IN.DAT.kiromov-new",
                     }));
  EXPECT_EQ(read_file("/D/IN.BAK"), in_old);
}

// A new output file is as private as the schedule it archives.
TEST_F(CommitPlanTest, AReplacedFileKeepsItsModeAndANewOneTakesTheFirstFilesMode) {
  mem_set_mode("/D/IN.DAT", 0600);
  host_remove("/D/OUT.DAT");
  ASSERT_EQ(write(false, false), FAIL_NONE);
  EXPECT_EQ(mem_mode("/D/IN.DAT"), 0600u);
  EXPECT_EQ(mem_mode("/D/OUT.DAT"), 0600u);
  SetUp();
  mem_set_mode("/D/OUT.DAT", 0640);
  ASSERT_EQ(write(false), FAIL_NONE);
  EXPECT_EQ(mem_mode("/D/OUT.DAT"), 0640u);
}

// Without links a backup is a copy of the bytes the run read, renamed over
// the older backup once it is on disk.
TEST_F(CommitPlanTest, BackupIsACopyWhereLinksFail) {
  write_file("/D/IN.BAK", "older backup");
  mem_fail(MEM_LINK, "/D/IN.BAK");
  mem_fail(MEM_LINK, "/D/OUT.BAK");
  ASSERT_EQ(write(true), FAIL_NONE);
  EXPECT_EQ(read_file("/D/IN.BAK"), in_old);
  EXPECT_EQ(read_file("/D/OUT.BAK"), out_old);
  EXPECT_EQ(list_dir("/D"), (std::vector<std::string>{"IN.BAK", "IN.DAT", "OUT.BAK", "OUT.DAT"}));
}

// Whichever step fails, the files that were not renamed keep their bytes
// and no temporary file is left.
TEST_F(CommitPlanTest, AFailedStepLeavesNoTemporaryFile) {
  struct Case {
    MemOp op;
    const char* path;
    Failure failure;
  };
  const Case cases[] = {
      {MEM_CREATE, "/D/IN.DAT", FAIL_WRITE_INPUT},
      {MEM_WRITE, "/D/OUT.DAT", FAIL_WRITE_OUTPUT},
      {MEM_FLUSH, "/D/OUT.DAT", FAIL_WRITE_OUTPUT},
      {MEM_RENAME, "/D/OUT.DAT", FAIL_WRITE_OUTPUT},
      // The output file was in place already: the old one goes back.
      {MEM_RENAME, "/D/IN.DAT", FAIL_WRITE_INPUT},
      // No second name for the old output file, and no copy either.
      {MEM_LINK, "/D/.OUT.DAT.kiromov-old.IN.DAT", FAIL_WRITE_OUTPUT},
      {MEM_RENAME, "/D/OUT.BAK", FAIL_BACKUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetUp();
    host_remove("/D/IN.BAK");
    host_remove("/D/OUT.BAK");
    mem_fail(c.op, c.path);
    if (c.op == MEM_LINK) mem_fail(MEM_CREATE, c.path);  // no copy either
    EXPECT_EQ(write(true), c.failure);
    mem_clear_faults();
    EXPECT_EQ(read_file("/D/IN.DAT"), in_old);
    EXPECT_EQ(read_file("/D/OUT.DAT"), out_old);
    for (const std::string& name : list_dir("/D")) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}

}  // namespace

// Another program saves a file at the last moment: while the new files are
// written (the check refuses the run), or between the check and the
// renames (the run stands, and the save is kept beside the file). Either
// way no line it wrote is lost, the run says which file changed, and the
// older backups are as they were when the run is refused.
TEST_F(CommitPlanTest, ALateSaveIsKeptAndARefusedRunLeavesTheBackups) {
  struct Case {
    const char* label;
    MemOp when;
    const char* file;
    bool in_place;
    Failure failure;
    bool refused;
  };
  const Case cases[] = {
      {"input saved while the files are written", MEM_WRITE, "/D/IN.DAT", true, FAIL_INPUT_CHANGED,
       true},
      {"output saved by rename while the files are written", MEM_WRITE, "/D/OUT.DAT", false,
       FAIL_OUTPUT_CHANGED, true},
      {"input saved in place before its rename", MEM_RENAME, "/D/IN.DAT", true, FAIL_INPUT_CHANGED,
       false},
      {"input saved by rename before its rename", MEM_RENAME, "/D/IN.DAT", false,
       FAIL_INPUT_CHANGED, false},
      {"output saved in place before its rename", MEM_RENAME, "/D/OUT.DAT", true,
       FAIL_OUTPUT_CHANGED, false},
  };
  const std::string saved = "typed by another program\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mem_remove("/D");
    SetUp();
    write_file("/D/IN.BAK", "older input backup");
    write_file("/D/OUT.BAK", "older output backup");
    write_file("/D/IN.SAV", "an earlier save");
    mem_change_on(c.when, c.when == MEM_WRITE ? "/D/IN.DAT" : c.file, c.file, saved, c.in_place);
    EXPECT_EQ(write(true), c.failure);
    mem_clear_faults();
    bool input = std::string(c.file) == "/D/IN.DAT";
    if (c.refused) {
      EXPECT_EQ(read_file(c.file), saved);
      EXPECT_EQ(read_file(input ? "/D/OUT.DAT" : "/D/IN.DAT"), input ? out_old : in_old);
      EXPECT_EQ(read_file("/D/IN.BAK"), "older input backup");
      EXPECT_EQ(read_file("/D/OUT.BAK"), "older output backup");
      EXPECT_FALSE(host_same_file("/D/IN.BAK", "/D/IN.DAT"));
    } else {
      // The run stands; the save is beside the file, under a name that no
      // earlier save has.
      EXPECT_EQ(read_file("/D/IN.DAT"), in_new);
      EXPECT_EQ(read_file("/D/OUT.DAT"), out_new);
      EXPECT_EQ(read_file(input ? "/D/IN.S01" : "/D/OUT.SAV"), saved);
      EXPECT_EQ(read_file("/D/IN.SAV"), "an earlier save");
    }
    for (const std::string& name : list_dir("/D")) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}

// A file that cannot be read when it is looked at again is no sign of
// another program: the run says it cannot read the file. Before the
// renames nothing is renamed; after them the file replaced is kept all
// the same, as nothing can tell it from a late save.
TEST_F(CommitPlanTest, AFileThatCannotBeReadAgainIsNotTakenForAChange) {
  struct Case {
    const char* label;
    const char* unreadable;
    Failure failure;
    bool renamed;
  };
  const Case cases[] = {
      {"the input, before the renames", "/D/IN.DAT", FAIL_READ_INPUT, false},
      {"the output, before the renames", "/D/OUT.DAT", FAIL_READ_OUTPUT, false},
      {"the input replaced", "/D/.IN.DAT.kiromov-new", FAIL_READ_INPUT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mem_remove("/D");
    SetUp();
    mem_fail(MEM_READ, c.unreadable);
    EXPECT_EQ(write(false), c.failure);
    mem_clear_faults();
    EXPECT_EQ(read_file("/D/IN.DAT"), c.renamed ? in_new : in_old);
    EXPECT_EQ(read_file("/D/OUT.DAT"), c.renamed ? out_new : out_old);
    EXPECT_EQ(file_exists("/D/IN.SAV"), c.renamed);
    if (c.renamed) {
      EXPECT_EQ(read_file("/D/IN.SAV"), in_old);
    }
    for (const std::string& name : list_dir("/D")) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}
