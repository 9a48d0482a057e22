#pragma once
// One scratch directory per fuzzer process, removed when the process ends
// normally. Below TMPDIR when it is set, else in memory (/dev/shm) where
// there is one: the carry-over runs flush every file they write.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_check.h"

inline std::string& scratch_dir_path() {
  static std::string path;
  return path;
}

inline void remove_scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_dir_path(), ignored);
}

inline const std::string& scratch_dir(const char* name) {
  std::string& path = scratch_dir_path();
  if (!path.empty()) return path;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/" + name + ".XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  path = pattern;
  std::atexit(remove_scratch_dir);
  return path;
}
