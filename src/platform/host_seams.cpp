// The seams that tests use, shared by every host implementation: a fixed
// date, and steps of the write-back that are to fail. The host's code asks
// here before it does the real work.
#include "host.h"

#include <optional>

namespace {
std::optional<HostDate> fixed_today;

// -1: the step never fails; n >= 0: n more calls succeed, then one fails.
int countdown[HOST_STEP_COUNT] = {-1, -1, -1, -1, -1};
}  // namespace

void host_fix_today(const HostDate* date) {
  if (date) {
    fixed_today = *date;
  } else {
    fixed_today.reset();
  }
}

const HostDate* host_fixed_today() { return fixed_today ? &*fixed_today : nullptr; }

void host_fail_step(HostStep step, int skip) { countdown[step] = skip; }

void host_clear_faults() {
  for (int& c : countdown) c = -1;
}

bool host_step_fails(HostStep step) {
  int& c = countdown[step];
  if (c < 0) return false;
  if (c == 0) {
    c = -1;
    return true;
  }
  --c;
  return false;
}
