// Who reads a standard stream on Windows: a console, or anything else (a
// pipe, a file). Windows has no journal that reads a program's streams.
#include <windows.h>

#include "host.h"

HostReader host_stream_reader(HostStream stream) {
  HANDLE h = GetStdHandle(stream == HOST_STDERR ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    return HOST_READER_TERMINAL;
  }
  return HOST_READER_PROGRAM;
}
