// GoogleTest's own output in binary mode: ctest lists the tests from it
// line by line and would take the CR of a text-mode line end as part of
// each name. Captured output is unaffected: the capture file sets its own
// mode.
#include "host.h"

namespace {
const bool binary_output = (host_start(), true);
}  // namespace
