/* The least a carry-over run can do to a schedule file: read it whole,
 * write the bytes to a temporary file beside it, flush that to the disk,
 * rename it over the old file and flush the directory. Each file named on
 * the command line gets exactly that, in turn; nothing is parsed. Built
 * static, so that starting it costs no dynamic linking.
 *
 *   floor FILE...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[1 << 20];

static int carry_one(const char *path) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0 || st.st_size > (off_t)sizeof buffer) return -1;
  size_t size = 0;
  for (;;) {
    /* One read for a file of known size, one more to see its end. */
    ssize_t n = read(in, buffer + size, sizeof buffer - size);
    if (n < 0) return -1;
    if (n == 0) break;
    size += (size_t)n;
  }
  close(in);

  const char *slash = strrchr(path, '/');
  size_t dir_length = slash ? (size_t)(slash - path) : 0;
  char dir[4096], temp[4096];
  if (dir_length >= sizeof dir) return -1;
  if (slash) {
    memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
    if (dir_length == 0) strcpy(dir, "/");
  } else {
    strcpy(dir, ".");
  }
  if (snprintf(temp, sizeof temp, "%s/.%s.XXXXXX", dir, slash ? slash + 1 : path) >=
      (int)sizeof temp)
    return -1;
  int out = mkostemp(temp, O_CLOEXEC);
  if (out < 0) return -1;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(out, buffer + done, size - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  if (fsync(out) != 0 || close(out) != 0) return -1;
  if (rename(temp, path) != 0) return -1;
  int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return -1;
  fsync(d);
  close(d);
  return 0;
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (carry_one(argv[i]) != 0) {
      perror(argv[i]);
      return 1;
    }
  }
  return 0;
}
