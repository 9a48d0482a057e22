#pragma once
#include <string>

#include "cal_date.h"
#include "host.h"

enum RunMode {
  MODE_MOVE,    // overdue entries move to the end of the output file
  MODE_REDATE,  // overdue entries get the boundary date (-T)
  MODE_SHIFT,   // overdue entries move forward by the shift amount (+M:)
};

// The settings of one carry-over run, as the argument words leave them.
// Texts are held whole: the data directory may come from a long host path.
struct RunOptions {
  std::string data_dir;
  std::string input_name;
  std::string output_name;
  std::string minus_d_text;  // with its leading ':' where there is one
  std::string plus_d_text;
  std::string shift_amount;  // with its leading ':'
  RunMode mode = MODE_MOVE;
  bool backup = false;
  std::string input_path;
  std::string output_path;  // MODE_MOVE only
  std::string input_host;   // input_path as the host spells it
  std::string output_host;  // output_path as the host spells it; MODE_MOVE only
  // What the lookups found at the two paths, as they found them.
  HostEntryKind input_entry = HOST_ENTRY_UNKNOWN;
  HostEntryKind output_entry = HOST_ENTRY_UNKNOWN;
  CalDate boundary = {0, 0, 0};
  bool preview = false;  // --dry-run: show what would change, write nothing
};
