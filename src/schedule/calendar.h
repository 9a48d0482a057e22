#pragma once
#include <cstdint>

#include "common/cal_date.h"

// Date arithmetic in whole days and months, and offset texts (10, 2W, 3M).
// A month outside 1 to 12 is first carried into the year; a negative count
// moves the other way; years wrap to 16 bits. Defined for every input.

int16_t days_in_month(int16_t year, int16_t month);
CalDate add_days(CalDate date, int32_t count);
CalDate subtract_days(CalDate date, int32_t count);
CalDate add_months(CalDate date, int32_t count);
CalDate subtract_months(CalDate date, int32_t count);

// An offset text as read once: whole months, or days (weeks counted as 7).
enum OffsetUnit { OFFSET_DAYS, OFFSET_MONTHS };
struct DateOffset {
  OffsetUnit unit;
  int32_t count;
};

// The unit is months when the text holds an 'M', else weeks when it holds a
// 'W', else days; the count is the number at the text's start. A null text
// reads as an empty one.
DateOffset read_offset(const char* text);

// Moves base by the offset: direction 1 forward, 0 backward.
CalDate move_by_offset(CalDate base, DateOffset offset, int direction);

// Moves base by the offset text: read_offset, then move_by_offset.
CalDate apply_offset(CalDate base, const char* text, int direction);
