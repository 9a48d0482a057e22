/*
 * Checks a fixed-capacity byte buffer that holds text lines: it is allocated, filled by appends or
 * from a file, and read back line by line. The buffer keeps no fill position of its own, so the
 * caller passes a position to an append and carries the one that a read returns into the next
 * read. Where stray writes matter, the storage is first painted with a marker byte, and the bytes
 * around the expected text are then compared with it. Storage obtained from an allocation is
 * released at the end of the test or loop round.
 */
#include "support/line_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support/scratch_dir.h"

namespace {

// Occurs in none of the texts stored here, so finding it proves that nothing was written there.
// The expected strings spell the same byte as '\xEE'.
constexpr unsigned char UNTOUCHED = 0xEE;

// The bytes of the store from position 0 up to count.
std::string bytes_of(const LineStore& store, size_t count) {
  // The explicit length keeps NULs in the result. The count is not checked, so it must not exceed
  // the capacity.
  return std::string(reinterpret_cast<const char*>(store.storage), count);
}

void fill_untouched(LineStore& store) { std::memset(store.storage, UNTOUCHED, store.capacity); }

// A store exactly as large as its text needs (the capacity rule's margin
// left untouched), with the text at position 0.
LineStore store_holding(const std::string& text) {
  // The capacity is at least one byte more than the size, so the append fits and its result is not
  // looked at. The margin holds no CR, LF or NUL that could end a line the text left open. The
  // caller frees the store.
  LineStore store = store_alloc(static_cast<uint16_t>(text.size()));
  fill_untouched(store);
  store_append_bytes(store, 0, text.data(), text.size());
  return store;
}

// ---- Allocation -----------------------------------------------------------

struct CapacityCase {
  uint16_t size;
  // Wider than the size, because a size of 65535 gives 65536, which 16 bits cannot hold.
  uint32_t capacity;
};

TEST(LineStoreAlloc, CapacityIsTheSizeRoundedDownToSixteenPlusSixteen) {
  // An exact multiple of 16 still gains a full 16 bytes: 10240 gives 10256, while 15 rounds down
  // to 0 and gives 16.
  const CapacityCase cases[] = {
      {0, 16}, {15, 16}, {16, 32}, {10240, 10256}, {65535, 65536},
  };
  for (const CapacityCase& c : cases) {
    LineStore store = store_alloc(c.size);
    ASSERT_NE(store.storage, nullptr) << c.size;
    EXPECT_EQ(store.capacity, c.capacity) << c.size;
    // The whole capacity is usable storage.
    store.storage[store.capacity - 1] = 1;
    EXPECT_EQ(store_free(store), 1);
  }
}

TEST(LineStoreFree, ASecondFreeFindsNoStorage) {
  LineStore store = store_alloc(100);
  // The result is 1 when there was storage to release. Freeing also clears the pointer, which is
  // how the second call can tell and return 0.
  EXPECT_EQ(store_free(store), 1);
  EXPECT_EQ(store.storage, nullptr);
  EXPECT_EQ(store_free(store), 0);
}

// ---- Appending ------------------------------------------------------------

struct AppendCase {
  const char* name;
  const char* text;
  std::string written;  // the bytes that land at the position
};

TEST(LineStoreAppend, CopiesUpToTheNulOrThroughTheFirstLf) {
  const AppendCase cases[] = {
      {"plain text, no terminator", "abc", "abc"},
      {"line end", "\r\n", "\r\n"},
      {"empty text", "", ""},
      {"LF in the middle", "ab\ncd", "ab\n"},
      {"LF first", "\nabc", "\n"},
  };
  for (const AppendCase& c : cases) {
    LineStore store = store_alloc(64);
    fill_untouched(store);
    EXPECT_TRUE(store_append(store, 10, c.text)) << c.name;
    EXPECT_EQ(bytes_of(store, 10 + c.written.size()), std::string(10, '\xEE') + c.written)
        << c.name;
    // This byte shows that no NUL is stored and nothing behind an LF is copied: "ab\ncd" at 10
    // fills bytes 10 to 12 and leaves 13 alone.
    EXPECT_EQ(store.storage[10 + c.written.size()], UNTOUCHED) << c.name;
    store_free(store);
  }
}

TEST(LineStoreAppend, LinesAppendedWithLineEndsReadBackToTheFillPosition) {
  LineStore store = store_alloc(64);
  const char* lines[] = {"first", "", "third line"};
  uint16_t fill = 0;
  for (const char* line : lines) {
    ASSERT_TRUE(store_append(store, fill, line));
    // The append reports only success, so the caller advances the position. Adding strlen is right
    // only for lines without an LF, since copying stops there. The fill goes 7, 9, 21.
    fill = static_cast<uint16_t>(fill + std::strlen(line));
    ASSERT_TRUE(store_append(store, fill, "\r\n"));
    fill = static_cast<uint16_t>(fill + 2);
  }
  std::vector<std::string> read;
  char line[128];
  uint16_t position = 0;
  while (position < fill) {
    position = store_read_line(store, position, line);
    read.push_back(line);
  }
  EXPECT_EQ(position, fill);
  EXPECT_EQ(read, (std::vector<std::string>{"first", "", "third line"}));
  store_free(store);
}

struct LimitCase {
  const char* name;
  uint16_t position;
  const char* text;
  bool fits;
};

// An append fits when the position plus the bytes really copied is at most the capacity. "ab\n" at
// 13 ends at 16 and fits; at 14 it would end at 17.
TEST(LineStoreAppend, NeverWritesPastTheStorage) {
  // store_alloc(0): 16 bytes.
  const LimitCase cases[] = {
      {"fills the storage exactly", 0, "0123456789abcdef", true},
      {"one byte too many", 1, "0123456789abcdef", false},
      {"last byte", 15, "x", true},
      {"at the end", 16, "x", false},
      {"empty text at the end", 16, "", true},
      {"far beyond the end", 1000, "x", false},
      {"only the part through the LF must fit", 13, "ab\nlonger text", true},
      {"the part through the LF does not fit", 14, "ab\nc", false},
  };
  for (const LimitCase& c : cases) {
    LineStore store = store_alloc(0);
    fill_untouched(store);
    EXPECT_EQ(store_append(store, c.position, c.text), c.fits) << c.name;
    // A refused append must leave no partial copy, so the limit has to be tested before the first
    // byte is written.
    if (!c.fits) {
      EXPECT_EQ(bytes_of(store, 16), std::string(16, '\xEE')) << c.name;
    }
    store_free(store);
  }
}

TEST(LineStoreAppendBytes, CopiesNulsAndKeepsTheSameLimit) {
  LineStore store = store_alloc(0);
  fill_untouched(store);
  const char data[] = {'a', '\0', '\n', 'b'};
  EXPECT_TRUE(store_append_bytes(store, 12, data, sizeof data));
  EXPECT_EQ(bytes_of(store, 16).substr(12), std::string(data, sizeof data));

  fill_untouched(store);
  EXPECT_FALSE(store_append_bytes(store, 13, data, sizeof data));
  // The huge count must be refused before the source is read, as the array has only four bytes. In
  // the next call even zero bytes are refused, because position 17 lies beyond the end.
  EXPECT_FALSE(store_append_bytes(store, 0, data, SIZE_MAX));
  EXPECT_FALSE(store_append_bytes(store, 17, data, 0));
  EXPECT_EQ(bytes_of(store, 16), std::string(16, '\xEE'));
  store_free(store);
}

TEST(LineStoreAppend, NoStorageRefusesEverything) {
  LineStore none{nullptr, 0};
  EXPECT_FALSE(store_append(none, 0, "abc"));
  EXPECT_FALSE(store_append_bytes(none, 0, "abc", 3));
}

// ---- Reading lines --------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string text;
  uint16_t position;
  std::string line;
  uint16_t next;
};

// Copying stops at a CR, a NUL or after 127 bytes. The stop byte is passed over unexamined, and
// the next line begins behind the first LF found after it.
TEST(LineStoreReadLine, FollowsTheLineRules) {
  const std::string a127(127, 'a');
  const std::string a128(128, 'a');
  // With 127 letters and then an LF, the stop byte is the LF at 127. The search starts at 128,
  // runs through "next" and finds the LF at 133, so the result is 134.
  const ReadCase cases[] = {
      {"first line", "abc\r\nxyz\r\n", 0, "abc", 5},
      {"second line", "abc\r\nxyz\r\n", 5, "xyz", 10},
      {"empty line", "\r\nabc\r\n", 0, "", 2},
      {"127 bytes come back whole", a127 + "\r\nx\r\n", 0, a127, 129},
      {"128 bytes are cut to 127", a128 + "\r\nx\r\n", 0, a127, 130},
      {"a bare LF stays in the line", std::string("ab\ncd\r\nx\r\n"), 0, "ab\ncd", 7},
      {"a NUL ends the line, the rest is lost", std::string("ab\0cd\r\nxy\r\n", 11), 0, "ab", 7},
      {"a CR alone ends the line", "ab\rcd\r\nxy\r\n", 0, "ab", 7},
      {"a LF as stop byte passes over the next line", a127 + "\nnext\r\nx\r\n", 0, a127, 134},
      {"Shift-JIS is cut by bytes", std::string(126, 'a') + "\x82\xa0\r\n", 0,
       std::string(126, 'a') + "\x82", 130},
  };
  for (const ReadCase& c : cases) {
    LineStore store = store_holding(c.text);
    char line[128];
    // Without a terminating NUL from the read, these letters would show up in the compared string.
    std::memset(line, 'Z', sizeof line);
    EXPECT_EQ(store_read_line(store, c.position, line), c.next) << c.name;
    EXPECT_EQ(std::string(line), c.line) << c.name;
    store_free(store);
  }
}

TEST(LineStoreReadLine, GivesNoNextLineWhenNoLfFollowsWithinTheStorage) {
  struct NoLfCase {
    const char* name;
    std::string text;  // fills the whole 16-byte storage
    uint16_t position;
    std::string line;
  };
  const NoLfCase cases[] = {
      {"bytes up to the end", "0123456789abcdef", 0, "0123456789abcdef"},
      {"a CR but no LF behind it", "0123456789abcd\r!", 4, "456789abcd"},
      {"a CR in the last byte", "0123456789abcde\r", 0, "0123456789abcde"},
      {"position at the end", "0123456789abcdef", 16, ""},
      {"position far beyond", "0123456789abcdef", 60000, ""},
  };
  for (const NoLfCase& c : cases) {
    // Exactly 16 bytes, so each text leaves no margin behind it. The line is still delivered when
    // 0xFFFF reports that there is no next one.
    LineStore store = store_alloc(0);
    ASSERT_TRUE(store_append_bytes(store, 0, c.text.data(), c.text.size()));
    char line[128];
    EXPECT_EQ(store_read_line(store, c.position, line), 0xFFFF) << c.name;
    EXPECT_EQ(std::string(line), c.line) << c.name;
    store_free(store);
  }
}

TEST(LineStoreReadLine, LfInTheLastByteOfAFullSizeStoreEndsTheReading) {
  LineStore store = store_alloc(65535);
  ASSERT_NE(store.storage, nullptr);
  std::memset(store.storage, 'a', store.capacity);
  // The line is the 33 bytes from 65500 to 65532. The LF in byte 65535 is found, but the position
  // behind it would wrap to 0 in 16 bits and send a reader back to the start.
  store.storage[65533] = '\r';
  store.storage[65534] = 'x';
  store.storage[65535] = '\n';
  char line[128];
  // Position 65536 does not exist; the reading loop must still end.
  EXPECT_EQ(store_read_line(store, 65500, line), 0xFFFF);
  EXPECT_EQ(std::string(line), std::string(33, 'a'));
  store_free(store);
}

// ---- Loading files --------------------------------------------------------

class LineStoreLoad : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_scratch_dir(); }
  void TearDown() override { remove_scratch_dir(dir); }

  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = dir.path + "/" + name;
    write_file(path, bytes);
    return path;
  }

  ScratchDir dir;
};

std::string numbered_bytes(size_t count) {
  std::string bytes;
  // The pattern runs from '!' to 'z' and repeats every 90 bytes, so a block of a power-of-two size
  // that is repeated or misplaced does not match.
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>('!' + i % 90);
  return bytes;
}

TEST_F(LineStoreLoad, MissingFileGivesZeroAndWritesNothing) {
  LineStore store = store_alloc(10240);
  fill_untouched(store);
  EXPECT_EQ(store_load_file(dir.path + "/NOFILE.DAT", 10240, store), 0);
  // An empty file also returns 0 but stores a NUL here, so only this byte tells the two apart.
  EXPECT_EQ(store.storage[0], UNTOUCHED);
  store_free(store);
}

TEST_F(LineStoreLoad, LoadsTheFileAndPutsANulBehindIt) {
  struct LoadCase {
    const char* name;
    std::string bytes;
    uint16_t alloc_size;
    uint16_t load_size;
    uint16_t loaded;
  };
  // The count loaded is the smallest of the file's length, the size asked for and the capacity
  // less one. In the last case 16 allocates 32 bytes, which leaves 31 for the text.
  const LoadCase cases[] = {
      {"short file", numbered_bytes(100), 10240, 10240, 100},
      {"empty file", "", 10240, 10240, 0},
      {"file longer than the size", numbered_bytes(50), 20, 20, 20},
      {"file exactly the size", numbered_bytes(40), 40, 40, 40},
      {"many reads", numbered_bytes(10240), 10240, 10240, 10240},
      {"mixed line ends and Ctrl-Z untranslated", std::string("a\r\nb\nc\r\x1a\0z", 11), 64, 64,
       11},
      // A caller asking more than the store holds still gets no more than
      // the capacity less the NUL's byte.
      {"size beyond the capacity", numbered_bytes(100), 16, 100, 31},
  };
  for (const LoadCase& c : cases) {
    // The cases share one file name and some are shorter than the one before, so each write must
    // replace the whole content.
    std::string path = file("IN.DAT", c.bytes);
    LineStore store = store_alloc(c.alloc_size);
    fill_untouched(store);
    EXPECT_EQ(store_load_file(path, c.load_size, store), c.loaded) << c.name;
    EXPECT_EQ(bytes_of(store, c.loaded), c.bytes.substr(0, c.loaded)) << c.name;
    EXPECT_EQ(store.storage[c.loaded], 0) << c.name;
    // With 31 bytes loaded into 32 the NUL takes the last byte, and there is nothing behind it to
    // check.
    if (c.loaded + 1u < store.capacity) {
      EXPECT_EQ(store.storage[c.loaded + 1], UNTOUCHED) << c.name;
    }
    store_free(store);
  }
}

TEST_F(LineStoreLoad, UnreadableFileGivesZero) {
  make_dir(dir.path + "/SUB");
  LineStore store = store_alloc(100);
  // A directory exists under this path but has no bytes to read as a file; the result is the same
  // 0 as for a missing one.
  EXPECT_EQ(store_load_file(dir.path + "/SUB", 100, store), 0);
  store_free(store);
}

TEST_F(LineStoreLoad, NoStorageLoadsNothing) {
  // The file is present and readable, so the 0 can only come from the absent storage.
  std::string path = file("IN.DAT", "abc\r\n");
  LineStore none{nullptr, 0};
  EXPECT_EQ(store_load_file(path, 100, none), 0);
}

}  // namespace
