// What every host layer does alike: files read whole as bytes, the file
// primitives the write-back is built on, and the write-back itself on the
// real disk: a replacement or backup that cannot be finished leaves every
// file as it was and no temporary file behind.
#include "host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support/new_contents.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

// CR LF, a tab, a Ctrl-Z, a byte no text has, a NUL: all of them kept.
constexpr char SCHEDULE_TEXT[] = "2024/03/04 a\r\n\tb\r\n\x1a\xff\0tail";
const std::string SCHEDULE_BYTES(SCHEDULE_TEXT, sizeof SCHEDULE_TEXT - 1);

// Every test runs in a fresh scratch directory, which is also the current
// directory, so that the program's relative DOS paths lead into it.
struct HostTest : testing::Test {
  ScratchDir dir;
  std::filesystem::path old_cwd;

  void SetUp() override {
    dir = make_scratch_dir();
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    remove_scratch_dir(dir);
  }
  std::string at(const std::string& relative) const { return dir.path + "/" + relative; }
};

// ---- Reading --------------------------------------------------------------

TEST_F(HostTest, ReadsTheExactBytesUpToOneOverTheLimit) {
  // No text mode: CR LF, Ctrl-Z, NUL and every other byte come back as they are.
  const std::string bytes("line\r\n\x1a\xff\0end\n", 13);
  write_file(at("a.dat"), bytes);
  const std::string path = host_map_path("A.DAT");

  struct Case {
    size_t limit;
    size_t got;  // limit + 1 tells the caller that the file is over it
  };
  const Case cases[] = {{65535, 13}, {13, 13}, {12, 13}, {5, 6}, {0, 1}};
  for (const Case& c : cases) {
    HostFileRead read = host_read_file(path, c.limit);
    EXPECT_EQ(read.status, HOST_READ_OK) << c.limit;
    EXPECT_EQ(read.bytes, bytes.substr(0, c.got)) << c.limit;
  }
  HostFileStatus status = host_file_status(path);
  HostFileRead read = host_read_file(path, 100);
  EXPECT_EQ(read.id.device, status.id.device);
  EXPECT_EQ(read.id.file, status.id.file);
}

TEST_F(HostTest, ReadStatusesAndFileKinds) {
  write_file(at("a.dat"), "12345");
  write_file(at("b.dat"), "12345");
  make_dir(at("data"));
  struct Case {
    const char* dos;
    HostReadStatus read;
    HostFileKind kind;
    int64_t size;  // -1: the host's own
  };
  const Case cases[] = {
      {"A.DAT", HOST_READ_OK, HOST_FILE_REGULAR, 5},
      {"NONE.DAT", HOST_READ_NOT_FOUND, HOST_FILE_MISSING, 0},
      {"NONE\\A.DAT", HOST_READ_NOT_FOUND, HOST_FILE_MISSING, 0},
      {"A.DAT\\X", HOST_READ_NOT_FOUND, HOST_FILE_MISSING, 0},  // a file holds no files
      {"DATA", HOST_READ_NOT_REGULAR, HOST_FILE_OTHER, -1},     // never opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    const std::string path = host_map_path(c.dos);
    HostFileRead read = host_read_file(path, 100);
    EXPECT_EQ(read.status, c.read);
    if (c.read != HOST_READ_OK) {
      EXPECT_EQ(read.bytes, "");
    }
    HostFileStatus status = host_file_status(path);
    EXPECT_EQ(status.kind, c.kind);
    if (c.size >= 0) {
      EXPECT_EQ(status.size, c.size);
    }
  }
  EXPECT_EQ(host_read_file("", 100).status, HOST_READ_NOT_FOUND);
  EXPECT_EQ(host_file_status("").kind, HOST_FILE_MISSING);

  // Equal bytes are not the same file.
  HostFileId a = host_file_status(host_map_path("A.DAT")).id;
  HostFileId b = host_file_status(host_map_path("B.DAT")).id;
  EXPECT_FALSE(a.device == b.device && a.file == b.file);
}

// The check before a run's renames: a file holds what was read only when it
// is the same file with the same bytes, compared across the pieces it is
// read in (more than one for a file of 40,000 bytes).
TEST_F(HostTest, AFileHoldsWhatWasReadOnlyWhileNothingChangedIt) {
  std::string long_text(40000, 'x');
  for (size_t i = 0; i < long_text.size(); i += 97) long_text[i] = '\n';
  struct Case {
    const char* label;
    std::string bytes;               // what the file holds when it is read
    std::optional<std::string> now;  // written in place afterwards
    bool replaced;                   // put back with the same bytes under a new identity
    bool holds;
  };
  std::string changed_last = long_text;
  changed_last.back() = 'y';
  const Case cases[] = {
      {"unchanged", SCHEDULE_BYTES, std::nullopt, false, true},
      {"unchanged, long", long_text, std::nullopt, false, true},
      {"same size, other bytes", "abcdef", "abcdeF", false, false},
      {"a byte appended", "abcdef", "abcdefg", false, false},
      {"cut short", "abcdef", "abc", false, false},
      {"emptied", "abcdef", "", false, false},
      {"long, its last byte changed", long_text, changed_last, false, false},
      {"long, a byte appended", long_text, long_text + "z", false, false},
      {"replaced by a copy of itself", "abcdef", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(at("s.dat"), c.bytes);
    const std::string path = host_map_path("S.DAT");
    HostFileRead read = host_read_file(path, 65535);
    ASSERT_EQ(read.status, HOST_READ_OK);
    if (c.now) write_file(at("s.dat"), *c.now);
    if (c.replaced) {
      write_file(at("copy.dat"), c.bytes);
      ASSERT_TRUE(host_rename(at("copy.dat"), path));
    }
    EXPECT_EQ(host_file_holds(path, read.id, read.bytes), c.holds);
    // Read into the caller's spare memory where it has the room: filled
    // with what the file held, it must not pass for the file itself. One
    // byte short of the room a file that grew needs, the answers are the
    // same.
    const size_t room = read.bytes.size() + 1;
    std::unique_ptr<char[]> spare(new char[room]);
    std::memcpy(spare.get(), read.bytes.data(), read.bytes.size());
    EXPECT_EQ(host_file_holds(path, read.id, read.bytes, spare.get(), room), c.holds);
    std::unique_ptr<char[]> short_spare(new char[room - 1]);
    EXPECT_EQ(host_file_holds(path, read.id, read.bytes, short_spare.get(), room - 1), c.holds);
  }
  HostFileId id = host_file_status(host_map_path("S.DAT")).id;
  EXPECT_FALSE(host_file_holds(host_map_path("NONE.DAT"), id, ""));
  make_dir(at("data"));
  EXPECT_FALSE(host_file_holds(host_map_path("DATA"), host_file_status(at("data")).id, ""));
}

// The look after the renames: the check's file, kept (where the host can
// keep it open), is looked at under the name it has by then, as a swap of
// names leaves it. Only that very file with the same bytes holds; another
// file put at its old name before the swap, even with equal bytes, does
// not. A host that keeps nothing gives the same answers by the name.
TEST_F(HostTest, AFileKeptFromTheCheckHoldsUnderItsNewNameWhileNothingChangedIt) {
  enum Then { UNCHANGED, REWRITTEN, APPENDED, REPLACED, REMOVED, DIRECTORY };
  struct Case {
    const char* label;
    Then then;
    bool holds;
  };
  const Case cases[] = {
      {"unchanged", UNCHANGED, true},
      {"same size, other bytes", REWRITTEN, false},
      {"a byte appended", APPENDED, false},
      {"replaced by a copy of itself before the swap", REPLACED, false},
      {"removed after the swap", REMOVED, false},
      {"a directory in its place after the swap", DIRECTORY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(at("s.dat"), SCHEDULE_BYTES);
    const std::string path = host_map_path("S.DAT");
    const std::string side = at("s.side");
    HostFileRead read = host_read_file(path, 65535);
    ASSERT_EQ(read.status, HOST_READ_OK);
    HostHeldFile held;
    ASSERT_TRUE(host_file_holds(path, read.id, read.bytes, nullptr, 0, &held));
    std::string now = SCHEDULE_BYTES;
    if (c.then == REWRITTEN) now.back() = 'X';
    if (c.then == APPENDED) now += "Y";
    if (now != SCHEDULE_BYTES) write_file(at("s.dat"), now);
    if (c.then == REPLACED) {
      write_file(at("copy.dat"), SCHEDULE_BYTES);
      ASSERT_TRUE(host_rename(at("copy.dat"), path));
    }
    ASSERT_TRUE(host_rename(path, side));
    if (c.then == REMOVED || c.then == DIRECTORY) {
      ASSERT_TRUE(host_remove(side));
    }
    if (c.then == DIRECTORY) make_dir(side);
    EXPECT_EQ(host_held_file_holds(held, side, read.id, read.bytes), c.holds);
    EXPECT_LT(held.handle, 0);  // released either way
    // The file, or the empty directory.
    std::filesystem::remove(side);
  }
  // Nothing kept: the look by the name.
  write_file(at("s.dat"), SCHEDULE_BYTES);
  const std::string path = host_map_path("S.DAT");
  HostFileRead read = host_read_file(path, 65535);
  HostHeldFile none;
  EXPECT_TRUE(host_held_file_holds(none, path, read.id, read.bytes));
  write_file(at("s.dat"), "other");
  EXPECT_FALSE(host_held_file_holds(none, path, read.id, read.bytes));
  // A look that finds the file changed keeps nothing open.
  HostHeldFile held;
  EXPECT_FALSE(host_file_holds(path, read.id, read.bytes, nullptr, 0, &held));
  EXPECT_LT(held.handle, 0);
}

// ---- The primitives of the write-back --------------------------------------

TEST_F(HostTest, RemoveIsDoneWhenTheFileIsGone) {
  write_file(at("a.dat"), "x");
  write_file(at("b.dat"), "x");
  make_dir(at("data"));
  EXPECT_TRUE(host_remove(host_map_path("A.DAT")));
  EXPECT_FALSE(file_exists(at("a.dat")));
  EXPECT_TRUE(host_remove(host_map_path("A.DAT")));
  EXPECT_TRUE(host_remove(host_map_path("NONE\\NONE.DAT")));
  EXPECT_TRUE(host_remove(host_map_path("B.DAT\\NONE.DAT")));  // a file holds no files
  EXPECT_FALSE(host_remove(host_map_path("DATA")));
  EXPECT_EQ(list_dir(dir.path), (Names{"b.dat", "data"}));
}

TEST_F(HostTest, CreateTakesOnlyAFreeName) {
  write_file(at("taken.dat"), "old");
  make_dir(at("data"));
  struct Case {
    std::string path;
    std::string like;
    HostCreateStatus status;
  };
  const Case refused[] = {
      {at("taken.dat"), "", HOST_CREATE_EXISTS},  // the caller tries another name
      {at("data"), "", HOST_CREATE_EXISTS},
      {at("none/new.dat"), "", HOST_CREATE_FAILED},
      {"", "", HOST_CREATE_FAILED},
      // Made like a file that is not there: no defaults are made up.
      {at("new.dat"), at("none.dat"), HOST_CREATE_FAILED},
      {at("new.dat"), at("data"), HOST_CREATE_FAILED},
  };
  for (const Case& c : refused) {
    HostNewFile file{"x", 7};
    EXPECT_EQ(host_create_file(c.path, c.like, file), c.status) << c.path << " like " << c.like;
    EXPECT_EQ(file.path, "") << c.path;
    EXPECT_LT(file.handle, 0) << c.path;
  }
  EXPECT_EQ(read_file(at("taken.dat")), "old");

  HostNewFile file{"", -1};
  ASSERT_EQ(host_create_file(at("new.dat"), at("taken.dat"), file), HOST_CREATED);
  EXPECT_EQ(file.path, at("new.dat"));
  EXPECT_TRUE(host_write_file(file, SCHEDULE_BYTES.data(), 10));
  EXPECT_TRUE(host_write_file(file, SCHEDULE_BYTES.data() + 10, SCHEDULE_BYTES.size() - 10));
  EXPECT_TRUE(host_flush_close(file));
  EXPECT_LT(file.handle, 0);
  EXPECT_FALSE(host_write_file(file, "x", 1));  // closed
  EXPECT_FALSE(host_flush_close(file));
  EXPECT_EQ(read_file(at("new.dat")), SCHEDULE_BYTES);
  EXPECT_EQ(read_file(at("taken.dat")), "old");  // only its attributes were taken

  ASSERT_EQ(host_create_file(at("dropped.dat"), "", file), HOST_CREATED);
  host_close_file(file);
  EXPECT_LT(file.handle, 0);
  EXPECT_EQ(list_dir(dir.path), (Names{"data", "dropped.dat", "new.dat", "taken.dat"}));
}

// A file the program creates is named as the program spells it; the next
// run finds it again under that spelling or any other, and keeps its name.
TEST_F(HostTest, ANewFileKeepsTheProgramsSpelling) {
  make_dir(at("dir"));
  write_file(at("first.dat"), "first");
  const std::string first = "first";
  const std::string bytes = "hello\r\n";
  const NewContents files[] = {new_contents("FIRST.DAT", first, &first),
                               new_contents("DIR\\NEW.DAT", bytes, nullptr)};
  EXPECT_EQ(commit_files(files, 2, false, false), FAIL_NONE);
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(read_file(at("dir/NEW.DAT")), "hello\r\n");

  EXPECT_EQ(rewrite("dir\\new.dat", "again\r\n"), FAIL_NONE);
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(read_file(at("dir/NEW.DAT")), "again\r\n");
}

TEST_F(HostTest, RenameReplacesTheTargetOrChangesNothing) {
  write_file(at("a.dat"), "new");
  write_file(at("b.dat"), "old");
  make_dir(at("data"));
  EXPECT_TRUE(host_rename(at("a.dat"), at("b.dat")));
  EXPECT_EQ(read_file(at("b.dat")), "new");
  EXPECT_EQ(list_dir(dir.path), (Names{"b.dat", "data"}));

  struct Case {
    std::string from;
    std::string to;
  };
  const Case refused[] = {
      {at("none.dat"), at("b.dat")},   {at("b.dat"), at("data")},  // a directory is never replaced
      {at("b.dat"), at("none/b.dat")}, {at("b.dat"), ""},         {"", at("b.dat")},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(host_rename(c.from, c.to)) << c.from << " -> " << c.to;
    EXPECT_EQ(read_file(at("b.dat")), "new");
    EXPECT_EQ(list_dir(dir.path), (Names{"b.dat", "data"}));
  }
}

TEST_F(HostTest, LinkGivesTheFileASecondName) {
  write_file(at("a.dat"), "12345");
  write_file(at("b.dat"), "other");
  ASSERT_TRUE(host_link(at("a.dat"), at("second.dat")));
  EXPECT_EQ(read_file(at("second.dat")), "12345");
  HostFileId a = host_file_status(at("a.dat")).id;
  HostFileId second = host_file_status(at("second.dat")).id;
  EXPECT_EQ(a.device, second.device);
  EXPECT_EQ(a.file, second.file);
  EXPECT_TRUE(host_same_file(at("a.dat"), at("second.dat")));
  EXPECT_FALSE(host_same_entry(at("a.dat"), at("second.dat")));

  EXPECT_FALSE(host_link(at("a.dat"), at("b.dat")));  // never over another file
  EXPECT_FALSE(host_link(at("none.dat"), at("c.dat")));
  EXPECT_EQ(read_file(at("b.dat")), "other");
  EXPECT_EQ(list_dir(dir.path), (Names{"a.dat", "b.dat", "second.dat"}));
}

// The lock of a directory is one for every spelling of it, and leaves
// nothing behind.
TEST_F(HostTest, OneRunAtATimeHoldsTheLockOfADirectory) {
  make_dir(at("data"));
  HostLock first{-1};
  HostLock second{-1};
  ASSERT_EQ(host_lock_directory(at("data/DAYCOUNT.DAT"), 1000, first), HOST_LOCKED);
  EXPECT_GE(first.handle, 0);
  EXPECT_EQ(host_lock_directory(host_map_path("DATA\\SCHEDULE.DAT"), 50, second), HOST_LOCK_BUSY);
  EXPECT_LT(second.handle, 0);
  ASSERT_EQ(host_lock_directory(at("DAYCOUNT.DAT"), 50, second), HOST_LOCKED);  // another one
  host_unlock(second);
  host_unlock(first);
  EXPECT_LT(first.handle, 0);
  ASSERT_EQ(host_lock_directory(at("data/DAYCOUNT.DAT"), 50, second), HOST_LOCKED);
  host_unlock(second);
  EXPECT_EQ(list_dir(at("data")), Names{});
  EXPECT_EQ(list_dir(dir.path), Names{"data"});
}

// The flush of a directory goes through the caller's lock of it, or opens
// the directory itself: either way the lock stays held, the entries made
// in the directory stay, and no failure is reported, also where there is
// nothing to flush.
TEST_F(HostTest, FlushOfADirectoryWithItsLockOrWithout) {
  make_dir(at("data"));
  write_file(at("data/new.dat"), "new");
  HostLock lock{-1};
  ASSERT_EQ(host_lock_directory(at("data/DAYCOUNT.DAT"), 1000, lock), HOST_LOCKED);
  ASSERT_TRUE(host_rename(at("data/new.dat"), at("data/DAYCOUNT.DAT")));
  ASSERT_EQ(host_read_file(at("none.dat"), 10).status, HOST_READ_NOT_FOUND);
  const int earlier = host_last_error();

  host_flush_directory(at("data/DAYCOUNT.DAT"), &lock);
  HostLock nothing{-1};
  host_flush_directory(at("data/DAYCOUNT.DAT"), &nothing);
  host_flush_directory(at("DAYCOUNT.DAT"));
  host_flush_directory(at("none/DAYCOUNT.DAT"));
  EXPECT_EQ(host_last_error(), earlier);
  HostLock other{-1};
  EXPECT_EQ(host_lock_directory(at("data/SCHEDULE.DAT"), 50, other), HOST_LOCK_BUSY);

  host_unlock(lock);
  EXPECT_EQ(list_dir(at("data")), Names{"DAYCOUNT.DAT"});
  EXPECT_EQ(read_file(at("data/DAYCOUNT.DAT")), "new");
  ASSERT_EQ(host_lock_directory(at("data/SCHEDULE.DAT"), 50, other), HOST_LOCKED);
  host_unlock(other);
}

// ---- The system's reason for a failure ------------------------------------

// Each reason reads as one line of its own, with no line end, also for a
// code that the system has no text for.
TEST_F(HostTest, TheReasonForAFailureIsOneLineOfText) {
  write_file(at("taken.dat"), "x");
  HostNewFile file{"", -1};
  ASSERT_EQ(host_read_file(at("none.dat"), 10).status, HOST_READ_NOT_FOUND);
  const int missing = host_last_error();
  ASSERT_EQ(host_create_file(at("taken.dat"), "", file), HOST_CREATE_EXISTS);
  const int taken = host_last_error();
  EXPECT_NE(missing, 0);
  EXPECT_NE(missing, taken);

  const int no_such_code = 0x7ABC;
  for (int code : {missing, taken, no_such_code}) {
    const std::string text = host_error_text(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code << ": " << text;
  }
  EXPECT_NE(host_error_text(missing), host_error_text(taken));
}

// ---- The write-back on the real disk ------------------------------------------

// A move: both files new, and nothing of the run's own left beside them
// (new files, the old output's second name, the undo record).
TEST_F(HostTest, WriteBackPutsTheNewContentsInPlace) {
  const std::string old_input = "old input\r\n";
  const std::string old_output = "old output\r\n";
  const std::string new_input = "new input\r\n";
  const std::string new_output = "old output\r\nmoved\r\n";
  for (bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone" : "without the lock");
    write_file(at("daycount.dat"), old_input);
    write_file(at("schedule.dat"), old_output);
    const NewContents files[] = {
        new_contents("DAYCOUNT.DAT", new_input, &old_input, FAIL_WRITE_INPUT),
        new_contents("SCHEDULE.DAT", new_output, &old_output, FAIL_WRITE_OUTPUT)};
    EXPECT_EQ(commit_files(files, 2, false, alone), FAIL_NONE);
    EXPECT_EQ(list_dir(dir.path), (Names{"daycount.dat", "schedule.dat"}));
    EXPECT_EQ(read_file(at("daycount.dat")), new_input);
    EXPECT_EQ(read_file(at("schedule.dat")), new_output);
  }
}

// Each row makes the write-back stop for a real reason: no directory to
// create the new file in, something standing where a new file goes, a save
// by another program since the run read its file (other bytes, or another
// file with the same bytes), no room for a backup. Nothing is renamed then,
// and nothing of the run's own is left, with the lock held (fixed
// temporary names) or without.
TEST_F(HostTest, WriteBackThatCannotFinishLeavesEveryFileAndNoTemporaryFile) {
  const std::string old_input = "old input\r\n";
  const std::string old_output = "old output\r\n";
  const std::string new_input = "new input\r\n";
  const std::string new_output = "new output\r\n";
  const std::string saved_input = "saved by another program\r\n";
  enum Meanwhile { NOTHING, INPUT_SAVED, INPUT_REPLACED };
  struct Case {
    const char* label;
    const char* output;  // its DOS path; "DATA" is a directory
    bool output_existed;
    Meanwhile meanwhile;
    bool backup;
    Failure failure;
  };
  const Case cases[] = {
      {"no directory for the output", "NONE\\OUT.DAT", false, NOTHING, false, FAIL_WRITE_OUTPUT},
      {"a directory where the new file goes", "DATA", false, NOTHING, false, FAIL_OUTPUT_CHANGED},
      {"the input saved in place", "OUT.DAT", true, INPUT_SAVED, false, FAIL_INPUT_CHANGED},
      {"the input replaced by a copy", "OUT.DAT", true, INPUT_REPLACED, false, FAIL_INPUT_CHANGED},
      {"a directory at the backup path", "OUT.DAT", true, NOTHING, true, FAIL_BACKUP},
      {"a directory at the backup path of a new file", "NEW.DAT", false, NOTHING, true,
       FAIL_BACKUP},
  };
  for (bool alone : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << (alone ? ", alone" : ""));
      ScratchDir scratch = make_scratch_dir();
      std::filesystem::current_path(scratch.path);
      write_file(scratch.path + "/IN.DAT", old_input);
      write_file(scratch.path + "/OUT.DAT", old_output);
      make_dir(scratch.path + "/DATA");
      make_dir(scratch.path + "/OUT.BAK");
      make_dir(scratch.path + "/NEW.BAK");
      const Names before = list_dir(scratch.path);

      const NewContents files[] = {
          new_contents("IN.DAT", new_input, &old_input, FAIL_WRITE_INPUT),
          new_contents(c.output, new_output, c.output_existed ? &old_output : nullptr,
                       FAIL_WRITE_OUTPUT)};
      std::string input_now = old_input;
      if (c.meanwhile == INPUT_SAVED) {
        input_now = saved_input;
        write_file(scratch.path + "/IN.DAT", input_now);
      } else if (c.meanwhile == INPUT_REPLACED) {
        write_file(scratch.path + "/IN.NEW", old_input);
        ASSERT_TRUE(host_rename(scratch.path + "/IN.NEW", scratch.path + "/IN.DAT"));
      }
      EXPECT_EQ(commit_files(files, 2, c.backup, alone), c.failure);
      // A run that fails leaves every backup as it was: none is made.
      EXPECT_EQ(list_dir(scratch.path), before);
      EXPECT_EQ(list_dir(scratch.path + "/DATA"), Names{});
      EXPECT_EQ(list_dir(scratch.path + "/OUT.BAK"), Names{});
      EXPECT_EQ(read_file(scratch.path + "/IN.DAT"), input_now);
      EXPECT_EQ(read_file(scratch.path + "/OUT.DAT"), old_output);

      std::filesystem::current_path(dir.path);
      remove_scratch_dir(scratch);
    }
  }
}

// ---- Backups --------------------------------------------------------------

TEST_F(HostTest, BackupIsTheOldFileAndOutlivesTheReplacement) {
  write_file(at("daycount.dat"), SCHEDULE_BYTES);
  write_file(at("daycount.bak"), "an older backup");
  const HostFileId old_file = host_file_status(at("daycount.dat")).id;

  const std::string bytes = "new\r\n";
  const NewContents files[] = {new_contents("DAYCOUNT.DAT", bytes, &SCHEDULE_BYTES)};
  ASSERT_EQ(commit_files(files, 1, true, false), FAIL_NONE);
  EXPECT_EQ(list_dir(dir.path), (Names{"daycount.bak", "daycount.dat"}));
  EXPECT_EQ(read_file(at("daycount.bak")), SCHEDULE_BYTES);
  EXPECT_EQ(read_file(at("daycount.dat")), bytes);
  // A second name of the old file where links are had, not a copy.
  const HostFileId backup = host_file_status(at("daycount.bak")).id;
  EXPECT_EQ(backup.device, old_file.device);
  EXPECT_EQ(backup.file, old_file.file);
}

TEST_F(HostTest, BackupThatIsStillASecondNameOfTheFileIsTakenAsItIs) {
  // Left so by a run that failed after its backups.
  write_file(at("daycount.dat"), SCHEDULE_BYTES);
  ASSERT_TRUE(host_link(at("daycount.dat"), at("DAYCOUNT.BAK")));
  const std::string bytes = "new\r\n";
  const NewContents files[] = {new_contents("DAYCOUNT.DAT", bytes, &SCHEDULE_BYTES)};
  ASSERT_EQ(commit_files(files, 1, true, false), FAIL_NONE);
  EXPECT_EQ(read_file(at("DAYCOUNT.BAK")), SCHEDULE_BYTES);
  EXPECT_EQ(read_file(at("daycount.dat")), bytes);
  EXPECT_EQ(list_dir(dir.path), (Names{"DAYCOUNT.BAK", "daycount.dat"}));
}

// A backup path that is one of the run's own files, under any spelling:
// replacing "the older backup" there would replace that file.
TEST_F(HostTest, BackupNeverTakesThePlaceOfAFileOfTheRun) {
  const std::string old_dat = SCHEDULE_BYTES;
  const std::string old_bak = "the other schedule file";
  write_file(at("sched.dat"), old_dat);
  write_file(at("sched.bak"), old_bak);
  const std::string bytes = "new\r\n";
  const std::vector<std::vector<std::string>> runs = {
      {"sched.bak"},  // its own backup path, SCHED.BAK spelt otherwise
      {"SCHED.DAT", "sched.bak"},
      {"SCHED.DAT", ".\\SCHED.BAK"},
      {"SCHED.DAT", dos_form(dir.path) + "\\Sched.Bak"},
  };
  for (const std::vector<std::string>& paths : runs) {
    SCOPED_TRACE(paths.back());
    std::vector<NewContents> files;
    for (const std::string& path : paths) {
      files.push_back(new_contents(path, bytes, path == "SCHED.DAT" ? &old_dat : &old_bak));
    }
    EXPECT_EQ(commit_files(files.data(), static_cast<int>(files.size()), true, false), FAIL_BACKUP);
    EXPECT_EQ(read_file(at("sched.dat")), old_dat);
    EXPECT_EQ(read_file(at("sched.bak")), old_bak);
    EXPECT_EQ(list_dir(dir.path), (Names{"sched.bak", "sched.dat"}));
  }
}

}  // namespace
