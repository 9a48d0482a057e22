// --dry-run refuses what the run would refuse, with the same message and
// status, and writes nothing; things that stand where the run's own files
// go are reported with the message of the file they stand beside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/program_fixture.h"

namespace {

const std::string INPUT = "; one\r\n; two\r\n2024/03/01 due\r\nnote\r\n2024/03/09 later\r\n";
const std::string OUTPUT = "; archive\r\n";

struct DryRunTest : ProgramFixture {
  void SetUp() override {
    ProgramFixture::SetUp();
    mem_set_today(HostDate{2024, 3, 5});
  }
  void TearDown() override {
    mem_clear_faults();
    ProgramFixture::TearDown();
  }
  void prepare() {
    mem_clear_faults();
    mem_remove(data);
    make_dir(data);
    write_file(data + "/DAYCOUNT.DAT", INPUT);
    write_file(data + "/SCHEDULE.DAT", OUTPUT);
  }
};

TEST_F(DryRunTest, APreviewRefusesWhatTheRunRefuses) {
  struct Case {
    const char* label;
    const char* fault_on;  // a file beside which nothing can be made
    const char* standing;  // a directory, not empty, where a file of the run's goes
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {"no new input file", "DAYCOUNT.DAT", "", {}, "cannot write input file!\n"},
      {"no new output file", "SCHEDULE.DAT", "", {}, "cannot write output file!\n"},
      {"no backup", "DAYCOUNT.BAK", "", {"-B"}, "cannot make backup file!\n"},
      {"a directory at the undo record",
       "",
       ".DAYCOUNT.DAT.kiromov-undo",
       {},
       "cannot write input file!\n"},
      {"a directory at the undo record's twin",
       "",
       ".SCHEDULE.DAT.kiromov-undo",
       {},
       "cannot write output file!\n"},
      {"a directory at the old output's second name",
       "",
       ".SCHEDULE.DAT.kiromov-old.DAYCOUNT.DAT",
       {},
       "cannot write output file!\n"},
  };
  for (const Case& c : cases) {
    for (bool preview : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (preview ? ", preview" : ""));
      prepare();
      if (*c.fault_on) {
        // A directory that takes no new name: neither a new file nor a link.
        mem_fail(MEM_CREATE, data + "/" + c.fault_on);
        mem_fail(MEM_LINK, data + "/" + c.fault_on);
      }
      if (*c.standing) {
        make_dir(data + "/" + c.standing);
        write_file(data + "/" + c.standing + "/x", "x");
      }
      std::vector<std::string> words = c.words;
      if (preview) words.insert(words.begin(), "--dry-run");
      ProgramResult r = run(words);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), INPUT);
      EXPECT_EQ(read_file(data + "/SCHEDULE.DAT"), OUTPUT);
    }
  }
}

}  // namespace
