#pragma once
#include <string>

// What --help prints: a line for every option, in at most 25 lines of at
// most 80 columns, so that it fits a terminal of the old size whole.
std::string help_text();
