// Key lookup on arbitrary settings texts and keys. The store's bytes behind
// the text's NUL are poisoned, so AddressSanitizer reports any read beyond
// the text; a text that lost its NUL fills the whole storage, so that only
// the storage's end can stop a scan. The value buffer is exactly as large as
// the caller says.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "byte_source.h"
#include "fuzz_check.h"
#include "support/line_store.h"
#include "support/settings_reader.h"

namespace {

constexpr unsigned char UNTOUCHED = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource in{data, size};
  const uint8_t flags = take_byte(in);
  const bool with_nul = (flags & 1) == 0;
  const size_t value_size = take_byte(in);
  const uint16_t raw_start = take_u16(in);
  std::string key = take_text(in, take_byte(in) % 24);
  key.resize(std::strlen(key.c_str()));  // a key is a C text
  const std::string text = take_text(in, 4096);

  LineStore store = store_alloc(static_cast<uint16_t>(text.size()));
  FUZZ_CHECK(store.storage != nullptr);
  FUZZ_CHECK(store.capacity > text.size());
  std::memcpy(store.storage, text.data(), text.size());
  uint16_t start = 0;
  if (with_nul) {
    store.storage[text.size()] = 0;
    ASAN_POISON_MEMORY_REGION(store.storage + text.size() + 1, store.capacity - text.size() - 1);
    // Searches begin anywhere in the text, up to its NUL.
    start = static_cast<uint16_t>(raw_start % (text.size() + 1));
  } else {
    // No NUL anywhere: the text repeated up to the storage's end.
    for (uint32_t i = 0; i < store.capacity; ++i) {
      unsigned char byte = text.empty() ? 'x' : static_cast<unsigned char>(text[i % text.size()]);
      store.storage[i] = byte == 0 ? 'x' : byte;
    }
    start = raw_start;  // even beyond the storage
  }

  char* value = new char[value_size];
  std::memset(value, UNTOUCHED, value_size);
  size_t value_length = 0;
  int16_t result = settings_lookup(store, start, key.c_str(), value, value_size, &value_length);

  if (result == 0) {
    for (size_t i = 0; i < value_size; ++i) {
      FUZZ_CHECK(static_cast<unsigned char>(value[i]) == UNTOUCHED);
    }
  } else {
    FUZZ_CHECK(result > 0);
    FUZZ_CHECK(!key.empty());
    if (value_size > 0) {
      size_t stored = value_length < value_size - 1 ? value_length : value_size - 1;
      FUZZ_CHECK(std::memchr(value, 0, value_size) == value + stored);
      // Nothing that ends a value or is dropped from it is stored.
      for (size_t i = 0; i < stored; ++i) {
        unsigned char byte = static_cast<unsigned char>(value[i]);
        FUZZ_CHECK(byte != '\r' && byte != '\n' && byte != ';' && byte != '\t');
      }
      for (size_t i = stored + 1; i < value_size; ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(value[i]) == UNTOUCHED);
      }
    }
    // The whole value lies in the text behind the key.
    FUZZ_CHECK(value_length + key.size() <= (with_nul ? text.size() : store.capacity));
  }
  delete[] value;

  if (with_nul) {
    ASAN_UNPOISON_MEMORY_REGION(store.storage + text.size() + 1, store.capacity - text.size() - 1);
  }
  store_free(store);
  return 0;
}
