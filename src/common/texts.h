#pragma once

// The program's fixed texts, byte for byte as users, their scripts and
// their batch files have always seen them. The odd spellings ("agrv",
// "seperater") are the program's own and are kept on purpose.
//
// They are macros, not constants, because most of them are printf formats
// that must stay string literals for the compiler's format checks, and
// because the message texts are pasted into the failure table below. The
// Japanese ones are Shift-JIS bytes, written as escapes split from the
// ASCII that follows so that no escape swallows a following hex digit.

// Failure messages (standard error, each followed by a newline).
#define MSG_NO_INPUT "cannot find input file!"
#define MSG_TOO_LARGE "file size too large!"
#define MSG_READ_INPUT "cannot read input file!"
#define MSG_READ_OUTPUT "cannot read output file!"
#define MSG_SAME_FILE "input file is the same as output file."
#define MSG_WRITE_INPUT "cannot write input file!"
#define MSG_WRITE_OUTPUT "cannot write output file!"
#define MSG_BACKUP "cannot make backup file!"
#define MSG_READ_SETTINGS "cannot read settings file!"
#define MSG_IN_USE "file is in use by another run!"
#define MSG_INPUT_CHANGED "input file was changed by another program!"
#define MSG_OUTPUT_CHANGED "output file was changed by another program!"
#define MSG_UNDO_MISMATCH "cannot finish an interrupted run!"
#define MSG_NO_ENV_VALUE "Cannot find environment value %s"
#define MSG_TOO_MANY_ARGS "too many arguments!"
#define MSG_ARG_TOO_LONG "argument too long!"

// Diagnostics of the run (standard output, only with the verbose flag).
// clang-format off
#define TXT_DATA_PATH "\x83\x66\x81\x5B\x83\x5E\x83\x70\x83\x58" " = %s"
#define TXT_INPUT_FILE "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B" " = %s"
#define TXT_OUTPUT_FILE "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B" " = %s"
#define TXT_BOUNDARY_MINUS "\x8B\xAB\x8A\x45\x93\xFA" "[-D] = %s"
#define TXT_BOUNDARY_PLUS "\x8B\xAB\x8A\x45\x93\xFA" "[+D] = %s"
#define TXT_BOUNDARY "\x8B\xAB\x8A\x45\x93\xFA" " = %d/%d/%d"
#define TXT_ARGV "agrv[%d] => %s"
#define TXT_INPUT_SIZE \
  "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59" " = %ld"
#define TXT_OUTPUT_SIZE \
  "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59" " = %ld"
#define TXT_DATA "\x83\x66\x81\x5B\x83\x5E" " = %s"
#define TXT_FLAG "\x83\x74\x83\x89\x83\x4F" " = %d"
#define TXT_DATE_BEFORE_SHIFT "\x88\xDA\x93\xAE\x91\x4F\x93\xFA\x95\x74" " => %04d/%02d/%02d"
#define TXT_SHIFT_AMOUNT "\x88\xDA\x93\xAE\x93\xFA\x90\x94" " => %s"
#define TXT_DATE_FIELD "\x93\xFA\x95\x74" " = %s"
#define TXT_SETTINGS_FILE "\x90\xDD\x92\xE8\x83\x74\x83\x40\x83\x43\x83\x8B" " = %s"
#define TXT_ENV_NAME "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94" " = %s"
#define TXT_DATA_DIR \
  "\x83\x66\x81\x5B\x83\x5E\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A" " = %s"

// clang-format on

// The classifier's diagnostics.
#define TXT_CHECKED "checked data"
#define TXT_RANGE "range data"
#define TXT_TIME_RANGE "time range data"
#define TXT_TIME "time data"
#define TXT_NO_DATE "no date data"
#define TXT_FULL_DATE "full date data"
#define TXT_NOT_FULL_DATE "not full date data"
#define TXT_OVER_SEPARATOR "over seperater data"
#define TXT_WEEKLY "weekly data"
#define TXT_MEMO "memo data"

// What made a run fail, each with its one message (failure_text). Every
// failure is printed once, by the caller that ends the run.
enum Failure {
  FAIL_NONE,
  FAIL_NO_INPUT,
  FAIL_TOO_LARGE,
  FAIL_READ_INPUT,
  FAIL_READ_OUTPUT,
  FAIL_SAME_FILE,
  FAIL_WRITE_INPUT,
  FAIL_WRITE_OUTPUT,
  FAIL_BACKUP,
  FAIL_TOO_MANY_ARGS,
  FAIL_ARG_TOO_LONG,
  FAIL_READ_SETTINGS,
  FAIL_IN_USE,
  FAIL_INPUT_CHANGED,
  FAIL_OUTPUT_CHANGED,
  FAIL_UNDO_MISMATCH,  // an interrupted move's record, and files it cannot be about
};

// The message of a failure; empty for FAIL_NONE.
const char* failure_text(Failure failure);
