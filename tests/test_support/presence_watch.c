/* Looks for files again and again, as fast as it can, and fails the moment
 * one of them is missing: a reader such as the calendar must always find a
 * schedule file, however often it is replaced.
 *
 *   presence_watch READY STOP FILE...
 *
 * Each round stats and opens every FILE. After the first round it creates
 * READY; once STOP exists it does one more round and ends with status 0,
 * printing how many rounds it did. A missing file (or any other failure to
 * stat or open one) ends it at once with status 1 and a line that names the
 * file; status 2 means it was never stopped (60 s) or used wrongly.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* 0 when every file is there, else 1 after saying which one is not. */
static int look(char** files, int count, unsigned long round) {
  for (int i = 0; i < count; ++i) {
    struct stat st;
    if (stat(files[i], &st) != 0) {
      printf("presence_watch: %s missing (stat: %s) in round %lu\n", files[i], strerror(errno),
             round);
      return 1;
    }
    int fd = open(files[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      printf("presence_watch: %s missing (open: %s) in round %lu\n", files[i], strerror(errno),
             round);
      return 1;
    }
    close(fd);
  }
  return 0;
}

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: presence_watch READY STOP FILE...\n");
    return 2;
  }
  const char* ready = argv[1];
  const char* stop = argv[2];
  char** files = argv + 3;
  int count = argc - 3;
  double start = seconds_now();
  for (unsigned long round = 1;; ++round) {
    int stopping = access(stop, F_OK) == 0;
    if (look(files, count, round) != 0) return 1;
    if (stopping) {
      printf("presence_watch: %lu rounds, every file always there\n", round);
      return 0;
    }
    if (round == 1) {
      int fd = open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        fprintf(stderr, "presence_watch: cannot create %s: %s\n", ready, strerror(errno));
        return 2;
      }
      close(fd);
    }
    if (round % 1024 == 0 && seconds_now() - start > 60) {
      fprintf(stderr, "presence_watch: never stopped\n");
      return 2;
    }
  }
}
