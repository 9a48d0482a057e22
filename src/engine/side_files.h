#pragma once
#include <string>

// The program's own files beside a schedule file NAME are hidden names that
// end in neither .DAT nor .BAK, so that nothing takes them for a schedule
// file or a backup: ".NAME.kiromov-new" (new contents, not yet renamed),
// ".NAME.kiromov-old" (the old output file while a move commits) and
// ".NAME.kiromov-undo" (the undo record of a move, beside its input file)
// and ".NAME.kiromov-prev" (an older backup NAME, set aside while a run
// commits). The old output and a move's new output are named after the
// move's input as well: ".OUTPUT.kiromov-old.INPUT", ".OUTPUT.kiromov-new.INPUT".
#define SIDE_NEW "kiromov-new"
#define SIDE_KEPT "kiromov-old"
#define SIDE_UNDO "kiromov-undo"
#define SIDE_PREVIOUS "kiromov-prev"
// What every one of their names holds, after the leading '.'.
#define SIDE_MARK ".kiromov-"

// The side file of that kind beside target (a host path).
std::string side_file(const std::string& target, const char* suffix);

// Without the lock a fixed name may belong to a run at work: another new
// file's name, with six letters or digits more.
std::string spare_side_file(const std::string& target);
