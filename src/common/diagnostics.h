#pragma once
#include <cstdarg>
#include <string>

#include "failure_record.h"
#include "texts.h"

// Output of the program, through the host's standard streams. Everything
// is written as bytes: the Japanese texts are Shift-JIS whatever the host's
// locale. Standard output is buffered here and always flushed before
// anything goes to standard error, so that the two keep their order on one
// terminal.
//
// The buffer and the texts written into it (diagnostics.cpp) call no host:
// a part of the program that only prints diagnostics, the line routing,
// links without one. What hands the bytes to the host is in
// stream_output.cpp.

// printf-style line on standard output, only when the verbose flag is set.
void verbose_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A format with one "%s", filled with bytes that may hold NULs (schedule
// lines keep every byte). Only when the verbose flag is set.
void verbose_text(const char* format, const std::string& value);

// Writes bytes to standard output as they are.
void write_stdout(const std::string& bytes);

// The text of a printf-style format with its arguments, however long.
std::string formatted_text(const char* format, va_list args);

// What standard output holds that has not been handed on yet, and its
// removal once it has been.
const std::string& held_output();
void clear_held_output();

// What the buffer calls once it holds enough to be worth a write. Until
// one is given, it holds everything.
void on_full_output(void (*hand_over)());

// ---- Handed to the host (stream_output.cpp) --------------------------------

// printf-style line on standard error, always.
void error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The failure's message on standard error; nothing for FAIL_NONE.
void report_failure(Failure failure);
void report_failure(const FailureRecord& failure);

// Hands what standard output holds to the host.
void flush_output();
