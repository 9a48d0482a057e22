// The line pass on real schedule files in a scratch data directory: routing
// in each mode, re-dating and shifting, backups, limits, odd file endings,
// and a write-back that never loses a line when a step fails.
#include "engine/carry_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/texts.h"
#include "common/verbose.h"
#include "engine/run_carryover.h"
#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/memory_host.h"
#include "test_support/scratch_dir.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct PassResult {
  int16_t result;
  std::string out;
  std::string err;
};

struct CarryPassTest : testing::Test {
  EnvGuard env;
  ScratchDir dir;
  std::string data;  // host path of the data directory

  void SetUp() override {
    dir = make_scratch_dir();
    data = dir.path + "/DATA";
    make_dir(data);
    env_set(env, "KIRO", dir.path);
    HostDate today = {2024, 3, 5};
    mem_set_today(today);
    verbose_flag = 0;
  }
  void TearDown() override {
    mem_clear_faults();
    env_restore(env);
    remove_scratch_dir(dir);
    verbose_flag = 0;
  }

  std::string input() { return read_file(data + "/DAYCOUNT.DAT"); }
  std::string output() { return read_file(data + "/SCHEDULE.DAT"); }
  void set_input(const std::string& bytes) { write_file(data + "/DAYCOUNT.DAT", bytes); }
  void set_output(const std::string& bytes) { write_file(data + "/SCHEDULE.DAT", bytes); }

  PassResult run(const std::vector<std::string>& list, bool preview = false) {
    ArgWord words[ARG_LIST_SIZE];
    for (size_t i = 0; i < list.size(); ++i) {
      set_arg_word(words[i], list[i].c_str(), static_cast<int>(list[i].size()));
    }
    mem_clear_output();
    int16_t result = run_carryover(static_cast<int16_t>(list.size()), words, preview);
    std::string out = mem_out();
    std::string err = mem_err();
    return PassResult{result, out, err};
  }
};

const std::string HEADER = crlf({"2020/01/01 header one", "2020/01/02 header two"});

TEST_F(CarryPassTest, MoveCarriesEntriesWithTheirLines) {
  set_input(HEADER + crlf({
                         "2024/03/04 dentist",
                         "bring the papers",
                         "  and the card",
                         "25 rent",
                         "after the fixed line",
                         "2024/03/05 on the boundary",
                         "2024/3/1 older",
                         "2023/00/05 month zero",
                         "not moved: the zero date ended the entry",
                         "2023/05/00 day zero",
                     }));
  set_output(crlf({"old 1", "old 2"}));
  PassResult r = run({});
  ASSERT_EQ(r.result, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(input(), HEADER + crlf({
                                  "25 rent",
                                  "after the fixed line",
                                  "2024/03/05 on the boundary",
                                  "2023/00/05 month zero",
                                  "not moved: the zero date ended the entry",
                                  "2023/05/00 day zero",
                              }));
  EXPECT_EQ(output(), crlf({"old 1", "old 2", "2024/03/04 dentist", "bring the papers",
                            "and the card", "2024/3/1 older"}));
  EXPECT_FALSE(file_exists(data + "/DAYCOUNT.BAK"));
}

TEST_F(CarryPassTest, MissingOutputFileIsCreatedWithTheMovedLinesOnly) {
  set_input(HEADER + crlf({"2024/03/01 gone", "2024/03/09 stays"}));
  ASSERT_EQ(run({}).result, 0);
  EXPECT_EQ(output(), crlf({"2024/03/01 gone"}));
  EXPECT_EQ(list_dir(data), (std::vector<std::string>{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
}

TEST_F(CarryPassTest, RedateAndShift) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> lines = {
      "2024/03/05 10:00 meeting", "2024/3/5 dentist", "attached note",
      "2024/03/20 later",         "Q&A: notes",       "2024/1/31 month end",
  };
  const Case cases[] = {
      {{"-T", "-D2024/03/10"},
       {"2024/03/10 10:00 meeting", "2024/03/10 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/03/10 month end"}},
      {{"+M:7", "-D2024/03/10"},
       {"2024/03/12 10:00 meeting", "2024/03/12 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/02/07 month end"}},
      {{"+M:1M", "-D2024/03/10"},
       {"2024/04/05 10:00 meeting", "2024/04/05 dentist", "attached note", "2024/03/20 later",
        "Q&A: notes", "2024/02/29 month end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    set_input(HEADER + crlf(lines));
    PassResult r = run(c.words);
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(input(), HEADER + crlf(c.expected));
    EXPECT_FALSE(file_exists(data + "/SCHEDULE.DAT"));
  }
}

TEST_F(CarryPassTest, NothingChangesWithoutOverdueEntries) {
  const std::string files[] = {
      "",
      crlf({"2020/01/01 only the header"}),
      crlf({"2020/01/01 a", "2020/01/02 b"}),
      HEADER + crlf({"2024/03/05 today", "2024/03/06 tomorrow", "memo", "MO swim"}),
      // Not even bare LF line ends are rewritten when nothing moves.
      "a\nb\n2030/01/01 x\n",
  };
  for (const std::string& bytes : files) {
    set_input(bytes);
    write_file(data + "/DAYCOUNT.BAK", "old backup");
    PassResult r = run({"-B"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(input(), bytes);
    EXPECT_FALSE(file_exists(data + "/SCHEDULE.DAT"));
    EXPECT_EQ(read_file(data + "/DAYCOUNT.BAK"), "old backup");
  }
}

TEST_F(CarryPassTest, BackupsHoldTheOldBytes) {
  std::string old_input = HEADER + crlf({"2024/03/01 gone"});
  set_input(old_input);
  set_output("old output\n");
  write_file(data + "/DAYCOUNT.BAK", "older backup");
  ASSERT_EQ(run({"-B"}).result, 0);
  EXPECT_EQ(read_file(data + "/DAYCOUNT.BAK"), old_input);
  EXPECT_EQ(read_file(data + "/SCHEDULE.BAK"), "old output\n");
  EXPECT_EQ(input(), HEADER);
}

TEST_F(CarryPassTest, NoOutputFileMeansNoOutputBackup) {
  set_input(HEADER + crlf({"2024/03/01 gone"}));
  write_file(data + "/SCHEDULE.BAK", "backup of a file that is gone");
  ASSERT_EQ(run({"-B"}).result, 0);
  EXPECT_FALSE(file_exists(data + "/SCHEDULE.BAK"));
  EXPECT_TRUE(file_exists(data + "/DAYCOUNT.BAK"));
}

TEST_F(CarryPassTest, RedateBacksUpTheInputOnly) {
  set_input(HEADER + crlf({"2024/03/01 x"}));
  set_output("untouched");
  ASSERT_EQ(run({"-B", "-T"}).result, 0);
  EXPECT_TRUE(file_exists(data + "/DAYCOUNT.BAK"));
  EXPECT_FALSE(file_exists(data + "/SCHEDULE.BAK"));
  EXPECT_EQ(output(), "untouched");
}

TEST_F(CarryPassTest, BackupThatWouldReplaceAScheduleFileIsRefused) {
  struct Case {
    std::vector<std::string> words;
    const char* input_name;
  };
  const Case cases[] = {
      {{"-B", "-X.BAK"}, "X.BAK"},        // its own backup path
      {{"-B", "-A", "+A.BAK"}, "A.DAT"},  // the input's backup is the output file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input_name);
    std::string bytes = HEADER + crlf({"2024/03/01 x"});
    write_file(data + "/" + c.input_name, bytes);
    if (c.words.size() == 3) write_file(data + "/A.BAK", "output");
    PassResult r = run(c.words);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, "cannot make backup file!\n");
    EXPECT_EQ(read_file(data + "/" + c.input_name), bytes);
  }
  EXPECT_EQ(read_file(data + "/A.BAK"), "output");
}

TEST_F(CarryPassTest, BackupLinkLeftByAFailedRunDoesNotBlockTheNext) {
  std::string bytes = HEADER + crlf({"2024/03/01 x"});
  set_input(bytes);
  mem_fail(MEM_WRITE, data + "/DAYCOUNT.DAT");
  EXPECT_EQ(run({"-B"}).result, -1);
  mem_clear_faults();
  // DAYCOUNT.BAK may now be a second name of DAYCOUNT.DAT itself.
  PassResult r = run({"-B"});
  EXPECT_EQ(r.result, 0) << r.err;
  EXPECT_EQ(read_file(data + "/DAYCOUNT.BAK"), bytes);
  EXPECT_EQ(input(), HEADER);
}

TEST_F(CarryPassTest, SizeLimits) {
  auto sized = [](size_t size) {
    std::string text = HEADER + crlf({"2030/01/01 x"});
    text.append(size - text.size() - 2, 'a');
    return text + "\r\n";
  };
  set_input(sized(65535));
  EXPECT_EQ(run({}).result, 0);
  set_input(sized(65536));
  PassResult r = run({});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "file size too large!\n");

  set_input(sized(40000));
  set_output(std::string(30000, 'o'));
  r = run({});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "file size too large!\n");
  // Only the move mode adds the output file's size.
  EXPECT_EQ(run({"-T"}).result, 0);
}

TEST_F(CarryPassTest, GrowthBeyondTheLimitIsRefusedOnlyWhenSomethingIsWritten) {
  // Bare LF line ends become CR LF: 16,000 short lines grow by 16,000 bytes.
  std::string lines = "h1\nh2\n";
  while (lines.size() < 64000) lines += "abc\n";
  set_input(lines);
  EXPECT_EQ(run({}).result, 0);
  EXPECT_EQ(input(), lines);

  std::string with_entry = "h1\nh2\n2024/03/01 x\n" + lines.substr(6);
  set_input(with_entry);
  PassResult r = run({"-T"});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "file size too large!\n");
  EXPECT_EQ(input(), with_entry);
}

TEST_F(CarryPassTest, RedatedDatesMayGrowTheFile) {
  // Short dates written in full grow the file past its old size; the store
  // holds them as long as the limit is kept.
  std::string bytes = HEADER;
  for (int i = 0; i < 2000; ++i) bytes += "1/1/1 x\r\n";
  set_input(bytes);
  ASSERT_EQ(run({"-T"}).result, 0);
  std::string expected = HEADER;
  for (int i = 0; i < 2000; ++i) expected += "2024/03/05 x\r\n";
  EXPECT_EQ(input(), expected);
}

TEST_F(CarryPassTest, InputTextEndings) {
  struct Case {
    const char* name;
    std::string input;
    std::string kept;
    std::string moved;
  };
  std::string long_line = "2024/03/09 " + std::string(300, 'L');
  std::string long_moved = "2024/03/01 " + std::string(300, 'M');
  const Case cases[] = {
      // Nothing after it is read, and every byte of it is kept behind the
      // rewritten lines.
      {"ctrl-z ends the text",
       HEADER + "2024/03/01 x\r\n\x1A"
                "2024/03/01 after\r\n",
       HEADER + "\x1A"
                "2024/03/01 after\r\n",
       crlf({"2024/03/01 x"})},
      {"ctrl-z after a line without end",
       HEADER + "2024/03/01 x\x1A"
                "\x1A",
       HEADER + "\x1A"
                "\x1A",
       crlf({"2024/03/01 x"})},
      {"last line without line end", HEADER + "2024/03/09 stays\r\n2024/03/01 x",
       HEADER + crlf({"2024/03/09 stays"}), crlf({"2024/03/01 x"})},
      {"bare LF and stray CR", "h1\nh2\n2024/03/01 x\nnote\r\r\n2024/03/09 y\n",
       crlf({"h1", "h2", "2024/03/09 y"}), crlf({"2024/03/01 x", "note"})},
      {"lines over 254 bytes", HEADER + long_line + "\r\n" + long_moved + "\r\n",
       HEADER + long_line + "\r\n", long_moved + "\r\n"},
      {"NUL inside a line", HEADER + bytes_of("2024/03/01 a\0b\r\nq\0\r\n"), HEADER,
       bytes_of("2024/03/01 a\0b\r\nq\0\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_input(c.input);
    host_remove(data + "/SCHEDULE.DAT");
    PassResult r = run({});
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(input(), c.kept);
    EXPECT_EQ(output(), c.moved);
  }
}

TEST_F(CarryPassTest, OldOutputEndings) {
  struct Case {
    const char* name;
    std::string old_output;
    std::string expected;
  };
  const Case cases[] = {
      {"LF only, NUL, long line kept byte for byte",
       bytes_of("a\nb\0c\n") + std::string(200, 'x') + "\n",
       bytes_of("a\nb\0c\n") + std::string(200, 'x') + "\n" + "2024/03/01 m\r\n"},
      {"no line end at the end", "a\r\nlast", "a\r\nlast\r\n2024/03/01 m\r\n"},
      {"ctrl-z at the end", "a\r\n\x1A", "a\r\n2024/03/01 m\r\n\x1A"},
      {"ctrl-z after a line without end",
       "a\x1A"
       "rest\r\n",
       "a\r\n2024/03/01 m\r\n\x1A"
       "rest\r\n"},
      {"ctrl-z first",
       "\x1A"
       "z",
       "2024/03/01 m\r\n\x1A"
       "z"},
      {"empty", "", "2024/03/01 m\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_input(HEADER + crlf({"2024/03/01 m"}));
    set_output(c.old_output);
    ASSERT_EQ(run({}).result, 0);
    EXPECT_EQ(output(), c.expected);
  }
}

TEST_F(CarryPassTest, UnreadableFilesAreReported) {
  // A directory where a schedule file should be: it exists but cannot be
  // read as a file.
  make_dir(data + "/DAYCOUNT.DAT");
  PassResult r = run({});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "cannot read input file!\n");
  mem_remove(data + "/DAYCOUNT.DAT");

  std::string bytes = HEADER + crlf({"2024/03/01 m"});
  set_input(bytes);
  make_dir(data + "/SCHEDULE.DAT");
  r = run({});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "cannot read output file!\n");
  EXPECT_EQ(input(), bytes);
  mem_remove(data + "/SCHEDULE.DAT");

  // Files that are there but cannot be read, or whose status cannot be had:
  // an archive that cannot be read is never taken for a missing one.
  struct Case {
    MemOp op;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {MEM_READ, "DAYCOUNT.DAT", "cannot read input file!\n"},
      {MEM_READ, "SCHEDULE.DAT", "cannot read output file!\n"},
      {MEM_STAT, "DAYCOUNT.DAT", "cannot find input file!\n"},
      // A status that cannot be had is no missing archive, and no mode to
      // make up for the new file either.
      {MEM_STAT, "SCHEDULE.DAT", "cannot write output file!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    set_output(crlf({"archived"}));
    mem_fail(c.op, data + "/" + c.file);
    r = run({});
    mem_clear_faults();
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(input(), bytes);
    EXPECT_EQ(output(), crlf({"archived"}));
  }

  host_remove(data + "/DAYCOUNT.DAT");
  r = run({});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "cannot find input file!\n");
}

struct FaultCase {
  const char* name;
  std::vector<std::pair<MemOp, const char*>> faults;  // on files of the data directory
  std::vector<std::string> words;
  const char* message;
  bool moved_in_both = false;  // failed between the two renames
};

TEST_F(CarryPassTest, FailedWriteBackLosesNothing) {
  const std::string old_input = HEADER + crlf({"2024/03/01 m", "note", "2024/03/09 k"});
  const std::string old_output = crlf({"old"});
  const FaultCase cases[] = {
      {"create input temp", {{MEM_CREATE, "DAYCOUNT.DAT"}}, {}, "cannot write input file!\n"},
      {"create output temp", {{MEM_CREATE, "SCHEDULE.DAT"}}, {}, "cannot write output file!\n"},
      {"write input", {{MEM_WRITE, "DAYCOUNT.DAT"}}, {}, "cannot write input file!\n"},
      {"write output", {{MEM_WRITE, "SCHEDULE.DAT"}}, {}, "cannot write output file!\n"},
      {"flush input", {{MEM_FLUSH, "DAYCOUNT.DAT"}}, {}, "cannot write input file!\n"},
      {"flush output", {{MEM_FLUSH, "SCHEDULE.DAT"}}, {}, "cannot write output file!\n"},
      {"rename output", {{MEM_RENAME, "SCHEDULE.DAT"}}, {}, "cannot write output file!\n"},
      // The output file was renamed already: the old one goes back.
      {"rename input", {{MEM_RENAME, "DAYCOUNT.DAT"}}, {}, "cannot write input file!\n"},
      {"backup input", {{MEM_RENAME, "DAYCOUNT.BAK"}}, {"-B"}, "cannot make backup file!\n"},
      {"backup output", {{MEM_RENAME, "SCHEDULE.BAK"}}, {"-B"}, "cannot make backup file!\n"},
      {"backup copy without links",
       {{MEM_LINK, "DAYCOUNT.BAK"}, {MEM_WRITE, "DAYCOUNT.BAK"}},
       {"-B"},
       "cannot make backup file!\n"},
      {"redate write", {{MEM_WRITE, "DAYCOUNT.DAT"}}, {"-T"}, "cannot write input file!\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"DAYCOUNT.BAK", "SCHEDULE.BAK"}) host_remove(data + "/" + name);
    set_input(old_input);
    set_output(old_output);
    for (const auto& [op, file] : c.faults) mem_fail(op, data + "/" + file);
    PassResult r = run(c.words);
    mem_clear_faults();
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(input(), old_input);
    EXPECT_EQ(output(), c.moved_in_both ? old_output + crlf({"2024/03/01 m", "note"}) : old_output);
    for (const std::string& name : list_dir(data)) {
      EXPECT_TRUE(name == "DAYCOUNT.DAT" || name == "SCHEDULE.DAT" || name == "DAYCOUNT.BAK" ||
                  name == "SCHEDULE.BAK")
          << "left behind: " << name;
    }
  }
}

TEST_F(CarryPassTest, VerboseLinesOfThePass) {
  set_input(HEADER + crlf({"  2024/03/01 a", "note", "25 rent"}));
  verbose_flag = 1;
  PassResult r = run({"+M:1W"});
  ASSERT_EQ(r.result, 0);
  size_t pass =
      r.out.find("\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59");
  ASSERT_NE(pass, std::string::npos);
  std::string data_text = "\x83\x66\x81\x5B\x83\x5E = ";
  std::string flag_text = "\x83\x74\x83\x89\x83\x4F = ";
  std::string expected =
      "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = " +
      std::to_string(HEADER.size() + 31) + "\n" +
      "\x93\xFA\x95\x74 = 2024/03/01\nfull date data\n" + data_text + "2024/03/01 a\n" + flag_text +
      "2\n" + "2024/03/01 a\n" +
      "\x88\xDA\x93\xAE\x91\x4F\x93\xFA\x95\x74 => 2024/03/01\n"
      "\x88\xDA\x93\xAE\x93\xFA\x90\x94 => :1W\n" +
      "no date data\n" + data_text + "note\n" + flag_text + "1\n" + "note\n" +
      "\x93\xFA\x95\x74 = 25\nnot full date data\n" + data_text + "25 rent\n" + flag_text + "0\n";
  EXPECT_EQ(r.out.substr(pass), expected);
  EXPECT_EQ(input(), HEADER + crlf({"2024/03/08 a", "note", "25 rent"}));
}

// Every line from the third on stands afterwards in exactly one of the two
// files, in its order, and the old output is a prefix of the new one.
TEST_F(CarryPassTest, MoveKeepsEveryLineExactlyOnce) {
  const char* shapes[] = {
      "2024/03/0%d entry",
      "2024/02/1%d old",
      "note %d",
      "  blank note %d",
      "1%d rent",
      "MO swim %d",
      "%d/05 anniversary",
      "2024/03/0%d~2024/03/09 trip",
      "2024/00/0%d zero",
      "Q&A: topic %d",
      "",
      "x&y:%d 2024/01/01",
  };
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines = {"h1", "h2"};
    int count = static_cast<int>(next() % 30);
    for (int i = 0; i < count; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, shapes[next() % 12], static_cast<int>(next() % 9 + 1));
      // Each line is made unique, so that the check below cannot mistake one
      // line for another.
      lines.push_back(std::string(text) + " #" + std::to_string(i));
    }
    std::string old_output = round % 3 == 0 ? "" : crlf({"old line"});
    set_input(crlf(lines));
    set_output(old_output);
    ASSERT_EQ(run({}).result, 0);
    std::string kept = input();
    std::string moved = output();
    ASSERT_EQ(moved.compare(0, old_output.size(), old_output), 0);
    moved.erase(0, old_output.size());
    if (moved.empty()) {
      EXPECT_EQ(kept, crlf(lines));  // nothing moved: nothing rewritten
      continue;
    }
    // Merge check: walk the input lines, each must be the next line of the
    // kept text or of the moved text (leading blanks aside).
    size_t k = 0, m = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (i >= 2)
        line.erase(0, line.find_first_not_of(' ') == std::string::npos
                          ? line.size()
                          : line.find_first_not_of(' '));
      if (line.find('&') != std::string::npos && line.find(':') != std::string::npos) {
        line = lines[i];  // the & rule answers before blanks are removed
      }
      std::string want = line + "\r\n";
      if (kept.compare(k, want.size(), want) == 0) {
        k += want.size();
      } else {
        ASSERT_EQ(moved.compare(m, want.size(), want), 0) << "line lost: " << lines[i];
        m += want.size();
      }
    }
    EXPECT_EQ(k, kept.size());
    EXPECT_EQ(m, moved.size());
  }
}

// Two files with one backup path would keep only one of their old
// contents: refused before any file, old backup or schedule file, is
// touched, whether or not the output file exists yet.
TEST_F(CarryPassTest, TwoFilesWithOneBackupPathAreRefused) {
  const std::string old_input = HEADER + crlf({"2024/03/01 m"});
  for (bool output_exists : {true, false}) {
    SCOPED_TRACE(output_exists ? "output exists" : "new output");
    for (const char* name : {"DAYCOUNT.TXT", "DAYCOUNT.BAK"}) host_remove(data + "/" + name);
    set_input(old_input);
    if (output_exists) write_file(data + "/DAYCOUNT.TXT", "archive\r\n");
    write_file(data + "/DAYCOUNT.BAK", "older backup");
    PassResult r = run({"-B", "+DAYCOUNT.TXT"});
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, "cannot make backup file!\n");
    EXPECT_EQ(input(), old_input);
    EXPECT_EQ(read_file(data + "/DAYCOUNT.BAK"), "older backup");
    EXPECT_EQ(file_exists(data + "/DAYCOUNT.TXT"), output_exists);
  }
}

// A schedule file whose permission bits forbid writing is left alone, the
// input checked first, and only when something would change.
TEST_F(CarryPassTest, ReadOnlyScheduleFilesAreNotRewritten) {
  struct Case {
    unsigned input_mode;
    unsigned output_mode;
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {0444, 0644, {}, "cannot write input file!\n"},
      {0444, 0444, {}, "cannot write input file!\n"},
      {0644, 0444, {}, "cannot write output file!\n"},
      {0644, 0444, {"-B"}, "cannot write output file!\n"},
      {0444, 0644, {"-T"}, "cannot write input file!\n"},
      {0644, 0444, {"-T"}, ""},  // the output file plays no part
  };
  const std::string old_input = HEADER + crlf({"2024/03/01 m", "2024/03/09 k"});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.input_mode << " " << c.output_mode);
    for (const char* name : {"DAYCOUNT.BAK", "SCHEDULE.BAK"}) host_remove(data + "/" + name);
    set_input(old_input);
    set_output("archive\r\n");
    mem_set_mode(data + "/DAYCOUNT.DAT", c.input_mode);
    mem_set_mode(data + "/SCHEDULE.DAT", c.output_mode);
    PassResult r = run(c.words);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.result, *c.message ? -1 : 0);
    EXPECT_EQ(output(), "archive\r\n");
    if (*c.message) {
      EXPECT_EQ(input(), old_input);
      EXPECT_FALSE(file_exists(data + "/DAYCOUNT.BAK"));
    }
  }
  // Nothing due: nothing to refuse.
  set_input(HEADER + crlf({"2024/03/09 k"}));
  mem_set_mode(data + "/DAYCOUNT.DAT", 0444);
  EXPECT_EQ(run({}).result, 0);
}

// Another program saves a schedule file while the run is between reading
// it and renaming its new version into place: the run renames nothing and
// leaves both files as the other program left them.
TEST_F(CarryPassTest, AnotherProgramsSaveIsNeverThrownAway) {
  struct Case {
    const char* name;
    const char* file;
    bool in_place;
    bool remove;
    bool output_exists;
    const char* message;
  };
  const Case cases[] = {
      {"input saved in place", "DAYCOUNT.DAT", true, false, true, "input file was changed"},
      {"input saved by rename", "DAYCOUNT.DAT", false, false, true, "input file was changed"},
      {"input removed", "DAYCOUNT.DAT", false, true, true, "input file was changed"},
      {"output saved in place", "SCHEDULE.DAT", true, false, true, "output file was changed"},
      {"output saved by rename", "SCHEDULE.DAT", false, false, true, "output file was changed"},
      {"output removed", "SCHEDULE.DAT", false, true, true, "output file was changed"},
      {"output made meanwhile", "SCHEDULE.DAT", false, false, false, "output file was changed"},
  };
  const std::string old_input = HEADER + crlf({"2024/03/01 m", "note", "2024/03/09 k"});
  const std::string saved = HEADER + crlf({"2024/03/01 m", "note", "2024/03/09 k", "typed"});
  for (bool backup : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (backup ? " with -B" : ""));
      for (const std::string& name : list_dir(data)) host_remove(data + "/" + name);
      set_input(old_input);
      if (c.output_exists) set_output("archive\r\n");
      // The save comes while the new input file is being written.
      mem_change_on(MEM_WRITE, data + "/DAYCOUNT.DAT", data + "/" + c.file, saved, c.in_place,
                    c.remove);
      PassResult r = run(backup ? std::vector<std::string>{"-B"} : std::vector<std::string>{});
      mem_clear_faults();
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(r.err, std::string(c.message) + " by another program!\n");
      bool input_changed = std::string(c.file) == "DAYCOUNT.DAT";
      EXPECT_EQ(file_exists(data + "/DAYCOUNT.DAT"), !(input_changed && c.remove));
      if (!(input_changed && c.remove)) {
        EXPECT_EQ(input(), input_changed ? saved : old_input);
      }
      if (!input_changed) {
        EXPECT_EQ(file_exists(data + "/SCHEDULE.DAT"), !c.remove);
        if (!c.remove) {
          EXPECT_EQ(output(), saved);
        }
      } else {
        EXPECT_EQ(output(), "archive\r\n");
      }
      for (const std::string& name : list_dir(data)) {
        EXPECT_NE(name[0], '.') << "left behind: " << name;
      }
    }
  }
}

// A run is alone with its files from before it reads them until after its
// last rename; a run that finds them taken changes nothing.
TEST_F(CarryPassTest, ARunIsAloneWithItsFiles) {
  const std::string old_input = HEADER + crlf({"2024/03/01 m", "2024/03/09 k"});
  set_input(old_input);
  mem_set_lock(data, MEM_LOCK_HELD);
  verbose_flag = 1;
  PassResult r = run({});
  verbose_flag = 0;
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "file is in use by another run!\n");
  // Nothing was read: no size line.
  EXPECT_EQ(r.out.find("\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54"),
            std::string::npos);
  EXPECT_EQ(input(), old_input);
  EXPECT_FALSE(file_exists(data + "/SCHEDULE.DAT"));

  mem_set_lock(data, MEM_LOCK_FREE);
  ASSERT_EQ(run({}).result, 0);
  const std::vector<std::string>& log = mem_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "lock " + data);
  EXPECT_EQ(log.back(), "unlock " + data);
  EXPECT_TRUE(mem_locked().empty());

  // A file system that cannot lock: the run goes on without.
  set_input(old_input);
  mem_set_lock(data, MEM_LOCK_UNSUPPORTED);
  EXPECT_EQ(run({}).result, 0);
  EXPECT_EQ(input(), HEADER + crlf({"2024/03/09 k"}));
}

// Leftovers of runs that died: under the lock they go, whether or not the
// run finds anything due; without it they may be a live run's, and stay.
TEST_F(CarryPassTest, TemporaryFilesOfDeadRunsAreRemoved) {
  const std::vector<std::string> leftovers = {".DAYCOUNT.DAT.kiromov-new",
                                              ".SCHEDULE.DAT.kiromov-new.DAYCOUNT.DAT",
                                              ".SCHEDULE.DAT.kiromov-old.DAYCOUNT.DAT"};
  for (bool lockable : {true, false}) {
    SCOPED_TRACE(lockable ? "locked" : "no lock");
    mem_set_lock(data, lockable ? MEM_LOCK_FREE : MEM_LOCK_UNSUPPORTED);
    for (const std::string& name : leftovers) write_file(data + "/" + name, "partial");
    set_input(HEADER + crlf({"2024/03/01 m", "2024/03/09 k"}));
    host_remove(data + "/SCHEDULE.DAT");
    ASSERT_EQ(run({}).result, 0);
    std::vector<std::string> expected = {"DAYCOUNT.DAT", "SCHEDULE.DAT"};
    if (!lockable) expected.insert(expected.begin(), leftovers.begin(), leftovers.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(data), expected);
    EXPECT_EQ(output(), crlf({"2024/03/01 m"}));
  }
}

// A run killed at any change it makes to the disk, then a run to follow:
// together they end as one whole run does, with every line once, and no
// file of the program's own left behind.
TEST_F(CarryPassTest, AKillAtEveryStepLosesAndDoublesNothing) {
  const std::string old_input =
      HEADER + crlf({"2024/03/01 m", "note", "2024/03/09 k", "2024/02/01 n", "its note"});
  struct Setup {
    const char* name;
    bool output_exists;
    std::vector<std::string> words;
  };
  const Setup setups[] = {
      {"move", true, {}},
      {"move, new output", false, {}},
      {"move with backups", true, {"-B"}},
      {"re-date", true, {"-T", "-B"}},
  };
  for (const Setup& setup : setups) {
    auto prepare = [&]() {
      for (const std::string& name : list_dir(data)) host_remove(data + "/" + name);
      set_input(old_input);
      if (setup.output_exists) set_output("archive\r\n");
    };
    prepare();
    ASSERT_EQ(run(setup.words).result, 0);
    std::vector<std::pair<std::string, std::string>> whole;
    for (const std::string& name : list_dir(data))
      whole.emplace_back(name, read_file(data + "/" + name));

    for (int effects = 0;; ++effects) {
      SCOPED_TRACE(testing::Message() << setup.name << ", killed after " << effects);
      prepare();
      int before = mem_effects();
      mem_kill_after(effects);
      run(setup.words);
      bool finished = mem_effects() - before < effects;
      mem_revive();
      PassResult again = run(setup.words);
      EXPECT_EQ(again.result, 0) << again.err;
      std::vector<std::pair<std::string, std::string>> now;
      for (const std::string& name : list_dir(data))
        now.emplace_back(name, read_file(data + "/" + name));
      EXPECT_EQ(now, whole);
      if (finished || effects > 100) break;
    }
  }
}

// A preview reads what a run reads and writes nothing at all: no temporary
// file, no backup, no rename, no undo record. It prints the backups and the
// changes instead, and fails where the run would fail before writing.
TEST_F(CarryPassTest, APreviewWritesNothing) {
  const std::string old_input = HEADER + crlf({"2024/03/01 m", "2024/03/09 k"});
  struct Case {
    std::vector<std::string> words;
    bool output_exists;
    int16_t result;
    std::vector<std::string> shown;  // lines the preview prints, in their order
  };
  const std::string in = data + "/DAYCOUNT.DAT";
  const std::string out = data + "/SCHEDULE.DAT";
  const Case cases[] = {
      {{"-B"},
       true,
       0,
       {"would back up " + in + " to " + data + "/DAYCOUNT.BAK",
        "would back up " + out + " to " + data + "/SCHEDULE.BAK", "--- " + in, "+++ " + in,
        "@@ -1,4 +1,3 @@", "-2024/03/01 m\r", "--- " + out, "@@ -1 +1,2 @@", "+2024/03/01 m\r"}},
      {{"-B"},
       false,
       0,
       {"would remove " + data + "/SCHEDULE.BAK", "--- " + in, "--- " + out, "@@ -0,0 +1 @@"}},
      {{"-T"}, true, 0, {"--- " + in, "-2024/03/01 m\r", "+2024/03/05 m\r"}},
      {{"-B", "+DAYCOUNT.TXT"}, false, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    for (const std::string& name : list_dir(data)) host_remove(data + "/" + name);
    set_input(old_input);
    if (c.output_exists) set_output("archive\r\n");
    if (!c.output_exists) write_file(data + "/SCHEDULE.BAK", "older");
    std::vector<std::string> before = list_dir(data);
    size_t logged = mem_log().size();
    PassResult r = run(c.words, true);
    EXPECT_EQ(r.result, c.result) << r.err;
    size_t at = 0;
    for (const std::string& line : c.shown) {
      size_t found = r.out.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << r.out;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(list_dir(data), before);
    EXPECT_EQ(input(), old_input);
    for (size_t i = logged; i < mem_log().size(); ++i) {
      const std::string& step = mem_log()[i];
      EXPECT_TRUE(step.rfind("lock ", 0) == 0 || step.rfind("unlock ", 0) == 0) << step;
    }
  }
  // Nothing due: nothing shown.
  set_input(HEADER + crlf({"2024/03/09 k"}));
  EXPECT_EQ(run({}, true).out, "");
}

}  // namespace
