/*
 * Turns a failure into its message by indexing one table with the enumerator's value.
 */
#include "texts.h"

namespace {

// In the order of the enumerators.
const char* const FAILURE_TEXTS[] = {
    "",
    MSG_NO_INPUT,
    MSG_TOO_LARGE,
    MSG_READ_INPUT,
    MSG_READ_OUTPUT,
    MSG_SAME_FILE,
    MSG_WRITE_INPUT,
    MSG_WRITE_OUTPUT,
    MSG_BACKUP,
    MSG_TOO_MANY_ARGS,
    MSG_ARG_TOO_LONG,
    MSG_READ_SETTINGS,
    MSG_IN_USE,
    MSG_INPUT_CHANGED,
    MSG_OUTPUT_CHANGED,
    MSG_UNDO_MISMATCH,
};
// FAIL_UNDO_MISMATCH is 15, so 16 texts must stand here; a swapped pair would still compile.
static_assert(sizeof FAILURE_TEXTS / sizeof FAILURE_TEXTS[0] == FAIL_UNDO_MISMATCH + 1);

}  // namespace

const char* failure_text(Failure failure) { return FAILURE_TEXTS[failure]; }
