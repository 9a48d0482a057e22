/*
 * Drives the host's replacement calls in order and stops at the first that fails.
 */
#include "replace_file.h"

int replace_file(const std::string& path, const std::string& bytes, HostReplacement& r) {
  if (!host_replace_begin(path, r)) return 0;
  // Five bytes go as 2 and 3; a single byte leaves the first write empty.
  size_t half = bytes.size() / 2;
  if (!host_replace_write(r, bytes.data(), half) ||
      !host_replace_write(r, bytes.data() + half, bytes.size() - half)) {
    return 1;
  }
  if (!host_replace_finish(r)) return 2;
  if (!host_replace_commit(r)) return 3;
  return 4;
}

bool replace_file(const std::string& path, const std::string& bytes) {
  HostReplacement r{};
  r.handle = -1;
  bool done = replace_file(path, bytes, r) == 4;
  host_replace_abandon(r);
  return done;
}
