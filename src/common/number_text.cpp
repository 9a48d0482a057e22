#include "number_text.h"

#include <cstring>

int16_t atoi16(const char* text, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end && (*p == ' ' || (*p >= 0x09 && *p <= 0x0D))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint16_t value = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    value = static_cast<uint16_t>(value * 10u + (*p - '0'));
    ++p;
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

int16_t atoi16(const char* text) { return atoi16(text, std::strlen(text)); }

namespace {

// value in decimal, at least width characters: zeros between the sign and
// the digits, as %0*d pads.
char* write_padded(char* out, int value, int width) {
  // The common case: a field that fits its width, written digit by digit.
  if (value >= 0 && value < (width == 4 ? 10000 : 100)) {
    for (int i = width - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    return out + width;
  }
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *out++ = '-';
    --width;
  }
  for (int i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The usual date, every field within its width and none negative: each
// pair of digits is copied from a table, with no test per digit.
constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void write_pair(char* out, unsigned value) {
  std::memcpy(out, DIGIT_PAIRS + 2 * static_cast<size_t>(value), 2);
}

}  // namespace

size_t write_date(char* out, CalDate date) {
  unsigned year = static_cast<uint16_t>(date.year);
  unsigned month = static_cast<uint16_t>(date.month);
  unsigned day = static_cast<uint16_t>(date.day);
  if (year < 10000 && month < 100 && day < 100) {
    write_pair(out, year / 100);
    write_pair(out + 2, year % 100);
    out[4] = '/';
    write_pair(out + 5, month);
    out[7] = '/';
    write_pair(out + 8, day);
    return 10;
  }
  char* p = write_padded(out, date.year, 4);
  *p++ = '/';
  p = write_padded(p, date.month, 2);
  *p++ = '/';
  p = write_padded(p, date.day, 2);
  return static_cast<size_t>(p - out);
}
