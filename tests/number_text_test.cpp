// Dates written as the line pass writes them: exactly printf's
// "%04d/%02d/%02d" for any signed 16-bit fields.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string written(CalDate date) {
  char text[DATE_TEXT_MAX + 8];
  std::memset(text, '#', sizeof text);
  size_t length = write_date(text, date);
  EXPECT_LE(length, DATE_TEXT_MAX);
  EXPECT_EQ(text[length], '#') << "a byte written past the length given";
  return std::string(text, length);
}

std::string printed(CalDate date) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  return std::string(text, static_cast<size_t>(length));
}

struct DateCase {
  CalDate date;
  const char* text;
};

TEST(WriteDate, OrdinaryAndOddDates) {
  const DateCase cases[] = {
      {{2024, 3, 5}, "2024/03/05"},
      {{2024, 12, 31}, "2024/12/31"},
      {{0, 0, 0}, "0000/00/00"},
      {{7, 1, 9}, "0007/01/09"},
      {{-1, 1, 1}, "-001/01/01"},  // the sign takes one of the four places
      {{-999, 1, 1}, "-999/01/01"},
      {{-1000, 1, 1}, "-1000/01/01"},
      {{12345, 1, 1}, "12345/01/01"},  // wider numbers come out whole
      {{2024, -5, 100}, "2024/-5/100"},
      {{-32768, -32768, -32768}, "-32768/-32768/-32768"},
      {{32767, 32767, 32767}, "32767/32767/32767"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(written(c.date), c.text) << c.text;
  }
}

// Every 16-bit value in each field, beside a few values of the others.
TEST(WriteDate, MatchesPrintfForEverySixteenBitField) {
  const int16_t others[] = {-32768, -100, -10, -9, -1, 0, 1, 9, 10, 99, 100, 9999, 10000, 32767};
  for (int value = -32768; value <= 32767; ++value) {
    int16_t v = static_cast<int16_t>(value);
    for (int16_t other : others) {
      for (CalDate date : {CalDate{v, other, other}, CalDate{other, v, other},
                           CalDate{other, other, v}, CalDate{v, 1, 31}}) {
        std::string expected = printed(date);
        char text[DATE_TEXT_MAX];
        size_t length = write_date(text, date);
        ASSERT_EQ(std::string(text, length), expected);
      }
    }
  }
}

}  // namespace
