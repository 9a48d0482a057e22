#pragma once
#include <string_view>

#include "common/line_class.h"

// True for the Shift-JIS lead bytes 0x81-0x9F and 0xE0-0xFC.
bool is_sjis_lead_byte(unsigned char byte);

// Decides what kind of schedule line this is. On most paths it drops the
// line's leading blanks from the caller's view (the caller writes the line
// back without them); on the others the view is left as it is. Every byte
// counts, a NUL included. With the verbose flag set it prints its
// diagnostics.
LineClass classify_line(std::string_view& line);
