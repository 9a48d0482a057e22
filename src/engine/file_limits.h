#pragma once
#include <cstdint>

// Store positions are 16-bit: the new contents of a file hold at most this
// many bytes, and so do the bytes a run reads (in a move, both files
// together: the old output and every line that may join it).
constexpr uint32_t CONTENT_LIMIT = 65535;

// A file whose status gives it this many bytes or more (in a move, both
// files together) is too large for a run.
constexpr int64_t FILE_LIMIT = static_cast<int64_t>(CONTENT_LIMIT) + 1;
