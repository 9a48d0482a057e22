// The Windows host layer: paths used as they are on a file system that
// ignores case, the search along PATH, what the write-back keeps of a
// schedule file (its attributes, the disk's spelling of its name), and the
// built program end to end (under Wine on drive Z:, which is the build
// machine's root directory).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/write_back.h"
#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/new_contents.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

std::string current_dir() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  return n > 0 && n <= MAX_PATH ? std::string(buffer, n) : std::string();
}

// A drive letter with no drive behind it ("Q:"), or empty.
std::string unused_drive() {
  DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
  }
  return std::string();
}

DWORD attributes_of(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Every test runs in a fresh scratch directory, which is also the current
// directory; the environment and the current directory are put back after.
class HostWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir();
    root = dir.path;
    old_cwd = current_dir();
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
  }
  void TearDown() override {
    if (!SetCurrentDirectoryA(old_cwd.c_str())) ADD_FAILURE() << "cannot return to " << old_cwd;
    env_restore(env);
    remove_scratch_dir(dir);
  }
  std::string at(const std::string& relative) const { return root + "\\" + relative; }

  ScratchDir dir;
  std::string root;  // drive letter, ':', '\' separators
  std::string old_cwd;
  EnvGuard env;
};

// ---- Paths ----------------------------------------------------------------

TEST_F(HostWin32Test, EverySpellingReachesTheFileAsItIs) {
  make_dir(at("data"));
  make_dir(at("data\\Sub"));
  write_file(at("data\\Sub\\file.dat"), "12345");
  const std::string drive = root.substr(0, 2);
  const std::string spellings[] = {
      root + "\\DATA\\SUB\\FILE.DAT",
      root + "/data/sub/file.dat",
      root + "\\data/Sub\\FILE.dat",
      "DATA\\SUB\\FILE.DAT",
      "data/sub/file.dat",
      ".\\DATA\\..\\DATA\\.\\SUB\\FILE.DAT",
      drive + "DATA\\SUB\\FILE.DAT",             // relative to the drive's current directory
      root.substr(2) + "\\DATA\\SUB\\FILE.DAT",  // rooted on the current drive
  };
  for (const std::string& path : spellings) {
    SCOPED_TRACE(path);
    EXPECT_EQ(host_map_path(path), path);  // no mapping, no case change
    HostFileStatus status = host_file_status(path);
    EXPECT_EQ(status.kind, HOST_FILE_REGULAR);
    EXPECT_EQ(status.size, 5);
    HostFileRead read = host_read_file(path, 100);
    EXPECT_EQ(read.status, HOST_READ_OK);
    EXPECT_EQ(read.bytes, "12345");
    EXPECT_TRUE(host_same_file(path, spellings[0]));
    EXPECT_TRUE(host_same_entry(path, spellings[0]));
  }
  EXPECT_EQ(host_map_path(""), "");

  // Replaced through another spelling, the file keeps the disk's name.
  EXPECT_EQ(rewrite("DATA\\SUB\\FILE.DAT", "new"), FAIL_NONE);
  EXPECT_EQ(list_dir(at("data\\Sub")), Names{"file.dat"});
  EXPECT_EQ(read_file(at("data\\Sub\\file.dat")), "new");
}

TEST_F(HostWin32Test, NewFilesAreNamedAsTheProgramSpellsThem) {
  make_dir(at("dir"));
  write_file(at("first.dat"), "first");
  const std::string first = "first";
  const std::string bytes = "hello\r\n";
  const NewContents files[] = {new_contents("FIRST.DAT", first, &first),
                               new_contents("DIR\\NEW.DAT", bytes, nullptr)};
  EXPECT_EQ(write_back(files, 2, false, false), FAIL_NONE);
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(rewrite("dir\\new.dat", "again\r\n"), FAIL_NONE);
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(read_file(at("dir\\NEW.DAT")), "again\r\n");
}

TEST_F(HostWin32Test, ADriveWithoutADiskHoldsNoFiles) {
  const std::string drive = unused_drive();
  if (drive.empty()) GTEST_SKIP() << "every drive letter from Q: to Y: is in use";
  write_file(at("file.dat"), "x");
  const std::string path = drive + "\\DATA\\FILE.DAT";
  EXPECT_EQ(host_file_status(path).kind, HOST_FILE_MISSING);
  EXPECT_EQ(host_read_file(path, 100).status, HOST_READ_NOT_FOUND);
  EXPECT_FALSE(host_same_file(path, "FILE.DAT"));
  EXPECT_FALSE(host_same_entry(path, path));
  EXPECT_TRUE(host_remove(path));
  const std::string old = "x";
  const std::string bytes = "new";
  const NewContents new_file[] = {
      new_contents("FILE.DAT", bytes, &old, FAIL_WRITE_INPUT),
      new_contents(drive + "\\NEW.DAT", bytes, nullptr, FAIL_WRITE_OUTPUT)};
  EXPECT_EQ(write_back(new_file, 2, false, false), FAIL_WRITE_OUTPUT);
  const NewContents backed_up[] = {new_contents(path, bytes, &old)};
  EXPECT_EQ(write_back(backed_up, 1, true, false), FAIL_BACKUP);
  EXPECT_EQ(read_file(at("file.dat")), "x");
  EXPECT_EQ(list_dir(root), Names{"file.dat"});
}

TEST_F(HostWin32Test, SameFileAndSameEntry) {
  make_dir(at("data"));
  write_file(at("a.dat"), "12345");
  write_file(at("b.dat"), "12345");
  ASSERT_TRUE(CreateHardLinkA(at("hard.dat").c_str(), at("a.dat").c_str(), nullptr));
  struct Case {
    const char* a;
    std::string b;
    bool same_file;
    bool same_entry;
  };
  const Case cases[] = {
      {"A.DAT", "a.dat", true, true},
      {"A.DAT", ".\\DATA\\..\\A.DAT", true, true},
      {"A.DAT", root + "\\A.DAT", true, true},
      {"A.DAT", "HARD.DAT", true, false},  // one file, two entries
      {"A.DAT", "B.DAT", false, false},
      {"NEW.DAT", "new.dat", true, true},  // one place, though nothing is there yet
      {"NEW.DAT", "DATA\\NEW.DAT", false, false},
      {"NONE\\NEW.DAT", "NONE\\NEW.DAT", true, false},  // no directory, so no entry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_same_file(c.a, c.b), c.same_file) << c.a << " / " << c.b;
    EXPECT_EQ(host_same_file(c.b, c.a), c.same_file) << c.b << " / " << c.a;
    EXPECT_EQ(host_same_entry(c.a, c.b), c.same_entry) << c.a << " / " << c.b;
  }
}

// ---- Search along PATH ----------------------------------------------------

TEST_F(HostWin32Test, SearchPathGivesTheDirectoryAsWrittenAndTheNameAsAsked) {
  enum Kind { ENTRY_FILE, ENTRY_DIRECTORY };
  struct Entry {
    const char* path;  // below the scratch directory
    Kind kind;
  };
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* path_var;  // '@' stands for the scratch directory and '\'
    const char* expected;  // likewise; nullptr: not found
    const char* name = "KIROMOV.EXE";
  };
  const Case cases[] = {
      {"the name in any case", {{"b\\kiromov.exe", ENTRY_FILE}}, "@a;@b", "@b\\KIROMOV.EXE"},
      {"the current directory first",
       {{"cwd\\KIROMOV.EXE", ENTRY_FILE}, {"a\\KIROMOV.EXE", ENTRY_FILE}},
       "@a",
       "@cwd\\KIROMOV.EXE"},
      {"PATH in its order",
       {{"a\\KIROMOV.EXE", ENTRY_FILE}, {"b\\KIROMOV.EXE", ENTRY_FILE}},
       "@b;@a",
       "@b\\KIROMOV.EXE"},
      {"a directory is no program",
       {{"a\\KIROMOV.EXE", ENTRY_DIRECTORY}, {"b\\KIROMOV.EXE", ENTRY_FILE}},
       "@a;@b",
       "@b\\KIROMOV.EXE"},
      {"final separators", {{"b\\KIROMOV.EXE", ENTRY_FILE}}, "@a;@b\\\\", "@b\\KIROMOV.EXE"},
      {"'/' becomes '\\'", {{"b\\KIROMOV.EXE", ENTRY_FILE}}, "@b/", "@b\\KIROMOV.EXE"},
      {"quotes and empty entries",
       {{"b\\KIROMOV.EXE", ENTRY_FILE}},
       ";;\"@b\";",
       "@b\\KIROMOV.EXE"},
      {"a relative entry as written",
       {{"cwd\\sub\\KIROMOV.EXE", ENTRY_FILE}},
       "@a;sub",
       "sub\\KIROMOV.EXE"},
      {"no program without its extension", {{"a\\kiromov", ENTRY_FILE}}, "@a", nullptr},
      {"nowhere", {{"a\\kiro.exe", ENTRY_FILE}, {"b\\kiromov.cfg", ENTRY_FILE}}, "@a;@b", nullptr},
      {"another name as asked",
       {{"a\\KIROMOV.CFG", ENTRY_FILE}},
       "@a",
       "@a\\kiromov.cfg",
       "kiromov.cfg"},
      {"a name with a directory", {{"a\\KIROMOV.EXE", ENTRY_FILE}}, "@", nullptr, "a\\KIROMOV.EXE"},
  };
  auto expand = [this](const char* text) {
    std::string result;
    for (const char* p = text; *p; ++p) result += *p == '@' ? root + "\\" : std::string(1, *p);
    return result;
  };
  for (const char* sub : {"a", "b", "cwd", "cwd\\sub"}) make_dir(at(sub));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const Entry& e : c.entries) {
      if (e.kind == ENTRY_FILE) {
        write_file(at(e.path), "");
      } else {
        make_dir(at(e.path));
      }
    }
    env_set(env, "PATH", expand(c.path_var));
    ASSERT_TRUE(SetCurrentDirectoryA(at("cwd").c_str()));
    std::optional<std::string> found = host_search_path(c.name);
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    if (c.expected) {
      EXPECT_EQ(found, expand(c.expected));
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
    for (const Entry& e : c.entries) {
      DeleteFileA(at(e.path).c_str());
      RemoveDirectoryA(at(e.path).c_str());
    }
  }
}

// ---- Environment, program path, date --------------------------------------

TEST_F(HostWin32Test, EnvironmentIsTheProcessBlock) {
  // Set as Windows sets them, behind the C library's back.
  env_set(env, "KIROMOV_HOST_TEST", "C:\\X = y");
  env_set(env, "KIROMOV_EMPTY", "");
  std::vector<std::string> expected;
  char* block = GetEnvironmentStringsA();
  for (const char* e = block; *e; e += std::strlen(e) + 1) expected.emplace_back(e);
  FreeEnvironmentStringsA(block);
  std::vector<std::string> entries = host_environment();
  EXPECT_EQ(entries, expected);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KIROMOV_HOST_TEST=C:\\X = y"),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KIROMOV_EMPTY="), entries.end());
}

TEST_F(HostWin32Test, ProgramPathAsWindowsGivesIt) {
  std::string path = host_program_path();
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\");
  EXPECT_EQ(path.find('/'), std::string::npos);
  std::string name = path.substr(path.rfind('\\') + 1);
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), -1,
                           "kiromov_host_tests.exe", -1),
            CSTR_EQUAL)
      << name;
  EXPECT_TRUE(host_same_file(path, path.substr(0, path.rfind('\\')) + "\\.\\" + name));
}

TEST_F(HostWin32Test, TodayIsTheLocalDate) {
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  HostDate today = host_today();
  GetLocalTime(&after);
  auto is = [&today](const SYSTEMTIME& t) {
    return today.year == t.wYear && today.month == t.wMonth && today.day == t.wDay;
  };
  EXPECT_TRUE(is(before) || is(after)) << today.year << "/" << today.month << "/" << today.day;
}

// ---- The write-back: what a replaced file keeps ---------------------------

TEST_F(HostWin32Test, ReplacementKeepsAttributesAndReadOnlyFilesStay) {
  write_file(at("hidden.dat"), "old");
  ASSERT_TRUE(SetFileAttributesA(at("hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(host_file_status(at("hidden.dat")).writable);
  EXPECT_EQ(rewrite("HIDDEN.DAT", "new"), FAIL_NONE);
  EXPECT_EQ(read_file(at("hidden.dat")), "new");
  EXPECT_TRUE(attributes_of(at("hidden.dat")) & FILE_ATTRIBUTE_HIDDEN);

  // The run refuses a read-only file by this status, before anything is
  // written: Wine's rename would replace the file (see the end-to-end test
  // below).
  write_file(at("locked.dat"), "old");
  ASSERT_TRUE(SetFileAttributesA(at("locked.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(host_file_status(at("locked.dat")).writable);
  EXPECT_EQ(read_file(at("locked.dat")), "old");
  EXPECT_EQ(list_dir(root), (Names{"hidden.dat", "locked.dat"}));
}

// The file being written is opened for this process alone: until it is
// closed it cannot be put in place, so no half-written file ever stands
// at the target.
TEST_F(HostWin32Test, AFileIsPutInPlaceOnlyOnceItIsFinished) {
  write_file(at("sched.dat"), "old");
  HostNewFile file{"", -1};
  ASSERT_EQ(host_create_file(at(".sched.dat.tmp"), at("sched.dat"), file), HOST_CREATED);
  ASSERT_TRUE(host_write_file(file, "new", 3));
  EXPECT_FALSE(host_rename(file.path, at("sched.dat")));  // not finished yet
  EXPECT_EQ(read_file(at("sched.dat")), "old");
  ASSERT_TRUE(host_flush_close(file));
  EXPECT_TRUE(host_rename(file.path, at("sched.dat")));
  EXPECT_EQ(read_file(at("sched.dat")), "new");
  EXPECT_EQ(list_dir(root), Names{"sched.dat"});
}

// ---- The program end to end -----------------------------------------------

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string DATA_PATH = "\x83\x66\x81\x5B\x83\x5E\x83\x70\x83\x58 = ";

// Under Wine the scratch directory lies on drive Z: (the build machine's
// /tmp), where names are matched by Wine itself, not by the disk.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct EndToEndTest : testing::Test {
  EnvGuard env;
  ScratchDir dir;
  std::string kiro;  // with its final '\'
  std::string data;

  void SetUp() override {
    if (under_wine()) env_set(env, "TMP", "Z:\\tmp");
    dir = make_scratch_dir();
    kiro = dir.path + "\\";
    data = kiro + "DATA";
    make_dir(data);
  }
  void TearDown() override {
    remove_scratch_dir(dir);
    env_restore(env);
  }

  ProgramResult run(const std::vector<std::string>& args, const std::string& path = "C:\\NOWHERE") {
    ProgramRun run;
    run.args = args;
    run.env = {"KIRO=" + kiro, "PATH=" + path};
    run.cwd = dir.path;
    return run_program(run);
  }
};

TEST_F(EndToEndTest, MoveRunWithBackups) {
  if (under_wine()) {
    ASSERT_EQ(kiro.substr(0, 7), "Z:\\tmp\\");
  }
  const std::string old_input = "h1\r\nh2\r\n2000/01/01 old\r\n  note\r\n2999/01/01 new\r\n";
  write_file(data + "\\daycount.dat", old_input);
  ProgramResult r = run({"-B", "-G"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Shift-JIS and LF as they are: no CR is added on the way out.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.out.find(BANNER + DATA_PATH + kiro + "DATA\\\n"), 0u) << r.out;
  EXPECT_EQ(read_file(data + "\\daycount.dat"), "h1\r\nh2\r\n2999/01/01 new\r\n");
  EXPECT_EQ(read_file(data + "\\SCHEDULE.DAT"), "2000/01/01 old\r\nnote\r\n");
  EXPECT_EQ(read_file(data + "\\DAYCOUNT.BAK"), old_input);
  // The input keeps its name; the files the program makes are spelt as it
  // spells them; no temporary file is left.
  EXPECT_EQ(list_dir(data), (Names{"DAYCOUNT.BAK", "SCHEDULE.DAT", "daycount.dat"}));

  write_file(data + "\\daycount.dat", "h1\r\nh2\r\n2001/01/01 older\r\n");
  r = run({"-b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data + "\\SCHEDULE.DAT"), "2000/01/01 old\r\nnote\r\n2001/01/01 older\r\n");
  EXPECT_EQ(read_file(data + "\\SCHEDULE.BAK"), "2000/01/01 old\r\nnote\r\n");
  EXPECT_EQ(read_file(data + "\\DAYCOUNT.BAK"), "h1\r\nh2\r\n2001/01/01 older\r\n");
  EXPECT_EQ(list_dir(data),
            (Names{"DAYCOUNT.BAK", "SCHEDULE.BAK", "SCHEDULE.DAT", "daycount.dat"}));
}

TEST_F(EndToEndTest, ReadOnlyScheduleFileLeavesBothFilesAsTheyWere) {
  const std::string old_input = "h1\r\nh2\r\n2000/01/01 old\r\n2999/01/01 new\r\n";
  const std::string old_output = "kept\r\n";
  struct Case {
    const char* read_only;
    const char* message;
  };
  const Case cases[] = {
      {"SCHEDULE.DAT", "cannot write output file!\n"},
      {"DAYCOUNT.DAT", "cannot write input file!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read_only);
    write_file(data + "\\DAYCOUNT.DAT", old_input);
    write_file(data + "\\SCHEDULE.DAT", old_output);
    ASSERT_TRUE(SetFileAttributesA((data + "\\" + c.read_only).c_str(), FILE_ATTRIBUTE_READONLY));
    ProgramResult r = run({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, c.message);
    SetFileAttributesA((data + "\\" + c.read_only).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_file(data + "\\DAYCOUNT.DAT"), old_input);
    EXPECT_EQ(read_file(data + "\\SCHEDULE.DAT"), old_output);
    EXPECT_EQ(list_dir(data), (Names{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
  }
}

}  // namespace
