#pragma once
#include <cstdint>

// The words of one carry-over command: 16 fixed slots of 32 bytes, each
// holding a NUL-terminated word of at most 31 bytes. The engine upper-cases
// parts of the words in place.
constexpr int ARG_WORD_SIZE = 32;
constexpr int ARG_WORD_MAX = ARG_WORD_SIZE - 1;
constexpr int ARG_LIST_SIZE = 16;

struct ArgWord {
  char text[ARG_WORD_SIZE];
};

struct ArgList {
  ArgWord word[ARG_LIST_SIZE];
  int16_t count;
};

// Copies a word into a slot. False (and the slot left empty) when the word
// does not fit; callers refuse such input rather than cut it.
bool set_arg_word(ArgWord& slot, const char* text, int length);
