#pragma once
#include <cstdint>
#include <string_view>

#include "common/cal_date.h"
#include "common/run_options.h"
#include "support/line_store.h"

// What the routing of a run's lines is given: the bytes the run read, and
// how to route them.
struct RouteRequest {
  std::string_view input;       // the input file's bytes
  std::string_view old_output;  // the old output file's bytes (MODE_MOVE only)
  RunMode mode;
  CalDate boundary;               // entries dated before it are due
  std::string_view shift_amount;  // MODE_SHIFT: as its word gave it, with its leading ':'
};

// The new contents: the first `kept` bytes of the keep store are the new
// input file, the first `moved` bytes of the move store the new output
// file (MODE_MOVE only).
struct RoutedLines {
  uint32_t kept;
  uint32_t moved;
  bool changed;   // a line moved or got a new date: the files are to be rewritten
  bool overflow;  // the new contents did not fit (CONTENT_LIMIT, or a store's capacity)
};

// Routes every line of the input file by its class and the mode: the first
// two lines are kept unexamined; from the third on, the classifier decides
// (and prints its diagnostics), and a due entry with the lines that belong
// to it moves to the move store (MODE_MOVE), or is re-dated or shifted in
// the keep store. Every kept or moved line ends in CR LF. The keep store
// ends with the input's bytes from its first Ctrl-Z on; in a move, the move
// store holds the old output's text up to its first Ctrl-Z, the moved
// lines, then the rest of the old output. With the verbose flag set, every
// line and its class are printed, and each due entry and its lines.
//
// The stores are the caller's, each with room for CONTENT_LIMIT bytes
// (outside a move the move store may be empty); nothing is written past a
// store's capacity. Routing reads no file and calls no host.
RoutedLines route_lines(const RouteRequest& request, LineStore& keep, LineStore& move);
