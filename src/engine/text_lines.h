#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Reads a schedule file's bytes as the old DOS text reader did: every CR is
// dropped wherever it stands, a LF ends a line, and the first Ctrl-Z ends
// the text. Lines of any length come back whole; a NUL is an ordinary byte.

struct TextCursor {
  const char* data;
  size_t size;  // up to the first Ctrl-Z
  size_t position;
  bool ended;  // the text ends at a Ctrl-Z
  // The line with its CRs dropped, for the rare line that holds a CR
  // anywhere but right before its LF.
  std::string scratch;
};

// The cursor reads bytes in place: they must outlive it and stay unchanged.
TextCursor text_cursor(std::string_view bytes);

// The next line without its LF (and without its CRs) into line. The view
// points into the cursor's bytes or into its scratch, and holds until the
// next call. False, with line empty, when the text is over.
bool next_text_line(TextCursor& cursor, std::string_view& line);

// How many bytes from the start of the line last read may be read: up to the
// end of the text for a line read in place, past its line end and into the
// lines behind it; only the line's own for one gathered in the scratch.
inline size_t readable_bytes(const TextCursor& cursor, std::string_view line) {
  if (line.data() == cursor.scratch.data()) return line.size();
  return static_cast<size_t>(cursor.data + cursor.size - line.data());
}
