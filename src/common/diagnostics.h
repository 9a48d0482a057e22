#pragma once
#include <string>

#include "failure_record.h"
#include "texts.h"

// Output of the program, through the host's standard streams. Everything
// is written as bytes: the Japanese texts are Shift-JIS whatever the host's
// locale. Standard output is buffered here and always flushed before
// anything goes to standard error, so that the two keep their order on one
// terminal.

// printf-style line on standard output, only when the verbose flag is set.
void verbose_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A format with one "%s", filled with bytes that may hold NULs (schedule
// lines keep every byte). Only when the verbose flag is set.
void verbose_text(const char* format, const std::string& value);

// printf-style line on standard error, always.
void error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The failure's message on standard error; nothing for FAIL_NONE.
void report_failure(Failure failure);
void report_failure(const FailureRecord& failure);

// Writes bytes to standard output as they are.
void write_stdout(const std::string& bytes);

// Hands what standard output holds to the host.
void flush_output();
