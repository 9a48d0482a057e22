#pragma once
#include <string>

// Output of the program. Everything is written as bytes: the Japanese texts
// are Shift-JIS whatever the host's locale.

// printf-style line on standard output, only when the verbose flag is set.
void verbose_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A format with one "%s", filled with bytes that may hold NULs (schedule
// lines keep every byte). Only when the verbose flag is set.
void verbose_text(const char* format, const std::string& value);

// printf-style line on standard error, always.
void error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes bytes to standard output as they are.
void write_stdout(const std::string& bytes);
