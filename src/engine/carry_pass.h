#pragma once
#include <cstdint>

#include "common/run_options.h"

// The line pass of one run: reads the input file once, routes every line,
// and when something changed writes both files back safely. 0 when the pass
// ended normally, written or not; -1 after a failure message.
int16_t carry_pass(const RunOptions& options);
