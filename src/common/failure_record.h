#pragma once
#include <string>

#include "texts.h"

// Where in a run a failure happened.
enum FailStep {
  STEP_NONE,
  STEP_WORDS,     // the command line or a batch command's words
  STEP_SETTINGS,  // reading the settings file
  STEP_PATHS,     // composing the run's paths
  STEP_LOCK,      // taking the lock of a directory
  STEP_REPAIR,    // finishing what a dead run left
  STEP_STATUS,    // reading a file's status
  STEP_READ,      // reading a file
  STEP_ROUTE,     // building the new contents
  STEP_BACKUP,    // making a backup
  STEP_STAGE,     // writing a new file beside the file it replaces
  STEP_UNDO,      // writing the undo record of a move
  STEP_FLUSH,     // getting what was written onto the disk
  STEP_CHECK,     // the check that no other program changed a file
  STEP_RENAME,    // putting a new file in place
};

// What made a run fail, filled where it happened and carried up unchanged
// to the one place that prints it. The message users and their scripts see
// is the fixed text of `what`; the rest says where and why.
struct FailureRecord {
  Failure what = FAIL_NONE;
  FailStep step = STEP_NONE;
  int error = 0;     // the system's error code; 0 when the system gave none
  std::string path;  // the host path the failure concerns; empty when none
};

inline bool failed(const FailureRecord& f) { return f.what != FAIL_NONE; }

inline FailureRecord failure_of(Failure what, FailStep step,
                                const std::string& path = std::string(), int error = 0) {
  return FailureRecord{what, step, error, path};
}
