// Whole runs on schedule files in a data directory of the in-memory host:
// the files read and their size limits in their order, the lock, what a
// run writes and when, backups, and a write-back that never loses a line
// when a step fails. Where each line goes is routing's own test
// (route_lines_test.cpp); here a run is held against it.
#include "engine/carry_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/texts.h"
#include "common/verbose.h"
#include "engine/route_lines.h"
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

// What routing alone makes of a run's bytes, and what it prints of them
// with the verbose flag set.
struct Routing {
  std::string kept;
  std::string moved;
  bool changed;
  std::string said;
};

Routing route_alone(const std::string& input, const std::string& old_output, RunMode mode,
                    CalDate boundary, const std::string& shift) {
  std::vector<unsigned char> keep_room(65536), move_room(65536);
  LineStore keep = {keep_room.data(), 65536};
  LineStore move = {move_room.data(), 65536};
  int16_t flag = verbose_flag;
  verbose_flag = 1;
  mem_clear_output();
  RoutedLines r = route_lines(RouteRequest{input, old_output, mode, boundary, shift}, keep, move);
  verbose_flag = flag;
  return Routing{std::string(reinterpret_cast<const char*>(keep_room.data()), r.kept),
                 std::string(reinterpret_cast<const char*>(move_room.data()), r.moved), r.changed,
                 mem_out()};
}

TEST_F(CarryPassTest, MissingOutputFileIsCreatedWithTheMovedLinesOnly) {
  set_input(HEADER + crlf({"2024/03/01 gone", "2024/03/09 stays"}));
  ASSERT_EQ(run({}).result, 0);
  EXPECT_EQ(output(), crlf({"2024/03/01 gone"}));
  EXPECT_EQ(list_dir(data), (std::vector<std::string>{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
}

// A run writes exactly what routing makes of the bytes it read, with the
// mode, the boundary date and the shift amount that its words give.
TEST_F(CarryPassTest, ARunWritesWhatRoutingBuilds) {
  const std::string old_input = HEADER +
                                crlf({"2024/03/01 m", "  its note", "2024/03/07 k", "1/1/1 short",
                                      "25 rent", "2024/02/29 leap", "note"}) +
                                "\x1A"
                                "tail";
  const std::string old_output = "archive\r\nlast";
  struct Case {
    std::vector<std::string> words;
    bool output_exists;
    RunMode mode;
    CalDate boundary;
    const char* shift;
  };
  const Case cases[] = {
      {{}, true, MODE_MOVE, {2024, 3, 5}, ""},
      {{"-B"}, false, MODE_MOVE, {2024, 3, 5}, ""},
      {{"-D2024/03/10"}, true, MODE_MOVE, {2024, 3, 10}, ""},
      {{"-T", "-D:3"}, true, MODE_REDATE, {2024, 3, 2}, ""},
      {{"+M:1M", "+D:7"}, true, MODE_SHIFT, {2024, 3, 12}, ":1M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << (c.words.empty() ? "" : c.words[0]));
    for (const std::string& name : list_dir(data)) host_remove(data + "/" + name);
    set_input(old_input);
    if (c.output_exists) set_output(old_output);
    PassResult r = run(c.words);
    ASSERT_EQ(r.result, 0) << r.err;
    Routing alone =
        route_alone(old_input, c.output_exists ? old_output : "", c.mode, c.boundary, c.shift);
    ASSERT_TRUE(alone.changed);
    EXPECT_EQ(input(), alone.kept);
    if (c.mode == MODE_MOVE) {
      EXPECT_EQ(output(), alone.moved);
    } else {
      EXPECT_EQ(output(), old_output);
    }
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

// The sizes are checked where a run has always checked them: the input
// file's from its status before it is read; in a move, both files' together
// from their statuses before the output file is read and its size shown;
// then what the reads gave, as a file may have grown since its status.
// Each limit exactly, and each in its place among the other failures.
TEST_F(CarryPassTest, SizeLimitsInTheirOrder) {
  auto sized = [](size_t size) {  // nothing due
    std::string text = HEADER + crlf({"2030/01/01 x"});
    text.append(size - text.size() - 2, 'a');
    return text + "\r\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t input;
    long output;  // -1: no output file
    std::vector<std::pair<MemOp, const char*>> faults;
    size_t input_read;  // 0, or what the input file holds once the run reads it
    size_t output_read;
    const char* message;  // "": the run ends normally, nothing being due
    bool output_size_shown;
  };
  const Case cases[] = {
      {"input below the limit", {}, 65535, -1, {}, 0, 0, "", true},
      {"input at the limit", {}, 65536, -1, {}, 0, 0, "file size too large!\n", false},
      {"input at the limit, unreadable",
       {},
       65536,
       -1,
       {{MEM_READ, "DAYCOUNT.DAT"}},
       0,
       0,
       "file size too large!\n",
       false},
      {"input at the limit, unreadable, re-date",
       {"-T"},
       65536,
       -1,
       {{MEM_READ, "DAYCOUNT.DAT"}},
       0,
       0,
       "file size too large!\n",
       false},
      {"both below the limit", {}, 40000, 25535, {}, 0, 0, "", true},
      {"both at the limit", {}, 40000, 25536, {}, 0, 0, "file size too large!\n", false},
      {"both at the limit, output unreadable",
       {},
       40000,
       25536,
       {{MEM_READ, "SCHEDULE.DAT"}},
       0,
       0,
       "file size too large!\n",
       false},
      {"only a move counts the output", {"-T"}, 40000, 30000, {}, 0, 0, "", false},
      {"input grown below the limit", {"-T"}, 100, -1, {}, 65535, 0, "", false},
      {"input grown to the limit", {"-T"}, 100, -1, {}, 65536, 0, "file size too large!\n", false},
      {"input grown far past the limit",
       {"-T"},
       100,
       -1,
       {},
       70000,
       0,
       "file size too large!\n",
       false},
      {"output grown below the limit", {}, 40000, 100, {}, 0, 25535, "", true},
      {"output grown to the limit", {}, 40000, 100, {}, 0, 25536, "file size too large!\n", true},
      // The output file is read before what the reads gave is checked.
      {"input grown to the limit, output unreadable",
       {},
       100,
       100,
       {{MEM_READ, "SCHEDULE.DAT"}},
       65536,
       0,
       "cannot read output file!\n",
       true},
  };
  const std::string in = data + "/DAYCOUNT.DAT";
  const std::string out = data + "/SCHEDULE.DAT";
  const std::string input_size =
      "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = ";
  const std::string output_size =
      "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : list_dir(data)) host_remove(data + "/" + name);
    set_input(sized(c.input));
    if (c.output >= 0) set_output(std::string(static_cast<size_t>(c.output), 'o'));
    for (const auto& [op, file] : c.faults) mem_fail(op, data + "/" + file);
    if (c.input_read > 0) mem_change_on(MEM_READ, in, in, sized(c.input_read), true);
    if (c.output_read > 0) mem_change_on(MEM_READ, out, out, std::string(c.output_read, 'o'), true);
    std::vector<std::string> words = c.words;
    words.push_back("-G");
    PassResult r = run(words);
    mem_clear_faults();
    verbose_flag = 0;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.result, *c.message ? -1 : 0);
    // The sizes shown are the statuses'.
    EXPECT_NE(r.out.find(input_size + std::to_string(c.input) + "\n"), std::string::npos);
    EXPECT_EQ(r.out.find(output_size + std::to_string(c.output < 0 ? 0 : c.output) + "\n") !=
                  std::string::npos,
              c.output_size_shown);
  }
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
  // Failed between the two renames, and could not take the first one back:
  // the moved lines stand in both files until the next run.
  bool moved_in_both = false;
  bool output_exists = true;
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
      // A new output file that cannot be taken away again: the record of the
      // move and its twin stay, for the next run to finish.
      {"rename input, new output stays",
       {{MEM_RENAME, "DAYCOUNT.DAT"}, {MEM_REMOVE, "SCHEDULE.DAT"}},
       {},
       "cannot write input file!\n",
       true,
       false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"DAYCOUNT.BAK", "SCHEDULE.BAK"}) host_remove(data + "/" + name);
    set_input(old_input);
    host_remove(data + "/SCHEDULE.DAT");
    if (c.output_exists) set_output(old_output);
    for (const auto& [op, file] : c.faults) mem_fail(op, data + "/" + file);
    PassResult r = run(c.words);
    mem_clear_faults();
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(input(), old_input);
    const std::string before = c.output_exists ? old_output : "";
    const std::string moved = crlf({"2024/03/01 m", "note"});
    EXPECT_EQ(output(), c.moved_in_both ? before + moved : before);
    for (const std::string& name : list_dir(data)) {
      EXPECT_TRUE(name == "DAYCOUNT.DAT" || name == "SCHEDULE.DAT" || name == "DAYCOUNT.BAK" ||
                  name == "SCHEDULE.BAK" ||
                  (c.moved_in_both &&
                   (name == ".DAYCOUNT.DAT.kiromov-undo" || name == ".SCHEDULE.DAT.kiromov-undo")))
          << "left behind: " << name;
    }
    if (c.moved_in_both) {
      // The next run puts the old output back first, then moves the lines
      // once: it ends as one whole run does.
      ASSERT_TRUE(file_exists(data + "/.DAYCOUNT.DAT.kiromov-undo"));
      ASSERT_EQ(run(c.words).result, 0);
      EXPECT_EQ(input(), HEADER + crlf({"2024/03/09 k"}));
      EXPECT_EQ(output(), before + moved);
      EXPECT_FALSE(file_exists(data + "/.DAYCOUNT.DAT.kiromov-undo"));
      EXPECT_FALSE(file_exists(data + "/.SCHEDULE.DAT.kiromov-undo"));
    }
  }
}

// With -G the pass prints the input file's size, in a move the output
// file's, then what routing prints of the lines.
TEST_F(CarryPassTest, VerboseLinesOfThePass) {
  const std::string old_input = HEADER + crlf({"  2024/03/01 a", "note", "25 rent"});
  const std::string input_size =
      "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = " +
      std::to_string(old_input.size()) + "\n";
  const std::string output_size =
      "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = 9\n";
  struct Case {
    std::vector<std::string> words;
    RunMode mode;
    const char* shift;
  };
  const Case cases[] = {
      {{"-G"}, MODE_MOVE, ""},
      {{"-G", "-T"}, MODE_REDATE, ""},
      {{"-G", "+M:1W"}, MODE_SHIFT, ":1W"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    set_input(old_input);
    set_output("archive\r\n");
    PassResult r = run(c.words);
    ASSERT_EQ(r.result, 0);
    size_t pass = r.out.find(input_size);
    ASSERT_NE(pass, std::string::npos);
    Routing alone = route_alone(old_input, "archive\r\n", c.mode, {2024, 3, 5}, c.shift);
    verbose_flag = 0;
    EXPECT_EQ(r.out.substr(pass),
              input_size + (c.mode == MODE_MOVE ? output_size : "") + alone.said);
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

// Input and output files in two directories: their locks are taken in one
// order, that of the directories' identities, whichever file lies in which
// and whatever their names, so that two runs on the same two directories
// never wait for each other.
TEST_F(CarryPassTest, TwoDirectoriesAreLockedInOneOrder) {
  struct Case {
    const char* other;  // the output file's directory, beside DATA
    bool other_first;   // made before DATA: its identity sorts first
  };
  const Case cases[] = {{"ZIP", true}, {"ARCHIVE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string other = dir.path + "/" + c.other;
    mem_remove(data);
    if (c.other_first) make_dir(other);
    make_dir(data);
    if (!c.other_first) make_dir(other);
    set_input(HEADER + crlf({"2024/03/01 m", "2024/03/09 k"}));
    size_t logged = mem_log().size();
    PassResult r = run({std::string("+..\\") + c.other + "\\OUT.DAT"});
    ASSERT_EQ(r.result, 0) << r.err;
    std::vector<std::string> locks;
    for (size_t i = logged; i < mem_log().size(); ++i) {
      if (mem_log()[i].rfind("lock ", 0) == 0) locks.push_back(mem_log()[i]);
    }
    const std::vector<std::string> expected =
        c.other_first ? std::vector<std::string>{"lock " + other, "lock " + data}
                      : std::vector<std::string>{"lock " + data, "lock " + other};
    EXPECT_EQ(locks, expected);
    EXPECT_TRUE(mem_locked().empty());
    EXPECT_EQ(read_file(other + "/OUT.DAT"), crlf({"2024/03/01 m"}));
    mem_remove(other);
  }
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
