/* Faults planted beneath the program, in the C library calls it makes,
 * for the tests that must see them: loaded with LD_PRELOAD into the built
 * program only, never installed. KIROMOV_FAULTS holds the faults to plant,
 * separated by blanks or commas:
 *
 *   fsync-files   fsync and fdatasync of a plain file do nothing
 *   fsync-dirs    fsync and fdatasync of a directory do nothing
 *   rename-gap    a rename onto an existing name removes that name first and
 *                 waits 50 ms before it renames, and a swap of two names
 *                 moves the second aside as long: the name is missing meanwhile
 *   open-no-excl  open and openat drop O_EXCL, so that a create follows a
 *                 link or opens a file that is already there
 *   fifo-at-open  the first open for reading of the file that
 *                 KIROMOV_FAULT_FILE names puts a FIFO in its place just
 *                 before it opens (made beside it, renamed over it): the
 *                 file was plain when its status was read, and is a pipe
 *                 with no writer when it is opened
 *   fifo-as-plain fstat of that FIFO says it is a plain file, as if the
 *                 status of the open descriptor were never looked at
 *
 * Without the variable every call goes straight through. Each entry point
 * the program may reach is covered: fsync and fdatasync; open, open64,
 * openat, openat64 and their checked forms; rename, renameat, renameat2;
 * fstat and fstat64.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int planted(const char* fault) {
  const char* faults = getenv("KIROMOV_FAULTS");
  size_t length = strlen(fault);
  if (!faults) return 0;
  for (const char* at = faults; (at = strstr(at, fault)) != NULL; at += length) {
    int starts = at == faults || at[-1] == ' ' || at[-1] == ',';
    int ends = at[length] == '\0' || at[length] == ' ' || at[length] == ',';
    if (starts && ends) return 1;
  }
  return 0;
}

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    fprintf(stderr, "fault shim: no %s in the C library\n", name);
    abort();
  }
  return symbol;
}

/* ---- Flushes ------------------------------------------------------------ */

/* Whether a flush of fd is to do nothing. */
static int flush_struck(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return planted("fsync-files");
  if (S_ISDIR(st.st_mode)) return planted("fsync-dirs");
  return 0;
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))next_symbol("fsync");
  return flush_struck(fd) ? 0 : real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))next_symbol("fdatasync");
  return flush_struck(fd) ? 0 : real(fd);
}

/* ---- A pipe in a file's place ------------------------------------------ */

/* The FIFO that fifo-at-open made, once it has made one. */
static int fifo_made;
static dev_t fifo_device;
static ino_t fifo_inode;

static int real_rename(const char* from, const char* to);

/* Before an open of path (relative to dir) for reading: when it is the
 * plain file that KIROMOV_FAULT_FILE names, however the program spells it,
 * and no FIFO has been made yet, one takes the file's place. The file is
 * known by its identity, so that the spelling of the two paths does not
 * matter. A swap that cannot be made stops the program: a test must not
 * pass on a fault that never struck. */
static void fifo_at_open(int dir, const char* path, int flags) {
  if (fifo_made || (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT)) return;
  if (!planted("fifo-at-open")) return;
  const char* target = getenv("KIROMOV_FAULT_FILE");
  if (!target || !*target) {
    fprintf(stderr, "fault shim: fifo-at-open needs KIROMOV_FAULT_FILE\n");
    abort();
  }
  int saved = errno;
  struct stat opened, file;
  int same = fstatat(dir, path, &opened, 0) == 0 && stat(target, &file) == 0 &&
             S_ISREG(file.st_mode) && opened.st_dev == file.st_dev && opened.st_ino == file.st_ino;
  if (same) {
    char fifo[4096];
    struct stat made;
    snprintf(fifo, sizeof fifo, "%s.shim-fifo", target);
    if (mkfifo(fifo, file.st_mode & 0777) != 0 || stat(fifo, &made) != 0 ||
        real_rename(fifo, target) != 0) {
      fprintf(stderr, "fault shim: cannot put a FIFO in place of %s: %s\n", target,
              strerror(errno));
      abort();
    }
    fifo_made = 1;
    fifo_device = made.st_dev;
    fifo_inode = made.st_ino;
  }
  errno = saved;
}

/* With fifo-as-plain, the file type fstat gives for a descriptor: the FIFO
 * made above passes for a plain file. */
static mode_t descriptor_mode(mode_t mode, dev_t device, ino_t inode) {
  if (fifo_made && S_ISFIFO(mode) && device == fifo_device && inode == fifo_inode &&
      planted("fifo-as-plain")) {
    return (mode & ~S_IFMT) | S_IFREG;
  }
  return mode;
}

int fstat(int fd, struct stat* st) {
  static int (*real)(int, struct stat*);
  if (!real) real = (int (*)(int, struct stat*))next_symbol("fstat");
  int result = real(fd, st);
  if (result == 0) st->st_mode = descriptor_mode(st->st_mode, st->st_dev, st->st_ino);
  return result;
}

int fstat64(int fd, struct stat64* st) {
  static int (*real)(int, struct stat64*);
  if (!real) real = (int (*)(int, struct stat64*))next_symbol("fstat64");
  int result = real(fd, st);
  if (result == 0) st->st_mode = descriptor_mode(st->st_mode, st->st_dev, st->st_ino);
  return result;
}

/* ---- Creates ------------------------------------------------------------ */

static int open_flags(int flags) { return planted("open-no-excl") ? flags & ~O_EXCL : flags; }

/* The mode argument is there only when the flags ask for one. */
static mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))next_symbol("open");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  fifo_at_open(AT_FDCWD, path, flags);
  return real(path, open_flags(flags), mode);
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))next_symbol("open64");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  fifo_at_open(AT_FDCWD, path, flags);
  return real(path, open_flags(flags), mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))next_symbol("openat");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  fifo_at_open(dir, path, flags);
  return real(dir, path, open_flags(flags), mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))next_symbol("openat64");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  fifo_at_open(dir, path, flags);
  return real(dir, path, open_flags(flags), mode);
}

/* The checked forms that _FORTIFY_SOURCE calls: no mode, no O_CREAT. */
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { return openat64(dir, path, flags); }

/* ---- Renames ------------------------------------------------------------ */

static void rename_gap(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat st;
  if (!planted("rename-gap")) return;
  /* A rename that would fail anyway loses nothing. */
  if (fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (unlinkat(to_dir, to, 0) != 0) return; /* nothing there: no gap to make */
  struct timespec pause = {0, 50L * 1000 * 1000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

static int real_rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))next_symbol("rename");
  return real(from, to);
}

int rename(const char* from, const char* to) {
  rename_gap(AT_FDCWD, from, AT_FDCWD, to);
  return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))next_symbol("renameat");
  rename_gap(from_dir, from, to_dir, to);
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) {
    real = (int (*)(int, const char*, int, const char*, unsigned int))next_symbol("renameat2");
  }
  /* A rename that must not replace has no gap to open; a swap of two
   * names is done in three steps, the second name missing meanwhile. */
  if (flags == RENAME_EXCHANGE && planted("rename-gap")) {
    char aside[4096];
    snprintf(aside, sizeof aside, "%s.shim-aside", to);
    if (renameat(to_dir, to, to_dir, aside) != 0) return -1;
    struct timespec pause = {0, 50L * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    if (real(from_dir, from, to_dir, to, 0) != 0) return -1;
    return renameat(to_dir, aside, from_dir, from);
  }
  if (flags == 0) rename_gap(from_dir, from, to_dir, to);
  return real(from_dir, from, to_dir, to, flags);
}
