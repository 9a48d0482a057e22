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
