#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Finds the bytes of a schedule line that matter to the reader and the
// classifier (line ends, marks, blanks) 16 at a time. Lines are short:
// one pass looking for all of a few bytes at once costs less than a library
// search for each of them.

constexpr size_t MARK_BLOCK = 16;

#if defined(__SSE2__) || defined(_M_X64)
// 0xFF in each of the 16 bytes that is one of the bytes asked for.
inline __m128i hits_of(__m128i bytes, char a) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(a)); }
template <typename... More>
inline __m128i hits_of(__m128i bytes, char a, More... more) {
  return _mm_or_si128(hits_of(bytes, a), hits_of(bytes, more...));
}
#endif

// Bit i set when byte i of the 16 bytes at block is one of the bytes asked
// for.
template <typename... Bytes>
inline uint32_t marks_of_block(const char* block, Bytes... bytes) {
#if defined(__SSE2__) || defined(_M_X64)
  __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits_of(loaded, bytes...)));
#else
  uint32_t hits = 0;
  for (size_t i = 0; i < MARK_BLOCK; ++i) {
    char byte = block[i];
    if (((byte == bytes) || ...)) hits |= 1u << i;
  }
  return hits;
#endif
}

// Bit i set when byte i of the 16 bytes at block is a digit '0' to '9'.
inline uint32_t digits_of_block(const char* block) {
#if defined(__SSE2__) || defined(_M_X64)
  __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  // Signed compares: the bytes from 0x80 on are below '0'.
  __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(loaded, _mm_set1_epi8('0' - 1)),
                                 _mm_cmplt_epi8(loaded, _mm_set1_epi8('9' + 1)));
  return static_cast<uint32_t>(_mm_movemask_epi8(digits));
#else
  uint32_t hits = 0;
  for (size_t i = 0; i < MARK_BLOCK; ++i) {
    if (static_cast<unsigned char>(block[i] - '0') <= 9) hits |= 1u << i;
  }
  return hits;
#endif
}

// The marks among bytes [from, from + 16) of text, cut at size: bit i stands
// for byte from + i. Never reads outside [text, text + size).
template <typename... Bytes>
inline uint32_t marks_at(const char* text, size_t size, size_t from, Bytes... bytes) {
  size_t rest = size - from;
  if (rest >= MARK_BLOCK) return marks_of_block(text + from, bytes...);
  // The last bytes of a long text: its final 16 bytes, those before from
  // shifted out.
  if (size >= MARK_BLOCK)
    return marks_of_block(text + size - MARK_BLOCK, bytes...) >> (MARK_BLOCK - rest);
  char block[MARK_BLOCK] = {};
  std::memcpy(block, text + from, rest);
  return marks_of_block(block, bytes...) & ((1u << rest) - 1);
}

// The position of the lowest mark of a non-zero set.
inline size_t first_mark(uint32_t marks) {
#if defined(__GNUC__)
  return static_cast<size_t>(__builtin_ctz(marks));
#else
  size_t at = 0;
  while (!(marks & 1u)) {
    marks >>= 1;
    ++at;
  }
  return at;
#endif
}
