#pragma once
#include <string>

// The program's own files beside a schedule file NAME are hidden names that
// end in neither .DAT nor .BAK, so that nothing takes them for a schedule
// file or a backup: ".NAME.kiromov-new" (new contents, not yet renamed),
// ".NAME.kiromov-old" (the old output file while a move commits) and
// ".NAME.kiromov-undo" (the undo record of a move, beside its input file).
#define SIDE_NEW "kiromov-new"
#define SIDE_KEPT "kiromov-old"
#define SIDE_UNDO "kiromov-undo"

// The side file of that kind beside target (a host path).
std::string side_file(const std::string& target, const char* suffix);

// Without the lock a fixed name may belong to a run at work: another new
// file's name, with six letters or digits more.
std::string spare_side_file(const std::string& target);
