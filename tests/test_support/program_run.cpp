/*
 * Runs a program as a child process on POSIX and collects its output and exit status. The parent
 * builds the argument and environment arrays before forking, the child wires its standard streams
 * and executes the program, and the parent drains both pipes to their end before it waits. Waiting
 * first could hang, since a child blocked on a full pipe never exits.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#ifndef KIROMOV_BINARY
#define KIROMOV_BINARY "kiromov"
#endif

namespace {
// The pointers refer into texts, which must outlive the result unchanged; the closing null is what
// execve needs to find the end.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& t : texts) result.push_back(const_cast<char*>(t.c_str()));
  result.push_back(nullptr);
  return result;
}
}  // namespace

ProgramResult run_program(const ProgramRun& run) {
  std::string program = run.program.empty() ? KIROMOV_BINARY : run.program;
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(run.env);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    // From here a failure can only reach the parent as an exit status: 126 for the directory, 127
    // for execve.
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (run.file_size_limit >= 0) {
      rlimit limit = {static_cast<rlim_t>(run.file_size_limit),
                      static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across execve, so the default is restored and a write past
      // the limit ends the program.
      signal(SIGXFSZ, SIG_DFL);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProgramResult result{0, "", ""};
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  // A signal that interrupts a call here (a timer of the test, another
  // child that ends) is no end of the output and no end of the program: the
  // call is made again.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;  // poll offers it again
      if (got <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the other pipe can still be drained.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  // An exit with 3 gives 3; death by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
