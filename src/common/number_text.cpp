#include "number_text.h"

int16_t atoi16(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint16_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = static_cast<uint16_t>(value * 10u + (*p - '0'));
    ++p;
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
