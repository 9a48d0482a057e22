// Key lookup in the settings file as loaded whole into a store. The file is
// read line by line from a start position; the first line that begins with
// the key (after blanks and tabs) gives the value.
#include "settings_reader.h"

#include <cstring>

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char TAB = 0x09;
constexpr unsigned char BLANK = 0x20;
constexpr uint32_t RESULT_MAX = 0x7FFF;

// The text ends at its NUL; the end of the storage counts as one too, so
// that a store whose text lost its NUL is never read past.
unsigned char text_at(const LineStore& store, uint32_t position) {
  return position < store.capacity ? store.storage[position] : 0;
}

// Results are signed 16-bit; a position beyond that range (only possible in
// stores far larger than a settings file) is given as the largest one, still
// positive, which is all the callers test.
int16_t result_position(uint32_t position) {
  return static_cast<int16_t>(position > RESULT_MAX ? RESULT_MAX : position);
}

}  // namespace

int16_t settings_lookup(const LineStore& store, uint16_t start, const char* key, char* value,
                        size_t value_size, size_t* value_length) {
  size_t key_length = std::strlen(key);
  if (key_length == 0 || !store.storage) return 0;

  uint32_t line = start;
  for (;;) {
    while (text_at(store, line) == BLANK || text_at(store, line) == TAB) ++line;

    size_t matched = 0;
    while (matched < key_length &&
           text_at(store, line + matched) == static_cast<unsigned char>(key[matched])) {
      ++matched;
    }
    if (matched == key_length) break;

    // Not the key's line: on to the byte after its LF. The key holds no
    // NUL, so the text's end is always a differing byte.
    uint32_t at = line + static_cast<uint32_t>(matched);
    for (;;) {
      unsigned char byte = text_at(store, at);
      if (byte == 0) return 0;
      if (byte == LF) break;
      ++at;
    }
    line = at + 1;
  }

  // A value ends at a CR (CR LF files), at a bare LF (LF-only files), at a
  // ';' comment or at the end of the text. Bytes beyond the caller's buffer
  // are counted but not stored.
  uint32_t at = line + static_cast<uint32_t>(key_length);
  size_t stored = 0;
  size_t total = 0;
  uint32_t next;
  for (;; ++at) {
    unsigned char byte = text_at(store, at);
    if (byte == CR || byte == 0) {
      next = at + 2;
      break;
    }
    if (byte == ';' || byte == LF) {
      next = at + 1;
      break;
    }
    if (byte == TAB) continue;
    if (stored + 1 < value_size) value[stored++] = static_cast<char>(byte);
    ++total;
  }
  if (value_size > 0) value[stored] = '\0';
  if (value_length) *value_length = total;
  return result_position(next);
}
