// The host layer on POSIX systems (Linux first: the program's own path comes
// from /proc/self/exe): the process itself, its memory, command line, date,
// environment and location. The files are the host's other *_posix.cpp:
// dos_paths_posix.cpp maps the program's DOS paths, files_posix.cpp reads and
// writes, display_posix.cpp shows texts on a terminal.
#include "host.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "descriptors_posix.h"
#include "host_paths_posix.h"
#include "read_whole.h"
#include "zone_file_posix.h"

extern char** environ;

void host_start() {
  // A batch takes and gives back the same few 64 KB buffers for each of
  // its commands: kept by the allocator instead of going back to the
  // system, their pages are not faulted in and cleared anew every time.
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void host_prefault(void* start, size_t size) {
#if defined(__linux__)
  // Linux 5.14 and later populate a range of pages in one call: measured
  // for 64 KB, about 17 us against 27 us for its 17 faults. An older kernel
  // refuses the advice, and the pages come one fault at a time.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (size < 4 * page) return;  // a few faults cost less than the call
  // Rounded down to its page, the range still lies in the mapping that
  // holds the buffer.
  uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(start) + size;
  // The allocator keeps what it is given back (host_start), so a range
  // made ready once stays ready: a batch, which takes the same buffers for
  // each of its commands, asks once. Should memory go back to the system
  // all the same, its pages only come one fault at a time again.
  static uintptr_t ready_first[8] = {};
  static uintptr_t ready_end[8] = {};
  static unsigned next = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (ready_first[i] <= first && end <= ready_end[i]) return;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return;
  ready_first[next] = first;
  ready_end[next] = end;
  next = (next + 1) % 8;
#else
  (void)start;
  (void)size;
#endif
}

// ---- Command line ---------------------------------------------------------

// The words are bytes already; their character set is the user's affair.
std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// ---- Date -----------------------------------------------------------------

namespace {

// The zone file /etc/localtime, read once, as the C library reads it once;
// nothing when it cannot be read whole.
std::optional<std::string> read_local_zone() {
  int fd = open_retrying("/etc/localtime", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  // Zone files are a few KB: one read as a rule.
  std::string bytes;
  bool read = read_whole(bytes, 65535, 4095, [fd](char* buffer, size_t room) {
    return read_retrying(fd, buffer, room);
  });
  close(fd);
  if (!read || bytes.size() > 65535) return std::nullopt;
  return bytes;
}

// The offset of this host's zone at now, where its zone file tells it as
// the C library would: without TZ, the C library's zone is the one of
// /etc/localtime.
std::optional<int64_t> local_offset(int64_t now) {
  if (std::getenv("TZ")) return std::nullopt;
  static const std::optional<std::string> zone = read_local_zone();
  if (!zone) return std::nullopt;
  return zone_file_offset(*zone, now);
}

}  // namespace

HostDate host_today() {
  time_t now = time(nullptr);
  if (std::optional<int64_t> offset = local_offset(static_cast<int64_t>(now))) {
    CivilDate date = civil_date_of(static_cast<int64_t>(now) + *offset);
    return HostDate{static_cast<int>(date.year), date.month, date.day};
  }
  struct tm local;
  if (!localtime_r(&now, &local)) return HostDate{1980, 1, 1};
  return HostDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// ---- Environment and program location -------------------------------------

std::vector<std::string> host_environment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

bool host_same_variable_name(std::string_view a, std::string_view b) { return a == b; }

namespace {

std::string read_program_path() {
  std::vector<char> buffer(256);
  while (true) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      return to_dos_form(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Read once: every lookup in the environment block asks for it, and the
// running program does not move.
std::string host_program_path() {
  static const std::string path = read_program_path();
  return path;
}
