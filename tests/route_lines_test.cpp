// The routing of a run's lines on bytes alone, with no host linked: where
// each line goes in each mode, re-dating and shifting, odd file endings,
// the contents limit, and the verbose lines that routing and the
// classifier leave in standard output's buffer.
#include "engine/route_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "common/verbose.h"
#include "engine/file_limits.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const std::string HEADER = crlf({"2020/01/01 header one", "2020/01/02 header two"});
const CalDate BOUNDARY = {2024, 3, 5};

// As store_alloc(CONTENT_LIMIT) rounds it: one store's capacity in a run.
constexpr uint32_t STORE_ROOM = (CONTENT_LIMIT / 16 + 1) * 16;

struct Routed {
  std::string kept;
  std::string moved;
  bool changed;
  bool overflow;
  std::string said;  // what routing left in standard output's buffer
};

struct RouteLinesTest : testing::Test {
  std::vector<unsigned char> keep_room = std::vector<unsigned char>(STORE_ROOM);
  std::vector<unsigned char> move_room = std::vector<unsigned char>(STORE_ROOM);

  void SetUp() override {
    verbose_flag = 0;
    clear_held_output();
  }
  void TearDown() override {
    verbose_flag = 0;
    clear_held_output();
  }

  Routed route(const std::string& input, const std::string& old_output, RunMode mode,
               const std::string& shift = "", CalDate boundary = BOUNDARY,
               uint32_t room = STORE_ROOM) {
    LineStore keep = {keep_room.data(), room};
    LineStore move = {move_room.data(), room};
    clear_held_output();
    RoutedLines r = route_lines(RouteRequest{input, old_output, mode, boundary, shift}, keep, move);
    EXPECT_LE(r.kept, CONTENT_LIMIT);
    EXPECT_LE(r.moved, CONTENT_LIMIT);
    std::string said = held_output();
    clear_held_output();
    return Routed{std::string(reinterpret_cast<const char*>(keep_room.data()), r.kept),
                  std::string(reinterpret_cast<const char*>(move_room.data()), r.moved), r.changed,
                  r.overflow, said};
  }
};

TEST_F(RouteLinesTest, MoveCarriesEntriesWithTheirLines) {
  Routed r = route(HEADER + crlf({
                                "2024/03/04 dentist",
                                "bring the papers",
                                "  and the card",
                                "25 rent",
                                "after the fixed line",
                                "2024/03/05 on the boundary",
                                "2024/3/1 older",
                                "2023/00/05 month zero",
                                "not moved: the zero date ended the entry",
                                "2023/05/00 day zero",
                            }),
                   crlf({"old 1", "old 2"}), MODE_MOVE);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.overflow);
  EXPECT_EQ(r.kept, HEADER + crlf({
                                 "25 rent",
                                 "after the fixed line",
                                 "2024/03/05 on the boundary",
                                 "2023/00/05 month zero",
                                 "not moved: the zero date ended the entry",
                                 "2023/05/00 day zero",
                             }));
  EXPECT_EQ(r.moved, crlf({"old 1", "old 2", "2024/03/04 dentist", "bring the papers",
                           "and the card", "2024/3/1 older"}));
}

TEST_F(RouteLinesTest, RedateAndShift) {
  struct Case {
    RunMode mode;
    const char* shift;
    CalDate boundary;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> lines = {
      "2024/03/05 10:00 meeting", "2024/3/5 dentist", "attached note",
      "2024/03/20 later",         "Q&A: notes",       "2024/1/31 month end",
  };
  const CalDate tenth = {2024, 3, 10};
  const Case cases[] = {
      {MODE_REDATE,
       "",
       tenth,
       {"2024/03/10 10:00 meeting", "2024/03/10 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/03/10 month end"}},
      {MODE_SHIFT,
       ":7",
       tenth,
       {"2024/03/12 10:00 meeting", "2024/03/12 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/02/07 month end"}},
      {MODE_SHIFT,
       ":1M",
       tenth,
       {"2024/04/05 10:00 meeting", "2024/04/05 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/02/29 month end"}},
      // The shift amount is read from its second byte on, whatever the first.
      {MODE_SHIFT,
       "x2W",
       tenth,
       {"2024/03/19 10:00 meeting", "2024/03/19 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/02/14 month end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.shift);
    // The old output plays no part outside a move.
    Routed r = route(HEADER + crlf(lines), "old output\r\n", c.mode, c.shift, c.boundary);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.kept, HEADER + crlf(c.expected));
    EXPECT_EQ(r.moved, "");
  }
}

TEST_F(RouteLinesTest, NothingChangesWithoutDueEntries) {
  const std::string inputs[] = {
      "",
      crlf({"2020/01/01 only the header"}),
      // The header is never classified, however old its dates.
      crlf({"2020/01/01 a", "2020/01/02 b"}),
      HEADER + crlf({"2024/03/05 today", "2024/03/06 tomorrow", "memo", "MO swim"}),
  };
  for (RunMode mode : {MODE_MOVE, MODE_REDATE, MODE_SHIFT}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(testing::Message() << mode << " " << input);
      Routed r = route(input, "old\r\n", mode, ":1");
      EXPECT_FALSE(r.changed);
      EXPECT_EQ(r.kept, input);
      EXPECT_EQ(r.moved, mode == MODE_MOVE ? "old\r\n" : "");
    }
  }
}

TEST_F(RouteLinesTest, InputTextEndings) {
  struct Case {
    const char* name;
    std::string input;
    std::string kept;
    std::string moved;
  };
  std::string long_line = "2024/03/09 " + std::string(300, 'L');
  std::string long_moved = "2024/03/01 " + std::string(300, 'M');
  const Case cases[] = {
      // Nothing after it is read, and every byte of it is kept behind the
      // rewritten lines.
      {"ctrl-z ends the text",
       HEADER + "2024/03/01 x\r\n\x1A"
                "2024/03/01 after\r\n",
       HEADER + "\x1A"
                "2024/03/01 after\r\n",
       crlf({"2024/03/01 x"})},
      {"ctrl-z after a line without end",
       HEADER + "2024/03/01 x\x1A"
                "\x1A",
       HEADER + "\x1A"
                "\x1A",
       crlf({"2024/03/01 x"})},
      {"last line without line end", HEADER + "2024/03/09 stays\r\n2024/03/01 x",
       HEADER + crlf({"2024/03/09 stays"}), crlf({"2024/03/01 x"})},
      {"bare LF and stray CR", "h1\nh2\n2024/03/01 x\nnote\r\r\n2024/03/09 y\n",
       crlf({"h1", "h2", "2024/03/09 y"}), crlf({"2024/03/01 x", "note"})},
      {"lines over 254 bytes", HEADER + long_line + "\r\n" + long_moved + "\r\n",
       HEADER + long_line + "\r\n", long_moved + "\r\n"},
      {"NUL inside a line", HEADER + bytes_of("2024/03/01 a\0b\r\nq\0\r\n"), HEADER,
       bytes_of("2024/03/01 a\0b\r\nq\0\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routed r = route(c.input, "", MODE_MOVE);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.moved, c.moved);
  }
}

// The classifier reads a line 16 bytes at a time and past its end, into the
// lines behind it: a mark, a blank or a '/' there belongs to the next line.
// Lines of every length around the edge of such a block, each followed by a
// line that would mislead a look past the end, and each once more as the
// text's last line, without its line end.
TEST_F(RouteLinesTest, NothingPastALineDecidesItsRoute) {
  struct Case {
    const char* name;
    std::string line;        // routed after a due entry, lengthened to each size
    std::string after;       // the fixed line that follows it
    std::string after_kept;  // and as it is kept
    bool moves;              // goes with the due entry
    std::string stored;      // a re-dated line as it is written back
  };
  const Case cases[] = {
      {"a note before a range mark", "note", "~x", "~x", true, ""},
      {"a note before a time range", "note", "10:00~11:00 y", "10:00~11:00 y", true, ""},
      {"a note before an & and its :", "note", "&:~", "&:~", true, ""},
      {"a note before a blank", "note", " 25 rent", "25 rent", true, ""},
      {"no blank, a date word next", "x", " 2024/01/01~ y", " 2024/01/01~ y", true, ""},
      {"a due date without a blank", "2024/01/01", " x~", " x~", true, ""},
      {"a due date, a blank next", "2024/01/01 ", "~", "~", false, "2024/03/05 "},
      {"one '/' and more next", "1/ a", "/ x", "/ x", false, ""},
      {"a trail byte '~' at the end", "note \x81\x7E", "~", "~", true, ""},
      {"a lead byte before the CR LF", "note \x82", "\x7E~", "\x7E~", true, ""},
  };
  for (const Case& c : cases) {
    for (size_t size = c.line.size(); size <= 34; ++size) {
      std::string line = c.line;
      // Filled up in the middle, so that the line keeps how it ends.
      size_t blank = line.find(' ');
      size_t at = blank == std::string::npos ? line.size() : blank + 1;
      if (c.line.back() == ' ') at = line.size();
      line.insert(at, size - line.size(), 'z');
      for (bool last : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << size << " bytes" << (last ? ", last" : ""));
        std::string input = HEADER + "2024/03/01 due\r\n" + line;
        if (!last) input += "\r\n" + c.after + "\r\n";
        Routed r = route(input, "", c.moves || c.stored.empty() ? MODE_MOVE : MODE_REDATE);
        std::string kept_after = last ? "" : crlf({c.after_kept});
        if (c.moves) {
          EXPECT_EQ(r.moved, crlf({"2024/03/01 due", line}));
          EXPECT_EQ(r.kept, HEADER + kept_after);
        } else if (!c.stored.empty()) {
          // Re-dated: the date written anew, the rest of the line kept.
          EXPECT_EQ(r.kept,
                    HEADER + crlf({"2024/03/05 due", c.stored + line.substr(11)}) + kept_after);
        } else {
          EXPECT_EQ(r.moved, crlf({"2024/03/01 due"}));
          EXPECT_EQ(r.kept, HEADER + crlf({line}) + kept_after);
        }
      }
    }
  }
}

TEST_F(RouteLinesTest, OldOutputEndings) {
  struct Case {
    const char* name;
    std::string old_output;
    std::string expected;
  };
  const Case cases[] = {
      {"LF only, NUL, long line kept byte for byte",
       bytes_of("a\nb\0c\n") + std::string(200, 'x') + "\n",
       bytes_of("a\nb\0c\n") + std::string(200, 'x') + "\n" + "2024/03/01 m\r\n"},
      {"no line end at the end", "a\r\nlast", "a\r\nlast\r\n2024/03/01 m\r\n"},
      {"CRs after the last line's text", "a\r\nlast\r\r", "a\r\nlast\r\r\r\n2024/03/01 m\r\n"},
      {"ctrl-z at the end", "a\r\n\x1A", "a\r\n2024/03/01 m\r\n\x1A"},
      {"ctrl-z after a line without end",
       "a\x1A"
       "rest\r\n",
       "a\r\n2024/03/01 m\r\n\x1A"
       "rest\r\n"},
      {"ctrl-z first",
       "\x1A"
       "z",
       "2024/03/01 m\r\n\x1A"
       "z"},
      {"empty", "", "2024/03/01 m\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Routed r = route(HEADER + crlf({"2024/03/01 m"}), c.old_output, MODE_MOVE);
    EXPECT_EQ(r.moved, c.expected);
    EXPECT_EQ(r.kept, HEADER);
  }
}

// text, then lines of 'a' each ending in CR LF, to exactly size bytes.
std::string filled_to(std::string text, size_t size) {
  while (text.size() < size) {
    size_t room = size - text.size();
    text += std::string(room > 2000 ? 1000 : room - 2, 'a') + "\r\n";
  }
  return text;
}

// The new contents may hold CONTENT_LIMIT bytes and not one more, in either
// store, whatever makes them grow; a pass that changes nothing may outgrow
// it (it is not written).
TEST_F(RouteLinesTest, NewContentsUpToTheLimit) {
  const std::string due = "2024/03/01 x\r\n";  // 14 bytes, routed as they are
  struct Files {
    std::string input;
    std::string old_output;
  };
  struct Case {
    const char* name;
    RunMode mode;
    bool in_move_store;                                   // else the keep store
    Files (*files)(const std::string& due, size_t size);  // contents of that size
  };
  const Case cases[] = {
      // "1/1/1 x" becomes "2024/03/05 x", 5 bytes more.
      {"a re-dated date", MODE_REDATE, false,
       [](const std::string&, size_t size) {
         return Files{filled_to(HEADER + "1/1/1 x\r\n", size - 5), ""};
       }},
      {"a shifted date", MODE_SHIFT, false,
       [](const std::string&, size_t size) {
         return Files{filled_to(HEADER + "1/1/1 x\r\n", size - 5), ""};
       }},
      // Every kept line one byte longer: "h1", "h2", a fixed line that ends
      // the moved entry, 64 lines of 1,000 bytes and one more to the size.
      {"bare LFs made CR LF", MODE_MOVE, false,
       [](const std::string&, size_t size) {
         std::string input = "h1\nh2\n2024/03/01 x\n25 rent\n";
         for (int i = 0; i < 64; ++i) input += std::string(1000, 'a') + "\n";
         return Files{input + std::string(size - 17 - 64 * 1002 - 2, 'a') + "\n", ""};
       }},
      {"the input's bytes after its Ctrl-Z", MODE_MOVE, false,
       [](const std::string& due, size_t size) {
         return Files{HEADER + due + "\x1A" + std::string(size - HEADER.size() - 1, 't'), ""};
       }},
      {"the old output and the moved line", MODE_MOVE, true,
       [](const std::string& due, size_t size) {
         return Files{HEADER + due, std::string(size - due.size() - 2, 'o') + "\r\n"};
       }},
      // The moved lines must not join a last line without its end.
      {"the line end before the moved lines", MODE_MOVE, true,
       [](const std::string& due, size_t size) {
         return Files{HEADER + due, std::string(size - due.size() - 2, 'o')};
       }},
      {"the old output's bytes after its Ctrl-Z", MODE_MOVE, true,
       [](const std::string& due, size_t size) {
         return Files{HEADER + due, "\x1A" + std::string(size - due.size() - 1, 't')};
       }},
  };
  for (const Case& c : cases) {
    for (size_t size : {CONTENT_LIMIT - 1, CONTENT_LIMIT, CONTENT_LIMIT + 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << size << " bytes");
      Files files = c.files(due, size);
      Routed r = route(files.input, files.old_output, c.mode, ":1");
      EXPECT_TRUE(r.changed);
      EXPECT_EQ(r.overflow, size > CONTENT_LIMIT);
      if (size <= CONTENT_LIMIT) {
        EXPECT_EQ((c.in_move_store ? r.moved : r.kept).size(), size);
      }
    }
  }

  // Nothing due: the bare LFs would take the file past the limit, but it
  // is not rewritten.
  std::string lines = "h1\nh2\n";
  while (lines.size() < 64000) lines += "abc\n";
  Routed r = route(lines, "", MODE_MOVE);
  EXPECT_FALSE(r.changed);
  EXPECT_TRUE(r.overflow);
}

TEST_F(RouteLinesTest, RedatedDatesMayGrowTheFile) {
  // Short dates written in full grow the file past its old size; the store
  // holds them as long as the limit is kept.
  std::string bytes = HEADER;
  for (int i = 0; i < 2000; ++i) bytes += "1/1/1 x\r\n";
  Routed r = route(bytes, "", MODE_REDATE);
  std::string expected = HEADER;
  for (int i = 0; i < 2000; ++i) expected += "2024/03/05 x\r\n";
  EXPECT_FALSE(r.overflow);
  EXPECT_EQ(r.kept, expected);
}

// Every line from the third on stands afterwards in exactly one of the two
// files, in its order, and the old output is a prefix of the new one.
TEST_F(RouteLinesTest, MoveKeepsEveryLineExactlyOnce) {
  const char* shapes[] = {
      "2024/03/0%d entry",
      "2024/02/1%d old",
      "note %d",
      "  blank note %d",
      "1%d rent",
      "MO swim %d",
      "%d/05 anniversary",
      "2024/03/0%d~2024/03/09 trip",
      "2024/00/0%d zero",
      "Q&A: topic %d",
      "",
      "x&y:%d 2024/01/01",
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines = {"h1", "h2"};
    int count = static_cast<int>(next() % 30);
    for (int i = 0; i < count; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, shapes[next() % 12], static_cast<int>(next() % 9 + 1));
      // Each line is made unique, so that the check below cannot mistake one
      // line for another.
      lines.push_back(std::string(text) + " #" + std::to_string(i));
    }
    std::string old_output = round % 3 == 0 ? "" : crlf({"old line"});
    Routed r = route(crlf(lines), old_output, MODE_MOVE);
    std::string kept = r.kept;
    std::string moved = r.moved;
    ASSERT_EQ(moved.compare(0, old_output.size(), old_output), 0);
    moved.erase(0, old_output.size());
    EXPECT_EQ(r.changed, !moved.empty());
    // Merge check: walk the input lines, each must be the next line of the
    // kept text or of the moved text (leading blanks aside).
    size_t k = 0, m = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (i >= 2)
        line.erase(0, line.find_first_not_of(' ') == std::string::npos
                          ? line.size()
                          : line.find_first_not_of(' '));
      if (line.find('&') != std::string::npos && line.find(':') != std::string::npos) {
        line = lines[i];  // the & rule answers before blanks are removed
      }
      std::string want = line + "\r\n";
      if (kept.compare(k, want.size(), want) == 0) {
        k += want.size();
      } else {
        ASSERT_EQ(moved.compare(m, want.size(), want), 0) << "line lost: " << lines[i];
        m += want.size();
      }
    }
    EXPECT_EQ(k, kept.size());
    EXPECT_EQ(m, moved.size());
  }
}

// Without the verbose flag most lines are routed where they stand, read 16
// bytes at a time within a window of 64 from the line's start, and copied
// as fixed-size pieces; the verbose flag has the general code route every
// line. Both must give the same contents and flags: for lines whose end,
// CR or first word falls at the edges of the blocks and of the window, at
// the end of the text, for the lines left to the general code (a check
// mark, a leading blank, '~' or '&' before the time mark, unusual dates),
// for the dates whose shift crosses a month or a year, and for stores that
// fill up.
TEST_F(RouteLinesTest, LinesRoutedInPlaceAsTheGeneralCodeRoutesThem) {
  std::vector<std::string> lines = {
      "2024/03/04 a",
      "note",
      "\xDA"
      "2024/03/01 checked",
      "\xDA"
      "checked note",
      "  2024/03/01 blank first",
      " note with a blank first",
      "\t2024/03/01 tab first",
      "2024/03/01~03/05 10:00 range",
      "2024/03/01 Q&A: 10:00",
      "2024/03/01 Q&A 10:00",
      "2024/03/01 10:00~12:00 time range",
      "2024/03/01 10:00 you & me",
      "2024/03/01 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx~late",
      "2024/03/01 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx&late",
      "2024/03/01 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx:late",
      "note xxxxxxxxxxxxxxxxxxxxxxxxxxxxx~ in the third block",
      "note \x81~ after a lead byte",
      "2024/03/01/extra x",
      "2024/03/01/02 three slashes",
      "03/01 one slash",
      "2024/3/01 short month",
      "2024/03/011 a digit behind",
      "2024/03/01x letter behind",
      "2024/03/01",
      "2024/03/0",
      "0000/00/00 zeros",
      "2024/00/05 month zero",
      "2024/03/00 day zero",
      "2024/13/05 month 13",
      "2023/13/30 month 13 due",
      "2023/99/01 month 99 due",
      "2023/11/31 november 31",
      "2023/02/30 february 30",
      "2024/02/28 end of february",
      "2023/02/22 feb",
      "2024/02/22 leap feb",
      "2023/12/30 year end",
      "2024/01/31 january",
      "2024/04/31 april 31",
      "2024/02/99 day 99",
      "0001/01/01 year one",
      "25 rent",
      "0 zero",
      "MO gym",
      "mo gym",
      "abcdefghijklmnop longer first word",
      std::string("2024/03/01 nul\0inside", 21),
      "\x83\x65\x83\x58\x83\x67 sjis",
      "\x1A after a ctrl-z",
  };
  // Lines whose line end falls on each side of the block and window edges.
  for (size_t size : {14, 15, 16, 17, 30, 31, 32, 33, 46, 47, 48, 49, 60, 61, 62, 63, 64, 65, 80}) {
    lines.push_back("2024/03/01 " + std::string(size - 11, 'd'));
    lines.push_back("note " + std::string(size - 5, 'n'));
    if (size > 17) lines.push_back("2024/03/01 " + std::string(size - 17, 'd') + " 10:00");
  }
  struct Mode {
    RunMode mode;
    const char* shift;
    CalDate boundary;
  };
  const Mode modes[] = {
      {MODE_MOVE, "", BOUNDARY},      {MODE_MOVE, "", CalDate{2024, 3, 0}},
      {MODE_MOVE, "", {12000, 1, 1}}, {MODE_REDATE, "", BOUNDARY},
      {MODE_REDATE, "", {999, 1, 1}}, {MODE_SHIFT, ":0", BOUNDARY},
      {MODE_SHIFT, ":1", BOUNDARY},   {MODE_SHIFT, ":7", BOUNDARY},
      {MODE_SHIFT, ":27", BOUNDARY},  {MODE_SHIFT, ":28", BOUNDARY},
      {MODE_SHIFT, ":2W", BOUNDARY},  {MODE_SHIFT, ":1M", BOUNDARY},
      {MODE_SHIFT, ":-3", BOUNDARY},  {MODE_SHIFT, ":7", {10000, 1, 1}},
  };
  const std::string due = "2024/03/01 due before\r\n";
  const std::string later = "2030/01/01 not due before\r\n";
  // What follows a line must not change its route: marks, blanks and '/'
  // right behind its end.
  const std::string fillers[] = {
      crlf({"after one", "2030/02/02 after two", "after three", "2024/02/02 after four due"}),
      crlf({"~&: /marks", "2024/02/02 after~two&: due", "after three", "after four note"}),
  };
  const char* const ends[] = {"\r\n", "\n", "\r\r\n", "\rX\r\n"};
  const uint32_t rooms[] = {STORE_ROOM, 112, 192};
  for (const std::string& line : lines) {
    for (const char* end : ends) {
      for (const std::string& before : {due, later}) {
        // Inside the text, at its end with a line end, and without one.
        const std::string inputs[] = {HEADER + before + line + end + fillers[0],
                                      HEADER + before + line + end + fillers[1],
                                      HEADER + before + line + end, HEADER + before + line};
        for (const std::string& input : inputs) {
          for (const Mode& m : modes) {
            for (uint32_t room : rooms) {
              for (const char* old : {"old\r\n", "old"}) {
                SCOPED_TRACE(testing::Message()
                             << "line " << testing::PrintToString(line) << " end "
                             << testing::PrintToString(std::string(end)) << " mode " << m.mode
                             << m.shift << " room " << room << " input " << input.size());
                verbose_flag = 0;
                const Routed in_place = route(input, old, m.mode, m.shift, m.boundary, room);
                verbose_flag = 1;
                const Routed general = route(input, old, m.mode, m.shift, m.boundary, room);
                verbose_flag = 0;
                ASSERT_EQ(in_place.kept, general.kept);
                ASSERT_EQ(in_place.moved, general.moved);
                ASSERT_EQ(in_place.changed, general.changed);
                ASSERT_EQ(in_place.overflow, general.overflow);
              }
            }
          }
        }
      }
    }
  }
}

// With the verbose flag: for each line from the third on, the classifier's
// own lines, the line and its class; for a due entry and each line that
// belongs to it, the line once more; for a shifted entry, its date and the
// shift amount. Nothing without the flag.
TEST_F(RouteLinesTest, VerboseLines) {
  const std::string data = "\x83\x66\x81\x5B\x83\x5E = ";
  const std::string flag = "\x83\x74\x83\x89\x83\x4F = ";
  const std::string input = HEADER + crlf({"  2024/03/01 a", "note", "25 rent", "after"});
  const std::string classified =
      "\x93\xFA\x95\x74 = 2024/03/01\nfull date data\n" + data + "2024/03/01 a\n" + flag + "2\n";
  const std::string note = "no date data\n" + data + "note\n" + flag + "1\n";
  const std::string rent = "\x93\xFA\x95\x74 = 25\nnot full date data\n" + data + "25 rent\n" +
                           flag + "0\n" + "no date data\n" + data + "after\n" + flag + "1\n";
  struct Case {
    RunMode mode;
    const char* shift;
    std::string said;
  };
  const Case cases[] = {
      {MODE_MOVE, "", classified + "2024/03/01 a\n" + note + "note\n" + rent},
      {MODE_REDATE, "", classified + "2024/03/01 a\n" + note + "note\n" + rent},
      {MODE_SHIFT, ":1W",
       classified + "2024/03/01 a\n" +
           "\x88\xDA\x93\xAE\x91\x4F\x93\xFA\x95\x74 => 2024/03/01\n"
           "\x88\xDA\x93\xAE\x93\xFA\x90\x94 => :1W\n" +
           note + "note\n" + rent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    verbose_flag = 1;
    Routed r = route(input, "", c.mode, c.shift);
    EXPECT_EQ(r.said, c.said);
    verbose_flag = 0;
    EXPECT_EQ(route(input, "", c.mode, c.shift).said, "");
  }
}

}  // namespace
