// Files on Windows: their status, reading them whole, and the steps the
// write-back is built on (a new file written and flushed, renames, links,
// removals).
//
// Files are read and written through handles (CreateFileW, ReadFile,
// WriteFile), never through the C library's text mode: schedule files keep
// every CR, LF and Ctrl-Z byte.
//
// Every failure that a primitive reports keeps its GetLastError value at
// the call that failed (last_error.h): the handles closed after it may
// change the value.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "code_page_932_win32.h"
#include "handles_win32.h"
#include "host.h"
#include "last_error.h"
#include "long_paths_win32.h"
#include "paths_win32.h"
#include "read_whole.h"
#include "status_then_read.h"

namespace {

// Attributes that a replaced file keeps. Read-only is not among them: a
// read-only file is never replaced.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Puts from in the place of to in one step, which lasts once it returns.
// Both paths as the system takes them; false (the error kept) when either
// names no file.
bool wide_pair(const std::string& from, const std::string& to, std::wstring& wide_from,
               std::wstring& wide_to) {
  wide_from = system_path(from);
  wide_to = system_path(to);
  if (!wide_from.empty() && !wide_to.empty()) return true;
  keep_last_error(ERROR_PATH_NOT_FOUND);
  return false;
}

// A virus scanner or a search indexer may hold a file that was just
// written for a moment, so a refusal for that reason is tried again
// a few times.
bool move_replacing(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_pair(from, to, wide_from, wide_to)) return false;
  for (int tries = 0;; ++tries) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    if (tries == 4 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      keep_last_error(static_cast<int>(error));
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

// ---- Reading --------------------------------------------------------------

// A directory exists too, as it does on POSIX; its size is 0.
HostFileStatus host_file_status(const std::string& path) {
  HostFileStatus status{HOST_FILE_MISSING, 0, {0, 0}, false};
  if (path.empty()) return status;
  std::wstring w = system_path(path);
  if (w.empty()) return status;  // no CP932 text: no file
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        error != ERROR_INVALID_DRIVE && error != ERROR_INVALID_NAME && error != ERROR_BAD_NETPATH &&
        error != ERROR_NOT_READY) {
      keep_last_error(static_cast<int>(error));
      status.kind = HOST_FILE_UNKNOWN;
    }
    return status;
  }
  bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.kind = directory ? HOST_FILE_OTHER : HOST_FILE_REGULAR;
  status.writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  status.size = directory ? 0
                          : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow);
  if (std::optional<FileIdentity> id = identity_of(path)) {
    status.id =
        HostFileId{id->volume, (static_cast<uint64_t>(id->index_high) << 32) | id->index_low};
    status.links = id->links;
  }
  return status;
}

// Others may go on reading, writing or renaming the file meanwhile, as
// they could under DOS. Only a disk file is read: a device name (CON, NUL,
// COM1) or a pipe is refused without being read.
namespace {

// A plain file opened for reading, or INVALID_HANDLE_VALUE with status
// saying why. A directory or a device is never read; the code kept for one
// is the one Windows gives for a directory opened as a file, and for a
// parameter it cannot take.
HANDLE open_plain(const std::string& path, HostReadStatus& status) {
  status = HOST_READ_NOT_FOUND;
  if (path.empty()) {
    keep_last_error(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    keep_last_error(static_cast<int>(error));
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      status = HOST_READ_UNREADABLE;
    }
    return INVALID_HANDLE_VALUE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    keep_last_error(ERROR_ACCESS_DENIED);
    status = HOST_READ_NOT_REGULAR;
    return INVALID_HANDLE_VALUE;
  }
  status = HOST_READ_UNREADABLE;
  HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    keep_last_error(static_cast<int>(GetLastError()));
    return h;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    keep_last_error(ERROR_INVALID_PARAMETER);
    status = HOST_READ_NOT_REGULAR;
    return INVALID_HANDLE_VALUE;
  }
  status = HOST_READ_OK;
  return h;
}

HostFileId id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return HostFileId{0, 0};
  return HostFileId{info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A read for read_whole and holds_exactly; a failure is kept as it
// happens, before the handle is closed.
long read_handle(HANDLE h, char* buffer, size_t room) {
  DWORD n = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(room, 0x40000000u));
  if (ReadFile(h, buffer, chunk, &n, nullptr)) return static_cast<long>(n);
  DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  keep_last_error(static_cast<int>(error));
  return -1;
}

}  // namespace

HostFileRead host_read_file(const std::string& path, size_t limit, bool /*status_read*/) {
  HostFileRead result{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
  HANDLE h = open_plain(path, result.status);
  if (h == INVALID_HANDLE_VALUE) return result;
  result.id = id_of_handle(h);
  LARGE_INTEGER size;
  size_t size_now = GetFileSizeEx(h, &size) ? static_cast<size_t>(size.QuadPart) : 4095;
  bool read_all = read_whole(result.bytes, limit, size_now, [h](char* buffer, size_t room) {
    return read_handle(h, buffer, room);
  });
  CloseHandle(h);
  result.status = read_all ? HOST_READ_OK : HOST_READ_UNREADABLE;
  return result;
}

HostFileRead host_read_status(const std::string& path, size_t limit, HostFileStatus& status) {
  return status_then_read(path, limit, status);
}

// A file is never held open here: a file open without FILE_SHARE_DELETE
// cannot be replaced by a rename, and the renames come after the look.
bool host_file_holds(const std::string& path, HostFileId id, const std::string& bytes, char* spare,
                     size_t spare_size, HostHeldFile* keep) {
  if (keep) host_release_file(*keep);
  HostReadStatus status;
  HANDLE h = open_plain(path, status);
  if (h == INVALID_HANDLE_VALUE) return false;
  HostFileId now = id_of_handle(h);
  bool holds = now.device == id.device && now.file == id.file &&
               holds_exactly(
                   bytes, [h](char* buffer, size_t room) { return read_handle(h, buffer, room); },
                   spare, spare_size);
  CloseHandle(h);
  return holds;
}

bool host_held_file_holds(HostHeldFile& held, const std::string& path, HostFileId id,
                          const std::string& bytes, char* spare, size_t spare_size) {
  host_release_file(held);
  return host_file_holds(path, id, bytes, spare, spare_size);
}

void host_release_file(HostHeldFile& held) { held = HostHeldFile(); }

// ---- Writing --------------------------------------------------------------

// The engine refuses a read-only schedule file before anything is written;
// a copy made like a read-only file (a backup) is not read-only itself, so
// that the next backup can replace it.
HostCreateStatus host_create_file(const std::string& path, const std::string& like,
                                  HostNewFile& file, const HostFileLike&) {
  file = HostNewFile();
  if (path.empty()) {
    keep_last_error(ERROR_PATH_NOT_FOUND);
    return HOST_CREATE_FAILED;
  }
  DWORD kept = 0;
  if (!like.empty()) {
    DWORD attributes = attributes_of(like);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      keep_last_error(static_cast<int>(GetLastError()));
      return HOST_CREATE_FAILED;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      keep_last_error(ERROR_ACCESS_DENIED);
      return HOST_CREATE_FAILED;
    }
    kept = attributes & KEPT_ATTRIBUTES;
  }
  std::wstring w = system_path(path);
  if (w.empty()) {
    keep_last_error(ERROR_PATH_NOT_FOUND);
    return HOST_CREATE_FAILED;
  }
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    keep_last_error(static_cast<int>(error));
    return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? HOST_CREATE_EXISTS
                                                                         : HOST_CREATE_FAILED;
  }
  file.path = path;
  file.handle = handle_value(h);
  return HOST_CREATED;
}

bool host_write_file(HostNewFile& file, const void* data, size_t size) {
  if (file.handle < 0) {
    keep_last_error(ERROR_INVALID_HANDLE);
    return false;
  }
  if (write_all(handle_of(file.handle), data, size)) return true;
  keep_last_error(static_cast<int>(GetLastError()));
  return false;
}

bool host_flush_close(HostNewFile& file) {
  if (file.handle < 0) {
    keep_last_error(ERROR_INVALID_HANDLE);
    return false;
  }
  HANDLE h = handle_of(file.handle);
  bool flushed = FlushFileBuffers(h) != 0;
  DWORD flush_error = GetLastError();
  bool closed = CloseHandle(h) != 0;
  DWORD close_error = GetLastError();
  file.handle = -1;
  if (!flushed || !closed) {
    keep_last_error(static_cast<int>(flushed ? close_error : flush_error));
    return false;
  }
  return true;
}

void host_close_file(HostNewFile& file) {
  if (file.handle >= 0) CloseHandle(handle_of(file.handle));
  file.handle = -1;
}

bool host_rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) {
    keep_last_error(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return move_replacing(from, to);
}

// Windows keeps who may add a file in access lists that only a create
// tells for sure: a directory that is there will do.
bool host_may_create(const std::string& path) {
  if (path.empty()) return false;
  std::string dir = directory_part(path);
  if (dir.empty()) return true;  // the current directory
  DWORD attributes = attributes_of(dir);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows has no exchange of two names: the caller renames.
HostSwapStatus host_exchange(const std::string&, const std::string&) {
  return HOST_SWAP_UNSUPPORTED;
}

// Without MOVEFILE_REPLACE_EXISTING a name that is taken stays as it is.
HostSwapStatus host_rename_new(const std::string& from, const std::string& to) {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_pair(from, to, wide_from, wide_to)) return HOST_SWAP_FAILED;
  bool moved = MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  DWORD error = moved ? ERROR_SUCCESS : GetLastError();
  if (!moved) keep_last_error(static_cast<int>(error));
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return HOST_SWAP_CHANGED;
  return moved ? HOST_SWAPPED : HOST_SWAP_FAILED;
}

bool host_remove(const std::string& path) {
  if (path.empty()) return true;
  std::wstring w = system_path(path);
  if (w.empty()) return true;  // it names no file
  if (DeleteFileW(w.c_str())) return true;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
      error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY) {
    return true;
  }
  keep_last_error(static_cast<int>(error));
  return false;
}

bool host_link(const std::string& existing, const std::string& to) {
  std::wstring wide_existing;
  std::wstring wide_to;
  if (!wide_pair(existing, to, wide_existing, wide_to)) return false;
  if (CreateHardLinkW(wide_to.c_str(), wide_existing.c_str(), nullptr)) return true;
  keep_last_error(static_cast<int>(GetLastError()));
  return false;
}

// MoveFileExW with WRITE_THROUGH has made each rename last already, with
// the lock held or not.
void host_flush_directory(const std::string&, const HostLock*) {}
