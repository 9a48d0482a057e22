#pragma once
#include <string>

#include "host.h"

// Runs a whole replacement as the write-back does; the number of steps
// that succeeded (4: all of them). The data goes in two writes, so that a
// failure can strike after part of it is in the temporary file.
int replace_file(const std::string& path, const std::string& bytes, HostReplacement& r);

// The same, abandoning what is left; true when the file was replaced.
bool replace_file(const std::string& path, const std::string& bytes);
