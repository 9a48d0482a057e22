#pragma once
#include <cstddef>
#include <string_view>

#include "common/line_class.h"

// A line that starts with it has been checked off: it stays where it
// stands. Half-width katakana "re".
constexpr unsigned char CHECK_MARK = 0xDA;

// True for the Shift-JIS lead bytes 0x81-0x9F and 0xE0-0xFC.
bool is_sjis_lead_byte(unsigned char byte);

// Decides what kind of schedule line this is. On most paths it drops the
// line's leading blanks from the caller's view (the caller writes the line
// back without them); on the others the view is left as it is. Every byte
// counts, a NUL included. With the verbose flag set it prints its
// diagnostics.
LineClass classify_line(std::string_view& line);

// Where the classifier found the first word of a dated entry, as positions
// in the line it leaves: the word's end (the line's first blank) and the
// word's two '/'. NOT_FOUND when the line was taken as dated by its '&'
// and ':' alone, before the word was looked at.
struct DateField {
  size_t blank;
  size_t first_slash;
  size_t second_slash;
};
constexpr size_t NOT_FOUND = std::string_view::npos;

// classify_line, for a line that stands inside a larger text of which the
// first `readable` bytes from line.data() on may all be read (at least the
// line's own): the classifier then reads 16 bytes at a time up to the line's
// end and a little past it, and never looks at what it read past the end.
// It also tells where a dated entry's date field stands, so that the date
// is not looked for a second time.
LineClass classify_line_within(std::string_view& line, size_t readable, DateField& field);
