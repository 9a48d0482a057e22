/*
 * Checks date arithmetic on 16-bit years in two ways: against rows of literal expected dates and
 * against calculations made independently of the code under test. The tables fix the corner cases,
 * such as short months, overlong days, carried months, signed counts and years that wrap. A plain
 * month-by-month walk then judges long moves near the year wrap, and the standard library's civil
 * calendar judges ordinary dates in bulk. Where no reference date is at hand, the tests fall back
 * on properties: the result must exist, and moving back must return to the start. The tests share
 * no changing state, so their order is free.
 */
#include "schedule/calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ostream>

// gtest finds this by argument-dependent lookup, for failure messages and for the PrintToString
// calls in the traces. Without it a CalDate would be shown as raw bytes.
void PrintTo(CalDate date, std::ostream* os) {
  *os << date.year << '/' << date.month << '/' << date.day;
}

namespace {

using DateOperation = CalDate (*)(CalDate, int32_t);

// The month range is tested first, and && stops there. Otherwise days_in_month would carry a month
// such as 13 into the next year and lend an impossible date a plausible length. Any year passes,
// since all 16-bit values are years here.
bool is_valid(CalDate date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

TEST(DaysInMonth, LeapRuleAndCarriedMonths) {
  struct Case {
    int16_t year;
    int16_t month;
    int16_t days;
  };
  // The first ten rows pin the leap rule, also for zero and negative years: 1900 divides by 100
  // but not by 400 and gets 28 days, while -400 divides by 400 and gets 29. In the carried rows
  // month 0 is the December before, so 2025 with month -10 lies ten months before December 2024,
  // in February 2024.
  const Case cases[] = {
      {2024, 2, 29},
      {2000, 2, 29},
      {1600, 2, 29},
      {2023, 2, 28},
      {1900, 2, 28},
      {2100, 2, 28},
      {0, 2, 29},
      {-4, 2, 29},
      {-100, 2, 28},
      {-400, 2, 29},
      // A month outside 1 to 12 belongs to a neighbouring year.
      {2024, 14, 28},   // February 2025
      {2024, 0, 31},    // December 2023
      {2025, -10, 29},  // February 2024
      {2024, -11, 31},  // January 2023
      {32767, 14, 29},  // February of the wrapped year -32768, a leap year
      {-32768, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << '/' << c.month);
    EXPECT_EQ(days_in_month(c.year, c.month), c.days);
  }
  // The 0 in February's place is a filler that is not compared, because the loop skips month 2.
  const int16_t fixed[12] = {31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap and common years are mixed to show that the other eleven months do not depend on the
  // year.
  for (int16_t year : {int16_t{2024}, int16_t{2023}, int16_t{2000}, int16_t{1900}, int16_t{0}}) {
    for (int16_t month = 1; month <= 12; ++month) {
      if (month == 2) continue;
      EXPECT_EQ(days_in_month(year, month), fixed[month - 1]) << year << '/' << month;
    }
  }
}

// One row for any of the four move functions. They share a signature, so a function pointer lets a
// single table and loop serve them all; the name in the first field is used for the trace alone.
struct MoveCase {
  const char* what;
  DateOperation operation;
  CalDate from;
  int32_t count;
  CalDate to;
};

// A day can be read as a running total. 2024/03/05 less 34 days gives day -29; adding February's
// 29 gives 0, still below 1, and adding January's 31 gives 2024/01/31. With a zero count the two
// day functions differ: add_days settles a day that is too large but leaves -5 alone, and
// subtract_days does the reverse. In the last row INT32_MAX months are 178956970 years and 7
// months, so January becomes August and year 178958994 wraps to -19822.
const MoveCase MOVE_CASES[] = {
    {"add_days", add_days, {2024, 1, 31}, 1, {2024, 2, 1}},
    {"add_days", add_days, {2024, 2, 28}, 1, {2024, 2, 29}},
    {"add_days", add_days, {2023, 2, 28}, 1, {2023, 3, 1}},
    {"add_days", add_days, {2023, 12, 31}, 1, {2024, 1, 1}},
    {"add_days", add_days, {2024, 1, 1}, 366, {2025, 1, 1}},
    {"add_days", add_days, {2024, 7, 14}, 0, {2024, 7, 14}},
    // A day beyond the month's length runs over even without a count.
    {"add_days", add_days, {2023, 2, 30}, 0, {2023, 3, 2}},
    {"add_days", add_days, {2024, 2, 30}, 0, {2024, 3, 1}},
    {"add_days", add_days, {2024, 4, 31}, 1, {2024, 5, 2}},
    {"add_days", add_days, {2024, 1, 32767}, 0, {2113, 9, 17}},
    {"add_days", add_days, {2024, 1, -5}, 0, {2024, 1, -5}},
    {"subtract_days", subtract_days, {2024, 3, 5}, 4, {2024, 3, 1}},
    {"subtract_days", subtract_days, {2024, 3, 5}, 5, {2024, 2, 29}},
    {"subtract_days", subtract_days, {2023, 3, 5}, 5, {2023, 2, 28}},
    {"subtract_days", subtract_days, {2024, 1, 1}, 1, {2023, 12, 31}},
    {"subtract_days", subtract_days, {2024, 3, 5}, 34, {2024, 1, 31}},
    // ... but stays when subtracting nothing.
    {"subtract_days", subtract_days, {2023, 2, 30}, 0, {2023, 2, 30}},
    {"subtract_days", subtract_days, {2024, 3, 0}, 0, {2024, 2, 29}},
    {"subtract_days", subtract_days, {2024, 3, -32768}, 0, {1934, 6, 13}},
    {"add_months", add_months, {2024, 1, 31}, 1, {2024, 2, 29}},
    {"add_months", add_months, {2023, 1, 31}, 1, {2023, 2, 28}},
    {"add_months", add_months, {2024, 12, 15}, 1, {2025, 1, 15}},
    {"add_months", add_months, {2023, 11, 30}, 14, {2025, 1, 30}},
    {"add_months", add_months, {2024, 2, 29}, 12, {2025, 2, 28}},
    {"add_months", add_months, {2023, 2, 30}, 0, {2023, 2, 28}},
    // Clamped once, against the month reached only.
    {"add_months", add_months, {2024, 1, 31}, 2, {2024, 3, 31}},
    {"subtract_months", subtract_months, {2024, 3, 31}, 1, {2024, 2, 29}},
    {"subtract_months", subtract_months, {2024, 1, 15}, 1, {2023, 12, 15}},
    {"subtract_months", subtract_months, {2024, 1, 15}, 13, {2022, 12, 15}},
    {"subtract_months", subtract_months, {2024, 5, 31}, 1, {2024, 4, 30}},
    {"subtract_months", subtract_months, {2024, 1, 31}, 12, {2023, 1, 31}},
    // A negative count moves the other way.
    {"add_days", add_days, {2024, 3, 5}, -5, {2024, 2, 29}},
    {"subtract_days", subtract_days, {2024, 2, 29}, -5, {2024, 3, 5}},
    {"add_months", add_months, {2024, 3, 31}, -1, {2024, 2, 29}},
    {"add_months", add_months, {2024, 1, 15}, -13, {2022, 12, 15}},
    {"subtract_months", subtract_months, {2024, 1, 31}, -1, {2024, 2, 29}},
    {"subtract_months", subtract_months, {2023, 11, 30}, -14, {2025, 1, 30}},
    // A month outside 1 to 12 is carried into the year first.
    {"add_days", add_days, {2024, 13, 31}, 1, {2025, 2, 1}},
    {"add_days", add_days, {2024, 0, 31}, 0, {2023, 12, 31}},
    {"subtract_days", subtract_days, {2024, -1, 1}, 1, {2023, 10, 31}},
    {"add_months", add_months, {2024, 13, 31}, 1, {2025, 2, 28}},
    {"add_months", add_months, {2024, -11, 31}, 0, {2023, 1, 31}},
    {"subtract_months", subtract_months, {2024, 0, 15}, 0, {2023, 12, 15}},
    {"subtract_months", subtract_months, {2024, 32767, 15}, 0, {4754, 7, 15}},
    {"subtract_months", subtract_months, {2024, -32768, 15}, 0, {-707, 4, 15}},
    // Years wrap at 16 bits; -32768 is a leap year, 32767 is not.
    {"add_days", add_days, {32767, 12, 31}, 1, {-32768, 1, 1}},
    {"add_days", add_days, {32767, 2, 28}, 1, {32767, 3, 1}},
    {"add_days", add_days, {-32768, 2, 28}, 1, {-32768, 2, 29}},
    {"subtract_days", subtract_days, {-32768, 1, 1}, 1, {32767, 12, 31}},
    {"add_months", add_months, {32767, 12, 15}, 1, {-32768, 1, 15}},
    {"subtract_months", subtract_months, {-32768, 1, 31}, 1, {32767, 12, 31}},
    {"add_months", add_months, {2024, 1, 1}, INT32_MAX, {-19822, 8, 1}},
};

TEST(DateMoves, Table) {
  for (const MoveCase& c : MOVE_CASES) {
    SCOPED_TRACE(testing::Message()
                 << c.what << ' ' << testing::PrintToString(c.from) << ' ' << c.count);
    EXPECT_EQ(c.operation(c.from, c.count), c.to);
  }
}

struct OffsetCase {
  CalDate base;
  const char* text;
  // In these rows 1 moves to later dates and 0 to earlier ones; a minus sign in the text reverses
  // either.
  int direction;
  CalDate to;
};

// A capital M anywhere selects months, while the number comes from the leading digits alone. The
// number is cut to 16 bits before weeks are multiplied out: 40000 becomes 40000 - 65536 = -25536,
// but 5000W stays 5000 * 7 = 35000 days. With an M the same -25536 means 2128 years back, from
// 2024 to -104.
const OffsetCase OFFSET_CASES[] = {
    {{2024, 1, 31}, "10", 1, {2024, 2, 10}},
    {{2024, 1, 31}, "2W", 1, {2024, 2, 14}},
    {{2024, 1, 31}, "1M", 1, {2024, 2, 29}},
    {{2024, 1, 31}, "3m", 1, {2024, 2, 3}},  // only capitals are units
    {{2024, 1, 31}, "2w", 1, {2024, 2, 2}},
    {{2024, 1, 31}, "1W2M", 1, {2024, 2, 29}},  // the M decides, the number is 1
    {{2024, 1, 31}, "M", 1, {2024, 1, 31}},
    {{2024, 1, 31}, "", 1, {2024, 1, 31}},
    {{2024, 1, 31}, "abc", 1, {2024, 1, 31}},
    {{2024, 1, 31}, "5X9", 1, {2024, 2, 5}},  // the number stops at the first non-digit
    {{2024, 3, 5}, "5", 0, {2024, 2, 29}},
    {{2024, 3, 5}, "1W", 0, {2024, 2, 27}},
    {{2024, 3, 5}, "1M", 0, {2024, 2, 5}},
    {{2024, 3, 5}, " 5", 0, {2024, 2, 29}},
    {{2024, 3, 5}, "+5", 0, {2024, 2, 29}},
    {{2024, 3, 5}, "\t\n5", 0, {2024, 2, 29}},
    // A text without a count still runs the unit's operation.
    {{2023, 2, 30}, "", 1, {2023, 3, 2}},
    {{2023, 2, 30}, "", 0, {2023, 2, 30}},
    {{2023, 2, 30}, "M", 0, {2023, 2, 28}},
    // Signed counts turn the direction round.
    {{2024, 3, 5}, "-5", 1, {2024, 2, 29}},
    {{2024, 2, 29}, "-5", 0, {2024, 3, 5}},
    {{2024, 3, 31}, "-1M", 0, {2024, 4, 30}},
    {{2024, 3, 5}, "-1W", 1, {2024, 2, 27}},
    // Numbers wrap to 16 bits; a week count is a day count of 32 bits.
    {{2024, 1, 31}, "40000", 1, {1954, 3, 3}},  // -25536 days
    {{2024, 1, 31}, "65541", 1, {2024, 2, 5}},  // 5 days
    {{2024, 1, 31}, "5000W", 1, {2119, 11, 29}},
    {{2024, 3, 5}, "5000W", 0, {1928, 5, 8}},
    {{2024, 1, 31}, "-32768W", 1, {1396, 1, 27}},
    {{2024, 1, 31}, "40000M", 1, {-104, 1, 31}},  // -25536 months
};

TEST(ApplyOffset, Table) {
  for (const OffsetCase& c : OFFSET_CASES) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.base) << " \"" << c.text << "\" " << c.direction);
    EXPECT_EQ(apply_offset(c.base, c.text, c.direction), c.to);
  }
}

// What an offset text says, read once for a whole pass: the unit and the
// count that every line is then moved by.
TEST(ReadOffset, UnitAndCount) {
  struct ReadCase {
    const char* text;
    DateOffset offset;
  };
  // Weeks are already turned into days here, so 2W reads as 14 days. 99999 wraps to 99999 - 65536
  // - 65536 = -31073. A null text is accepted and reads like an empty one, as zero days.
  const ReadCase cases[] = {
      {"7", {OFFSET_DAYS, 7}},
      {"2W", {OFFSET_DAYS, 14}},
      {"1M", {OFFSET_MONTHS, 1}},
      {"1W2M", {OFFSET_MONTHS, 1}},
      {"3m", {OFFSET_DAYS, 3}},
      {"", {OFFSET_DAYS, 0}},
      {nullptr, {OFFSET_DAYS, 0}},
      {"x", {OFFSET_DAYS, 0}},
      {" 5", {OFFSET_DAYS, 5}},
      {"+5", {OFFSET_DAYS, 5}},
      {"99999", {OFFSET_DAYS, -31073}},
      {"5000W", {OFFSET_DAYS, 35000}},
      {"-32768W", {OFFSET_DAYS, -229376}},
      {"M", {OFFSET_MONTHS, 0}},
  };
  for (const ReadCase& c : cases) {
    DateOffset got = read_offset(c.text);
    EXPECT_EQ(got.unit, c.offset.unit) << (c.text ? c.text : "(null)");
    EXPECT_EQ(got.count, c.offset.count) << (c.text ? c.text : "(null)");
  }
}

// If the product of weeks and 7 were cut to 16 bits, 35000 would turn into -30536 and the date
// would move the wrong way. Comparing with the day functions shows that the full product arrives,
// up to 32767 * 7 = 229369.
TEST(ApplyOffset, WeekCountsBeyondSixteenBits) {
  const CalDate base = {2024, 1, 31};
  EXPECT_EQ(apply_offset(base, "5000W", 1), add_days(base, 35000));
  EXPECT_EQ(apply_offset(base, "32767W", 1), add_days(base, 32767 * 7));
  EXPECT_EQ(apply_offset(base, "32767W", 0), subtract_days(base, 32767 * 7));
  EXPECT_TRUE(is_valid(apply_offset(base, "32767W", 1)));
}

// The documented walk, one month at a time, with years wrapping at 16 bits.
// Slow but plainly right; it checks the shortcuts the program takes.
CalDate walk_days(CalDate date, long long count) {
  // Plain int leaves room to step one past either end of the 16-bit range before the wrap is
  // applied. The starting month must already be 1 to 12, as it is not carried here.
  int year = date.year;
  int month = date.month;
  // The day is kept as a distance from the start of the current month, where 1 is its first day.
  // From 2024/03/05 a count of -5 gives 0, one below the first of March, and adding February's 29
  // days makes it 2024/02/29.
  long long total = date.day + count;
  // Captures by reference, so each call measures the month the walk has reached by then. That
  // makes the order of steps in both loops matter.
  auto length = [&] {
    return days_in_month(static_cast<int16_t>(year), static_cast<int16_t>(month));
  };
  // Corrects a single step past an end, which is as far as one month's move can go: 32768 becomes
  // -32768, and -32769 becomes 32767.
  auto wrap = [](int y) { return y > 32767 ? y - 65536 : y < -32768 ? y + 65536 : y; };
  while (total > length()) {
    // The month being left is paid for before the step; after it, length() would measure the next
    // month.
    total -= length();
    if (++month > 12) {
      month = 1;
      year = wrap(year + 1);
    }
  }
  // At most one of the two loops runs, since the first one stops with a total of at least 1.
  while (total < 1) {
    if (--month < 1) {
      month = 12;
      year = wrap(year - 1);
    }
    // Here the step back comes first, because the days borrowed are those of the earlier month.
    total += length();
  }
  return {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(total)};
}

TEST(DateMoves, MatchMonthByMonthWalkAcrossTheYearWrap) {
  // From -32650/01 back and from 32500/01 on, the 400 years that cross the
  // wrap hold 96 leap years, not 97: a cycle taken whole there is a day off.
  const CalDate starts[] = {{32000, 1, 1},   {32367, 6, 30}, {32368, 3, 1},   {32700, 2, 29},
                            {32767, 12, 31}, {-32768, 1, 1}, {-32368, 2, 29}, {-32000, 5, 31},
                            {-32650, 1, 15}, {32500, 1, 15}, {2000, 2, 29},   {2024, 2, 30}};
  // A 400-year cycle normally has 400 * 365 + 97 = 146097 days. The counts fall just below, on and
  // just above one cycle, on two cycles, and well beyond.
  const int32_t counts[] = {146096, 146097, 146098, 292194, 400000, 1000000, 3000000};
  // Two of the starts name days that do not exist: 2024/02/30, and 32700/02/29, as 32700 divides
  // by 100 but not by 400. Both sides must let the surplus day run over in the same way.
  for (CalDate start : starts) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(start) << ' ' << count);
      EXPECT_EQ(add_days(start, count), walk_days(start, count));
      EXPECT_EQ(subtract_days(start, count), walk_days(start, -static_cast<long long>(count)));
    }
  }
}

TEST(DateMoves, ExtremeCountsFinishAtOnceWithValidDates) {
  // These must be real dates. The trip back below ends on a valid date, so it could not return to
  // an overlong day.
  const CalDate starts[] = {
      {2024, 2, 29}, {1, 1, 1}, {32767, 12, 31}, {-32768, 1, 1}, {32400, 7, 15}};
  // INT32_MIN has no positive counterpart in 32 bits, so a move that simply negated its count
  // would overflow. The last two values are the largest week counts an offset text can give.
  const int32_t counts[] = {INT32_MAX,     INT32_MIN, INT32_MAX - 1,
                            INT32_MIN + 1, 32767 * 7, -32768 * 7};
  auto began = std::chrono::steady_clock::now();
  for (CalDate start : starts) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(start) << ' ' << count);
      CalDate later = add_days(start, count);
      EXPECT_TRUE(is_valid(later));
      EXPECT_TRUE(is_valid(subtract_days(start, count)));
      EXPECT_TRUE(is_valid(add_months(start, count)));
      EXPECT_TRUE(is_valid(subtract_months(start, count)));
      // On the wrapping calendar every day has one successor, so the way
      // back leads to the start again.
      EXPECT_EQ(subtract_days(later, count), start);
    }
  }
  // Days and months at the ends of 16 bits: a day below 1 borrows until it is
  // valid, a day beyond the month runs over until it is.
  EXPECT_TRUE(is_valid(subtract_days({2024, 13, -32768}, 0)));
  EXPECT_TRUE(is_valid(add_days({2024, 13, 32767}, 0)));
  // The extreme month carries the year back by 2731, past the lower end, so month and year both
  // wrap before the days are counted.
  EXPECT_TRUE(is_valid(add_days({-32768, -32768, -32768}, INT32_MAX)));
  // Day and count together make -2147516416, which does not fit in 32 bits; the sum needs a wider
  // type.
  EXPECT_TRUE(is_valid(add_days({-32768, -32768, -32768}, INT32_MIN)));
  EXPECT_TRUE(is_valid(subtract_days({32767, 32767, 32767}, INT32_MAX)));
  // The same at the upper end: 32767 - INT32_MIN is 2147516415, just over INT32_MAX.
  EXPECT_TRUE(is_valid(subtract_days({32767, 32767, 32767}, INT32_MIN)));
  auto elapsed = std::chrono::steady_clock::now() - began;
  // The limit covers more than 150 moves together. Walking INT32_MAX days month by month would
  // take about 70 million steps for a single one, so this fails if the shortcut over whole cycles
  // is lost.
  EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

TEST(DateMoves, SixteenBitYearsRepeatAfter65536Years) {
  long long round = 0;
  // The counter is an int because an int16_t can never exceed 32767, and the loop would not end.
  for (int year = -32768; year <= 32767; ++year) {
    // 337 is 365 - 28, the days of the year outside February. The sum over all years is 23936532,
    // which fits the 32-bit casts below.
    round += 337 + days_in_month(static_cast<int16_t>(year), 2);
  }
  const CalDate start = {2024, 3, 31};
  EXPECT_EQ(add_days(start, static_cast<int32_t>(round)), start);
  EXPECT_EQ(subtract_days(start, static_cast<int32_t>(round)), start);
  // One day short of the full round must land on the day before, which shows that the count is
  // really applied. The parentheses around CalDate keep the macro from splitting its argument at
  // the commas in the braces.
  EXPECT_EQ(add_days(start, static_cast<int32_t>(round - 1)), (CalDate{2024, 3, 30}));
}

// The civil calendar of <chrono> as the reference for valid dates.
namespace civil {
using namespace std::chrono;

CalDate to_cal(year_month_day ymd) {
  return {static_cast<int16_t>(int(ymd.year())), static_cast<int16_t>(unsigned(ymd.month())),
          static_cast<int16_t>(unsigned(ymd.day()))};
}

// Needs a date that exists. A month below 1 would become a huge unsigned number, and the
// conversion to sys_days has no specified result for it.
year_month_day from_cal(CalDate date) {
  return year{date.year} / month{static_cast<unsigned>(date.month)} /
         day{static_cast<unsigned>(date.day)};
}

// sys_days is a running count of days, so the addition itself knows nothing of months or leap
// years; the library converts at both ends.
CalDate plus_days(CalDate date, long long count) {
  return to_cal(year_month_day{sys_days{from_cal(date)} + days{count}});
}

// Month and year move first, without a day, and the day is then cut to the length of the month
// reached. 2024/01/31 plus one month reaches February 2024 with 29 days, and min(31, 29) gives the
// 29th.
CalDate plus_months(CalDate date, int count) {
  year_month reached =
      year_month{year{date.year}, month{static_cast<unsigned>(date.month)}} + months{count};
  unsigned length = unsigned((reached / std::chrono::last).day());
  return to_cal(reached / day{std::min(static_cast<unsigned>(date.day), length)});
}
}  // namespace civil

TEST(DateMoves, AgreeWithCivilCalendar) {
  using namespace std::chrono;
  // 1600 and 2000 are leap years and 1900 and 2100 are not, so both outcomes of the century rule
  // are crossed.
  const int centres[] = {1600, 1900, 2000, 2100};
  const int32_t short_counts[] = {0,  1,   2,   27,  28,  29,  30,  31,   59,   60,   61,
                                  90, 180, 364, 365, 366, 367, 730, 1095, 1460, 1461, 1462};
  // A century has 36524 or 36525 days, depending on whether it holds 24 or 25 leap years, and
  // 146097 days make 400 years. The neighbours of these values expose a shortcut that is off by
  // one.
  const int32_t long_counts[] = {36523, 36524, 36525, 146096, 146097, 146098, 1000000};
  // The counts lie around whole years, and 1200 and 4800 months are 100 and 400 years.
  const int32_t month_counts[] = {0,  1,  2,  11,   12,   13,   23,   24,   25,
                                  47, 48, 49, 1199, 1200, 1201, 4800, 12345};
  for (int centre : centres) {
    sys_days first{year{centre - 6} / January / 1};
    sys_days end{year{centre + 6} / January / 1};
    int step = 0;
    // Weekly steps through twelve years give some 626 starts per centre, spread over all parts of
    // the month. The step count rises in the loop header, so the continue below does not skip it.
    for (sys_days at = first; at < end; at += days{7}, ++step) {
      CalDate date = civil::to_cal(year_month_day{at});
      SCOPED_TRACE(testing::PrintToString(date));
      for (int32_t n : short_counts) {
        // ASSERT ends the whole test at the first mismatch, instead of reporting the same fault
        // for thousands of combinations.
        ASSERT_EQ(add_days(date, n), civil::plus_days(date, n)) << "+" << n;
        ASSERT_EQ(subtract_days(date, n), civil::plus_days(date, -n)) << "-" << n;
        // A negative count must match the opposite function with the positive one.
        ASSERT_EQ(add_days(date, -n), civil::plus_days(date, -n)) << "+-" << n;
      }
      for (int32_t n : month_counts) {
        ASSERT_EQ(add_months(date, n), civil::plus_months(date, n)) << "+" << n << "M";
        ASSERT_EQ(subtract_months(date, n), civil::plus_months(date, -n)) << "-" << n << "M";
        ASSERT_EQ(subtract_months(date, -n), civil::plus_months(date, n)) << "--" << n << "M";
      }
      if (step % 11 != 0) continue;  // the long walks on a sample of the dates
      for (int32_t n : long_counts) {
        ASSERT_EQ(add_days(date, n), civil::plus_days(date, n)) << "+" << n;
        ASSERT_EQ(subtract_days(date, n), civil::plus_days(date, -n)) << "-" << n;
      }
    }
  }
}

}  // namespace
