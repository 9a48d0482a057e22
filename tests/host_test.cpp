// What every host layer does alike: files read as bytes, removal, and a
// replacement that leaves the old file and no temporary file behind when
// any of its steps fails.
#include "host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/replace_file.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

// Every test runs in a fresh scratch directory, which is also the current
// directory, so that the program's relative DOS paths lead into it.
struct HostTest : testing::Test {
  ScratchDir dir;
  std::filesystem::path old_cwd;

  void SetUp() override {
    dir = make_scratch_dir();
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    host_clear_faults();
  }
  void TearDown() override {
    host_clear_faults();
    std::filesystem::current_path(old_cwd);
    remove_scratch_dir(dir);
  }
  std::string at(const std::string& relative) const { return dir.path + "/" + relative; }
};

TEST_F(HostTest, ReadsTheExactBytes) {
  // No text mode: CR LF, Ctrl-Z, NUL and every other byte come back as they are.
  const std::string bytes("line\r\n\x1a\xff\0end\n", 13);
  write_file(at("a.dat"), bytes);
  make_dir(at("data"));

  HostFile file = host_open_read("A.DAT");
  ASSERT_TRUE(host_file_open(file));
  std::string got;
  char buffer[5];
  long n;
  while ((n = host_read(file, buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, bytes);
  host_close(file);
  EXPECT_FALSE(host_file_open(file));
  EXPECT_EQ(host_read(file, buffer, sizeof buffer), -1);

  EXPECT_FALSE(host_file_open(host_open_read("NONE.DAT")));
  EXPECT_FALSE(host_file_open(host_open_read("DATA")));
  int64_t size = -1;
  EXPECT_TRUE(host_file_size("A.DAT", &size));
  EXPECT_EQ(size, 13);
  EXPECT_TRUE(host_file_size("DATA", &size));  // a directory exists
  EXPECT_FALSE(host_file_size("NONE.DAT", &size));
}

TEST_F(HostTest, RemoveIsDoneWhenTheFileIsGone) {
  write_file(at("a.dat"), "x");
  write_file(at("b.dat"), "x");
  make_dir(at("data"));
  EXPECT_TRUE(host_remove("A.DAT"));
  EXPECT_FALSE(file_exists(at("a.dat")));
  EXPECT_TRUE(host_remove("A.DAT"));
  EXPECT_TRUE(host_remove("NONE\\NONE.DAT"));
  EXPECT_TRUE(host_remove("B.DAT\\NONE.DAT"));  // a file holds no files
  EXPECT_FALSE(host_remove("DATA"));
  EXPECT_EQ(list_dir(dir.path), (Names{"b.dat", "data"}));
}

TEST_F(HostTest, EveryFailedStepLeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    HostStep step;
    int skip;
    int steps_done;  // what replace_file reports
  };
  const Case cases[] = {
      {HOST_STEP_CREATE, 0, 0}, {HOST_STEP_WRITE, 0, 1},  {HOST_STEP_WRITE, 1, 1},
      {HOST_STEP_FLUSH, 0, 2},  {HOST_STEP_RENAME, 0, 3},
  };
  for (bool existed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "step " << c.step << " skip " << c.skip
                                      << (existed ? " over a file" : " for a new file"));
      if (existed) write_file(at("sched.dat"), "old\r\n");
      const Names before = list_dir(dir.path);
      host_fail_step(c.step, c.skip);
      HostReplacement r{};
      r.handle = -1;
      EXPECT_EQ(replace_file("SCHED.DAT", "new contents\r\n", r), c.steps_done);
      EXPECT_EQ(list_dir(dir.path), before);  // nothing left by the failed step itself
      host_replace_abandon(r);
      EXPECT_EQ(list_dir(dir.path), before);
      if (existed) {
        EXPECT_EQ(read_file(at("sched.dat")), "old\r\n");
      }
      host_clear_faults();
      host_remove("SCHED.DAT");
    }
  }
  // And without a fault the new contents stand in the file's place.
  write_file(at("sched.dat"), "old\r\n");
  EXPECT_TRUE(replace_file("SCHED.DAT", "new contents\r\n"));
  EXPECT_EQ(list_dir(dir.path), Names{"sched.dat"});
  EXPECT_EQ(read_file(at("sched.dat")), "new contents\r\n");
}

}  // namespace
