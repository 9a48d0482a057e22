#include "text_lines.h"

#include <cstring>

// The text ends at its first Ctrl-Z: found once, the line reader never
// sees what follows it.
TextCursor text_cursor(const std::string& bytes) {
  size_t eof = bytes.find('\x1A');
  bool ended = eof != std::string::npos;
  return TextCursor{bytes.data(), ended ? eof : bytes.size(), 0, ended};
}

// Whole runs of bytes at a time: the LF that ends the line and the CRs
// inside it are each found with memchr, and the bytes between CRs go into
// the line in one piece each.
bool next_text_line(TextCursor& cursor, std::string& line) {
  line.clear();
  if (cursor.position >= cursor.size) return false;
  const char* begin = cursor.data + cursor.position;
  const char* end = cursor.data + cursor.size;
  const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
  const char* stop = lf ? lf : end;
  cursor.position = static_cast<size_t>((lf ? lf + 1 : end) - cursor.data);
  for (const char* piece = begin; piece < stop;) {
    const char* cr = static_cast<const char*>(std::memchr(piece, '\r', stop - piece));
    const char* piece_end = cr ? cr : stop;
    line.append(piece, static_cast<size_t>(piece_end - piece));
    piece = cr ? cr + 1 : stop;
  }
  // A LF ends a line even when it is empty; at the end of the text a line
  // needs at least one byte that the reader keeps.
  return lf != nullptr || !line.empty();
}
