// A run crashed at every point, with every choice of its steps that a disk
// may have kept: under each model of test_support/crash_states.h, the next
// run (same words, same day) must leave every entry once, none of the
// program's own files, and the files of one whole run or of none (beside
// what the next run does itself). The repairing run is crashed in turn the
// same way, and a third run must end as well.
#include "test_support/crash_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/arg_list.h"
#include "engine/run_carryover.h"
#include "engine/side_files.h"
#include "test_support/memory_host.h"
#include "test_support/scratch_dir.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each entry line carries a tag of its own, <1> to <6> (<6> in the old
// output file), which re-dating and shifting keep, so that every entry can
// be counted wherever it ends up. On 2024/03/05 <1>, <2>, <4> and <5> are
// due; <4> is due again after a shift of a month.
const int ENTRIES = 6;
const std::string OLD_INPUT =
    crlf({"; schedule", "; date text", "2024/03/01 dentist <1>", "bring the card <2>",
          "2024/03/09 later <3>", "2024/01/20 older <4>", "its note <5>"});
const std::string OLD_OUTPUT = crlf({"; archive", "2023/12/28 done <6>"});
const std::string INPUT = "/K/DATA/DAYCOUNT.DAT";

struct Scenario {
  const char* name;
  std::vector<std::string> words;
  std::string output;  // host path of the output file (re-date and shift leave it alone)
  bool output_exists;
  bool older_backups;  // the .BAK files of an earlier run stand beside the files
};

const Scenario SCENARIOS[] = {
    {"Move", {}, "/K/DATA/SCHEDULE.DAT", true, false},
    {"MoveWithBackups", {"-B"}, "/K/DATA/SCHEDULE.DAT", true, true},
    {"MoveToANewOutput", {}, "/K/DATA/SCHEDULE.DAT", false, false},
    {"MoveToAnotherDirectory", {"+..\\OTHER\\SCHEDULE.DAT"}, "/K/OTHER/SCHEDULE.DAT", true, false},
    {"RedateWithBackup", {"-T", "-B"}, "/K/DATA/SCHEDULE.DAT", true, true},
    {"ShiftAMonth", {"+M:1M"}, "/K/DATA/SCHEDULE.DAT", true, false},
};
enum { MOVE, MOVE_B, MOVE_NEW, MOVE_OTHER, REDATE_B, SHIFT };

struct Row {
  int scenario;  // into SCENARIOS
  CrashModel model;
};

const Row ROWS[] = {
    {MOVE, CRASH_WEAK_POSIX},       {MOVE, CRASH_EXT4_ORDERED},
    {MOVE_B, CRASH_WEAK_POSIX},     {MOVE_B, CRASH_EXT4_ORDERED},
    {MOVE_NEW, CRASH_WEAK_POSIX},   {MOVE_NEW, CRASH_EXT4_ORDERED},
    {MOVE_OTHER, CRASH_WEAK_POSIX}, {MOVE_OTHER, CRASH_EXT4_ORDERED},
    {REDATE_B, CRASH_WEAK_POSIX},   {REDATE_B, CRASH_EXT4_ORDERED},
    {SHIFT, CRASH_WEAK_POSIX},      {SHIFT, CRASH_EXT4_ORDERED},
};

using Files = std::vector<std::pair<std::string, std::string>>;

struct RunEnd {
  int status;
  std::string err;
  MemImage image;
  std::vector<MemStep> steps;  // when recorded
};

// One run of the scenario's words on the file system start, its new nodes
// numbered from next_node (0: from above those of start), and its steps
// recorded when asked.
RunEnd run_on(const MemImage& start, const Scenario& sc, bool record, uint64_t next_node = 0) {
  mem_load(start, next_node);
  mem_record_steps(record);
  ArgWord words[ARG_LIST_SIZE];
  for (size_t i = 0; i < sc.words.size(); ++i) {
    set_arg_word(words[i], sc.words[i].c_str(), static_cast<int>(sc.words[i].size()));
  }
  mem_clear_output();
  int status = run_carryover(static_cast<int16_t>(sc.words.size()), words, false);
  mem_record_steps(false);
  return RunEnd{status, mem_err(), mem_image(), record ? mem_steps() : std::vector<MemStep>()};
}

std::string shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return text;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// What is wrong with how a run ended, one line each; empty: nothing. whole
// holds the files of one, two, ... whole runs; any of them will do.
std::string problems(const Scenario& sc, const RunEnd& end, const std::vector<Files>& whole) {
  std::string wrong;
  if (end.status != 0) wrong += "  the run failed: " + end.err;
  Files files = image_files(end.image);
  std::map<std::string, std::string> by_path(files.begin(), files.end());
  std::string schedules = by_path[INPUT] + by_path[sc.output];
  for (int e = 1; e <= (sc.output_exists ? ENTRIES : ENTRIES - 1); ++e) {
    std::string tag = "<" + std::to_string(e) + ">";
    size_t times = count_of(schedules, tag);
    if (times != 1) wrong += "  entry " + tag + " stands " + std::to_string(times) + " times\n";
  }
  for (const auto& [path, bytes] : files) {
    std::string base = path.substr(path.rfind('/') + 1);
    if (base[0] == '.' && base.find("kiromov") != std::string::npos) {
      wrong += "  left behind: " + path + "\n";
    }
  }
  bool one_of = false;
  for (const Files& w : whole) one_of = one_of || files == w;
  if (!one_of) {
    wrong += "  not the files of a whole run:\n";
    std::map<std::string, std::string> want(whole[0].begin(), whole[0].end());
    for (const auto& [path, bytes] : want) {
      if (!by_path.count(path)) wrong += "    " + path + " is missing\n";
    }
    for (const auto& [path, bytes] : by_path) {
      if (!want.count(path)) {
        wrong += "    " + path + " is there\n";
      } else if (want[path] != bytes) {
        wrong += "    " + path + " holds " + shown(bytes) +
                 "\n      a whole run: " + shown(want[path]) + "\n";
      }
    }
  }
  return wrong;
}

// The crashes that broke a run: how many, and the first few in full.
struct Findings {
  size_t broken = 0;
  std::string texts;
};

void add(Findings& f, const std::string& text) {
  if (f.broken++ < 3) f.texts += text + "\n";
}

// The scenario before its run, what whole runs make of it, and the steps
// of its run.
struct Baseline {
  MemImage before;  // on 2024/03/05, with KIRO=/K
  // The files after one, two and three whole runs: a crashed run counts
  // once or not at all, the runs after it once each.
  std::vector<Files> whole;
  std::vector<MemStep> steps;
  // Where every repairing run starts numbering its new nodes, so that two
  // of them that do the same leave the same file system, tried once.
  uint64_t repair_nodes;
};

Baseline baseline(const Scenario& sc) {
  mem_set_today(HostDate{2024, 3, 5});
  mem_set_environment({"KIRO=/K"});
  mem_set_cwd("/");
  for (const char* dir : {"/K", "/K/DATA", "/K/OTHER"}) make_dir(dir);
  write_file(INPUT, OLD_INPUT);
  if (sc.output_exists) write_file(sc.output, OLD_OUTPUT);
  if (sc.older_backups) {
    write_file("/K/DATA/DAYCOUNT.BAK", "older backup\r\n");
    write_file(sc.output.substr(0, sc.output.size() - 3) + "BAK", "older backup\r\n");
  }
  Baseline b;
  b.before = mem_image();
  MemImage now = b.before;
  for (int i = 0; i < 3; ++i) {
    RunEnd end = run_on(now, sc, false);
    EXPECT_EQ(end.status, 0) << end.err;
    b.whole.push_back(image_files(end.image));
    now = end.image;
  }
  EXPECT_NE(b.whole[0], image_files(b.before)) << "the run changes nothing";
  b.steps = run_on(b.before, sc, true).steps;
  b.repair_nodes = b.before.nodes.rbegin()->first + 1;
  for (const MemStep& s : b.steps) b.repair_nodes = std::max(b.repair_nodes, s.node + 1);
  return b;
}

std::string row_name(int scenario, CrashModel model) {
  return std::string(SCENARIOS[scenario].name) +
         (model == CRASH_WEAK_POSIX ? "_WeakPosix" : "_Ext4Ordered");
}

// A row shows as its name where GoogleTest prints it.
void PrintTo(const Row& row, std::ostream* out) { *out << row_name(row.scenario, row.model); }

struct CrashStatesTest : testing::TestWithParam<Row> {};

TEST_P(CrashStatesTest, EveryCrashEndsAsOneWholeRunOrNone) {
  const Row& row = GetParam();
  const Scenario& sc = SCENARIOS[row.scenario];
  const Baseline b = baseline(sc);
  ASSERT_FALSE(HasFailure());

  CrashStates crashes;
  add_crash_states(b.before, b.steps, row.model, crashes);
  Findings first, repair;
  CrashStates repairs;  // of every repairing run, each file system once
  for (const CrashState& crash : crashes.states) {
    RunEnd next = run_on(crash.image, sc, true, b.repair_nodes);
    const std::vector<MemStep>& repair_steps = next.steps;
    std::string wrong = problems(sc, next, {b.whole[0], b.whole[1]});
    std::string crashed = "the run crashed:\n" + crash_text(b.steps, crash);
    if (!wrong.empty()) {
      add(first, crashed + "the next run:\n" + wrong);
      continue;
    }
    // The repairing run crashed in turn, and a third run.
    size_t tried = repairs.states.size();
    add_crash_states(crash.image, repair_steps, row.model, repairs);
    for (size_t i = tried; i < repairs.states.size(); ++i) {
      const CrashState& crash2 = repairs.states[i];
      RunEnd third = run_on(crash2.image, sc, false);
      std::string wrong2 = problems(sc, third, b.whole);
      if (wrong2.empty()) continue;
      add(repair, crashed + "the next run crashed:\n" + crash_text(repair_steps, crash2) +
                      "the third run:\n" + wrong2);
    }
  }
  std::cout << "  " << sc.name << ", " << model_name(row.model) << ": " << b.steps.size()
            << " steps, " << crashes.states.size() << " crash states (" << crashes.subsets
            << " subsets); of the repairing runs " << repairs.states.size() << " ("
            << repairs.subsets << " subsets)\n";

  EXPECT_EQ(first.broken, 0u) << first.broken << " crash states break the next run:\n"
                              << first.texts;
  EXPECT_EQ(repair.broken, 0u) << repair.broken
                               << " crashes of the repairing run break the third run:\n"
                               << repair.texts;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashStatesTest, testing::ValuesIn(ROWS),
                         [](const testing::TestParamInfo<Row>& info) {
                           return row_name(info.param.scenario, info.param.model);
                         });

// The check has teeth: each flush of a run that holds taken out in turn,
// the crashes of what is left must break the next run exactly for the
// flushes listed as needed.
struct NeedRow {
  int scenario;
  CrashModel model;
  std::vector<std::string> needed;  // step_text of each needed flush, in their order
};

const std::string UNDO_SYNC = "sync /K/DATA/.DAYCOUNT.DAT.kiromov-undo";
const std::string INPUT_SYNC = "sync /K/DATA/.DAYCOUNT.DAT.kiromov-new";
const std::string OUTPUT_SYNC = "sync /K/DATA/.SCHEDULE.DAT.kiromov-new.DAYCOUNT.DAT";
const std::string FLUSH_DATA = "flush /K/DATA";
const std::string FLUSH_OTHER = "flush /K/OTHER";

// Every new file's sync is needed everywhere: a swap of names brings no
// data with it, and an empty undo record undoes nothing. On the weak model
// a move needs its directory flushed before the renames (the record, its
// twin and the second names) and after them (before the record goes);
// with the output elsewhere, the input's directory needs no flush before
// the renames, as the record's twin there is linked after the record was
// made. A rewrite of one file needs the flush before its rename only for a
// backup. The flush after that rename holds nothing together on either
// model: it is there so that a finished run stays finished, and a save of
// another program kept beside the file is not lost as a leftover.
const NeedRow NEED_ROWS[] = {
    {MOVE, CRASH_WEAK_POSIX, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC, FLUSH_DATA, FLUSH_DATA}},
    {MOVE, CRASH_EXT4_ORDERED, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC}},
    {MOVE_B, CRASH_WEAK_POSIX, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC, FLUSH_DATA, FLUSH_DATA}},
    {MOVE_B, CRASH_EXT4_ORDERED, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC}},
    {MOVE_NEW, CRASH_WEAK_POSIX, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC, FLUSH_DATA, FLUSH_DATA}},
    {MOVE_NEW, CRASH_EXT4_ORDERED, {INPUT_SYNC, OUTPUT_SYNC, UNDO_SYNC}},
    {MOVE_OTHER,
     CRASH_WEAK_POSIX,
     {INPUT_SYNC, "sync /K/OTHER/.SCHEDULE.DAT.kiromov-new.DAYCOUNT.DAT", UNDO_SYNC, FLUSH_OTHER,
      FLUSH_OTHER, FLUSH_DATA}},
    {MOVE_OTHER,
     CRASH_EXT4_ORDERED,
     {INPUT_SYNC, "sync /K/OTHER/.SCHEDULE.DAT.kiromov-new.DAYCOUNT.DAT", UNDO_SYNC}},
    {REDATE_B, CRASH_WEAK_POSIX, {INPUT_SYNC, FLUSH_DATA}},
    {REDATE_B, CRASH_EXT4_ORDERED, {INPUT_SYNC}},
    {SHIFT, CRASH_WEAK_POSIX, {INPUT_SYNC}},
    {SHIFT, CRASH_EXT4_ORDERED, {INPUT_SYNC}},
};

void PrintTo(const NeedRow& row, std::ostream* out) { *out << row_name(row.scenario, row.model); }

struct NeededFlushTest : testing::TestWithParam<NeedRow> {};

// The first crash of the steps that breaks the next run, told; empty: none.
std::string first_broken(const Scenario& sc, const Baseline& b, const std::vector<MemStep>& steps,
                         CrashModel model) {
  CrashStates crashes;
  add_crash_states(b.before, steps, model, crashes);
  for (const CrashState& crash : crashes.states) {
    std::string wrong = problems(sc, run_on(crash.image, sc, false), {b.whole[0], b.whole[1]});
    if (!wrong.empty()) return crash_text(steps, crash) + wrong;
  }
  return std::string();
}

TEST_P(NeededFlushTest, TakingOutANeededFlushBreaksACrash) {
  const NeedRow& row = GetParam();
  const Scenario& sc = SCENARIOS[row.scenario];
  const Baseline b = baseline(sc);
  ASSERT_FALSE(HasFailure());
  // With every flush it holds, or no flush can be told needed.
  std::string broken = first_broken(sc, b, b.steps, row.model);
  ASSERT_EQ(broken, "") << "the run breaks with all its flushes";
  std::vector<std::string> needed;
  std::string report;
  for (size_t k = 0; k < b.steps.size(); ++k) {
    const MemStep& flush = b.steps[k];
    if (flush.kind != MEM_STEP_SYNC && flush.kind != MEM_STEP_FLUSH) continue;
    std::vector<MemStep> without = b.steps;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(k));
    broken = first_broken(sc, b, without, row.model);
    if (!broken.empty()) needed.push_back(step_text(flush));
    report += "step " + std::to_string(k) + ", " + step_text(flush) +
              (broken.empty() ? ": not needed\n" : ": needed; without it:\n" + broken);
  }
  EXPECT_EQ(needed, row.needed) << report;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NeededFlushTest, testing::ValuesIn(NEED_ROWS),
                         [](const testing::TestParamInfo<NeedRow>& info) {
                           return row_name(info.param.scenario, info.param.model);
                         });

// ---- The models themselves ---------------------------------------------------

MemStep step(MemStepKind kind, const std::string& name, uint64_t node,
             const std::string& from = std::string(), uint64_t replaced = 0) {
  return MemStep{kind, name, from, node, replaced, 0, std::string(), 0644};
}

MemStep write_step(const std::string& name, uint64_t node, uint64_t offset,
                   const std::string& bytes) {
  return MemStep{MEM_STEP_WRITE, name, std::string(), node, 0, offset, bytes, 0};
}

// "A=bytes B=bytes" for the files of /D.
std::string files_of_d(const MemImage& image) {
  std::string text;
  for (const auto& [path, bytes] : image_files(image)) {
    if (path.compare(0, 3, "/D/") != 0) continue;
    text += (text.empty() ? "" : " ") + path.substr(3) + "=" + bytes;
  }
  return text;
}

// What each model lets a crash keep, on steps written out by hand: file
// systems that some crash leaves, and ones that none may leave.
TEST(CrashModels, WhatACrashMayKeep) {
  struct Expect {
    std::vector<std::string> some;  // files_of_d of states that must be among them
    std::vector<std::string> none;  // and of states that must not
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in /D before, nodes 3, 4, ...
    std::vector<MemStep> steps;                              // new nodes 10, 11
    Expect weak;
    Expect ext4;
  };
  const Case cases[] = {
      {"a rename over a file, nothing flushed",
       {{"A", "old"}},
       {step(MEM_STEP_CREATE, "/D/A.n", 10), write_step("/D/A.n", 10, 0, "new"),
        step(MEM_STEP_RENAME, "/D/A", 10, "/D/A.n", 3)},
       {{"A=", "A=new"}, {}},
       // The rename brings the data of the file it renames.
       {{"A=new"}, {"A="}}},
      {"a new name, nothing flushed",
       {},
       {step(MEM_STEP_CREATE, "/D/A.n", 10), write_step("/D/A.n", 10, 0, "new"),
        step(MEM_STEP_RENAME, "/D/A", 10, "/D/A.n")},
       {{"A=", "A=new"}, {}},
       {{"A=", "A=new"}, {}}},
      {"a sync keeps the data, not the name",
       {{"OLD", "o"}},
       {step(MEM_STEP_CREATE, "/D/A", 10), write_step("/D/A", 10, 0, "x"),
        step(MEM_STEP_SYNC, "/D/A", 10), step(MEM_STEP_UNLINK, "/D/OLD", 3)},
       {{"", "A=x"}, {"A="}},
       // The journal up to the file's create comes with it.
       {{"A=x"}, {"", "A="}}},
      {"a directory flush keeps the names, not the data",
       {{"OLD", "o"}},
       {step(MEM_STEP_CREATE, "/D/A", 10), write_step("/D/A", 10, 0, "x"),
        step(MEM_STEP_FLUSH, "/D", 0), step(MEM_STEP_UNLINK, "/D/OLD", 3)},
       {{"A=", "A=x"}, {""}},
       {{"A=", "A=x"}, {""}}},
      {"two renames with no flush between them",
       {{"A", "a"}, {"B", "b"}},
       {step(MEM_STEP_CREATE, "/D/A.n", 10), write_step("/D/A.n", 10, 0, "A2"),
        step(MEM_STEP_SYNC, "/D/A.n", 10), step(MEM_STEP_CREATE, "/D/B.n", 11),
        write_step("/D/B.n", 11, 0, "B2"), step(MEM_STEP_SYNC, "/D/B.n", 11),
        step(MEM_STEP_FLUSH, "/D", 0), step(MEM_STEP_RENAME, "/D/B", 11, "/D/B.n", 4),
        step(MEM_STEP_RENAME, "/D/A", 10, "/D/A.n", 3)},
       {{"A=A2 B=b B.n=B2", "A=a A.n=A2 B=B2", "A=A2 B=B2"}, {}},
       {{"A=a A.n=A2 B=B2", "A=A2 B=B2"}, {"A=A2 B=b B.n=B2"}}},
      {"the steps on one name keep their order",
       {{"A", "old"}, {"A.n", "new"}},
       {step(MEM_STEP_LINK, "/D/A.bak", 3, "/D/A"), step(MEM_STEP_RENAME, "/D/A", 4, "/D/A.n", 3)},
       {{"A=new A.bak=old"}, {"A=new"}},
       {{"A=new A.bak=old"}, {"A=new"}}},
      {"a file's writes and truncations",
       {{"A", "abcdef"}},
       {MemStep{MEM_STEP_TRUNCATE, "/D/A", "", 3, 0, 2}, write_step("/D/A", 3, 2, "XY")},
       {{"A=ab", "A=abXY"}, {"A=abXYef"}},
       // The truncation goes with the journal, the write with the data.
       {{"A=ab", "A=abXY", "A=abXYef"}, {}}},
  };
  for (const Case& c : cases) {
    MemImage before;
    before.names = {{"/", 1}, {"/D", 2}};
    before.nodes = {{1, MemNode{true, "", 0755}}, {2, MemNode{true, "", 0755}}};
    uint64_t node = 3;
    for (const auto& [name, bytes] : c.files) {
      before.names["/D/" + name] = node;
      before.nodes[node++] = MemNode{false, bytes, 0644};
    }
    for (CrashModel model : {CRASH_WEAK_POSIX, CRASH_EXT4_ORDERED}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << model_name(model));
      CrashStates found;
      add_crash_states(before, c.steps, model, found);
      std::set<std::string> left;
      for (const CrashState& s : found.states) left.insert(files_of_d(s.image));
      const Expect& e = model == CRASH_WEAK_POSIX ? c.weak : c.ext4;
      for (const std::string& files : e.some) EXPECT_EQ(left.count(files), 1u) << files;
      for (const std::string& files : e.none) EXPECT_EQ(left.count(files), 0u) << files;
    }
  }
}

}  // namespace
