#pragma once
#include "commit_plan.h"

// What carrying out the plan would do, on standard output: the backups it
// would make or remove, then the change of each file as `diff -u` shows it,
// under its host path. Nothing on the disk changes.
void show_preview(const CommitPlan& plan);
