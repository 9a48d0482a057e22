// Keeping other runs out on Windows. A directory cannot be locked here, so
// the lock is a file in it, ".KIROMOV.LCK", opened with no sharing at all:
// a second run's open fails with a sharing violation until the first
// closes it. It is opened DELETE_ON_CLOSE, so the system removes it when
// the run ends or dies; one left by a power failure is opened again by the
// next run and goes then. A directory where the file cannot be made
// (read-only, a share without write access) gets no lock: the run goes on,
// and its check that no file changed before it renames still protects the
// files.
#include <windows.h>

#include <string>

#include "code_page_932_win32.h"
#include "handles_win32.h"
#include "host.h"
#include "last_error.h"
#include "long_paths_win32.h"
#include "paths_win32.h"

HostLockStatus host_lock_directory(const std::string& path, int timeout_ms, HostLock& lock) {
  lock.handle = -1;
  std::string name = directory_part(path) + ".KIROMOV.LCK";
  std::wstring wide_name = system_path(name);
  if (wide_name.empty()) {
    keep_last_error(ERROR_PATH_NOT_FOUND);
    return HOST_LOCK_UNSUPPORTED;
  }
  DWORD start = GetTickCount();
  for (;;) {
    HANDLE h = CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      lock.handle = handle_value(h);
      return HOST_LOCKED;
    }
    DWORD error = GetLastError();
    // A lock file that is being deleted refuses access for a moment.
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                (error == ERROR_ACCESS_DENIED && attributes_of(name) != INVALID_FILE_ATTRIBUTES);
    if (!held) {
      keep_last_error(static_cast<int>(error));
      return HOST_LOCK_UNSUPPORTED;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) {
      keep_last_error(static_cast<int>(error));
      return HOST_LOCK_BUSY;
    }
    Sleep(20);
  }
}

void host_unlock(HostLock& lock) {
  if (lock.handle >= 0) CloseHandle(handle_of(lock.handle));
  lock.handle = -1;
}

// Not looked for here: every run looks for what a dead run left beside
// each of its files.
bool host_may_hold_hidden(const std::string& /*path*/, const char* /*mark*/) { return true; }
