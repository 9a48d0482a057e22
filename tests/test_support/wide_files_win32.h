#pragma once
// Files made and read through the wide (UTF-16) functions of Windows,
// without the host layer: what the host layer is given in Shift-JIS is
// checked with names written in UTF-16, so that no mistaken conversion in
// the host layer can hide behind the same mistake in the test. A path in
// the \\?\ form may be as long as Windows allows.
#include <string>
#include <vector>

using WideNames = std::vector<std::wstring>;

bool make_dir_w(const std::wstring& path);
bool write_file_w(const std::wstring& path, const std::string& bytes);
// The file's bytes; "(missing)" when it cannot be opened.
std::string read_file_w(const std::wstring& path);
// Names in a directory, sorted; "." and ".." left out.
WideNames list_dir_w(const std::wstring& path);
