#pragma once
#include <cstdint>

// Reads a number the way the 16-bit C library's atoi did: leading bytes 0x09
// to 0x0D and blanks skipped, one optional sign, decimal digits up to the
// first other byte, 0 when there are none. The value wraps to 16 bits, so
// 40000 reads as -25536.
int16_t atoi16(const char* text);

// Wraps any value to a signed 16-bit one, as the 16-bit machine stored it.
inline int16_t wrap16(long long value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}
