/*
 * Loops that repeat a system call on EINTR alone; only write_all also carries on after a partial
 * transfer, so a read may return fewer bytes than room.
 */
#include "descriptors_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

long read_retrying(int fd, char* buffer, size_t room) {
  ssize_t n;
  do {
    n = read(fd, buffer, room);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long pread_retrying(int fd, char* buffer, size_t room, off_t offset) {
  ssize_t n;
  do {
    n = pread(fd, buffer, room, offset);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// Kept beside main (gnu::hot), as the banner of -V is written through it.
[[gnu::hot]] bool write_all(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  // If write takes 6 of 10 bytes, the next pass sends the other 4.
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop would never end, and write sets no errno for it.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool fsync_retrying(int fd) {
  int rc;
  do {
    // EIO ends the loop: a second fsync could succeed although data was lost.
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}
