#pragma once
// host_read_status for a host that takes two looks: the status, then, for
// a plain file within the limit, the read. A host whose lookups never say
// that a file is plain (Windows, the tests' in-memory host) answers so.
#include <string>

#include "host.h"

inline HostFileRead status_then_read(const std::string& path, size_t limit,
                                     HostFileStatus& status) {
  status = host_file_status(path);
  HostFileRead none{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  if (status.kind == HOST_FILE_MISSING || status.kind == HOST_FILE_UNKNOWN) return none;
  if (status.size > static_cast<int64_t>(limit)) {
    none.status = HOST_READ_UNREADABLE;
    return none;
  }
  return host_read_file(path, limit, status.kind == HOST_FILE_REGULAR);
}
