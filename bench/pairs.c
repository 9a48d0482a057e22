/* Times two commands against each other in alternating pairs: before every
 * timed run the reset command (a shell command, not timed) puts the files
 * back to their starting bytes; the first command of a pair alternates, so
 * that drift on a shared machine falls on both alike. Prints the median
 * wall time of each command in microseconds and the median of the pairs'
 * ratios A/B.
 *
 *   pairs COUNT RESET -- COMMAND_A -- COMMAND_B
 *
 * A command is [-C DIR] [NAME=VALUE]... PROGRAM [ARGUMENT]...: it runs in
 * DIR with the variables set, its output thrown away, started with
 * posix_spawn so that the driver adds as little as it can to each run.
 * RESET may be empty. A command that fails (exit status other than 0) ends
 * the measurement. With PAIRS_RAW=FILE in the environment, every pair's two
 * times (A, then B, in microseconds) are also appended to FILE, one pair a
 * line, so that several runs can be pooled.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
  const char *dir;
  char **argv;
  char **envp;
};

static int run(const char *dir, char **argv, char **envp, double *seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (dir) posix_spawn_file_actions_addchdir_np(&actions, dir);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, NULL, argv, envp);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  if (seconds) *seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  if (rc != 0 || !WIFEXITED(status)) {
    fprintf(stderr, "pairs: %s did not run to its end\n", argv[0]);
    return -1;
  }
  return WEXITSTATUS(status);
}

static void reset(const char *command) {
  if (!command[0]) return;
  char *argv[] = {"/bin/sh", "-c", (char *)command, NULL};
  if (run(NULL, argv, environ, NULL) != 0) {
    fprintf(stderr, "pairs: reset failed: %s\n", command);
    exit(1);
  }
}

/* argv from *at up to the next "--" or the end. */
static struct command parse_command(char ***at) {
  struct command c = {NULL, NULL, NULL};
  char **p = *at;
  if (*p && strcmp(*p, "-C") == 0 && p[1]) {
    c.dir = p[1];
    p += 2;
  }
  size_t env_count = 0;
  while (environ[env_count]) ++env_count;
  c.envp = calloc(env_count + 64, sizeof *c.envp);
  memcpy(c.envp, environ, env_count * sizeof *c.envp);
  for (; *p && strchr(*p, '=') && (*p)[0] != '/'; ++p) {
    size_t name_length = (size_t)(strchr(*p, '=') - *p);
    size_t i = 0;
    while (i < env_count && !(strncmp(c.envp[i], *p, name_length + 1) == 0)) ++i;
    c.envp[i] = *p;
    if (i == env_count) ++env_count;
  }
  c.argv = p;
  while (*p && strcmp(*p, "--") != 0) ++p;
  if (*p) *p++ = NULL;
  *at = p;
  return c;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 6 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: pairs COUNT RESET -- COMMAND_A -- COMMAND_B\n");
    return 2;
  }
  int count = atoi(argv[1]);
  const char *reset_command = argv[2];
  char **at = argv + 4;
  struct command a = parse_command(&at);
  struct command b = parse_command(&at);
  if (count < 1 || !a.argv[0] || !b.argv[0]) return 2;

  double *time_a = calloc((size_t)count, sizeof(double));
  double *time_b = calloc((size_t)count, sizeof(double));
  double *ratio = calloc((size_t)count, sizeof(double));
  const char *raw_name = getenv("PAIRS_RAW");
  FILE *raw = raw_name && raw_name[0] ? fopen(raw_name, "a") : NULL;
  if (raw_name && raw_name[0] && !raw) {
    perror(raw_name);
    return 2;
  }
  const int warm_up = 3;
  for (int i = -warm_up; i < count; ++i) {
    double ta = 0, tb = 0;
    for (int turn = 0; turn < 2; ++turn) {
      int first_a = ((i + warm_up) % 2 == 0);
      struct command *c = (turn == 0) == first_a ? &a : &b;
      double *t = c == &a ? &ta : &tb;
      reset(reset_command);
      if (run(c->dir, c->argv, c->envp, t) != 0) {
        fprintf(stderr, "pairs: %s failed\n", c->argv[0]);
        return 1;
      }
    }
    if (i < 0) continue;
    time_a[i] = ta;
    time_b[i] = tb;
    ratio[i] = ta / tb;
    if (raw) fprintf(raw, "%.1f %.1f\n", ta * 1e6, tb * 1e6);
  }
  if (raw && fclose(raw) != 0) {
    perror(raw_name);
    return 2;
  }
  printf("%.1f %.1f %.3f\n", median(time_a, count) * 1e6, median(time_b, count) * 1e6,
         median(ratio, count));
  return 0;
}
