// Whole-file text stores: one block each, taken once at its final size,
// with a capacity that is a hard limit for every write and every read.
#include "line_store.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

constexpr unsigned char CR = 0x0D;
constexpr unsigned char LF = 0x0A;
constexpr uint32_t LINE_MAX_BYTES = 127;  // the line buffer holds 127 bytes and a NUL
constexpr uint16_t NO_NEXT_LINE = 0xFFFF;

}  // namespace

LineStore store_alloc(uint16_t size, bool cleared, size_t filling) {
  // Always at least one byte more than asked for: the loaded text's NUL
  // goes there.
  uint32_t capacity = (static_cast<uint32_t>(size) / 16 + 1) * 16;
  LineStore store{};
  store.capacity = capacity;
  // Cleared storage keeps stray reads of unwritten bytes repeatable.
  store.storage =
      static_cast<unsigned char*>(cleared ? std::calloc(capacity, 1) : std::malloc(capacity));
  if (store.storage && filling > 0)
    host_prefault(store.storage, filling < capacity ? filling : capacity);
  return store;
}

StoreLoad store_load(const std::string& path, uint16_t size, LineStore& store) {
  StoreLoad result{0, HOST_READ_UNREADABLE, false};
  if (!store.storage || store.capacity == 0) return result;
  uint32_t limit = size;
  if (limit > store.capacity - 1) limit = store.capacity - 1;

  HostFileRead file = host_read_file(host_map_path(path), limit);
  result.status = file.status;
  if (file.status != HOST_READ_OK) return result;  // the store is left as it was
  uint32_t loaded = file.bytes.size() < limit ? static_cast<uint32_t>(file.bytes.size()) : limit;
  if (loaded > 0) std::memcpy(store.storage, file.bytes.data(), loaded);
  store.storage[loaded] = 0;
  result.loaded = static_cast<uint16_t>(loaded);
  result.cut = file.bytes.size() > loaded;
  return result;
}

uint16_t store_load_file(const std::string& path, uint16_t size, LineStore& store) {
  return store_load(path, size, store).loaded;
}

bool store_append(LineStore& store, uint16_t position, const char* text) {
  size_t count = 0;
  while (text[count] != '\0') {
    if (static_cast<unsigned char>(text[count++]) == LF) break;
  }
  return store_append_bytes(store, position, text, count);
}

bool store_append_bytes(LineStore& store, uint32_t position, const void* data, size_t count) {
  if (!store.storage || position > store.capacity) return false;
  if (count > store.capacity - position) return false;
  if (count > 0) std::memcpy(store.storage + position, data, count);
  return true;
}

uint16_t store_read_line(const LineStore& store, uint16_t position, char* line) {
  line[0] = '\0';
  if (!store.storage) return NO_NEXT_LINE;
  const uint32_t end = store.capacity;
  uint32_t at = position;
  uint32_t copied = 0;
  for (;;) {
    if (at >= end) {
      line[copied] = '\0';
      return NO_NEXT_LINE;
    }
    unsigned char byte = store.storage[at];
    if (byte == CR || byte == 0 || copied == LINE_MAX_BYTES) break;
    line[copied++] = static_cast<char>(byte);
    ++at;
  }
  line[copied] = '\0';

  // The stop byte is passed over even when it is itself a LF (a long line
  // cut at 127 bytes): the next LF after it ends the line.
  ++at;
  while (at < end && store.storage[at] != LF) ++at;
  if (at >= end) return NO_NEXT_LINE;
  // A LF in the store's very last byte leaves no 16-bit position behind
  // it; NO_NEXT_LINE ends a reading loop there as well.
  if (at + 1 > NO_NEXT_LINE) return NO_NEXT_LINE;
  return static_cast<uint16_t>(at + 1);
}

int16_t store_free(LineStore& store) {
  if (!store.storage) return 0;
  std::free(store.storage);
  store.storage = nullptr;
  return 1;
}
