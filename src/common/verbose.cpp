/*
 * Gives the shared diagnostics flag its single definition, initially off.
 */
#include "verbose.h"

int16_t verbose_flag = 0;
