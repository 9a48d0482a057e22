// Keeping other runs out on POSIX: flock on the directory itself. The
// schedule files are replaced by rename, so a lock on a file would stay
// with the old file while the next run opens the new one, but the directory
// is the same for every run that uses the files in it, however their paths
// are spelt. The kernel drops the lock when the descriptor closes, also when
// the process is killed, so a dead run never blocks the next one, and no
// lock file is ever left. A file system that cannot lock (some network and
// FUSE file systems answer ENOLCK, ENOTSUP or ENOSYS) gets no lock: the run
// goes on, and its check that no file changed before it renames still keeps
// it from undoing another's work.
//
// The lock's descriptor stays open while it is held; host_flush_directory
// syncs the directory through it when the caller passes the lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "descriptors_posix.h"
#include "directory_names_posix.h"
#include "host.h"
#include "host_paths_posix.h"
#include "last_error.h"

HostLockStatus host_lock_directory(const std::string& path, int timeout_ms, HostLock& lock) {
  lock.handle = -1;
  int fd = open_retrying(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    keep_last_error(errno);
    return HOST_LOCK_UNSUPPORTED;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.handle = fd;
      return HOST_LOCKED;
    }
    int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      keep_last_error(error);
      close(fd);
      return HOST_LOCK_UNSUPPORTED;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= timeout_ms) {
      keep_last_error(EWOULDBLOCK);
      close(fd);
      return HOST_LOCK_BUSY;
    }
    struct timespec pause = {0, 20L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// One listing of the directory, read to its end; any failure answers true.
bool host_may_hold_hidden(const std::string& path, const char* mark) {
  bool found = false;
  DirNames listed =
      for_each_name(directory_of(path).c_str(), nullptr, [&found, mark](const char* name) {
        if (name[0] == '.' && std::strstr(name, mark)) found = true;
      });
  return found || listed != DIR_NAMES_WHOLE;
}

void host_unlock(HostLock& lock) {
  if (lock.handle < 0) return;
  close(static_cast<int>(lock.handle));  // releases the flock
  lock.handle = -1;
}
