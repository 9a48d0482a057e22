/*
 * Converts handles to and from the integers the host keeps, and writes whole buffers through them.
 */
#include "handles_win32.h"

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

intptr_t handle_value(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

bool write_all(HANDLE h, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    // WriteFile counts in a DWORD, so 3 GiB takes at least three writes.
    DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return false;
    // A successful write of no bytes would otherwise repeat forever.
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += written;
    count -= written;
  }
  return true;
}
