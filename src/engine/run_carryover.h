#pragma once
#include <cstdint>

#include "common/arg_list.h"
#include "common/run_options.h"

// One carry-over run from its argument words: the data directory, the
// files, the mode and the boundary date, then the line pass. 0 when the run
// ended normally (also when nothing changed), -1 after a failure message on
// standard error. Upper-cases parts of the words in place.
int16_t run_carryover(int16_t count, ArgWord* words);

// The same run as a preview (--dry-run): everything up to the write-back,
// then the changes it would make, printed, and nothing written.
int16_t run_carryover(int16_t count, ArgWord* words, bool preview);

// Around the runs of a batch: their directories are locked, and looked at
// for what dead runs left, once for the whole batch, and the host keeps
// what it learns of their entries (every run still checks afresh before it
// renames).
void begin_batch();
void end_batch();

// The first half of a run, for tests: fills options as the words say, with
// every verbose line, up to and including the boundary date. -1 (after its
// message) when the run is refused.
int16_t prepare_run(int16_t count, ArgWord* words, RunOptions& options);
