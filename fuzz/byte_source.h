#pragma once
// The fuzzer's bytes, taken from the front one value at a time. Once they
// run out every value reads as 0, so that any input is a complete one.
#include <cstddef>
#include <cstdint>
#include <string>

struct ByteSource {
  const uint8_t* data;
  size_t size;
};

inline uint8_t take_byte(ByteSource& source) {
  if (source.size == 0) return 0;
  --source.size;
  return *source.data++;
}

inline uint16_t take_u16(ByteSource& source) {
  uint16_t low = take_byte(source);
  return static_cast<uint16_t>(low | (take_byte(source) << 8));
}

inline uint32_t take_u32(ByteSource& source) {
  uint32_t low = take_u16(source);
  return low | (static_cast<uint32_t>(take_u16(source)) << 16);
}

// Up to count bytes, fewer when the input ends first.
inline std::string take_text(ByteSource& source, size_t count) {
  if (count > source.size) count = source.size;
  std::string text(reinterpret_cast<const char*>(source.data), count);
  source.data += count;
  source.size -= count;
  return text;
}

inline std::string take_rest(ByteSource& source) { return take_text(source, source.size); }
