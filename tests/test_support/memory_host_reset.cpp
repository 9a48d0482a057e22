// Every test on the in-memory host starts from an empty one.
#include <gtest/gtest.h>

#include "common/verbose.h"
#include "memory_host.h"

namespace {

struct ResetHost : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    mem_reset();
    verbose_flag = 0;
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetHost);
  return true;
}();

}  // namespace
