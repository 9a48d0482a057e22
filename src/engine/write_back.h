#pragma once
#include <cstdint>
#include <string>

#include "common/texts.h"

// New contents of one schedule file, built in memory by the line pass.
struct NewContents {
  std::string path;  // the file's DOS path as the run composed it
  const unsigned char* data;
  uint32_t size;
  bool existed;                  // the file was there before the run
  const std::string* old_bytes;  // its contents as the run read them
  Failure failure;               // what it is when the file cannot be written
};

// Puts the new contents of up to two files in place, with .BAK backups when
// asked; a file that did not exist is created with the permission bits of
// the first. The files are written to temporary files beside them first; only
// when both are complete on disk are they renamed into place, the last file
// first, so that a line that moves from the first file to the last stands
// in at least one of them at every moment. On any failure every temporary
// file that was not renamed is removed.
Failure write_back(const NewContents* files, int count, bool backup);

// The backup path: everything after the path's last '.' replaced by BAK.
std::string backup_path(const std::string& path);
