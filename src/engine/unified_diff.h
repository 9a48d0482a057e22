#pragma once
#include <string>

// The difference of two texts as `diff -u` prints it: the "---" and "+++"
// lines with the given name, then hunks with three lines of context. Lines
// are what lies between LF bytes, any CR kept as part of the line, so that
// the output applied with `patch` to the old text gives the new one byte
// for byte; a last line without LF is marked "\ No newline at end of file".
// Empty when the texts are equal.
std::string unified_diff(const std::string& old_text, const std::string& new_text,
                         const std::string& name);
