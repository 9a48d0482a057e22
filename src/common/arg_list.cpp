/*
 * Fills a slot by byte count, checking the length before copying.
 */
#include "arg_list.h"

#include <cstring>

bool set_arg_word(ArgWord& slot, const char* text, int length) {
  if (length < 0 || length > ARG_WORD_MAX) {
    slot.text[0] = '\0';
    return false;
  }
  std::memcpy(slot.text, text, static_cast<size_t>(length));
  // At length 31 this writes text[31], the slot's last byte.
  slot.text[length] = '\0';
  return true;
}
