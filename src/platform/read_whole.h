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
// rule: a read of a plain file that gives less than its room has met the
// end (a file read short all the same is read as shorter, and is then no
// longer what a check before any write finds). False (and bytes empty)
// when a read fails.
template <typename ReadSome>
bool read_whole(std::string& bytes, size_t limit, size_t size_now, ReadSome read_some) {
  const size_t want = limit + 1;
  bytes.resize(whole_read_room(limit, size_now));
  size_t got = 0;
  while (got < want) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2 < want ? bytes.size() * 2 : want);
    const size_t room = bytes.size() - got;
    long n = read_some(&bytes[got], room);
    if (n < 0) {
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) break;
  }
  bytes.resize(got);
  return true;
}

// Whether the bytes read_some gives, to the end of the file, are exactly
// expected, for a file whose size is expected's: read in one piece with
// room for one byte more. A read that gives less than its room has met
// the end of a plain file; only a read of all that was left, or one cut
// short, is followed by another. The piece is read into spare where it
// has the room (memory the caller has done with, whose pages are in use
// already), else into memory of its own.
template <typename ReadSome>
bool holds_exactly(const std::string& expected, ReadSome read_some, char* spare = nullptr,
                   size_t spare_size = 0) {
  const size_t size = expected.size();
  std::unique_ptr<char[]> own;
  char* piece = spare;
  if (!spare || spare_size < size + 1) {
    own.reset(new char[size + 1]);
    piece = own.get();
  }
  size_t got = 0;
  for (;;) {
    size_t room = size + 1 - got;
    long n = read_some(piece + got, room);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > size) return false;
    if (static_cast<size_t>(n) < room && got == size) break;
  }
  return got == size && std::memcmp(piece, expected.data(), size) == 0;
}
