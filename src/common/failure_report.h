#pragma once
#include <string>

#include "failure_record.h"
#include "host.h"

// What a failure tells a person beyond its fixed message. The messages
// themselves, on standard error, are what scripts and old batch files
// read, and they stay as they are; the lines here are written only where a
// terminal or the journal reads standard error.

// True when a person reads the stream: a terminal, or the journal.
bool person_reads(HostStream stream);

// Where a failure happened and why, as one line:
//   kiromov: /home/u/kiro/DATA/DAYCOUNT.DAT: No such file or directory
// The system's reason is left out where the system gave none; an input
// file named by a word that begins with "--" says that such a word is no
// option. Empty for a failure that concerns no path.
std::string where_and_why(const FailureRecord& failure);

// The line of where_and_why on standard error, for a person only.
void report_where_and_why(const FailureRecord& failure);

// One line on standard error (its line end added), for a person only.
void tell_person(const std::string& line);
