#pragma once
#include <cstddef>
#include <string>

// Reads a schedule file's bytes as the old DOS text reader did: every CR is
// dropped wherever it stands, a LF ends a line, and the first Ctrl-Z ends
// the text. Lines of any length come back whole; a NUL is an ordinary byte.

struct TextCursor {
  const char* data;
  size_t size;  // up to the first Ctrl-Z
  size_t position;
  bool ended;  // the text ends at a Ctrl-Z
};

TextCursor text_cursor(const std::string& bytes);

// The next line without its LF into line. False when the text is over.
bool next_text_line(TextCursor& cursor, std::string& line);
