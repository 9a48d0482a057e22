// The text reader that splits a schedule file into lines: CRs dropped
// wherever they stand, a LF ending each line, the first Ctrl-Z ending the
// text, NUL an ordinary byte.
#include "engine/text_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/texts_from.h"

namespace {

using Lines = std::vector<std::string>;

template <size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

Lines all_lines(const std::string& bytes) {
  TextCursor cursor = text_cursor(bytes);
  Lines lines;
  std::string_view line;
  while (next_text_line(cursor, line)) lines.emplace_back(line);
  return lines;
}

struct LinesCase {
  const char* label;
  std::string bytes;
  Lines lines;
};

TEST(TextLines, SplitsAsTheDosReaderDid) {
  const LinesCase cases[] = {
      {"nothing", "", {}},
      {"CR LF line ends", "a\r\nbc\r\n", {"a", "bc"}},
      {"bare LF line ends", "a\nbc\n", {"a", "bc"}},
      {"a last line without line end", "a\r\nbc", {"a", "bc"}},
      {"empty lines count", "\r\n\n\r\nx\r\n", {"", "", "", "x"}},
      {"a CR anywhere is dropped", "a\rb\r\r\nc\rd", {"ab", "cd"}},
      {"a lone CR is no line", "a\n\r", {"a"}},
      {"only CRs are no line", "\r\r\r", {}},
      {"a CR before LF at the end", "\r\n", {""}},
      {"Ctrl-Z ends the text",
       "a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"Ctrl-Z at a line start",
       "a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"Ctrl-Z right after CR", "a\r\x1a\n", {"a"}},
      {"Ctrl-Z after only a CR", "a\n\r\x1a", {"a"}},
      {"Ctrl-Z first",
       "\x1a"
       "a\r\n",
       {}},
      {"NUL is an ordinary byte", bytes_of("a\0b\r\n\0\r\n"), {bytes_of("a\0b"), bytes_of("\0")}},
      {"bytes over 0x7F", "\x82\xa0\x81\x7e\r\n\xff", {"\x82\xa0\x81\x7e", "\xff"}},
      {"a long line comes back whole",
       std::string(70000, 'x') + "\r\ny",
       {std::string(70000, 'x'), "y"}},
      {"a long line with CRs inside",
       std::string(300, 'x') + "\r" + std::string(300, 'y') + "\r\r\nz\r",
       {std::string(300, 'x') + std::string(300, 'y'), "z"}},
      {"a CR at the very end of the text", "a\r\nbc\r", {"a", "bc"}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(all_lines(c.bytes), c.lines) << c.label;
}

TEST(TextLines, TheTextStaysOverOnceItHasEnded) {
  std::string bytes =
      "a\r\n\x1a"
      "b\r\n";
  TextCursor cursor = text_cursor(bytes);
  std::string_view line = "stale";
  ASSERT_TRUE(next_text_line(cursor, line));
  EXPECT_EQ(line, "a");
  for (int i = 0; i < 3; ++i) {
    line = "stale";
    EXPECT_FALSE(next_text_line(cursor, line));
    EXPECT_EQ(line, "");  // a finished text leaves no stale line behind
    EXPECT_TRUE(cursor.ended);
    EXPECT_EQ(cursor.position, 3u);  // the Ctrl-Z stays unread
  }
}

// The reader as it was first written, byte by byte: every way of reading
// the text quickly must give what this gives.
bool reference_next_line(TextCursor& cursor, std::string& line) {
  line.clear();
  bool any = false;
  while (!cursor.ended && cursor.position < cursor.size) {
    char c = cursor.data[cursor.position];
    if (c == 0x1A) {
      cursor.ended = true;
      break;
    }
    ++cursor.position;
    if (c == '\r') continue;
    if (c == '\n') return true;
    line.push_back(c);
    any = true;
  }
  return any;
}

// Every text of up to seven bytes drawn from the bytes that mean something
// to the reader, and one that means nothing.
TEST(TextLines, AgreesWithTheByteByByteReaderOnEveryShortText) {
  const char alphabet[] = {'a', '\r', '\n', 0x1A, '\0'};
  const size_t symbols = sizeof alphabet;
  for (size_t length = 0; length <= 7; ++length) {
    size_t combinations = 1;
    for (size_t i = 0; i < length; ++i) combinations *= symbols;
    for (size_t n = 0; n < combinations; ++n) {
      std::string bytes = nth_text(n, length, alphabet, symbols);
      TextCursor fast = text_cursor(bytes);
      // The whole text, as it was read.
      TextCursor slow{bytes.data(), bytes.size(), 0, false, std::string()};
      std::string_view fast_line;
      std::string slow_line;
      // One call more than there are bytes: past the end both must stay over.
      for (size_t call = 0; call <= length + 1; ++call) {
        bool fast_got = next_text_line(fast, fast_line);
        bool slow_got = reference_next_line(slow, slow_line);
        ASSERT_EQ(fast_got, slow_got) << testing::PrintToString(bytes) << " call " << call;
        ASSERT_EQ(fast_line, slow_line) << testing::PrintToString(bytes) << " call " << call;
        ASSERT_EQ(fast.position, slow.position) << testing::PrintToString(bytes);
      }
      ASSERT_EQ(fast.ended, slow.ended) << testing::PrintToString(bytes);
    }
  }
}

// Longer texts, where the reader looks at 16 bytes at a time: line ends and
// CRs on both sides of every block edge and in the last, partly filled block.
TEST(TextLines, AgreesWithTheByteByByteReaderOnLongerTexts) {
  const char alphabet[] = {'a', 'a', 'a', 'a', 'a', 'a', '\r', '\n', '\0'};
  uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = seeded_text(state, 80, alphabet, sizeof alphabet);
    TextCursor fast = text_cursor(bytes);
    TextCursor slow{bytes.data(), bytes.size(), 0, false, std::string()};
    std::string_view fast_line;
    std::string slow_line;
    bool more = true;
    while (more) {
      more = reference_next_line(slow, slow_line);
      ASSERT_EQ(next_text_line(fast, fast_line), more) << testing::PrintToString(bytes);
      ASSERT_EQ(fast_line, slow_line) << testing::PrintToString(bytes);
      ASSERT_EQ(fast.position, slow.position) << testing::PrintToString(bytes);
    }
  }
}

// A line whose only CR stands right before its LF is not copied: the view
// points at the file's own bytes. Any other CR makes the reader gather the
// line in its scratch, and the next line is again read in place.
TEST(TextLines, PlainLinesAreReadInPlace) {
  struct PlaceCase {
    const char* label;
    std::string bytes;
    std::vector<bool> in_place;
  };
  const PlaceCase cases[] = {
      {"CR LF and bare LF", "ab\r\ncd\nef", {true, true, true}},
      {"a CR inside", "ab\r\nc\rd\r\nef\r\n", {true, false, true}},
      {"two CRs before the LF", "ab\r\r\ncd\r\n", {false, true}},
      {"a CR at the end of the text", "ab\r\ncd\r", {true, false}},
      {"a CR first", "\rab\r\n", {false}},
  };
  for (const PlaceCase& c : cases) {
    TextCursor cursor = text_cursor(c.bytes);
    std::string_view line;
    std::vector<bool> in_place;
    while (next_text_line(cursor, line)) {
      in_place.push_back(line.data() >= c.bytes.data() &&
                         line.data() + line.size() <= c.bytes.data() + c.bytes.size());
    }
    EXPECT_EQ(in_place, c.in_place) << c.label;
  }
}

}  // namespace
