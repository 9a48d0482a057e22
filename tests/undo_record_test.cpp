// An interrupted move and the runs that follow it: a run killed anywhere,
// and its repair killed anywhere too, end after one more run as one whole
// move; another command waits for the move to be finished; a record that
// is not what a dead run left is reported and never followed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/program_fixture.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string HEADER = crlf({"; header one", "; header two"});
const std::string INPUT =
    HEADER + crlf({"2024/03/01 m", "note", "2024/03/09 k", "2024/02/01 n", "its note"});
const std::string ARCHIVE = crlf({"; archive"});

struct UndoRecordTest : ProgramFixture {
  void SetUp() override {
    ProgramFixture::SetUp();
    mem_set_today(HostDate{2024, 3, 5});
  }
  void TearDown() override {
    mem_revive();
    mem_clear_faults();
    ProgramFixture::TearDown();
  }

  std::string path(const std::string& name) { return data + "/" + name; }

  void prepare(bool output_exists) {
    for (const std::string& name : list_dir(data)) host_remove(path(name));
    write_file(path("DAYCOUNT.DAT"), INPUT);
    if (output_exists) write_file(path("SCHEDULE.DAT"), ARCHIVE);
  }

  Files files() {
    Files now;
    for (const std::string& name : list_dir(data)) now.emplace_back(name, read_file(path(name)));
    return now;
  }

  // The run killed after the given number of changes to the disk; true
  // when it finished before that.
  bool killed_run(const std::vector<std::string>& words, int effects) {
    int before = mem_effects();
    mem_kill_after(effects);
    run(words);
    bool finished = mem_effects() - before < effects;
    mem_revive();
    return finished;
  }

  // A run killed between its two renames: the output is new, the input old.
  void interrupted_move() {
    prepare(true);
    for (int effects = 1; effects < 100; ++effects) {
      prepare(true);
      killed_run({}, effects);
      if (read_file(path("SCHEDULE.DAT")) != ARCHIVE && read_file(path("DAYCOUNT.DAT")) == INPUT) {
        return;
      }
    }
    FAIL() << "no kill left the move between its renames";
  }
};

// Kill the run after e1 changes, then the repairing run after e2, then run
// once more: every state ends as the whole run, with nothing else left.
TEST_F(UndoRecordTest, AKilledRunAndAKilledRepairEndAsOneWholeRun) {
  struct Setup {
    const char* name;
    bool output_exists;
    std::vector<std::string> words;
  };
  const Setup setups[] = {
      {"move", true, {}},
      {"move, new output", false, {}},
      {"move with backups", true, {"-B"}},
  };
  for (const Setup& setup : setups) {
    prepare(setup.output_exists);
    ASSERT_EQ(run(setup.words).status, 0);
    const Files whole = files();
    bool first_done = false;
    for (int first = 0; !first_done; ++first) {
      bool repair_done = false;
      for (int second = 0; !repair_done; ++second) {
        SCOPED_TRACE(testing::Message() << setup.name << ", killed after " << first
                                        << ", its repair after " << second);
        prepare(setup.output_exists);
        first_done = killed_run(setup.words, first);
        repair_done = killed_run(setup.words, second);
        ProgramResult last = run(setup.words);
        EXPECT_EQ(last.status, 0) << last.err;
        EXPECT_EQ(files(), whole);
        ASSERT_LT(second, 200);
      }
      ASSERT_LT(first, 200);
    }
  }
}

// While a move is unfinished, every other command on one of its files is
// refused and changes nothing; once the move's own run has finished it,
// they run as ever, and every entry stands exactly once.
TEST_F(UndoRecordTest, OtherCommandsWaitForAnInterruptedMove) {
  const std::vector<std::string> others[] = {
      {"-SCHEDULE", "-T"},        // re-dates the move's output
      {"-WORK"},                  // moves into the same output
      {"-SCHEDULE", "+ARCHIVE"},  // moves out of the move's output
      {"-T"},                     // re-dates the move's input
      {"+OTHER"},                 // moves the input elsewhere
  };
  for (const std::vector<std::string>& words : others) {
    SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
    interrupted_move();
    write_file(path("WORK.DAT"), HEADER + crlf({"2024/01/01 w"}));
    const Files before = files();
    ProgramResult refused = run(words);
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.err, "file is in use by another run!\n");
    EXPECT_EQ(files(), before);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(read_file(path("SCHEDULE.DAT")),
              ARCHIVE + crlf({"2024/03/01 m", "note", "2024/02/01 n", "its note"}));
    EXPECT_EQ(run(words).status, 0);
    for (const std::string& name : list_dir(data)) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}

// An interrupted move is finished from its files alone, wherever its data
// directory went meanwhile.
TEST_F(UndoRecordTest, AMovedDataDirectoryIsStillRepaired) {
  interrupted_move();
  const std::string moved = dir.path + "/KIRO2";
  make_dir(moved);
  mem_move(data, moved + "/DATA");
  ProgramRun again;
  again.env = {"KIRO=" + moved, "PATH=" + dir.path + "/nowhere"};
  again.cwd = dir.path;
  ProgramResult r = run_program(again);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(moved + "/DATA/SCHEDULE.DAT"),
            ARCHIVE + crlf({"2024/03/01 m", "note", "2024/02/01 n", "its note"}));
  EXPECT_EQ(list_dir(moved + "/DATA"), (std::vector<std::string>{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
}

// A record that names files elsewhere, or whose files are not what a dead
// run left, is reported and never followed: nothing anywhere changes. One
// cut short was written by a run that died before it renamed anything, and
// simply goes.
TEST_F(UndoRecordTest, ARecordThatIsNotWhatADeadRunLeftIsNeverFollowed) {
  struct Case {
    const char* label;
    std::string record;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"an older record with paths elsewhere",
       "KIROMOV UNDO\n" + dir.path + "/ELSEWHERE/VICTIM.DAT\n" + dir.path +
           "/ELSEWHERE/OTHER.DAT\n1 1\nEND\n",
       255, "cannot finish an interrupted run!\n"},
      {"files that are not the record's",
       "KIROMOV UNDO 2\nSCHEDULE.DAT\n1 9991\n1 9992\n1 9993\n1 9993\n1 9994\nEND\n", 255,
       "cannot finish an interrupted run!\n"},
      {"cut short", "KIROMOV UNDO 2\nSCHEDULE.DAT\n1 99", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    prepare(true);
    make_dir(dir.path + "/ELSEWHERE");
    write_file(dir.path + "/ELSEWHERE/VICTIM.DAT", "victim");
    write_file(dir.path + "/ELSEWHERE/OTHER.DAT", "other");
    write_file(path(".DAYCOUNT.DAT.kiromov-undo"), c.record);
    ProgramResult r = run({});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(list_dir(dir.path + "/ELSEWHERE"),
              (std::vector<std::string>{"OTHER.DAT", "VICTIM.DAT"}));
    EXPECT_EQ(read_file(dir.path + "/ELSEWHERE/VICTIM.DAT"), "victim");
    EXPECT_EQ(read_file(dir.path + "/ELSEWHERE/OTHER.DAT"), "other");
    if (c.status != 0) {
      EXPECT_EQ(read_file(path("DAYCOUNT.DAT")), INPUT);
    }
    mem_remove(dir.path + "/ELSEWHERE");
  }
}

}  // namespace

namespace {

// A record whose status cannot be read may be a live one: it is neither
// removed nor followed, and once it can be read the move is finished.
TEST_F(UndoRecordTest, ARecordThatCannotBeLookedAtStays) {
  struct Case {
    const char* record;
    std::vector<std::string> words;  // a run that finds it beside its input
  };
  const Case cases[] = {
      {".DAYCOUNT.DAT.kiromov-undo", {}},
      {".SCHEDULE.DAT.kiromov-undo", {"-SCHEDULE", "-T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    interrupted_move();
    const Files before = files();
    mem_fail(MEM_STAT, path(c.record));
    ProgramResult r = run(c.words);
    mem_clear_faults();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(files(), before);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(read_file(path("SCHEDULE.DAT")),
              ARCHIVE + crlf({"2024/03/01 m", "note", "2024/02/01 n", "its note"}));
    EXPECT_EQ(list_dir(data), (std::vector<std::string>{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
  }
}

}  // namespace
