// The argument grammar, the default data directory, the paths and the
// boundary date of one run, checked through the run's options and through
// its diagnostics.
#include "engine/run_carryover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/texts.h"
#include "common/verbose.h"
#include "host.h"
#include "support/support.h"
#include "test_support/env_guard.h"
#include "test_support/memory_host.h"
#include "test_support/scratch_dir.h"

namespace {

// Fixture for prepare_run: the argument slots, the options it fills and a guard for the
// environment. GoogleTest makes a new one for each test, but the calls within a test share words
// and options, so later expectations also show that nothing lingers from an earlier call.
struct RunCarryoverTest : testing::Test {
  EnvGuard env;
  ArgWord words[ARG_LIST_SIZE];
  RunOptions options;

  void SetUp() override {
    // The date is pinned because relative boundaries count from today: with 2024/3/17, "-D:7" must
    // give 2024/3/10 and "-D:1m" 2024/2/17.
    HostDate today = {2024, 3, 17};
    mem_set_today(today);
    env_set(env, "KIRO", "C:\\KIRO");
    // The flag lives outside the fixture and -G sets it to 1, so it is cleared before and after a
    // test; otherwise one test's diagnostics would run on into the next.
    verbose_flag = 0;
  }
  void TearDown() override {
    env_restore(env);
    verbose_flag = 0;
  }

  // Copies the list into the slots and runs prepare_run over that many of them; 0 lets the run go
  // on, -1 refuses it. The list may hold at most ARG_LIST_SIZE words, as the index is not checked.
  // Slots behind it keep what an earlier call left, so the count has to be right.
  int16_t prepare(const std::vector<std::string>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_TRUE(set_arg_word(words[i], list[i].c_str(), static_cast<int>(list[i].size())));
    }
    return prepare_run(static_cast<int16_t>(list.size()), words, options);
  }
};

// One row: the words and what prepare_run must make of them. output_path is "" in the redate and
// shift rows, as those modes name no second file.
struct GrammarCase {
  std::vector<std::string> words;
  RunMode mode;
  const char* input_path;
  const char* output_path;  // MODE_MOVE only
  CalDate boundary;
  bool backup;
};

// Gives the mode as text, so that a failed comparison prints a word and not a number.
const char* mode_name(RunMode mode) {
  return mode == MODE_MOVE ? "move" : mode == MODE_REDATE ? "redate" : "shift";
}

// The rows pin where near spellings part: "-D2024/3" is a date that takes its missing day, 17,
// from today, "-D:7" is an offset, and "-D2024" names an input file. "-D2023/13/0" comes through
// without a range check. "+D:7" and "-D:7" cancel out in either order, and -T wins over +M
// wherever it stands.
TEST_F(RunCarryoverTest, GrammarTable) {
  const CalDate today = {2024, 3, 17};
  // One row a case, as a table reads best.
  // clang-format off
  const GrammarCase cases[] = {
      {{}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-t"}, MODE_REDATE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"-T"}, MODE_REDATE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"-TODAY"}, MODE_MOVE, "C:\\KIRO\\DATA\\TODAY.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-b"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, true},
      {{"-B2"}, MODE_MOVE, "C:\\KIRO\\DATA\\B2.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-G2"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-D2024/03/05"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2024, 3, 5}, false},
      {{"-D2024/3"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2024, 3, 17}, false},
      {{"-D2023/13/0"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2023, 13, 0}, false},
      {{"-D2024"}, MODE_MOVE, "C:\\KIRO\\DATA\\D2024.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-D1:5"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-D:7"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2024, 3, 10}, false},
      {{"-D:1m"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2024, 2, 17}, false},
      {{"+D:2W"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", {2024, 3, 31}, false},
      {{"-D:7", "+D:7"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"+D:7", "-D:7"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"+D7"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\D7.DAT", today, false},
      {{"+M:2w"}, MODE_SHIFT, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"+MEMO"}, MODE_MOVE, "C:\\KIRO\\DATA\\MEMO.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"+M:3", "-T"}, MODE_REDATE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"-T", "+M:3"}, MODE_REDATE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"+daycount", "-T"}, MODE_REDATE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "", today, false},
      {{"+notes.txt"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\NOTES.TXT", today, false},
      {{"+A", "+B"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\B.DAT", today, false},
      {{"+"}, MODE_MOVE, "C:\\KIRO\\DATA\\DAYCOUNT.DAT", "C:\\KIRO\\DATA\\.DAT", today, false},
      {{"-"}, MODE_MOVE, "C:\\KIRO\\DATA\\.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{""}, MODE_MOVE, "\\DAYCOUNT.DAT", "\\SCHEDULE.DAT", today, false},
      {{"a:\\sched"}, MODE_MOVE, "A:\\SCHED\\DAYCOUNT.DAT", "A:\\SCHED\\SCHEDULE.DAT", today, false},
      {{"/V"}, MODE_MOVE, "/V\\DAYCOUNT.DAT", "/V\\SCHEDULE.DAT", today, false},
      {{"-Vx"}, MODE_MOVE, "C:\\KIRO\\DATA\\VX.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      {{"-C"}, MODE_MOVE, "C:\\KIRO\\DATA\\C.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
      // Upper-casing is byte by byte: the second byte of a double-byte
      // character (0x83 0x61) is changed like any other.
      {{"-\x83\x61"}, MODE_MOVE, "C:\\KIRO\\DATA\\\x83\x41.DAT", "C:\\KIRO\\DATA\\SCHEDULE.DAT", today, false},
  };
  // clang-format on
  for (const GrammarCase& c : cases) {
    // The brackets tell the row with one empty word, "[]", from the row with no words.
    std::string label;
    for (const std::string& w : c.words) label += "[" + w + "]";
    SCOPED_TRACE(label);
    ASSERT_EQ(prepare(c.words), 0);
    EXPECT_STREQ(mode_name(options.mode), mode_name(c.mode));
    EXPECT_EQ(options.input_path, c.input_path);
    EXPECT_EQ(options.output_path, c.output_path);
    EXPECT_EQ(options.boundary.year, c.boundary.year);
    EXPECT_EQ(options.boundary.month, c.boundary.month);
    EXPECT_EQ(options.boundary.day, c.boundary.day);
    EXPECT_EQ(options.backup, c.backup);
  }
  // -G turns the diagnostics on and nothing turns them off.
  mem_clear_output();
  ASSERT_EQ(prepare({"-g"}), 0);
  // This run has no -G, so the flag is still 1 because prepare_run does not clear it.
  ASSERT_EQ(prepare({}), 0);
  mem_out();
  EXPECT_EQ(verbose_flag, 1);
}

TEST_F(RunCarryoverTest, ShiftAmountAndOptionTextsKeepTheirColon) {
  ASSERT_EQ(prepare({"+m:2w", "-d:7", "+d:1"}), 0);
  // What is kept starts at the colon, behind the sign and the letter: "+m:2w" leaves ":2W", so a
  // reader of the amount must expect the colon first.
  EXPECT_EQ(options.shift_amount, ":2W");
  EXPECT_EQ(options.minus_d_text, ":7");
  EXPECT_EQ(options.plus_d_text, ":1");
  // The words were upper-cased in their slots, the copied part only.
  EXPECT_STREQ(words[0].text, "+m:2W");
}

TEST_F(RunCarryoverTest, EqualNamesAreRefusedInMoveMode) {
  // The input is the default DAYCOUNT.DAT each time; the output word reaches the same path by
  // upper-casing and, in the first case, by the added ".DAT".
  for (const char* word : {"+daycount", "+DAYCOUNT.DAT", "+daycount.dat"}) {
    SCOPED_TRACE(word);
    mem_clear_output();
    EXPECT_EQ(prepare({word}), -1);
    EXPECT_EQ(mem_err(), "input file is the same as output file.\n");
  }
  mem_clear_output();
  EXPECT_EQ(prepare({"-notes", "+NOTES"}), -1);
  mem_err();
}

// A second name of the file (a link) and a spelling with ".": the host
// tests try the host's own kinds of links and spellings.
TEST_F(RunCarryoverTest, OneFileUnderTwoSpellingsIsRefused) {
  ScratchDir dir = make_scratch_dir();
  make_dir(dir.path + "/DATA");
  // LINK.DAT and DAYCOUNT.DAT differ as text, so only the file behind both names can show that
  // they are one. It has to exist before the link is made.
  write_file(dir.path + "/DATA/DAYCOUNT.DAT", "a\r\nb\r\n");
  mem_link(dir.path + "/DATA/DAYCOUNT.DAT", dir.path + "/DATA/LINK.DAT");
  env_set(env, "KIRO", dir.path);
  for (const char* word : {"+.\\DAYCOUNT.DAT", "+link"}) {
    SCOPED_TRACE(word);
    mem_clear_output();
    EXPECT_EQ(prepare({word}), -1);
    EXPECT_EQ(mem_err(), "input file is the same as output file.\n");
  }
  EXPECT_EQ(prepare({"+other"}), 0);
  remove_scratch_dir(dir);
}

TEST_F(RunCarryoverTest, DefaultDataDirectory) {
  ScratchDir dir = make_scratch_dir();
  // PATH is narrowed to the scratch directory, so that a KIRO.EXE on the test machine's real PATH
  // cannot decide the result.
  env_set(env, "PATH", dir.path);
  struct Case {
    const char* kiro;  // nullptr: unset
    const char* expected;
  };
  // A trailing backslash is not doubled, and a KIRO set to "" still counts as set: it gives
  // "\DATA\" and no search along PATH.
  const Case cases[] = {
      {"C:\\KIRO", "C:\\KIRO\\DATA\\"},
      {"C:\\KIRO\\", "C:\\KIRO\\DATA\\"},
      {"", "\\DATA\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kiro);
    env_set(env, "KIRO", c.kiro);
    ASSERT_EQ(prepare({}), 0);
    EXPECT_EQ(options.data_dir, c.expected);
  }

  // No KIRO: this program's own directory, until KIRO.EXE turns up along
  // PATH. Only the whole name KIRO counts.
  env_unset(env, "KIRO");
  env_set(env, "KIRODIR", "C:\\X");
  ASSERT_EQ(prepare({}), 0);
  EXPECT_EQ(options.data_dir, program_directory() + "\\DATA\\");

  // Made only now, because the check before it needs a PATH without KIRO.EXE. An empty file is
  // enough, as it is found by its name.
  write_file(dir.path + "/KIRO.EXE", "");
  ASSERT_EQ(prepare({}), 0);
  EXPECT_EQ(options.data_dir, dos_form(dir.path) + "\\DATA\\");

  // A kiro in lower case is KIRO only where the host does not tell names
  // apart by case.
  env_set(env, "kiro", "C:\\LOWER");
  ASSERT_EQ(prepare({}), 0);
  EXPECT_EQ(options.data_dir, dos_form(dir.path) + "\\DATA\\");
  // The variable is already set; changing the host's rule alone moves the result to C:\LOWER,
  // which also shows that the environment goes before PATH.
  mem_set_variable_names_any_case(true);
  ASSERT_EQ(prepare({}), 0);
  EXPECT_EQ(options.data_dir, "C:\\LOWER\\DATA\\");
  remove_scratch_dir(dir);
}

// Builds one expected diagnostic line. The format must take exactly one string, and a text past
// 511 bytes would be cut.
std::string fill(const char* format, const char* value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return std::string(text) + "\n";
}

TEST_F(RunCarryoverTest, VerboseLinesInOrder) {
  // Set beforehand, so that the default path and the -G word itself are listed too.
  verbose_flag = 1;
  mem_clear_output();
  ASSERT_EQ(prepare({"-G", "-d:7", "+D:1", "x"}), 0);
  std::string out = mem_out();
  // The default data path comes first, then the words as typed, then what they came to: "x" is now
  // data path X, and the file names stand without ".DAT". The boundary texts appear again when
  // they are applied: 17 - 7 + 1 gives 2024/3/11. "agrv" is what the program prints and must match
  // byte for byte.
  std::string expected = fill(TXT_DATA_PATH, "C:\\KIRO\\DATA\\") +
                         "agrv[0] => -G\n"
                         "agrv[1] => -d:7\n"
                         "agrv[2] => +D:1\n"
                         "agrv[3] => x\n" +
                         fill(TXT_DATA_PATH, "X") + fill(TXT_INPUT_FILE, "DAYCOUNT") +
                         fill(TXT_OUTPUT_FILE, "SCHEDULE") + fill(TXT_BOUNDARY_MINUS, ":7") +
                         fill(TXT_BOUNDARY_PLUS, ":1") + fill(TXT_BOUNDARY_MINUS, ":7") +
                         fill(TXT_BOUNDARY_PLUS, ":1") + "\x8B\xAB\x8A\x45\x93\xFA = 2024/3/11\n";
  EXPECT_EQ(out, expected);

  // Empty option texts are listed in step 4 but not again for the date.
  mem_clear_output();
  ASSERT_EQ(prepare({}), 0);
  out = mem_out();
  expected = fill(TXT_DATA_PATH, "C:\\KIRO\\DATA\\") + fill(TXT_DATA_PATH, "C:\\KIRO\\DATA\\") +
             fill(TXT_INPUT_FILE, "DAYCOUNT") + fill(TXT_OUTPUT_FILE, "SCHEDULE") +
             fill(TXT_BOUNDARY_MINUS, "") + fill(TXT_BOUNDARY_PLUS, "") +
             "\x8B\xAB\x8A\x45\x93\xFA = 2024/3/17\n";
  EXPECT_EQ(out, expected);
}

TEST_F(RunCarryoverTest, ListingStartsAtTheGWordWhenTheFlagWasOff) {
  mem_clear_output();
  // The word in front of -G shows that the listing is made while the words are read, not
  // afterwards from the whole list.
  ASSERT_EQ(prepare({"a", "-G", "b"}), 0);
  std::string out = mem_out();
  EXPECT_EQ(out.find("agrv[0]"), std::string::npos);
  // The -G word itself is read while the flag is still off.
  EXPECT_EQ(out.find("agrv[1]"), std::string::npos);
  EXPECT_NE(out.find("agrv[2] => b\n"), std::string::npos);
}

}  // namespace
