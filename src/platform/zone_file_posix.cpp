// Zone files (TZif, versions 1 to 4) read for one moment's offset, as the
// C library reads them: the 64-bit data of a file of version 2 or later
// (the 32-bit data of version 1), then its rule for times past the table.
#include "zone_file_posix.h"

#include <cstddef>

namespace {

constexpr size_t HEADER_SIZE = 44;

// The counts of a data block's header, in the order the file has them.
struct Counts {
  size_t isut;
  size_t isstd;
  size_t leap;
  size_t time;
  size_t type;
  size_t chars;
};

uint32_t be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

int64_t be64(const unsigned char* p) {
  uint64_t high = be32(p);
  return static_cast<int64_t>(high << 32 | be32(p + 4));
}

const unsigned char* bytes_at(std::string_view text, size_t at) {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

// The header at `at`, when it is one and its data lies whole in text.
bool read_header(std::string_view text, size_t at, Counts& counts) {
  if (text.size() < at + HEADER_SIZE || text.compare(at, 4, "TZif") != 0) return false;
  const unsigned char* p = bytes_at(text, at + 20);
  counts = Counts{be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), be32(p + 20)};
  // Counts this large are no zone file's; they would only overflow below.
  const size_t most = size_t{1} << 20;
  return counts.isut < most && counts.isstd < most && counts.leap < most && counts.time < most &&
         counts.type < most && counts.chars < most;
}

size_t data_size(const Counts& c, size_t time_size) {
  return c.time * time_size + c.time + c.type * 6 + c.chars + c.leap * (time_size + 4) + c.isstd +
         c.isut;
}

// The offset of a rule that keeps one offset all year ("JST-9",
// "<+0330>-3:30"): its name, then an offset west of UTC, and nothing
// after. Nothing for any other rule.
std::optional<int64_t> standard_offset(std::string_view rule) {
  size_t at = 0;
  if (at < rule.size() && rule[at] == '<') {
    size_t close = rule.find('>', at);
    if (close == std::string_view::npos || close < 4) return std::nullopt;
    for (size_t i = 1; i < close; ++i) {
      char c = rule[i];
      bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (!alnum && c != '+' && c != '-') return std::nullopt;
    }
    at = close + 1;
  } else {
    while (at < rule.size() &&
           ((rule[at] >= 'A' && rule[at] <= 'Z') || (rule[at] >= 'a' && rule[at] <= 'z'))) {
      ++at;
    }
    if (at < 3) return std::nullopt;
  }
  int64_t sign = -1;  // west of UTC unless it says '-'
  if (at < rule.size() && (rule[at] == '+' || rule[at] == '-')) {
    if (rule[at] == '-') sign = 1;
    ++at;
  }
  // hh[:mm[:ss]], each of one or two digits, the hours at most 24.
  int64_t parts[3] = {0, 0, 0};
  const int64_t most[3] = {24, 59, 59};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (at == rule.size()) break;
      if (rule[at] != ':') return std::nullopt;
      ++at;
    }
    size_t digits = 0;
    while (at < rule.size() && rule[at] >= '0' && rule[at] <= '9' && digits < 2) {
      parts[part] = parts[part] * 10 + (rule[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || parts[part] > most[part]) return std::nullopt;
  }
  if (at != rule.size()) return std::nullopt;  // a summer time, or anything else
  return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

}  // namespace

std::optional<int64_t> zone_file_offset(std::string_view bytes, int64_t now) {
  Counts c;
  if (!read_header(bytes, 0, c)) return std::nullopt;
  const char version = bytes[4];
  size_t at = HEADER_SIZE;
  size_t time_size = 4;
  if (version != '\0') {
    // Version 2 and later: the 32-bit data is skipped for the 64-bit.
    at += data_size(c, 4);
    if (!read_header(bytes, at, c)) return std::nullopt;
    at += HEADER_SIZE;
    time_size = 8;
  }
  if (c.leap != 0 || c.type == 0 || bytes.size() < at + data_size(c, time_size)) {
    return std::nullopt;
  }
  const unsigned char* times = bytes_at(bytes, at);
  const unsigned char* indices = times + c.time * time_size;
  const unsigned char* types = indices + c.time;
  auto time_of = [&](size_t i) {
    return time_size == 8 ? be64(times + 8 * i)
                          : static_cast<int64_t>(static_cast<int32_t>(be32(times + 4 * i)));
  };
  // What the C library refuses, it reads otherwise: left to it.
  for (size_t i = 0; i < c.time; ++i) {
    if (indices[i] >= c.type || (i > 0 && time_of(i) <= time_of(i - 1))) return std::nullopt;
  }
  for (size_t i = 0; i < c.type; ++i) {
    if (types[6 * i + 4] > 1 || types[6 * i + 5] >= c.chars) return std::nullopt;
  }
  auto offset_of = [&](size_t type) {
    return static_cast<int64_t>(static_cast<int32_t>(be32(types + 6 * type)));
  };

  if (c.time == 0 || now < time_of(0)) {
    // Before the first transition: the first type that is no summer time
    // (the first of all, where every one is).
    size_t type = 0;
    while (type < c.type && types[6 * type + 4] != 0) ++type;
    return offset_of(type == c.type ? 0 : type);
  }
  if (now >= time_of(c.time - 1)) {
    // Past the table, the rule on the file's last line, where it has one.
    std::string_view rule;
    if (time_size == 8) {
      size_t end = at + data_size(c, time_size);
      if (end >= bytes.size() || bytes[end] != '\n') return std::nullopt;
      // The rule is the rest of the file between two line ends.
      size_t close = bytes.find('\n', end + 1);
      if (close + 1 != bytes.size()) return std::nullopt;
      rule = bytes.substr(end + 1, close - end - 1);
    }
    if (rule.empty()) return offset_of(indices[c.time - 1]);
    return standard_offset(rule);
  }
  // The type of the last transition at or before now.
  size_t low = 0;
  size_t high = c.time - 1;  // time_of(low) <= now < time_of(high)
  while (low + 1 < high) {
    size_t middle = low + (high - low) / 2;
    if (now < time_of(middle)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return offset_of(indices[low]);
}

CivilDate civil_date_of(int64_t seconds) {
  // Days since 1970-01-01, rounded down, then counted in eras of 400
  // years from 0000-03-01, so that each leap day ends its year.
  int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 for March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}
