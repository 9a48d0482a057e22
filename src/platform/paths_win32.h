#pragma once
// Paths on Windows, as the file primitives and the lock share them.
#include <windows.h>

#include <optional>
#include <string>

// The directory part of path with its final separator ("" for a bare name,
// "C:" for a drive-relative one).
std::string directory_part(const std::string& path);

// GetFileAttributesW for a Shift-JIS path: INVALID_FILE_ATTRIBUTES with
// GetLastError saying why, ERROR_PATH_NOT_FOUND for bytes that are no
// CP932 text.
DWORD attributes_of(const std::string& path);

// The identity of an existing file or directory: the same for every name
// it has (hard links, short names, other spellings).
struct FileIdentity {
  DWORD volume;
  DWORD index_high;
  DWORD index_low;
  DWORD links;
};

std::optional<FileIdentity> identity_of(const std::string& path);
