// Differences as diff -u prints them, for the preview of --dry-run.
#include "engine/unified_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Applies a unified diff to a text, as patch does, for checking that the
// output gives the new text back byte for byte.
std::string applied(const std::string& old_text, const std::string& diff) {
  std::string out;
  size_t old_at = 0;  // byte position in old_text
  size_t pos = diff.find("@@");
  while (pos != std::string::npos && pos < diff.size()) {
    size_t line_end = diff.find('\n', pos);
    int old_start = std::stoi(diff.substr(pos + 4));
    // Copy the untouched lines before the hunk.
    int line = 1;
    size_t at = 0;
    while (line < old_start && at < old_text.size()) {
      size_t lf = old_text.find('\n', at);
      at = lf == std::string::npos ? old_text.size() : lf + 1;
      ++line;
    }
    if (old_start == 0) at = 0;
    if (at > old_at) out.append(old_text, old_at, at - old_at);
    old_at = at;
    pos = line_end + 1;
    while (pos < diff.size() && diff.compare(pos, 2, "@@") != 0) {
      size_t end = diff.find('\n', pos);
      std::string body = diff.substr(pos + 1, end - pos);  // with its LF
      bool no_newline = diff.compare(end + 1, 2, "\\ ") == 0;
      if (no_newline) body.pop_back();
      char mark = diff[pos];
      if (mark == ' ' || mark == '+') out += body;
      if (mark == ' ' || mark == '-') old_at += body.size();
      pos = end + 1;
      if (no_newline) pos = diff.find('\n', pos) + 1;
    }
    if (pos >= diff.size()) break;
  }
  out.append(old_text, old_at, std::string::npos);
  return out;
}

TEST(UnifiedDiff, TheFormatOfDiffU) {
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
    std::string diff;  // after the --- and +++ lines
  };
  const Case cases[] = {
      {"one line changed in the middle", "a\nb\nc\nd\ne\nf\ng\nh\n", "a\nb\nc\nd\nE\nf\ng\nh\n",
       "@@ -2,7 +2,7 @@\n b\n c\n d\n-e\n+E\n f\n g\n h\n"},
      {"a new file", "", "x\r\ny\r\n", "@@ -0,0 +1,2 @@\n+x\r\n+y\r\n"},
      {"one line each side", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
      {"lines taken out at the start", "a\nb\nc\nd\ne\n", "c\nd\ne\n",
       "@@ -1,5 +1,3 @@\n-a\n-b\n c\n d\n e\n"},
      {"no newline at the end", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"two hunks far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
       "X\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\nY\n",
       "@@ -1,4 +1,4 @@\n-1\n+X\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+Y\n"},
      {"two changes whose context meets make one hunk", "1\n2\n3\n4\n5\n6\n7\n8\n",
       "X\n2\n3\n4\n5\n6\n7\nY\n", "@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = unified_diff(c.old_text, c.new_text, "F");
    EXPECT_EQ(d, "--- F\n+++ F\n" + c.diff);
    EXPECT_EQ(applied(c.old_text, d), c.new_text);
  }
  EXPECT_EQ(unified_diff("same\r\n", "same\r\n", "F"), "");
}

// Schedule files as the program rewrites them: lines out, lines changed,
// CR LF and bytes of any value, and every change applies back exactly.
TEST(UnifiedDiff, GeneratedTextsApplyBackExactly) {
  unsigned seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 300; ++round) {
    std::string old_text, new_text;
    int lines = static_cast<int>(next() % 60);
    for (int i = 0; i < lines; ++i) {
      std::string line = "line " + std::to_string(next() % 20) + "\x93\xfa\r";
      old_text += line + "\n";
      switch (next() % 5) {
        case 0: break;                                          // moved out
        case 1: new_text += "2024/03/10" + line + "\n"; break;  // re-dated
        default: new_text += line + "\n"; break;
      }
    }
    if (next() % 3 == 0) new_text += "appended\r\n";
    if (next() % 4 == 0) old_text += "no end";
    std::string d = unified_diff(old_text, new_text, "F");
    EXPECT_EQ(applied(old_text, d), new_text) << "round " << round;
  }
}

}  // namespace
