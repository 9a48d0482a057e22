// The zone file reader against the C library: a file it answers for gives
// the offset the C library gives, at every moment; any other it leaves.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/scratch_dir.h"
#include "zone_file_posix.h"

namespace {

constexpr const char* ZONES = "/usr/share/zoneinfo";

std::string be32(int64_t value) {
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  return text;
}

std::string be64(int64_t value) { return be32(value >> 32) + be32(value & 0xffffffff); }

struct ZoneType {
  int32_t offset;
  bool dst;
};

// A zone file of version 2: an empty 32-bit block, then the 64-bit data
// (transitions, their types, the types, "ZZZ" for every name), then the
// rule line. leaps adds that many leap seconds.
std::string zone_file(const std::vector<int64_t>& times, const std::vector<int>& indices,
                      const std::vector<ZoneType>& types, const std::string& rule, int leaps = 0) {
  auto header = [&](size_t time_count, size_t type_count, size_t chars, int leap_count) {
    return std::string("TZif2") + std::string(15, '\0') + be32(0) + be32(0) + be32(leap_count) +
           be32(static_cast<int64_t>(time_count)) + be32(static_cast<int64_t>(type_count)) +
           be32(static_cast<int64_t>(chars));
  };
  std::string text = header(0, 1, 4, 0) + be32(0) + std::string(1, '\0') + std::string(1, '\0') +
                     std::string("ZZZ", 4);
  text += header(times.size(), types.size(), 4, leaps);
  for (int64_t t : times) text += be64(t);
  for (int i : indices) text += static_cast<char>(i);
  for (const ZoneType& type : types) {
    text += be32(type.offset);
    text += static_cast<char>(type.dst ? 1 : 0);
    text += '\0';
  }
  text += std::string("ZZZ", 4);
  for (int i = 0; i < leaps; ++i) text += be64(1000 + i) + be32(i + 1);
  return text + "\n" + rule + "\n";
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every zone file below dir, but for the copies under posix/ and right/
// (the same zones, the latter with leap seconds).
void find_zone_files(const std::string& dir, std::vector<std::string>& found) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "posix" || name == "right") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      find_zone_files(path, found);
    } else if (S_ISREG(st.st_mode) && file_bytes(path).compare(0, 4, "TZif") == 0) {
      found.push_back(path);
    }
  }
  closedir(d);
}

// The offset the C library gives the moment in the zone TZ names.
long library_offset(int64_t now) {
  time_t t = static_cast<time_t>(now);
  struct tm local;
  return localtime_r(&t, &local) ? local.tm_gmtoff : -1;
}

}  // namespace

TEST(ZoneFileTest, HandMadeFilesAreReadOrLeftToTheLibrary) {
  const std::vector<ZoneType> types = {{3600, true}, {-18000, false}, {-14400, true}};
  const std::vector<int64_t> times = {100, 200, 300};
  const std::vector<int> indices = {1, 2, 1};
  struct Case {
    const char* what;
    std::string bytes;
    int64_t now;
    std::optional<int64_t> offset;
  };
  const std::string usual = zone_file(times, indices, types, "");
  const Case cases[] = {
      // before the first transition: the first type that is no summer time
      {"before the table", usual, 99, -18000},
      {"at a transition", usual, 200, -14400},
      {"between two", usual, 299, -14400},
      {"past the table, no rule: the last type", usual, 300, -18000},
      {"every type summer time: the first", zone_file({}, {}, {{7200, true}, {3600, true}}, ""), 0,
       7200},
      {"past the table, a rule of one offset", zone_file(times, indices, types, "JST-9"), 5000,
       32400},
      {"a quoted name, minutes", zone_file(times, indices, types, "<+0330>-3:30"), 5000, 12600},
      {"west of UTC, hours to seconds", zone_file(times, indices, types, "XYZ+1:02:03"), 5000,
       -3723},
      {"within the table the rule is not read",
       zone_file(times, indices, types, "EST5EDT,M3.2.0,M11.1.0"), 250, -14400},
      {"a rule with summer time", zone_file(times, indices, types, "EST5EDT,M3.2.0,M11.1.0"), 5000,
       std::nullopt},
      {"a name too short", zone_file(times, indices, types, "JS-9"), 5000, std::nullopt},
      {"hours of three digits", zone_file(times, indices, types, "JST-009"), 5000, std::nullopt},
      {"leap seconds", zone_file(times, indices, types, "", 2), 250, std::nullopt},
      {"no type", zone_file({}, {}, {}, ""), 0, std::nullopt},
      {"a type index past the types", zone_file(times, {1, 3, 1}, types, ""), 250, std::nullopt},
      {"transitions out of order", zone_file({100, 300, 200}, indices, types, ""), 250,
       std::nullopt},
      {"cut short", usual.substr(0, usual.size() - 10), 250, std::nullopt},
      {"no rule line", usual.substr(0, usual.size() - 2), 5000, std::nullopt},
      {"more after the rule line", usual + "x", 5000, std::nullopt},
      {"not a zone file", std::string("TZjf") + usual.substr(4), 250, std::nullopt},
      {"empty", "", 0, std::nullopt},
  };
  // Each file the reader answers for, given to the C library as TZ, gets
  // the same answer from it.
  // (A file of its own for each: the C library reads a zone again only
  // for another TZ.)
  ScratchDir dir = make_scratch_dir();
  EnvGuard env;
  int number = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(zone_file_offset(c.bytes, c.now), c.offset) << c.what;
    if (!c.offset) continue;
    const std::string path = dir.path + "/zone" + std::to_string(++number);
    std::ofstream(path, std::ios::binary) << c.bytes;
    env_set(env, "TZ", ":" + path);
    tzset();
    EXPECT_EQ(library_offset(c.now), *c.offset) << c.what << ", by the C library";
  }
  env_restore(env);
  tzset();
  remove_scratch_dir(dir);
}

TEST(ZoneFileTest, CivilDatesAreTheLibrarysUniversalDates) {
  for (int64_t seconds = -5000LL * 86400 * 365; seconds < 500LL * 86400 * 365;
       seconds += 86400 * 3 + 3601) {
    time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    ASSERT_TRUE(gmtime_r(&t, &utc));
    CivilDate date = civil_date_of(seconds);
    ASSERT_EQ(date.year, utc.tm_year + 1900LL) << seconds;
    ASSERT_EQ(date.month, utc.tm_mon + 1) << seconds;
    ASSERT_EQ(date.day, utc.tm_mday) << seconds;
  }
}

// Every zone file the host has, at moments from 1900 to 2100 (closer
// together in the years about now), and on both sides of every change of
// offset the C library shows between them: where the reader answers, it
// answers as the C library does. It answers for UTC and for Japan's zone,
// which keep one offset all year; a zone with summer time it answers for
// only where its file's table reaches past now (the files of tzdata built
// "fat" reach 2037, "slim" ones stop earlier and leave it to its rule).
TEST(ZoneFileTest, EveryZoneOfTheHostGivesTheLibrarysOffsets) {
  std::vector<std::string> files;
  find_zone_files(ZONES, files);
  if (files.empty()) GTEST_SKIP() << "no zone files in " << ZONES;
  std::vector<int64_t> moments;
  for (int64_t t = -2208988800LL; t < 4102444800LL; t += 86400 * 13 + 3607) moments.push_back(t);
  for (int64_t t = 1735689600LL; t < 1830297600LL; t += 6 * 3600 + 1) moments.push_back(t);
  std::sort(moments.begin(), moments.end());
  EnvGuard env;
  size_t answered = 0;
  std::vector<std::string> common_left;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string bytes = file_bytes(path);
    env_set(env, "TZ", ":" + path);
    tzset();
    // The reader's answer at t against the C library's offset there.
    auto agrees = [&](int64_t t, long library) {
      std::optional<int64_t> offset = zone_file_offset(bytes, t);
      if (!offset) return true;
      ++answered;
      EXPECT_EQ(*offset, library) << "at " << t;
      return *offset == library;
    };
    int64_t before = moments.front();
    long before_offset = library_offset(before);
    for (int64_t t : moments) {
      long offset = library_offset(t);
      if (!agrees(t, offset)) break;
      if (offset != before_offset) {
        // The first second of the new offset, and the one before it.
        int64_t low = before;
        int64_t high = t;
        while (low + 1 < high) {
          int64_t middle = low + (high - low) / 2;
          (library_offset(middle) == before_offset ? low : high) = middle;
        }
        if (!agrees(low, before_offset) || !agrees(high, library_offset(high))) break;
      }
      before = t;
      before_offset = offset;
    }
    for (const char* zone : {"/Etc/UTC", "/Asia/Tokyo"}) {
      std::string tail = zone;
      bool is_zone = path.size() >= tail.size() &&
                     path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
      if (is_zone && !zone_file_offset(bytes, 1798761600)) common_left.push_back(path);  // 2027
    }
  }
  env_restore(env);
  tzset();
  EXPECT_GT(answered, files.size() * 1000);
  EXPECT_TRUE(common_left.empty()) << common_left.front();
}

// Today's date from the host: the C library's date, whether the host reads
// the zone file itself (no TZ) or leaves it to the C library (TZ set). The
// zones 12 hours west and 14 hours east never have the same date, so a
// zone kept from an earlier call shows in one of them.
TEST(ZoneFileTest, TodayIsTheLibrarysToday) {
  EnvGuard env;
  for (const char* tz : {static_cast<const char*>(nullptr), "<-12>12", "<+14>-14",
                         static_cast<const char*>(nullptr), "EST5EDT,M3.2.0,M11.1.0"}) {
    if (tz) {
      env_set(env, "TZ", tz);
    } else {
      env_unset(env, "TZ");
    }
    tzset();
    time_t before = time(nullptr);
    HostDate today = host_today();
    time_t after = time(nullptr);
    struct tm local;
    ASSERT_TRUE(localtime_r(&after, &local));
    if (before / 86400 != after / 86400) continue;  // midnight came between
    EXPECT_EQ(today.year, local.tm_year + 1900) << (tz ? tz : "no TZ");
    EXPECT_EQ(today.month, local.tm_mon + 1);
    EXPECT_EQ(today.day, local.tm_mday);
  }
  env_restore(env);
  tzset();
}
