#pragma once
// A directory's names as the POSIX hosts read them: the directory opened,
// its names read to the end, closed. On Linux the names come straight from
// getdents64, which spares the status that opendir reads for its buffer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "descriptors_posix.h"

enum DirNames {
  DIR_NAMES_WHOLE,      // every name, to the end of the directory
  DIR_NAMES_CUT_SHORT,  // a read failed: only the names before it
  DIR_NAMES_UNOPENED,   // the directory cannot be opened, or its status read
};

// Calls each(name) for every entry of dir, "." and ".." among them. st,
// when given, gets the status of the directory that was opened, read
// before its names. A failure leaves errno as the failing call left it.
template <typename Each>
DirNames for_each_name(const char* dir, struct stat* st, Each each) {
  int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DIR_NAMES_UNOPENED;
  if (st && fstat(fd, st) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return DIR_NAMES_UNOPENED;
  }
  bool whole = true;
#if defined(__linux__)
  // Room for about a thousand names a call; only the part the names fill
  // is ever touched.
  constexpr size_t ROOM = 32768;
  std::unique_ptr<char[]> buffer(new char[ROOM]);
  for (;;) {
    ssize_t got = getdents64(fd, buffer.get(), ROOM);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      each(static_cast<const char*>(entry->d_name));
      at += entry->d_reclen;
    }
  }
  int error = errno;
  close(fd);
#else
  DIR* d = fdopendir(fd);
  if (!d) {
    int error = errno;
    close(fd);
    errno = error;
    return DIR_NAMES_UNOPENED;
  }
  errno = 0;
  while (dirent* entry = readdir(d)) each(static_cast<const char*>(entry->d_name));
  int error = errno;
  whole = error == 0;
  closedir(d);
#endif
  errno = error;
  return whole ? DIR_NAMES_WHOLE : DIR_NAMES_CUT_SHORT;
}
