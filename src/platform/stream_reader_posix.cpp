// Who reads a standard stream on POSIX: a terminal (isatty), the systemd
// journal, or anything else (a pipe, a file). systemd tells a service that
// a stream is connected to the journal through JOURNAL_STREAM, "device:inode"
// of that stream, in decimal; a stream that was redirected since (a shell's
// 2>file inside the service) is another file and no longer the journal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host.h"

namespace {

// Asked once a stream: the answer cannot change while the program runs.
bool known[2] = {};
HostReader readers[2] = {};

bool is_journal(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  if (!named) return false;
  char* end = nullptr;
  unsigned long long device = std::strtoull(named, &end, 10);
  if (end == named || *end != ':') return false;
  const char* inode_text = end + 1;
  unsigned long long inode = std::strtoull(inode_text, &end, 10);
  if (end == inode_text || *end != '\0') return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

}  // namespace

HostReader host_stream_reader(HostStream stream) {
  int fd = stream == HOST_STDERR ? 2 : 1;
  if (!known[fd - 1]) {
    known[fd - 1] = true;
    readers[fd - 1] = isatty(fd) == 1  ? HOST_READER_TERMINAL
                      : is_journal(fd) ? HOST_READER_JOURNAL
                                       : HOST_READER_PROGRAM;
  }
  return readers[fd - 1];
}
