#pragma once
#include <string>

#include "common/failure_record.h"
#include "host.h"

// A failure of a host primitive that just returned, with the path it
// concerned and the system's reason, read before anything else can change
// it.
inline FailureRecord host_failure(Failure what, FailStep step, const std::string& path) {
  return failure_of(what, step, path, host_last_error());
}

// A failure found in a file's status: the system's reason where the status
// could not be read, the host's "no such file" where there is none.
inline FailureRecord status_failure(Failure what, const HostFileStatus& status,
                                    const std::string& path) {
  int error = status.kind == HOST_FILE_MISSING   ? host_missing_error()
              : status.kind == HOST_FILE_UNKNOWN ? host_last_error()
                                                 : 0;
  return failure_of(what, STEP_STATUS, path, error);
}
