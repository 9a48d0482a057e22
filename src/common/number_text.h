#pragma once
#include <cstddef>
#include <cstdint>

#include "common/cal_date.h"

// Reads a number the way the 16-bit C library's atoi did: leading bytes 0x09
// to 0x0D and blanks skipped, one optional sign, decimal digits up to the
// first other byte, 0 when there are none. The value wraps to 16 bits, so
// 40000 reads as -25536.
int16_t atoi16(const char* text);
// The same on the first `length` bytes only (a NUL among them ends the
// number as any other non-digit does).
int16_t atoi16(const char* text, size_t length);

// Wraps any value to a signed 16-bit one, as the 16-bit machine stored it.
inline int16_t wrap16(long long value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

// The most bytes write_date writes: three fields of a sign and five digits,
// and two '/'.
constexpr size_t DATE_TEXT_MAX = 20;

// Writes the date as printf's "%04d/%02d/%02d" writes it: the year at least
// four characters wide and month and day at least two, zero-padded after a
// minus sign (-1 gives -001, a month of -5 gives -5), longer numbers whole.
// No NUL follows. Gives the number of bytes written, at most DATE_TEXT_MAX.
// It writes into the caller's buffer directly: a line pass writes many
// dates, and printf's parsing of its format costs more than the digits do.
size_t write_date(char* out, CalDate date);
