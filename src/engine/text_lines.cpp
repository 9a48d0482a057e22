#include "text_lines.h"

#include <cstring>

TextCursor text_cursor(const std::string& bytes) {
  return TextCursor{bytes.data(), bytes.size(), 0, false};
}

// Whole runs of bytes at a time: the LF that ends the line, a Ctrl-Z before
// it, and the CRs inside it are each found with memchr, and the bytes
// between CRs go into the line in one piece each. A Ctrl-Z is looked for
// only among the line's own bytes, so the text is scanned once in all.
bool next_text_line(TextCursor& cursor, std::string& line) {
  line.clear();
  if (cursor.ended || cursor.position >= cursor.size) return false;
  const char* begin = cursor.data + cursor.position;
  const char* end = cursor.data + cursor.size;
  const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
  const char* stop = lf ? lf : end;
  const char* eof = static_cast<const char*>(std::memchr(begin, 0x1A, stop - begin));
  if (eof) {
    stop = eof;
    cursor.ended = true;
    cursor.position = static_cast<size_t>(eof - cursor.data);  // the Ctrl-Z stays unread
  } else {
    cursor.position = static_cast<size_t>((lf ? lf + 1 : end) - cursor.data);
  }
  for (const char* piece = begin; piece < stop;) {
    const char* cr = static_cast<const char*>(std::memchr(piece, '\r', stop - piece));
    const char* piece_end = cr ? cr : stop;
    line.append(piece, static_cast<size_t>(piece_end - piece));
    piece = cr ? cr + 1 : stop;
  }
  // A LF ends a line even when it is empty; at the end of the text a line
  // needs at least one byte that the reader keeps.
  if (lf && !eof) return true;
  return !line.empty();
}
