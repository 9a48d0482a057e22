#pragma once
#include "commit_plan.h"

// What carrying out the plan would do, on standard output: the backups it
// would make or remove, then the change of each file as `diff -u` shows it,
// under its host path. Nothing on the disk changes. A plan that the run
// could not carry out (a directory it may not write) is refused as the run
// would refuse it, and nothing is shown.
FailureRecord show_preview(const CommitPlan& plan);
