// Reading one line back from a store whose bytes are anything at all, at
// any position, even past the storage: the read stays inside the storage
// and the 128-byte line buffer (both exactly sized heap blocks), gives a
// line of at most 127 bytes without CR or NUL, taken from the store at that
// position, and a next position that is further on or 0xFFFF, so that a
// reading loop always ends.
#include <cstdint>
#include <cstring>
#include <string>

#include "byte_source.h"
#include "fuzz_check.h"
#include "support/line_store.h"

namespace {

constexpr size_t LINE_BUFFER = 128;
constexpr uint16_t NO_NEXT_LINE = 0xFFFF;

void check_read(const LineStore& store, uint16_t position, char* line) {
  std::memset(line, 0x55, LINE_BUFFER);
  uint16_t next = store_read_line(store, position, line);
  const void* nul = std::memchr(line, 0, LINE_BUFFER);
  FUZZ_CHECK(nul != nullptr);
  size_t length = static_cast<size_t>(static_cast<const char*>(nul) - line);
  FUZZ_CHECK(length <= 127);
  FUZZ_CHECK(std::memchr(line, '\r', length) == nullptr);
  FUZZ_CHECK(next > position || next == NO_NEXT_LINE);
  if (length > 0) {
    FUZZ_CHECK(position + length <= store.capacity);
    FUZZ_CHECK(std::memcmp(line, store.storage + position, length) == 0);
  }
  if (next != NO_NEXT_LINE) {
    FUZZ_CHECK(next <= store.capacity);
    FUZZ_CHECK(store.storage[next - 1] == '\n');
    FUZZ_CHECK(next >= position + length + 2);  // the stop byte and the LF at least
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteSource in{data, size};
  const uint8_t flags = take_byte(in);
  const uint16_t raw_position = take_u16(in);
  const std::string bytes = take_rest(in);

  // Mostly a store as large as the bytes; now and then the largest store,
  // so that lines near the 16-bit end of the positions are read too.
  const uint16_t alloc_size = (flags & 0x0F) == 0 ? 65535 : static_cast<uint16_t>(bytes.size());
  LineStore store = store_alloc(alloc_size);
  FUZZ_CHECK(store.storage != nullptr);
  for (uint32_t i = 0; i < store.capacity; ++i) {
    store.storage[i] = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[i % bytes.size()]);
  }

  char* line = new char[LINE_BUFFER];
  // At the fuzzer's position, and near the end for the largest store.
  uint16_t position = raw_position;
  if (alloc_size != 65535) position = static_cast<uint16_t>(raw_position % (store.capacity + 8));
  check_read(store, position, line);
  if (alloc_size == 65535)
    check_read(store, static_cast<uint16_t>(65535 - raw_position % 300), line);

  // A reading loop from 0 up to a fill position ends, each step forward.
  const uint32_t fill = store.capacity < 4096 ? store.capacity : 4096;
  uint32_t at = 0;
  while (at < fill) {
    uint16_t next = store_read_line(store, static_cast<uint16_t>(at), line);
    FUZZ_CHECK(next > at);
    at = next;
  }
  delete[] line;
  store_free(store);
  return 0;
}
