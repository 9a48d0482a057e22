/*
 * Checks settings_lookup, which finds the line beginning with a key in a LineStore and copies its
 * value to the caller's buffer. A test loads its text into a store, runs the lookup and compares
 * the result, the buffer and the reported length. A positive result is an offset behind the value,
 * fit to be the start of the next search; 0 means not found and leaves the buffer as it was. Later
 * tests take the edges: small buffers, a store without a NUL, a start past the storage and no
 * storage.
 */
#include "support/settings_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/line_store.h"

namespace {

// A store holding text and its NUL, as the settings file is loaded.
LineStore settings_store(const std::string& text) {
  LineStore store = store_alloc(static_cast<uint16_t>(text.size()));
  store_append_bytes(store, 0, text.data(), text.size());
  // The NUL goes right behind the last byte, so the storage needs room for one byte more than the
  // text. The caller frees the store.
  store.storage[text.size()] = 0;
  return store;
}

struct LookupCase {
  const char* name;
  std::string text;
  const char* key;
  uint16_t start;
  int16_t result;  // 0: not found
  std::string value;
};

const std::string KEEP = "untouched";

TEST(SettingsLookup, FindsKeysAndReadsTheirValues) {
  // A CR or the end of the text puts the result 2 behind the value's end, an LF or a ";" 1:
  // "@glbl_opt=-B" ends at 12, so its LF row expects 13, while "@cmd01=" at the end of the text
  // expects 7 + 2 = 9. "@cmd01=A" with CR LF gives 10, the very start from which the next row
  // finds B.
  const LookupCase cases[] = {
      {"plain CR LF line", "@data_dir=C:\\KIRO\\DATA\r\n", "@data_dir=", 0, 24, "C:\\KIRO\\DATA"},
      {"indented by blanks and a tab", "  \t@data_dir=C:\\KIRO\\DATA\r\n", "@data_dir=", 0, 27,
       "C:\\KIRO\\DATA"},
      {"blank before the '='", "@data_dir = C:\\X\r\n", "@data_dir=", 0, 0, ""},
      {"keys differ in case", "@DATA_DIR=C:\\X\r\n", "@data_dir=", 0, 0, ""},
      {"blanks behind the '=' are kept", "@glbl_opt=  -B\r\n", "@glbl_opt=", 0, 16, "  -B"},
      {"comment after a blank", "@glbl_opt=-B ;backups\r\n", "@glbl_opt=", 0, 14, "-B "},
      {"comment right behind the '='", "@glbl_opt=;-B\r\n", "@glbl_opt=", 0, 11, ""},
      {"tabs are dropped", "@glbl_opt=-B\t-G\t\r\n", "@glbl_opt=", 0, 18, "-B-G"},
      {"blanks are kept", "@glbl_opt=-B -G\r\n", "@glbl_opt=", 0, 17, "-B -G"},
      {"last line without line end", "; cfg\r\n@glbl_opt=-B", "@glbl_opt=", 0, 21, "-B"},
      {"Ctrl-Z is part of the last value", "@glbl_opt=-B\x1a", "@glbl_opt=", 0, 15, "-B\x1a"},
      {"first of two equal keys", "@cmd01=A\r\n@cmd01=B\r\n", "@cmd01=", 0, 10, "A"},
      {"start at a later line", "@cmd01=A\r\n@cmd01=B\r\n", "@cmd01=", 10, 20, "B"},
      {"key behind a comment sign or other text", ";@data_dir=C:\\X\r\nx @data_dir=C:\\Y\r\n",
       "@data_dir=", 0, 0, ""},
      {"line with the key's beginning only", "@cmd\r\n@cmd01=-T\r\n", "@cmd01=", 0, 17, "-T"},
      {"a longer key is another key", "@cmd010=X\r\n@cmd01=Y\r\n", "@cmd01=", 0, 21, "Y"},
      {"comments, empty and blank lines skipped", "; note\r\n\r\n  \t\r\n@cmd01=X\r\n",
       "@cmd01=", 0, 25, "X"},
      {"text ends inside the key", "@cmd0", "@cmd01=", 0, 0, ""},
      {"key with nothing behind it at the end", "@cmd01=", "@cmd01=", 0, 9, ""},
      {"LF-only file: the value ends at the LF", "@glbl_opt=-B\n@cmd01=-T\n", "@glbl_opt=", 0, 13,
       "-B"},
      {"LF-only file: later keys found", "@glbl_opt=-B\n@cmd01=-T\n", "@cmd01=", 0, 23, "-T"},
      {"LF-only file: empty value", "@glbl_opt=\n@cmd01=-T\n", "@glbl_opt=", 0, 11, ""},
      {"Shift-JIS bytes compared as bytes", "@cmd01=\x83\x65\x83\x58\r\n", "@cmd01=", 0, 13,
       "\x83\x65\x83\x58"},
      {"empty text", "", "@cmd01=", 0, 0, ""},
      {"empty key", "=x\r\n", "", 0, 0, ""},
  };
  for (const LookupCase& c : cases) {
    LineStore store = settings_store(c.text);
    char value[128];
    // Filled beforehand, so that a failed search can be shown to have written nothing.
    std::strcpy(value, KEEP.c_str());
    size_t length = 999;
    int16_t result = settings_lookup(store, c.start, c.key, value, sizeof value, &length);
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result > 0) {
      EXPECT_EQ(std::string(value), c.value) << c.name;
      EXPECT_EQ(length, c.value.size()) << c.name;
    } else {
      EXPECT_EQ(std::string(value), KEEP) << c.name;
    }
    store_free(store);
  }
}

// ---- The caller's buffer --------------------------------------------------

struct GuardedBuffer {
  // Larger than the 128 bytes offered to the lookup; the rest shows a write past them.
  char bytes[160];
};

TEST(SettingsLookup, StoresNoMoreThanTheBufferAndReportsTheWholeLength) {
  std::string long_value(200, 'v');
  LineStore store = settings_store("@cmd01=" + long_value + "\r\n");
  GuardedBuffer buffer;
  std::memset(buffer.bytes, '#', sizeof buffer.bytes);
  size_t length = 0;
  // A cut value still counts as found. The caller can tell the cut by the length: 200 is not below
  // the 128 bytes offered.
  EXPECT_GT(settings_lookup(store, 0, "@cmd01=", buffer.bytes, 128, &length), 0);
  EXPECT_EQ(length, 200u);
  EXPECT_EQ(std::string(buffer.bytes), std::string(127, 'v'));
  EXPECT_EQ(buffer.bytes[128], '#');
  store_free(store);
}

TEST(SettingsLookup, LengthCountsTheValueWithoutItsTabs) {
  std::string value(127, 'v');
  // Between the "=" and the CR lie 130 bytes, three of them tabs. Counting those would report a
  // cut, although 127 bytes and the NUL just fit into 128.
  LineStore store = settings_store("@cmd01=\t" + value + "\t\t\r\n");
  char buffer[128];
  size_t length = 0;
  EXPECT_GT(settings_lookup(store, 0, "@cmd01=", buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(length, 127u);
  EXPECT_EQ(std::string(buffer), value);
  store_free(store);
}

TEST(SettingsLookup, TinyBuffers) {
  LineStore store = settings_store("@k=abc\r\n");
  char buffer[4] = {'#', '#', '#', '#'};
  // Room for one byte takes the NUL alone, and size 0 below writes nothing. The result stays 6 + 2
  // = 8 in both calls, as it follows from the text and not from the buffer.
  EXPECT_EQ(settings_lookup(store, 0, "@k=", buffer, 1), 8);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');

  buffer[0] = '#';
  size_t length = 0;
  EXPECT_EQ(settings_lookup(store, 0, "@k=", buffer, 0, &length), 8);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(length, 3u);
  store_free(store);
}

// ---- The store's limits ---------------------------------------------------

TEST(SettingsLookup, StopsAtTheEndOfAStoreWithoutNul) {
  struct NoNulCase {
    const char* name;
    std::string text;  // fills the whole 16-byte storage
    const char* key;
    int16_t result;
    std::string value;
  };
  const NoNulCase cases[] = {
      {"value runs to the end", "@k=0123456789abc", "@k=", 18, "0123456789abc"},
      {"no line of the key", "xxxxxxxxxxxxxxxx", "@k=", 0, ""},
      {"last line holds the key's beginning", "x\r\nyyyyyyyyyy\n@k", "@k=", 0, ""},
      {"blanks up to the end", "x\n              ", "@k=", 0, ""},
  };
  for (const NoNulCase& c : cases) {
    // The 16 bytes fill the storage, so nothing behind them may be read: in the third row the
    // key's "=" would be at index 16. The first row's result, 16 + 2 = 18, already lies past the
    // storage.
    LineStore store = store_alloc(0);
    ASSERT_TRUE(store_append_bytes(store, 0, c.text.data(), c.text.size()));
    char value[128] = "untouched";
    EXPECT_EQ(settings_lookup(store, 0, c.key, value, sizeof value), c.result) << c.name;
    if (c.result > 0) {
      EXPECT_EQ(std::string(value), c.value) << c.name;
    }
    store_free(store);
  }
}

TEST(SettingsLookup, StartBeyondTheStorageFindsNothing) {
  // A lookup whose value ends with the text can itself return a start past the storage, so a
  // caller that searches on must get 0 here.
  LineStore store = settings_store("@k=1\r\n");
  char value[128] = "untouched";
  EXPECT_EQ(settings_lookup(store, 5000, "@k=", value, sizeof value), 0);
  EXPECT_STREQ(value, "untouched");
  store_free(store);
}

TEST(SettingsLookup, NoStoreFindsNothing) {
  // With a null storage the lookup must give up before it reads a byte; nothing was allocated, so
  // nothing is freed.
  LineStore none{nullptr, 0};
  char value[128] = "untouched";
  EXPECT_EQ(settings_lookup(none, 0, "@k=", value, sizeof value), 0);
}

}  // namespace
