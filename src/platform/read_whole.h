#pragma once
// Reading a plain file to its end or to limit + 1 bytes, whichever comes
// first, on a host's own read call; each host implementation uses it for
// host_read_file, and holds_exactly for host_file_holds.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

// The room the first read gets: the file's size now and one byte more, at
// most limit + 1.
inline size_t whole_read_room(size_t limit, size_t size_now) {
  return size_now < limit ? size_now + 1 : limit + 1;
}

// read_some(buffer, room) gives the bytes it read, 0 at the end of the
// file, or -1 when the read fails. size_now is the size the file has now:
// room for it and one byte more, so that the end is seen in one read as a
// rule. False (and bytes empty) when a read fails.
template <typename ReadSome>
bool read_whole(std::string& bytes, size_t limit, size_t size_now, ReadSome read_some) {
  const size_t want = limit + 1;
  bytes.resize(whole_read_room(limit, size_now));
  size_t got = 0;
  while (got < want) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2 < want ? bytes.size() * 2 : want);
    long n = read_some(&bytes[got], bytes.size() - got);
    if (n < 0) {
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

// Whether the bytes read_some gives, to the end of the file, are exactly
// expected, for a file whose size is expected's: read in one piece with
// room for one byte more. A read that gives less than its room has met
// the end of a plain file; only a read of all that was left, or one cut
// short, is followed by another.
template <typename ReadSome>
bool holds_exactly(const std::string& expected, ReadSome read_some) {
  const size_t size = expected.size();
  std::unique_ptr<char[]> piece(new char[size + 1]);
  size_t got = 0;
  for (;;) {
    size_t room = size + 1 - got;
    long n = read_some(piece.get() + got, room);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > size) return false;
    if (static_cast<size_t>(n) < room && got == size) break;
  }
  return got == size && std::memcmp(piece.get(), expected.data(), size) == 0;
}
