#pragma once
// Paths as the host hands them to Windows: full and in the \\?\ form, so
// that a path longer than the 260 characters of MAX_PATH still reaches its
// file, up to the 32,767 characters that Windows allows.
#include <string>

// The \\?\ form of a full path: C:\X is \\?\C:\X, \\server\share\X is
// \\?\UNC\server\share\X. A path in that form already, a device path
// (\\.\NUL) and any path that is not full stay as they are.
std::wstring long_form(const std::wstring& full);

// A path in the \\?\ form, which Windows takes as it is, tidied as Windows
// tidies any other path: '/' is a separator too, doubled separators are
// one, and "." and ".." components are resolved, never past the volume
// (X:, UNC\server\share).
std::wstring tidy_long_form(const std::wstring& path);

// A Shift-JIS path as the file functions of Windows get it: made full as
// Windows makes it (from the current directory, the drive's own one for
// "C:X", with '/' and "." and ".." resolved) and then in the \\?\ form;
// one given in that form is tidied only. Empty when its bytes are no CP932
// text, which names no file.
std::wstring system_path(const std::string& path);

// What follows the \\?\ prefix of a path, or the path itself without one.
std::wstring without_long_prefix(const std::wstring& path);

// A \\?\ path for the functions that still read every path that begins
// with \\ as a share's (GetLongPathNameW under Wine): without its prefix
// where it then stays within MAX_PATH, as it is otherwise.
std::wstring short_enough_form(const std::wstring& path);
