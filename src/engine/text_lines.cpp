#include "text_lines.h"

#include <cstdint>
#include <cstring>

#include "common/byte_marks.h"

// The text ends at its first Ctrl-Z: found once, the line reader never
// sees what follows it.
TextCursor text_cursor(std::string_view bytes) {
  size_t eof = bytes.find('\x1A');
  bool ended = eof != std::string_view::npos;
  return TextCursor{bytes.data(), ended ? eof : bytes.size(), 0, ended, std::string()};
}

namespace {

// The bytes between the CRs of [begin, stop), gathered in the scratch.
std::string_view without_crs(std::string& scratch, const char* begin, const char* stop) {
  scratch.clear();
  for (const char* piece = begin; piece < stop;) {
    const char* cr = static_cast<const char*>(std::memchr(piece, '\r', stop - piece));
    const char* piece_end = cr ? cr : stop;
    scratch.append(piece, static_cast<size_t>(piece_end - piece));
    piece = cr ? cr + 1 : stop;
  }
  return scratch;
}

}  // namespace

// Almost every line ends in CR LF or a bare LF and holds no other CR: it is
// handed out where it stands, found in one pass for both bytes. Only a line
// with a CR elsewhere is copied.
bool next_text_line(TextCursor& cursor, std::string_view& line) {
  line = std::string_view();
  if (cursor.position >= cursor.size) return false;
  const char* text = cursor.data;
  const size_t begin = cursor.position;
  size_t block = begin;
  for (; block < cursor.size; block += MARK_BLOCK) {
    uint32_t marks = marks_at(text, cursor.size, block, '\n', '\r');
    if (!marks) continue;
    size_t at = block + first_mark(marks);
    size_t kept = at;
    if (text[at] == '\r') {
      if (at + 1 >= cursor.size || text[at + 1] != '\n') break;  // a CR of its own
      ++at;
    }
    cursor.position = at + 1;
    line = std::string_view(text + begin, kept - begin);
    return true;
  }
  if (block >= cursor.size) {  // the text's last line, without CR or LF
    cursor.position = cursor.size;
    line = std::string_view(text + begin, cursor.size - begin);
    return true;
  }
  // The line holds a CR not followed by its LF.
  const char* end = text + cursor.size;
  const char* start = text + begin;
  const char* lf = static_cast<const char*>(std::memchr(start, '\n', end - start));
  const char* stop = lf ? lf : end;
  cursor.position = static_cast<size_t>((lf ? lf + 1 : end) - text);
  line = without_crs(cursor.scratch, start, stop);
  // A LF ends a line even when it is empty; at the end of the text a line
  // needs at least one byte that the reader keeps.
  return lf != nullptr || !line.empty();
}
