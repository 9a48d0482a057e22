#pragma once
// The local time of a zone file, as the POSIX hosts keep them (TZif, the
// file /etc/localtime is), read the way the C library reads it: its table
// of transitions, and past the table the rule its last line gives.
//
// The program asks for today's date once a run. Without TZ in the
// environment the C library reads /etc/localtime for it through stdio:
// seven system calls and about 40 us of code met for the first time, for
// a file the host can read in three calls. Only what is read here exactly
// as the C library reads it is answered here; any other file (leap
// seconds, a rule that keeps summer time past the end of the table, a
// file that is not whole) is left to the C library.
#include <cstdint>
#include <optional>
#include <string_view>

// The offset from UTC, in seconds east, that the zone file bytes gives the
// moment now (seconds since 1970-01-01 00:00 UTC); nothing where the file
// is one that is left to the C library.
std::optional<int64_t> zone_file_offset(std::string_view bytes, int64_t now);

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// The date of a moment given in seconds since 1970-01-01 00:00, local
// time already added, in the proleptic Gregorian calendar.
CivilDate civil_date_of(int64_t seconds);
