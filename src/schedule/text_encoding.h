#pragma once
#include <string_view>

// Whether a schedule file's bytes are UTF-8 text rather than Shift-JIS: the
// program reads every file as Shift-JIS, so a file that an editor saved as
// UTF-8 has its check marks (the byte 0xDA) unseen, and its done entries
// are carried over. True for bytes that are valid UTF-8 (no overlong form,
// no surrogate, nothing past U+10FFFF) and hold at least one character of
// more than one byte: Japanese text in Shift-JIS almost never is, and pure
// ASCII reads the same either way.
bool looks_like_utf8(std::string_view bytes);
