#pragma once
#include <cstdint>

// One flag for the whole program: 0 off, 1 on. The driver clears it at the
// start of a call; -G sets it; nothing clears it during the call, so in batch
// mode a -G keeps the diagnostics on for every later command.
extern int16_t verbose_flag;
