#pragma once
#include <cstddef>
#include <cstdint>

#include "line_store.h"

// Finds key (its '=' included) at the start of a line of the settings text
// in store, from position start, and copies its value into value. The value
// ends at a CR, a bare LF, a ';' or the end of the text; tabs are dropped.
// At most value_size - 1 bytes and a NUL are stored; *value_length (when
// given) receives the whole value's length, so that a caller can refuse a
// value too long for its buffer.
//
// 0 when the key is not found (value unchanged); otherwise a positive
// position at which a further search could go on.
int16_t settings_lookup(const LineStore& store, uint16_t start, const char* key, char* value,
                        size_t value_size, size_t* value_length = nullptr);
