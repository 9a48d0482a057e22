// A schedule file saved as UTF-8 is told from one in Shift-JIS.
#include "schedule/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// True needs at least one multi-byte character and no malformed sequence anywhere. Many of the
// false cases therefore hold a well-formed E3 81 82 beside the bad bytes: one good character must
// not decide the matter.
TEST(TextEncoding, Utf8WithMultiByteTextOnly) {
  struct Case {
    const char* label;
    std::string bytes;
    bool utf8;
  };
  // Worked values: C0 AF and E0 80 AF would both decode to 2F, which fits in one byte; ED A0 80
  // gives U+D800 and F4 90 80 80 gives U+110000. In the last case 40 is no continuation byte,
  // though it can end a Shift-JIS pair.
  const Case cases[] = {
      {"Japanese in UTF-8", "2024/03/04 \xE6\xAD\xAF\xE5\x8C\xBB\xE8\x80\x85\r\n", true},
      {"a check mark in UTF-8 (U+FF9A)",
       "\xEF\xBE\x9A"
       "2024/02/01 done\r\n",
       true},
      {"two-byte and four-byte characters", "caf\xC3\xA9 \xF0\x9F\x93\x85", true},
      {"Japanese in Shift-JIS", "2024/03/04 \x8E\x95\x88\xE3\x8E\xD2\r\n", false},
      {"a Shift-JIS check mark",
       "\xDA"
       "2024/02/01 done\r\n",
       false},
      {"plain ASCII reads the same either way", "2024/03/04 dentist\r\n", false},
      {"nothing at all", "", false},
      {"an overlong form", "\xC0\xAF and \xE3\x81\x82", false},
      {"an overlong three-byte form", "\xE0\x80\xAF \xE3\x81\x82", false},
      {"a surrogate", "\xED\xA0\x80 \xE3\x81\x82", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80 \xE3\x81\x82", false},
      {"cut at the end", "\xE3\x81\x82\xE3\x81", false},
      {"a lone continuation byte", "\xE3\x81\x82\x82", false},
      {"a Shift-JIS pair that starts like UTF-8", "\xE3\x81\x82 \xE0\x40", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(looks_like_utf8(c.bytes), c.utf8);
  }
}

}  // namespace
