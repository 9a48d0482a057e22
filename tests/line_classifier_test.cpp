#include "schedule/line_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "common/verbose.h"
#include "test_support/memory_host.h"
#include "test_support/texts_from.h"

namespace {

// The "日付 = " diagnostic in Shift-JIS, with the date field and its newline.
std::string date_field(const std::string& field) {
  return std::string("\x93\xFA\x95\x74 = ") + field + "\n";
}

const std::string FULL = "full date data\n";
const std::string NOT_FULL = "not full date data\n";
const std::string MEMO = "memo data\n";
const std::string NO_DATE = "no date data\n";
const std::string RANGE = "range data\n";
const std::string TIME_RANGE = "time range data\n";
const std::string TIME = "time data\n";

struct ClassifyCase {
  const char* name;
  std::string line;
  LineClass answer;
  std::string output;  // with the verbose flag set
  std::string after;   // the line as the caller has it afterwards
};

const std::string LONG_BLANKS(300, ' ');
const std::string LONG_WORD(260, 'a');

// The split literals keep a hex escape from running into the digits behind it.
// clang-format off
const ClassifyCase CASES[] = {
    // Check mark: first byte only, the line kept as it is.
    {"checked", "\xDA" "2024/03/05 dentist", LINE_FIXED, "checked data\n",
     "\xDA" "2024/03/05 dentist"},
    {"checked whatever follows", "\xDA  x~y 10:00", LINE_FIXED, "checked data\n",
     "\xDA  x~y 10:00"},
    {"check mark after a blank", " \xDA" "2024/03/05 text", LINE_DATED,
     date_field("\xDA" "2024/03/05") + FULL, "\xDA" "2024/03/05 text"},

    // Range mark and its one-byte look-back.
    {"range", "2024/03/05 A~B x", LINE_FIXED, RANGE, "2024/03/05 A~B x"},
    {"range keeps its blanks", "  2024/03/05 A~B x", LINE_FIXED, RANGE, "  2024/03/05 A~B x"},
    {"range mark first byte", "~ x", LINE_FIXED, RANGE, "~ x"},
    {"range after half-width katakana", "2024/03/05 \xDA~x y", LINE_FIXED, RANGE,
     "2024/03/05 \xDA~x y"},
    {"second byte of a double-byte character", "2024/03/05 3\x81\x7E" "4 boxes", LINE_DATED,
     date_field("2024/03/05") + FULL, "2024/03/05 3\x81\x7E" "4 boxes"},
    {"only the first ~ is looked at", "2024/03/05 \x81\x7E" "a~b x", LINE_DATED,
     date_field("2024/03/05") + FULL, "2024/03/05 \x81\x7E" "a~b x"},
    {"real ~ after a character ending in a lead byte", "2024/03/05 \x93\xFA~\x8C\x8E x", LINE_DATED,
     date_field("2024/03/05") + FULL, "2024/03/05 \x93\xFA~\x8C\x8E x"},

    // Range mark against time mark.
    {"time range", "2024/03/05 10:00~12:00 meeting", LINE_DATED,
     TIME_RANGE + date_field("2024/03/05") + FULL, "2024/03/05 10:00~12:00 meeting"},
    {"range before time", "2024/03/05~03/06 10:00 trip", LINE_FIXED, RANGE,
     "2024/03/05~03/06 10:00 trip"},
    {"time", "2024/03/05 10:00 meeting", LINE_DATED, TIME + date_field("2024/03/05") + FULL,
     "2024/03/05 10:00 meeting"},
    {"& after the first :", "2024/03/05 10:00 A&B", LINE_DATED,
     TIME + date_field("2024/03/05") + FULL, "2024/03/05 10:00 A&B"},

    // The & rule.
    {"& and one :", "Q&A: notes", LINE_DATED, "", "Q&A: notes"},
    {"& and one : keeps its blanks", "  Q&A: notes", LINE_DATED, "", "  Q&A: notes"},
    {"& and one : ignores a range", "a~b Q&A: x", LINE_DATED, "", "a~b Q&A: x"},
    {"& then time range", "2024/03/05 Q&A: 10:00~11:00", LINE_DATED,
     TIME_RANGE + date_field("2024/03/05") + FULL, "2024/03/05 Q&A: 10:00~11:00"},
    {"& then range before the second :", "2024/03/05 Q&A: x~y 10:00", LINE_FIXED, RANGE,
     "2024/03/05 Q&A: x~y 10:00"},
    {"range before the & and both :", "a~b Q&A: 10:00 x", LINE_FIXED, RANGE, "a~b Q&A: 10:00 x"},
    {"& and three :", " 2024/03/05 Q&A: 1:2:3 x", LINE_DATED,
     TIME + date_field("2024/03/05") + FULL, "2024/03/05 Q&A: 1:2:3 x"},
    {"several : without &", "2024/03/05 10:00:30 x", LINE_DATED,
     TIME + date_field("2024/03/05") + FULL, "2024/03/05 10:00:30 x"},
    {"~ right after a lead byte at the start", "\x81~ x", LINE_ATTACHED,
     date_field("\x81~") + MEMO, "\x81~ x"},

    // Leading blanks and the date field.
    {"blanks removed", "  bring the papers", LINE_ATTACHED, date_field("bring") + MEMO,
     "bring the papers"},
    {"blanks only", "   ", LINE_ATTACHED, NO_DATE, ""},
    {"empty", "", LINE_ATTACHED, NO_DATE, ""},
    {"date alone", "  2024/03/05", LINE_ATTACHED, NO_DATE, "2024/03/05"},
    {"tab is no blank", "2024/03/05\tmeeting", LINE_ATTACHED, NO_DATE, "2024/03/05\tmeeting"},
    {"tab inside the field", "2024/03/05\tmeeting later", LINE_DATED,
     date_field("2024/03/05\tmeeting") + FULL, "2024/03/05\tmeeting later"},
    {"tab ends the blank run", " \t2024/03/05 x", LINE_DATED, date_field("\t2024/03/05") + FULL,
     "\t2024/03/05 x"},
    {"double-byte space ends the blank run", "\x81\x40" "2024/03/05 x", LINE_DATED,
     date_field("\x81\x40" "2024/03/05") + FULL, "\x81\x40" "2024/03/05 x"},

    // Separators and numbers.
    {"separators only", "a/b/c x", LINE_DATED, date_field("a/b/c") + FULL, "a/b/c x"},
    {"one separator", "03/05 anniversary", LINE_FIXED, date_field("03/05") + NOT_FULL,
     "03/05 anniversary"},
    {"trailing separator", "3/ x", LINE_FIXED, date_field("3/") + NOT_FULL, "3/ x"},
    {"three separators", "2024/03/05/1 x", LINE_FIXED,
     date_field("2024/03/05/1") + "over seperater data\n", "2024/03/05/1 x"},
    {"many separators", "1/2/3/4/5/6 x/y/z", LINE_FIXED,
     date_field("1/2/3/4/5/6") + "over seperater data\n", "1/2/3/4/5/6 x/y/z"},
    {"two separators, more after the field", "1/2 3/4/5", LINE_FIXED,
     date_field("1/2") + NOT_FULL, "1/2 3/4/5"},
    {"day of month", "25 rent", LINE_FIXED, date_field("25") + NOT_FULL, "25 rent"},
    {"leading zeros", "007 x", LINE_FIXED, date_field("007") + NOT_FULL, "007 x"},
    {"plus sign", "+3 x", LINE_FIXED, date_field("+3") + NOT_FULL, "+3 x"},
    {"digits then letters", "1st x", LINE_FIXED, date_field("1st") + NOT_FULL, "1st x"},
    {"zero", "0 x", LINE_ATTACHED, date_field("0") + MEMO, "0 x"},
    {"negative", "-3 x", LINE_ATTACHED, date_field("-3") + MEMO, "-3 x"},
    {"wraps below zero", "40000 x", LINE_ATTACHED, date_field("40000") + MEMO, "40000 x"},
    {"wraps to one", "65537 x", LINE_FIXED, date_field("65537") + NOT_FULL, "65537 x"},
    {"largest", "32767 x", LINE_FIXED, date_field("32767") + NOT_FULL, "32767 x"},

    // Weekday codes are exact.
    {"weekday", "MO swimming", LINE_FIXED, date_field("MO") + "weekly data\n", "MO swimming"},
    {"weekday last", "SU x", LINE_FIXED, date_field("SU") + "weekly data\n", "SU x"},
    {"weekday mixed case", "Mo x", LINE_ATTACHED, date_field("Mo") + MEMO, "Mo x"},
    {"weekday lower case", "mo x", LINE_ATTACHED, date_field("mo") + MEMO, "mo x"},
    {"weekday too long", "MON x", LINE_ATTACHED, date_field("MON") + MEMO, "MON x"},

    // A NUL is an ordinary byte of the line.
    {"NUL inside the date field", std::string("2024/03/05\0rest x", 17), LINE_DATED,
     date_field(std::string("2024/03/05\0rest", 15)) + FULL, std::string("2024/03/05\0rest x", 17)},
    {"NUL between time and range mark", std::string("2024/03/05 10:00\0~12:00 x", 25), LINE_DATED,
     TIME_RANGE + date_field("2024/03/05") + FULL, std::string("2024/03/05 10:00\0~12:00 x", 25)},
    {"NUL before a range mark", std::string("\0~ x", 4), LINE_FIXED, RANGE,
     std::string("\0~ x", 4)},
    {"NUL after the blanks", std::string("  \0 x", 5), LINE_ATTACHED,
     date_field(std::string("\0", 1)) + MEMO, std::string("\0 x", 3)},
    {"NUL ends the number", std::string("1\0 x", 4), LINE_FIXED,
     date_field(std::string("1\0", 2)) + NOT_FULL, std::string("1\0 x", 4)},
    {"NUL after a weekday code", std::string("MO\0 x", 5), LINE_ATTACHED,
     date_field(std::string("MO\0", 3)) + MEMO, std::string("MO\0 x", 5)},
    {"NUL then the only blank", std::string("x\0 ", 3), LINE_ATTACHED,
     date_field(std::string("x\0", 2)) + MEMO, std::string("x\0 ", 3)},

    // Lines longer than 255 bytes.
    {"long run of blanks", LONG_BLANKS + "2024/03/05 x", LINE_DATED,
     date_field("2024/03/05") + FULL, "2024/03/05 x"},
    {"long range tail", "a~" + std::string(300, 'b') + ":", LINE_FIXED, RANGE,
     "a~" + std::string(300, 'b') + ":"},
    {"long date field", LONG_WORD + " 1:00~2:00", LINE_ATTACHED,
     TIME_RANGE + date_field(LONG_WORD) + MEMO, LONG_WORD + " 1:00~2:00"},
};
// clang-format on

struct Outcome {
  LineClass answer;
  std::string output;
  std::string after;
};

class ClassifyLine : public testing::Test {
 protected:
  void SetUp() override { saved_flag_ = verbose_flag; }
  void TearDown() override { verbose_flag = saved_flag_; }

  static Outcome classify(const std::string& line, int16_t verbose) {
    verbose_flag = verbose;
    Outcome outcome{LINE_FIXED, "", ""};
    std::string_view view = line;
    mem_clear_output();
    outcome.answer = classify_line(view);
    std::fflush(stdout);
    outcome.output = mem_out();
    // Only leading bytes ever leave the caller's view: it still ends where
    // the line does.
    EXPECT_EQ(view.data() + view.size(), line.data() + line.size());
    outcome.after = std::string(view);
    return outcome;
  }

 private:
  int16_t saved_flag_ = 0;
};

TEST_F(ClassifyLine, VerboseAnswersLinesAndMessages) {
  for (const ClassifyCase& c : CASES) {
    SCOPED_TRACE(c.name);
    Outcome outcome = classify(c.line, 1);
    EXPECT_EQ(outcome.answer, c.answer);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.after, c.after);
  }
}

// The flag decides only whether anything is printed.
TEST_F(ClassifyLine, QuietGivesTheSameAnswersAndLines) {
  for (const ClassifyCase& c : CASES) {
    SCOPED_TRACE(c.name);
    Outcome quiet = classify(c.line, 0);
    Outcome verbose = classify(c.line, 1);
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.answer, verbose.answer);
    EXPECT_EQ(quiet.after, verbose.after);
  }
}

// The classifier as it was first written, on a copy of the line, with the
// marks found one library call at a time: any quicker way of finding them
// must give what this gives.
LineClass reference_classify(std::string& line) {
  if (!line.empty() && static_cast<unsigned char>(line[0]) == 0xDA) return LINE_FIXED;
  size_t range = 0;
  size_t k = line.find('~');
  if (k != std::string::npos &&
      !(k >= 1 && is_sjis_lead_byte(static_cast<unsigned char>(line[k - 1])))) {
    range = line.size() - k;
  }
  size_t time = 0;
  size_t c = line.find(':');
  if (c != std::string::npos) {
    if (line.substr(0, c).find('&') == std::string::npos) {
      time = line.size() - c;
    } else {
      size_t c2 = line.find(':', c + 1);
      if (c2 == std::string::npos) return LINE_DATED;
      time = line.size() - c2;
    }
  }
  if (range > 0 && range > time) return LINE_FIXED;
  size_t first = line.find_first_not_of(' ');
  line.erase(0, first == std::string::npos ? line.size() : first);
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return LINE_ATTACHED;
  std::string field = line.substr(0, blank);
  long separators = std::count(field.begin(), field.end(), '/');
  if (separators == 2) return LINE_DATED;
  if (separators >= 1) return LINE_FIXED;
  if (atoi16(field.data(), field.size()) > 0) return LINE_FIXED;
  for (const char* code : {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}) {
    if (field == code) return LINE_FIXED;
  }
  return LINE_ATTACHED;
}

// The classifier and the first one agree on the answer and on the line it
// leaves.
void expect_as_the_first_classifier(const std::string& line) {
  std::string expected_line = line;
  LineClass expected = reference_classify(expected_line);
  std::string_view view = line;
  ASSERT_EQ(classify_line(view), expected) << testing::PrintToString(line);
  ASSERT_EQ(view, expected_line) << testing::PrintToString(line);
}

// Every line of up to six bytes drawn from the bytes that mean something to
// the classifier.
TEST_F(ClassifyLine, AgreesWithTheFirstClassifierOnEveryShortLine) {
  const char alphabet[] = {' ', '~', ':', '&', '/', '\x81', '1', 'M', 'O', '\xDA'};
  verbose_flag = 0;
  for (size_t length = 0; length <= 6; ++length) {
    size_t combinations = 1;
    for (size_t i = 0; i < length; ++i) combinations *= sizeof alphabet;
    for (size_t n = 0; n < combinations; ++n) {
      expect_as_the_first_classifier(nth_text(n, length, alphabet, sizeof alphabet));
      if (HasFatalFailure()) return;
    }
  }
}

// Longer lines, where the classifier looks at 16 bytes at a time: marks on
// both sides of every block edge, after long runs of blanks and letters.
TEST_F(ClassifyLine, AgreesWithTheFirstClassifierOnLongerLines) {
  const char alphabet[] = {' ', ' ', 'a', 'a', 'a', 'a', '~', ':', '&', '/', '\x81', '1'};
  uint32_t state = 4711;
  verbose_flag = 0;
  for (int round = 0; round < 40000; ++round) {
    expect_as_the_first_classifier(seeded_text(state, 70, alphabet, sizeof alphabet));
    if (HasFatalFailure()) return;
  }
}

// A line that stands inside a larger text is read 16 bytes at a time past
// its end: what follows it must never change the answer, the line left or
// where the date field is said to stand. Each line is followed by bytes that
// would mislead a pass that looked beyond the line.
TEST_F(ClassifyLine, BytesPastTheLineChangeNothing) {
  const char alphabet[] = {' ', 'a', 'a', '~', ':', '&', '/', '\x81', '1', '\xDA'};
  const std::string tails[] = {"", "~", ":", " ", "/", "&:", " 2024/03/05 x~", "\r\n~"};
  uint32_t state = 2024;
  for (int verbose = 0; verbose <= 1; ++verbose) {
    for (int round = 0; round < 6000; ++round) {
      const std::string line = seeded_text(state, 40, alphabet, sizeof alphabet);
      for (const std::string& tail : tails) {
        verbose_flag = static_cast<int16_t>(verbose);
        std::string_view alone = line;
        mem_clear_output();
        LineClass expected = classify_line(alone);
        std::string said_alone = mem_out();
        const std::string text = "  " + line + tail;
        std::string_view within = std::string_view(text).substr(2, line.size());
        DateField field;
        mem_clear_output();
        ASSERT_EQ(classify_line_within(within, text.size() - 2, field), expected)
            << testing::PrintToString(line) << " + " << testing::PrintToString(tail);
        ASSERT_EQ(mem_out(), said_alone) << testing::PrintToString(line);
        ASSERT_EQ(within, alone) << testing::PrintToString(line);
        if (expected != LINE_DATED || field.blank == NOT_FOUND) continue;
        // The field is the line's first word, and its two '/' are the line's
        // first two.
        size_t first = within.find('/');
        ASSERT_EQ(field.blank, within.find(' ')) << testing::PrintToString(line);
        ASSERT_EQ(field.first_slash, first) << testing::PrintToString(line);
        ASSERT_EQ(field.second_slash, within.find('/', first + 1)) << testing::PrintToString(line);
      }
    }
  }
}

TEST(IsSjisLeadByte, RangeEnds) {
  struct Case {
    unsigned char byte;
    bool lead;
  };
  const Case cases[] = {{0x00, false}, {0x7E, false}, {0x80, false}, {0x81, true},
                        {0x9F, true},  {0xA0, false}, {0xDA, false}, {0xDF, false},
                        {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_sjis_lead_byte(c.byte), c.lead) << std::hex << int(c.byte);
  }
}

}  // namespace
