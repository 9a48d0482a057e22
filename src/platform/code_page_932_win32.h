#pragma once
// The program's Shift-JIS and Windows' UTF-16, converted explicitly as code
// page 932 whatever code page Windows runs with (see
// code_page_932_win32.cpp).
#include <cstddef>
#include <optional>
#include <string>

// The first byte of a double-byte CP932 character.
bool is_lead_byte(unsigned char byte);

// The UTF-16 form of a Shift-JIS text; nothing when its bytes are no CP932
// text (a lone lead byte, a code that CP932 leaves unassigned).
std::optional<std::wstring> from_shift_jis(const char* text, size_t size);

// A path, a name or a value on its way to Windows. One whose bytes do not
// convert becomes empty, which every function of the host takes for a path
// that leads nowhere.
std::wstring wide(const std::string& text);

// The Shift-JIS form of a text from Windows. exact tells whether every
// character had one; each that had none is '?'.
std::string shift_jis(const std::wstring& text, bool* exact = nullptr);

// A path from Windows for the program: as it is when it converts, else in
// its short form when that converts (8.3 names are ASCII), else with '?'.
// Volumes without short names leave the '?'.
std::string shift_jis_path(const std::wstring& path);
