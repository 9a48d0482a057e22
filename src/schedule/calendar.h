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

// Moves base by the offset text: direction 1 forward, 0 backward. The unit
// is months when the text holds an 'M', else weeks when it holds a 'W',
// else days; the count is the number at the text's start.
CalDate apply_offset(CalDate base, const char* text, int direction);
