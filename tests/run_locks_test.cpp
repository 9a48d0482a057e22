// A run's locks: each directory once, however it is spelt, and two of
// them always in the order of their identities, so that two runs that
// need the same two directories never each hold one and wait for the
// other.
#include "engine/run_locks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/scratch_dir.h"

namespace {

std::vector<std::string> locks_taken() {
  std::vector<std::string> taken;
  for (const std::string& entry : mem_log()) {
    if (entry.compare(0, 5, "lock ") == 0) taken.push_back(entry.substr(5));
  }
  return taken;
}

TEST(RunLocks, EachDirectoryOnceInTheOrderOfIdentities) {
  struct Case {
    const char* label;
    const char* input;
    const char* output;
    std::vector<std::string> taken;
  };
  // /LATE is made after /EARLY, so its identity comes after, though its
  // name sorts before.
  const Case cases[] = {
      {"output's directory first", "/LATE/IN.DAT", "/EARLY/OUT.DAT", {"/EARLY", "/LATE"}},
      {"input's directory first", "/EARLY/IN.DAT", "/LATE/OUT.DAT", {"/EARLY", "/LATE"}},
      {"one directory, two spellings", "/EARLY/IN.DAT", "/EARLY/../EARLY/OUT.DAT", {"/EARLY"}},
      {"no output", "/LATE/IN.DAT", "", {"/LATE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mem_reset();
    make_dir("/EARLY");
    make_dir("/LATE");
    RunLocks locks = no_locks();
    ASSERT_FALSE(failed(lock_run(locks, c.input, c.output)));
    EXPECT_TRUE(locks.alone);
    EXPECT_EQ(locks_taken(), c.taken);
    // Each file's directory is flushed through the lock that holds it.
    EXPECT_NE(lock_of(locks, c.input), nullptr);
    if (*c.output) {
      EXPECT_NE(lock_of(locks, c.output), nullptr);
    }
    unlock_run(locks);
    EXPECT_TRUE(mem_locked().empty());
  }
}

// A lock another run holds for the whole wait is what the run reports;
// a file system that cannot lock lets it go on, but not alone.
TEST(RunLocks, BusyAndUnsupported) {
  mem_reset();
  make_dir("/A");
  make_dir("/B");
  RunLocks locks = no_locks();
  mem_set_lock("/B", MEM_LOCK_HELD);
  FailureRecord busy = lock_run(locks, "/A/IN.DAT", "/B/OUT.DAT");
  EXPECT_EQ(busy.what, FAIL_IN_USE);
  EXPECT_EQ(busy.step, STEP_LOCK);
  unlock_run(locks);
  mem_set_lock("/B", MEM_LOCK_UNSUPPORTED);
  EXPECT_FALSE(failed(lock_run(locks, "/A/IN.DAT", "/B/OUT.DAT")));
  EXPECT_FALSE(locks.alone);
  EXPECT_EQ(lock_of(locks, "/B/OUT.DAT"), nullptr);
  unlock_run(locks);
}

}  // namespace
