/*
 * Checks the lookup of variables and of the program's path and directory in a DOS-style
 * environment block. Most tests build such a block by hand as one string with embedded NULs, pass
 * it to the functions whose names end in _in, and compare the results with a table. The last tests
 * take the block from the running process instead, so they set variables through an EnvGuard and
 * restore them afterwards. The lookups share one rule: a hit returns 1 and fills the output
 * string, a miss returns 0 and leaves it as it was.
 */
#include "support/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/memory_host.h"

namespace {

// A block in the layout the program is given: entries, the empty entry,
// the count 1 and the program's path.
std::string block_of(const std::vector<std::string>& entries, const std::string& path) {
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  // The length 3 is needed because the literal begins with a NUL and would otherwise give an empty
  // string. The bytes are the empty entry's NUL and the count as two bytes, low byte first.
  // Without entries the block therefore starts with a NUL.
  block += std::string("\0\x01\0", 3);
  return block + path + '\0';
}

const std::string PATH_ENTRY = "PATH=C:\\DOS";
const std::string ANY_PROGRAM = "C:\\KIRO\\KIROMOV.EXE";

struct LookupCase {
  const char* name;
  std::vector<std::string> entries;
  const char* variable;
  bool found;
  // Compared only when found is true; after a miss the output must still hold its starting text.
  std::string value;
};

// N is deduced from the table, so a row can be added without keeping a count. A null same_name
// leaves the lookup to its exact comparison, in which "kiro" does not find "KIRO".
template <size_t N>
void expect_lookups(const LookupCase (&cases)[N], VariableNameMatch same_name) {
  for (const LookupCase& c : cases) {
    // A starting text that no row expects as a value tells a miss from an empty value: "KIRO="
    // must return 1 and clear it, while a miss must leave it alone.
    std::string out = "untouched";
    EXPECT_EQ(env_lookup_in(block_of(c.entries, ANY_PROGRAM), c.variable, out, same_name),
              c.found ? 1 : 0)
        << c.name;
    EXPECT_EQ(out, c.found ? c.value : "untouched") << c.name;
  }
}

TEST(EnvLookupIn, MatchesWholeNamesOnly) {
  const std::string long_value(300, 'x');
  const LookupCase cases[] = {
      {"plain match", {PATH_ENTRY, "KIRO=C:\\KIRO"}, "KIRO", true, "C:\\KIRO"},
      {"case counts", {PATH_ENTRY, "KIRO=C:\\KIRO"}, "kiro", false, ""},
      {"a longer name before it is passed over",
       {"KIROX=1", "KIRO=C:\\KIRO"},
       "KIRO",
       true,
       "C:\\KIRO"},
      {"a longer name alone does not match", {PATH_ENTRY, "KIRODIR=C:\\X"}, "KIRO", false, ""},
      {"a shorter entry does not match", {"KIR"}, "KIRO", false, ""},
      {"the name inside another value does not match", {"PATH=KIRO=C:\\X"}, "KIRO", false, ""},
      {"a second '=' and a blank passed over", {"KIRO== C:\\KIRO"}, "KIRO", true, "C:\\KIRO"},
      {"blanks around the '=' passed over", {"KIRO = C:\\KIRO"}, "KIRO", true, "C:\\KIRO"},
      {"a tab behind the name", {"KIRO\t=C:\\KIRO"}, "KIRO", true, "C:\\KIRO"},
      {"empty value", {"KIRO="}, "KIRO", true, ""},
      {"first of two entries", {"KIRO=C:\\A", "KIRO=C:\\B"}, "KIRO", true, "C:\\A"},
      {"a CR ends the value and stays", {"KIRO=C:\\KIRO\rjunk"}, "KIRO", true, "C:\\KIRO\r"},
      {"0xFF ends the value and stays", {"KIRO=C:\\K\xff junk"}, "KIRO", true, "C:\\K\xff"},
      {"blanks inside the value kept", {"KIRO=C:\\MY KIRO "}, "KIRO", true, "C:\\MY KIRO "},
      {"long values whole", {"KIRO=" + long_value}, "KIRO", true, long_value},
      {"empty name", {PATH_ENTRY, "KIRO=C:\\KIRO", "=X"}, "", false, ""},
      {"no entry holds the name", {PATH_ENTRY, "COMSPEC=C:\\COMMAND.COM"}, "KIRO", false, ""},
      {"no variables at all", {}, "KIRO", false, ""},
  };
  expect_lookups(cases, nullptr);
}

// Names told apart without regard to case, as Windows tells them: every
// other rule of the lookup stays.
bool any_case(std::string_view a, std::string_view b) {
  // Folds ASCII letters alone, whatever the locale: 'k' (0x6B) becomes 'K' (0x4B), and bytes such
  // as 0xFF stay as they are.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  // The sizes must be compared first: this form of std::equal takes its length from a and would
  // read past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

TEST(EnvLookupIn, NamesWithoutRegardToCaseKeepTheOtherRules) {
  const LookupCase cases[] = {
      {"asked in lower case", {PATH_ENTRY, "KIRO=C:\\KIRO"}, "kiro", true, "C:\\KIRO"},
      {"set in lower case", {PATH_ENTRY, "kiro=C:\\KIRO"}, "KIRO", true, "C:\\KIRO"},
      {"mixed on both sides", {"kIrO=C:\\K"}, "KiRo", true, "C:\\K"},
      {"the first of two spellings", {"kiro=C:\\A", "KIRO=C:\\B"}, "KIRO", true, "C:\\A"},
      {"a longer name alone does not match", {"kirodir=C:\\X"}, "KIRO", false, ""},
      {"a longer name before it is passed over", {"kirox=1", "Kiro=C:\\K"}, "KIRO", true, "C:\\K"},
      {"the name inside another value does not match", {"path=kiro=C:\\X"}, "KIRO", false, ""},
      {"blanks and a second '=' passed over", {"kiro = =C:\\K"}, "KIRO", true, "C:\\K"},
      {"a CR ends the value and stays", {"kiro=C:\\K\rjunk"}, "KIRO", true, "C:\\K\r"},
      {"a shorter entry does not match", {"kir"}, "KIRO", false, ""},
      {"empty name", {"=X", "kiro=C:\\K"}, "", false, ""},
  };
  expect_lookups(cases, any_case);
}

// env_lookup asks the host how names compare.
TEST(EnvLookup, ComparesNamesAsTheHostDoes) {
  mem_set_environment({"PATH=C:\\DOS", "Kiro=C:\\K"});
  std::string out = "untouched";
  EXPECT_EQ(env_lookup("KIRO", out), 0);
  EXPECT_EQ(out, "untouched");
  // The environment stays the same between the two lookups, so the different answer comes from the
  // host's comparison rule alone.
  mem_set_variable_names_any_case(true);
  EXPECT_EQ(env_lookup("KIRO", out), 1);
  EXPECT_EQ(out, "C:\\K");
}

TEST(EnvLookupIn, DoesNotSearchThePathBehindTheVariables) {
  std::string out = "untouched";
  EXPECT_EQ(env_lookup_in(block_of({PATH_ENTRY}, "KIRO=C:\\X"), "KIRO", out), 0);
  // Without variables the block's first byte already ends the list, so the search must stop there
  // and not run on through the count into the path.
  EXPECT_EQ(env_lookup_in(block_of({}, "KIRO=C:\\X"), "KIRO", out), 0);
  EXPECT_EQ(out, "untouched");
}

TEST(EnvLookupIn, StopsAtTheEndOfACutBlock) {
  struct CutCase {
    const char* name;
    std::string block;
    bool found;
    std::string value;
  };
  // The lengths keep the bytes behind the embedded NUL. In the third row, 11 characters of PATH,
  // its NUL and the 9 of "KIRO=C:\K" make 21, so the block ends right behind the value.
  const CutCase cases[] = {
      {"empty block", "", false, ""},
      {"name without its NUL", "KIRO", false, ""},
      {"value without its NUL", std::string("PATH=C:\\DOS\0KIRO=C:\\K", 21), true, "C:\\K"},
      {"only '=' to the end", std::string("PATH=C:\\DOS\0KIRO==", 18), true, ""},
  };
  for (const CutCase& c : cases) {
    std::string out = "untouched";
    // The block is copied to its exact size so that a read behind it shows.
    std::string block(c.block.data(), c.block.size());
    EXPECT_EQ(env_lookup_in(block, "KIRO", out), c.found ? 1 : 0) << c.name;
    EXPECT_EQ(out, c.found ? c.value : "untouched") << c.name;
  }
}

// ---- The program's location -----------------------------------------------

struct LocationCase {
  const char* name;
  std::vector<std::string> entries;
  std::string path;
  std::string directory;
};

TEST(ProgramLocation, PathAndDirectoryFromTheBlock) {
  // 3 + 80 + 1 + 40 gives a directory of 124 characters, and a path of 136 with "\KIROMOV.EXE"
  // added.
  const std::string deep = "C:\\" + std::string(80, 'D') + "\\" + std::string(40, 'E');
  // The directory is the path up to its last '\', without it. The root is the exception, since
  // "C:" alone would mean the current directory of that drive in DOS.
  const LocationCase cases[] = {
      {"nested directory",
       {PATH_ENTRY, "KIRO=C:\\KIRO"},
       "C:\\TOOLS\\KIRO\\KIROMOV.EXE",
       "C:\\TOOLS\\KIRO"},
      {"root directory keeps its '\\'", {PATH_ENTRY}, "C:\\KIROMOV.EXE", "C:\\"},
      {"another drive", {"COMSPEC=A:\\COMMAND.COM"}, "A:\\BIN\\KIROMOV.EXE", "A:\\BIN"},
      {"block without variables", {}, "C:\\KIROMOV.EXE", "C:\\"},
      {"block without variables, deeper", {}, "A:\\BIN\\KIROMOV.EXE", "A:\\BIN"},
      {"long paths whole", {PATH_ENTRY}, deep + "\\KIROMOV.EXE", deep},
      {"entries with blanks and 0xFF", {"A=B C", "X=\xff"}, "C:\\K\\KIROMOV.EXE", "C:\\K"},
      {"a path without '\\' has no directory", {PATH_ENTRY}, "KIROMOV.EXE", ""},
  };
  for (const LocationCase& c : cases) {
    std::string block = block_of(c.entries, c.path);
    EXPECT_EQ(program_path_in(block), c.path) << c.name;
    EXPECT_EQ(program_directory_in(block), c.directory) << c.name;
  }
}

TEST(ProgramLocation, CutBlocksGiveAnEmptyPath) {
  // The cuts fall in turn before anything, before the variable's NUL, between the two bytes of the
  // count (11 + 3 = 14), and right behind a whole count.
  const std::string cases[] = {
      std::string(""),
      std::string("PATH=C:\\DOS"),
      std::string("PATH=C:\\DOS\0\0\x01", 14),
      std::string("\0\x01\0", 3),
  };
  for (const std::string& block : cases) {
    // The block's size labels a failure, as the four sizes differ: 0, 11, 14 and 3.
    EXPECT_EQ(program_path_in(block), "") << block.size();
    EXPECT_EQ(program_directory_in(block), "") << block.size();
  }
  // The path's own NUL missing: the path runs to the block's end.
  EXPECT_EQ(program_path_in(std::string("A=1\0\0\x01\0C:\\K.EXE", 16)), "C:\\K.EXE");
}

// ---- This program's own block ---------------------------------------------

TEST(EnvironmentBlock, HoldsTheVariablesAndEndsWithTheProgramPath) {
  EnvGuard guard;
  env_set(guard, "KIROMOV_SUPPORT_TEST", "C:\\SOME WHERE");
  std::string block = environment_block();
  std::string path = host_program_path();
  // Restored before the checks, which work on the strings already taken; a failing ASSERT_GE
  // leaves the test at once and would skip a later restore.
  env_restore(guard);

  // The first NUL ends the last variable and the second is the empty entry. The variable set above
  // ensures that there is a last one.
  std::string tail = std::string("\0\0\x01\0", 4) + path + '\0';
  // A block shorter than the tail would make the subtraction below wrap around, and substr would
  // throw.
  ASSERT_GE(block.size(), tail.size());
  EXPECT_EQ(block.substr(block.size() - tail.size()), tail);
  EXPECT_EQ(program_path_in(block), path);

  std::string value;
  EXPECT_EQ(env_lookup_in(block, "KIROMOV_SUPPORT_TEST", value), 1);
  EXPECT_EQ(value, "C:\\SOME WHERE");
}

TEST(EnvironmentBlock, LookupsReadTheLiveEnvironment) {
  EnvGuard guard;
  env_set(guard, "KIROMOV_SUPPORT_TEST", "first");
  std::string value;
  EXPECT_EQ(env_lookup("KIROMOV_SUPPORT_TEST", value), 1);
  EXPECT_EQ(value, "first");
  env_unset(guard, "KIROMOV_SUPPORT_TEST");
  // Replaces the earlier answer, so that the miss is checked against a text no lookup has
  // produced.
  value = "kept";
  EXPECT_EQ(env_lookup("KIROMOV_SUPPORT_TEST", value), 0);
  EXPECT_EQ(value, "kept");
  env_restore(guard);

  EXPECT_EQ(program_path(), host_program_path());
  std::string directory = program_directory();
  // Holds when the path begins with the directory, whether or not that ends in '\'; the exact
  // split is checked on the hand-made blocks.
  EXPECT_EQ(program_path().compare(0, directory.size(), directory), 0);
}

}  // namespace
