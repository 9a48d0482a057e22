#include "calendar.h"

#include <algorithm>
#include <cstring>

#include "common/number_text.h"

namespace {

constexpr int MONTH_LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 400 consecutive years always hold 97 leap years.
constexpr long long DAYS_PER_400_YEARS = 146097;

constexpr long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

constexpr long long floor_mod(long long a, long long b) { return a - floor_div(a, b) * b; }

// Signed remainders, as the 16-bit program tested them: the year 0 and the
// negative years follow the same rule as the others.
constexpr bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

constexpr int month_length(int year, int month) {
  return (month == 2 && is_leap_year(year)) ? 29 : MONTH_LENGTHS[month - 1];
}

// Years live in 16 bits, so going on from 32767 reaches -32768 and the
// calendar repeats after 65536 years. Every year value occurs once in such a
// round, whatever month it starts from, so its length in days is fixed.
constexpr long long days_per_year_round() {
  long long days = 0;
  for (int year = -32768; year <= 32767; ++year) days += is_leap_year(year) ? 366 : 365;
  return days;
}
constexpr long long DAYS_PER_YEAR_ROUND = days_per_year_round();

// A month of a 16-bit year: month always 1 to 12, year within int16_t.
struct MonthCursor {
  int year;
  int month;
};

// A month outside 1 to 12 is carried into the year first (13 is January of
// the next year, 0 December of the one before).
MonthCursor carry_month(long long year, long long month) {
  // Nearly every date has a month of its own: nothing to carry.
  if (month >= 1 && month <= 12) return {wrap16(year), static_cast<int>(month)};
  long long index = year * 12 + (month - 1);
  return {wrap16(floor_div(index, 12)), static_cast<int>(floor_mod(index, 12)) + 1};
}

int cursor_length(MonthCursor cursor) { return month_length(cursor.year, cursor.month); }

void step_forward(MonthCursor& cursor) {
  if (++cursor.month > 12) {
    cursor.month = 1;
    cursor.year = wrap16(cursor.year + 1);
  }
}

void step_back(MonthCursor& cursor) {
  if (--cursor.month < 1) {
    cursor.month = 12;
    cursor.year = wrap16(cursor.year - 1);
  }
}

// The day total runs over into the following months. Whole rounds of years
// and whole 400-year cycles are skipped at once so that even the largest
// count finishes at once; a 400-year cycle is exact only where the years do
// not wrap within it, so near the wrap the walk goes month by month.
CalDate move_forward(CalDate date, long long count) {
  // Most shifts stay within the month: every month has 28 days at least.
  if (date.month >= 1 && date.month <= 12 && date.day + count <= 28) {
    return {date.year, date.month, static_cast<int16_t>(date.day + count)};
  }
  MonthCursor cursor = carry_month(date.year, date.month);
  long long total = date.day + count;
  if (total > DAYS_PER_YEAR_ROUND) total -= (total - 1) / DAYS_PER_YEAR_ROUND * DAYS_PER_YEAR_ROUND;
  while (total > cursor_length(cursor)) {
    long long room = (32767 - cursor.year) / 400;  // cycles that end before the wrap
    if (total > DAYS_PER_400_YEARS && room > 0) {
      long long cycles = std::min((total - 1) / DAYS_PER_400_YEARS, room);
      total -= cycles * DAYS_PER_400_YEARS;
      cursor.year += static_cast<int>(cycles * 400);
      continue;
    }
    total -= cursor_length(cursor);
    step_forward(cursor);
  }
  // The total ends within 1 to 31, or is the untouched day + count, which
  // then lies between the day and the month's length.
  return {static_cast<int16_t>(cursor.year), static_cast<int16_t>(cursor.month),
          static_cast<int16_t>(total)};
}

// The mirror image: a total below 1 borrows the months before. A total that
// is already 1 or more, even one beyond the month's length, stays as it is.
CalDate move_back(CalDate date, long long count) {
  MonthCursor cursor = carry_month(date.year, date.month);
  long long total = date.day - count;
  if (total <= -DAYS_PER_YEAR_ROUND) total += -total / DAYS_PER_YEAR_ROUND * DAYS_PER_YEAR_ROUND;
  while (total < 1) {
    long long room = (cursor.year + 32768) / 400;  // cycles that start after the wrap
    if (total <= -DAYS_PER_400_YEARS && room > 0) {
      long long cycles = std::min(-total / DAYS_PER_400_YEARS, room);
      total += cycles * DAYS_PER_400_YEARS;
      cursor.year -= static_cast<int>(cycles * 400);
      continue;
    }
    step_back(cursor);
    total += cursor_length(cursor);
  }
  return {static_cast<int16_t>(cursor.year), static_cast<int16_t>(cursor.month),
          static_cast<int16_t>(total)};
}

// Months move in one step and the day is clamped once, against the month
// reached.
CalDate move_months(CalDate date, long long count) {
  MonthCursor cursor = carry_month(date.year, static_cast<long long>(date.month) + count);
  int16_t day = std::min<int16_t>(date.day, static_cast<int16_t>(cursor_length(cursor)));
  return {static_cast<int16_t>(cursor.year), static_cast<int16_t>(cursor.month), day};
}

}  // namespace

int16_t days_in_month(int16_t year, int16_t month) {
  return static_cast<int16_t>(cursor_length(carry_month(year, month)));
}

// Counts are widened to 64 bits before a negative one is turned round, so
// that INT32_MIN moves as far as it says.
CalDate add_days(CalDate date, int32_t count) {
  long long n = count;
  return n >= 0 ? move_forward(date, n) : move_back(date, -n);
}

CalDate subtract_days(CalDate date, int32_t count) {
  long long n = count;
  return n >= 0 ? move_back(date, n) : move_forward(date, -n);
}

CalDate add_months(CalDate date, int32_t count) { return move_months(date, count); }

CalDate subtract_months(CalDate date, int32_t count) {
  return move_months(date, -static_cast<long long>(count));
}

DateOffset read_offset(const char* text) {
  if (!text) text = "";
  int16_t number = atoi16(text);
  if (std::strchr(text, 'M')) return {OFFSET_MONTHS, number};
  // A week count is a day count of its own width: 5000W is 35000 days.
  return {OFFSET_DAYS, std::strchr(text, 'W') ? static_cast<int32_t>(number) * 7 : number};
}

CalDate move_by_offset(CalDate base, DateOffset offset, int direction) {
  bool forward = direction != 0;
  if (offset.unit == OFFSET_MONTHS) {
    return forward ? add_months(base, offset.count) : subtract_months(base, offset.count);
  }
  return forward ? add_days(base, offset.count) : subtract_days(base, offset.count);
}

CalDate apply_offset(CalDate base, const char* text, int direction) {
  return move_by_offset(base, read_offset(text), direction);
}
