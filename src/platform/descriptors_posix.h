#pragma once
// The system calls on file descriptors as the POSIX host files use them,
// each retried when a signal interrupts it. A failure leaves errno as the
// failing call left it; the primitive that called decides whether it is
// the one to keep (see last_error.h).
#include <sys/types.h>

#include <cstddef>

int open_retrying(const char* path, int flags, mode_t mode = 0);

// The bytes read, 0 at the end of the file, -1 when the read fails.
long read_retrying(int fd, char* buffer, size_t room);

// The same from offset on, the descriptor's own offset untouched.
long pread_retrying(int fd, char* buffer, size_t room, off_t offset);

// All count bytes, or false: a write that takes no byte at all is EIO.
bool write_all(int fd, const void* data, size_t count);

bool fsync_retrying(int fd);
