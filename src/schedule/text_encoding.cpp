/*
 * Walks the bytes one character at a time: the length found for each carries the scan to the next,
 * and the first invalid one ends it with false.
 */
#include "text_encoding.h"

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at text[at], or 0.
size_t character_length(std::string_view text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    // A stray continuation byte, 0xC0 or 0xC1 (overlong), or 0xF5 and above.
    return 0;
  }
  // at is below the size, so this cannot wrap; a character cut off by the end counts as invalid,
  // and the reads below stay inside the text.
  if (text.size() - at < length) return 0;
  unsigned char second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

}  // namespace

bool looks_like_utf8(std::string_view bytes) {
  bool multi_byte = false;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = character_length(bytes, at);
    if (length == 0) return false;
    // Stays false for empty input, as for pure ASCII.
    multi_byte = multi_byte || length > 1;
    at += length;
  }
  return multi_byte;
}
