// Fault injection shared by every host implementation: tests name a step of
// the write-back and when it is to fail, and the host's code asks here
// before it does the real work.
#include "host.h"

namespace {
// -1: the step never fails; n >= 0: n more calls succeed, then one fails.
int countdown[HOST_STEP_COUNT] = {-1, -1, -1, -1, -1};
}  // namespace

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
