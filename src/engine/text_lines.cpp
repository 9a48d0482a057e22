#include "text_lines.h"

TextCursor text_cursor(const std::string& bytes) {
  return TextCursor{bytes.data(), bytes.size(), 0, false};
}

bool next_text_line(TextCursor& cursor, std::string& line) {
  line.clear();
  bool any = false;  // a line needs at least one byte that the reader keeps
  while (!cursor.ended && cursor.position < cursor.size) {
    char c = cursor.data[cursor.position];
    if (c == 0x1A) {
      cursor.ended = true;
      break;
    }
    ++cursor.position;
    if (c == '\r') continue;
    if (c == '\n') return true;
    line.push_back(c);
    any = true;
  }
  return any;
}
