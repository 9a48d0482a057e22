#pragma once
#include <string>

#include "common/run_options.h"

// What a person is told of a run before its line pass, on standard output
// and only where a terminal or the journal reads it: a preview's first line,
// what the run understood of its words; and a run whose input file looks
// like UTF-8 text, which the program reads as Shift-JIS all the same. A
// pipe or a file gets none of it.
void tell_before_run(const RunOptions& options);

// The preview's first line, without its line end:
//   dry run: move entries before 2024/03/05 from /k/DATA/DAYCOUNT.DAT to /k/DATA/SCHEDULE.DAT
std::string run_summary(const RunOptions& options);

// The note on a schedule file in UTF-8, without its line end.
std::string encoding_note(const std::string& path);
