#pragma once
// Windows handles as the host keeps them in HostNewFile and HostLock (an
// intptr_t, negative when closed), and writing through one.
#include <windows.h>

#include <cstddef>
#include <cstdint>

HANDLE handle_of(intptr_t handle);
intptr_t handle_value(HANDLE h);

// All count bytes, or false with GetLastError saying why (ERROR_WRITE_FAULT
// for a write that takes no byte at all).
bool write_all(HANDLE h, const void* data, size_t count);
