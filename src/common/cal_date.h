#pragma once
#include <cstdint>

// A calendar date as a schedule file writes it: year, month (1 to 12) and
// day (1 to the month's length). Dates read from schedule lines need not be
// valid; every operation on them must still be defined.
struct CalDate {
  int16_t year;
  int16_t month;
  int16_t day;
};

// Field by field, year first, on signed values.
inline int compare_dates(CalDate a, CalDate b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

inline bool operator==(CalDate a, CalDate b) { return compare_dates(a, b) == 0; }
