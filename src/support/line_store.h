#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host.h"

// A whole file's text in one block of memory, lines back to back, each
// followed by CR LF. The store keeps no fill position: its user does.
// The capacity is a hard limit: nothing is ever written past the storage.
struct LineStore {
  unsigned char* storage;  // nullptr: no store
  uint32_t capacity;       // 16 to 65536, a multiple of 16
};

// Capacity (size / 16 + 1) * 16: always more than the size asked for.
// storage is nullptr when the memory cannot be had. The storage is cleared
// unless the caller asks otherwise: one that reads only what it wrote need
// not have 64 KB cleared (and brought into memory) that it may never use.
// `filling` tells how many of its first bytes the caller is about to write
// at once: their pages are made ready in one call rather than a fault at a
// time (a page made ready but never written costs about half a fault).
LineStore store_alloc(uint16_t size, bool cleared = true, size_t filling = 0);

// Reads at most size bytes of the file into the store from position 0 and
// puts a NUL behind them. Gives the number of bytes read; 0 when the file
// cannot be opened or read (the store is then left as it was). Never loads
// more than the capacity less one byte.
uint16_t store_load_file(const std::string& path, uint16_t size, LineStore& store);

// The same, telling also how the file was found, and whether it holds more
// than was loaded.
struct StoreLoad {
  uint16_t loaded;
  HostReadStatus status;
  bool cut;  // the file goes on beyond the loaded bytes
};
StoreLoad store_load(const std::string& path, uint16_t size, LineStore& store);

// Copies the text's bytes up to its NUL, or up to and including its first
// LF, at position. No terminator. False, and nothing written, when the text
// does not fit before the end of the storage.
bool store_append(LineStore& store, uint16_t position, const char* text);

// Copies count bytes as they are (NULs included) at position. False, and
// nothing written, when they do not fit.
bool store_append_bytes(LineStore& store, uint32_t position, const void* data, size_t count);

// Copies the line at position, without its line end, into line (at least
// 128 bytes: at most 127 bytes and a NUL) and gives the position just after
// the line's LF. When no LF follows within the storage it gives 0xFFFF, past
// any fill position, so that a reading loop ends.
uint16_t store_read_line(const LineStore& store, uint16_t position, char* line);

// 1 when the storage was given back, 0 when there was none.
int16_t store_free(LineStore& store);
