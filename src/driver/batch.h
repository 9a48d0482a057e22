#pragma once

// Batch mode: runs the commands of KIROMOV.CFG beside the program. Gives the
// program's exit status: 0 after the last command, whatever the results of
// the commands, or with `strict` (--strict) 255 when any of them failed or
// was refused; 255 when it stopped early (the program's own file not found
// along PATH, the settings file unreadable, or a missing environment
// variable in the data directory).
int run_batch(bool preview = false, bool strict = false);
