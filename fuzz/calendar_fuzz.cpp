// Date arithmetic against a day-number reference calendar: exact results
// for valid dates and counts that keep the year within 16 bits, valid dates
// for every count, and an end in good time for any input at all.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "byte_source.h"
#include "fuzz_check.h"
#include "schedule/calendar.h"

namespace {

// The reference: proleptic Gregorian day numbers, with the year value used
// as it is (0 and the negative years follow the same leap rule).
bool ref_leap(long long year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int ref_length(long long year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && ref_leap(year) ? 29 : lengths[month - 1];
}

long long day_number(CalDate date) {
  long long y = date.year - (date.month <= 2 ? 1 : 0);
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long m = date.month;
  long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

CalDate from_day_number(long long z) {
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CalDate{static_cast<int16_t>(year), static_cast<int16_t>(month),
                 static_cast<int16_t>(day)};
}

bool valid(CalDate date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= ref_length(date.year, date.month);
}

// The reference for whole months: the day clamped once, in the month reached.
CalDate ref_months(CalDate date, long long count) {
  long long index = date.year * 12LL + (date.month - 1) + count;
  long long year = (index >= 0 ? index : index - 11) / 12;
  int month = static_cast<int>(index - year * 12) + 1;
  int day = std::min<int>(date.day, ref_length(year, month));
  return CalDate{static_cast<int16_t>(year), static_cast<int16_t>(month),
                 static_cast<int16_t>(day)};
}

// Day counts that cannot carry the year past 32767 (forward) or -32768
// (backward): every year has at least 365 days.
long long forward_day_room(CalDate d) { return std::max(0LL, (32767LL - d.year - 1) * 365); }
long long backward_day_room(CalDate d) { return std::max(0LL, (d.year + 32768LL - 1) * 365); }
long long forward_month_room(CalDate d) { return (32767LL - d.year) * 12 + (12 - d.month); }
long long backward_month_room(CalDate d) { return (d.year + 32768LL) * 12 + (d.month - 1); }

int32_t within(uint32_t raw, long long room) {
  return static_cast<int32_t>(static_cast<long long>(raw) % (room + 1));
}

// The number at the start of an offset text, read as the 16-bit atoi did.
long long ref_number(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long value = 0;
  while (*p >= '0' && *p <= '9') value = (value * 10 + (*p++ - '0')) % 65536;
  if (negative) value = (65536 - value) % 65536;
  return value >= 32768 ? value - 65536 : value;
}

void check_valid_date(CalDate date, ByteSource& in) {
  FUZZ_CHECK(days_in_month(date.year, date.month) == ref_length(date.year, date.month));
  const long long number = day_number(date);
  FUZZ_CHECK(from_day_number(number) == date);

  int32_t n = within(take_u32(in), forward_day_room(date));
  CalDate later = add_days(date, n);
  FUZZ_CHECK(later == from_day_number(number + n));
  FUZZ_CHECK(subtract_days(later, n) == date);
  FUZZ_CHECK(subtract_days(date, -n) == later);

  n = within(take_u32(in), backward_day_room(date));
  CalDate earlier = subtract_days(date, n);
  FUZZ_CHECK(earlier == from_day_number(number - n));
  FUZZ_CHECK(add_days(earlier, n) == date);
  FUZZ_CHECK(add_days(date, -n) == earlier);

  n = within(take_u32(in), forward_month_room(date));
  FUZZ_CHECK(add_months(date, n) == ref_months(date, n));
  n = within(take_u32(in), backward_month_room(date));
  FUZZ_CHECK(subtract_months(date, n) == ref_months(date, -static_cast<long long>(n)));

  // Any count at all, the years wrapping: still valid dates.
  const int32_t any = static_cast<int32_t>(take_u32(in));
  FUZZ_CHECK(valid(add_days(date, any)));
  FUZZ_CHECK(valid(subtract_days(date, any)));
  FUZZ_CHECK(valid(add_months(date, any)));
  FUZZ_CHECK(valid(subtract_months(date, any)));

  // An offset text: the unit letter found anywhere ('M' before 'W'), the
  // number at its start, weeks as seven days each.
  const int direction = take_byte(in) & 1;
  const std::string text = take_rest(in);
  const char* c_text = text.c_str();
  CalDate moved = apply_offset(date, c_text, direction);
  FUZZ_CHECK(valid(moved));
  long long count = ref_number(c_text);
  long long sign = direction ? 1 : -1;
  if (std::strchr(c_text, 'M')) {
    long long months = sign * count;
    if (months <= forward_month_room(date) && -months <= backward_month_room(date)) {
      FUZZ_CHECK(moved == ref_months(date, months));
    }
  } else {
    long long days = sign * (std::strchr(c_text, 'W') ? count * 7 : count);
    if (days <= forward_day_room(date) && -days <= backward_day_room(date)) {
      FUZZ_CHECK(moved == from_day_number(number + days));
    }
  }
}

// Dates as schedule lines may hold them: nothing bounds the fields. The
// month of every result is still 1 to 12.
void check_any_date(CalDate date, ByteSource& in) {
  int length = days_in_month(date.year, date.month);
  FUZZ_CHECK(length >= 28 && length <= 31);
  const int32_t count = static_cast<int32_t>(take_u32(in));
  const CalDate results[] = {
      add_days(date, count),
      subtract_days(date, count),
      add_months(date, count),
      subtract_months(date, count),
  };
  for (CalDate r : results) FUZZ_CHECK(r.month >= 1 && r.month <= 12);
  const int direction = take_byte(in) & 1;
  const std::string text = take_rest(in);
  CalDate moved = apply_offset(date, text.c_str(), direction);
  FUZZ_CHECK(moved.month >= 1 && moved.month <= 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource in{data, size};
  const uint8_t kind = take_byte(in);
  CalDate date;
  date.year = static_cast<int16_t>(take_u16(in));
  uint16_t raw_month = take_u16(in);
  uint16_t raw_day = take_u16(in);
  if (kind & 1) {
    date.month = static_cast<int16_t>(1 + raw_month % 12);
    date.day = static_cast<int16_t>(1 + raw_day % ref_length(date.year, date.month));
    check_valid_date(date, in);
  } else {
    date.month = static_cast<int16_t>(raw_month);
    date.day = static_cast<int16_t>(raw_day);
    check_any_date(date, in);
  }
  return 0;
}
