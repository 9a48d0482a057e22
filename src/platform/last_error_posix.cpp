// The system's reason for a failure on POSIX: errno, and strerror's text
// for it. The program never sets LC_MESSAGES, so the text is the C
// library's English one, plain ASCII.
#include "last_error.h"

#include <cerrno>
#include <cstring>

#include "host.h"

namespace {

int last_error = 0;

}  // namespace

void keep_last_error(int error) { last_error = error; }

int host_last_error() { return last_error; }

int host_missing_error() { return ENOENT; }

std::string host_error_text(int error) { return std::strerror(error); }
