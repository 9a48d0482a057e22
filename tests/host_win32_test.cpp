// The Windows host layer: paths used as they are on a file system that
// ignores case, the search along PATH, what the write-back keeps of a
// schedule file (its attributes, the disk's spelling of its name), Japanese
// names in Shift-JIS whatever the system's code page, and the built program
// end to end (under Wine on drive Z:, which is the build machine's root
// directory). .ci/windows runs them with an English and a Japanese locale,
// under which Wine gives code page 1252 and 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/new_contents.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "test_support/wide_files_win32.h"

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

// Under Wine the scratch directory lies on drive Z: (the build machine's
// /tmp), where names are matched by Wine itself, not by the disk.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// ---- The disk in UTF-16, without the host layer ---------------------------
//
// The host layer is given Shift-JIS bytes; what they must reach is made and
// checked through the wide functions (test_support/wide_files_win32.h).

// The scratch directories' paths come from GetTempPathA, in the system's
// code page.
std::wstring system_wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
  return result;
}

// Names as the program spells them (Shift-JIS) and as Windows keeps them.
struct JapaneseName {
  const char* label;
  std::string shift_jis;
  std::wstring utf16;
};

const JapaneseName JAPANESE_NAMES[] = {
    {"kanji", "\x8E\x52\x93\x63", L"\u5C71\u7530"},                       // yamada
    {"a second byte that is '\\'", "\x95\x5C", L"\u8868"},                // hyou
    {"half-width katakana, one byte each", "\xB6\xC5", L"\uFF76\uFF85"},  // ka na
    {"an NEC special character", "\x87\x40", L"\u2460"},                  // circled 1
    {"an IBM extension", "\xFB\xFC", L"\u9AD9"},                          // taka
    {"CP932's own mapping", "\x81\x60", L"\uFF5E"},  // a wave dash, U+301C in JIS X 0208
};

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
  EXPECT_EQ(commit_files(new_file, 2, false, false), FAIL_WRITE_OUTPUT);
  const NewContents backed_up[] = {new_contents(path, bytes, &old)};
  EXPECT_EQ(commit_files(backed_up, 1, true, false), FAIL_BACKUP);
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

// ---- The system's reason for a failure ------------------------------------

// Each failure leaves the code Windows gave for it, kept past the calls
// that come after it: the primitive's own clean-up, a later success, and
// later calls that fail without the primitive failing (a status that
// finds no file).
TEST_F(HostWin32Test, AFailureLeavesTheSystemsCode) {
  write_file(at("file.dat"), "x");
  write_file(at("taken.dat"), "x");
  make_dir(at("data"));
  HostLock held{-1};
  ASSERT_EQ(host_lock_directory(at("data\\X.DAT"), 1000, held), HOST_LOCKED);
  struct Case {
    const char* label;
    std::function<bool()> fails;
    DWORD error;
  };
  const Case cases[] = {
      {"reading a missing file",
       [&] { return host_read_file(at("none.dat"), 10).status == HOST_READ_NOT_FOUND; },
       ERROR_FILE_NOT_FOUND},
      {"reading in a missing directory",
       [&] { return host_read_file(at("none\\a.dat"), 10).status == HOST_READ_NOT_FOUND; },
       ERROR_PATH_NOT_FOUND},
      {"reading a directory",
       [&] { return host_read_file(at("data"), 10).status == HOST_READ_NOT_REGULAR; },
       ERROR_ACCESS_DENIED},
      {"reading bytes that are no Shift-JIS",
       [&] { return host_read_file(at("\x81.dat"), 10).status == HOST_READ_NOT_FOUND; },
       ERROR_PATH_NOT_FOUND},
      {"creating an existing name",
       [&] {
         HostNewFile file{"", -1};
         return host_create_file(at("taken.dat"), "", file) == HOST_CREATE_EXISTS;
       },
       ERROR_FILE_EXISTS},
      {"creating in a missing directory",
       [&] {
         HostNewFile file{"", -1};
         return host_create_file(at("none\\new.dat"), "", file) == HOST_CREATE_FAILED;
       },
       ERROR_PATH_NOT_FOUND},
      {"writing a closed file",
       [&] {
         HostNewFile file{"", -1};
         return !host_write_file(file, "x", 1);
       },
       ERROR_INVALID_HANDLE},
      {"renaming from a missing name", [&] { return !host_rename(at("none.dat"), at("b.dat")); },
       ERROR_FILE_NOT_FOUND},
      {"linking onto an existing name", [&] { return !host_link(at("file.dat"), at("taken.dat")); },
       ERROR_ALREADY_EXISTS},
      {"locking a directory another run holds",
       [&] {
         HostLock lock{-1};
         return host_lock_directory(at("data\\Y.DAT"), 30, lock) == HOST_LOCK_BUSY;
       },
       ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetLastError(ERROR_GEN_FAILURE);
    ASSERT_TRUE(c.fails());
    EXPECT_EQ(static_cast<DWORD>(host_last_error()), c.error) << host_error_text(host_last_error());
    EXPECT_EQ(host_read_file(at("file.dat"), 10).status, HOST_READ_OK);
    EXPECT_EQ(host_file_status(at("none.dat")).kind, HOST_FILE_MISSING);
    EXPECT_TRUE(host_remove(at("none.dat")));
    EXPECT_EQ(static_cast<DWORD>(host_last_error()), c.error) << host_error_text(host_last_error());
  }
  host_unlock(held);
  EXPECT_EQ(list_dir(root), (Names{"data", "file.dat", "taken.dat"}));
}

// ---- Japanese names, whatever the system's code page ----------------------

// .ci/windows runs the suite once for each locale and names the code page
// that Wine must give under it: a locale that Wine did not take would test
// nothing new.
TEST(CodePageTest, TheSuiteRunsInTheCodePageItIsMeantFor) {
  char expected[16];
  DWORD n = GetEnvironmentVariableA("KIROMOV_EXPECTED_CODE_PAGE", expected, sizeof expected);
  if (n == 0 || n >= sizeof expected) GTEST_SKIP() << "KIROMOV_EXPECTED_CODE_PAGE is not set";
  EXPECT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
}

TEST_F(HostWin32Test, JapaneseNamesReachTheirFiles) {
  const std::wstring wide_root = system_wide(root);
  WideNames made;
  for (const JapaneseName& name : JAPANESE_NAMES) {
    SCOPED_TRACE(name.label);
    const std::wstring wide_dir = wide_root + L"\\" + name.utf16;
    ASSERT_TRUE(make_dir_w(wide_dir));
    made.push_back(name.utf16);
    ASSERT_TRUE(write_file_w(wide_dir + L"\\d.dat", "old\r\n"));
    const std::string dir_path = root + "\\" + name.shift_jis;
    const std::string file = dir_path + "\\D.DAT";

    EXPECT_EQ(host_file_status(dir_path).kind, HOST_FILE_OTHER);
    HostFileStatus status = host_file_status(file);
    EXPECT_EQ(status.kind, HOST_FILE_REGULAR);
    EXPECT_EQ(status.size, 5);
    HostFileRead read = host_read_file(file, 100);
    EXPECT_EQ(read.status, HOST_READ_OK);
    EXPECT_EQ(read.bytes, "old\r\n");
    // The disk's spelling of the name comes back in Shift-JIS.
    EXPECT_EQ(host_link_target(file), dir_path + "\\d.dat");
    EXPECT_TRUE(host_same_entry(file, name.shift_jis + "\\d.dat"));
    EXPECT_TRUE(host_same_file(file, name.shift_jis + "\\.\\D.DAT"));
    EXPECT_FALSE(host_same_file(file, name.shift_jis + "\\E.DAT"));

    // The lock file lies in that directory while it is held.
    HostLock lock{-1};
    ASSERT_EQ(host_lock_directory(file, 1000, lock), HOST_LOCKED);
    EXPECT_EQ(list_dir_w(wide_dir), (WideNames{L".KIROMOV.LCK", L"d.dat"}));
    host_unlock(lock);

    EXPECT_EQ(rewrite(file, "new\r\n", true), FAIL_NONE);
    EXPECT_EQ(read_file_w(wide_dir + L"\\d.dat"), "new\r\n");
    EXPECT_EQ(read_file_w(wide_dir + L"\\D.BAK"), "old\r\n");
    EXPECT_EQ(list_dir_w(wide_dir), (WideNames{L"D.BAK", L"d.dat"}));
    EXPECT_TRUE(host_remove(dir_path + "\\D.BAK"));
    EXPECT_EQ(list_dir_w(wide_dir), WideNames{L"d.dat"});
  }
  // Nothing was made under another name.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(list_dir_w(wide_root), made);
}

// Bytes that are no CP932 text name no file, not even one that a lenient
// reading of them would name.
TEST_F(HostWin32Test, BytesThatAreNoShiftJisNameNoFile) {
  const std::wstring wide_root = system_wide(root);
  // What code page 1252, or 932 without its check, would make of them.
  WideNames decoys = {L"\u2026@.DAT", L"\u00A0.DAT", L"\u0081.DAT", L"\u30FB@.DAT", L"\u30FB.DAT"};
  for (const std::wstring& decoy : decoys)
    ASSERT_TRUE(write_file_w(wide_root + L"\\" + decoy, "x"));
  std::sort(decoys.begin(), decoys.end());
  const char* const paths[] = {
      "\x85\x40.DAT",  // a code that CP932 leaves unassigned
      "\xA0.DAT",      // a byte that is no character
      "\x81.DAT",      // a lead byte without its second byte
  };
  for (const char* name : paths) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    const std::string path = root + "\\" + name;
    EXPECT_EQ(host_file_status(path).kind, HOST_FILE_MISSING);
    EXPECT_EQ(host_read_file(path, 100).status, HOST_READ_NOT_FOUND);
    EXPECT_EQ(host_link_target(path), "");
    EXPECT_FALSE(host_same_file(path, path));
    HostNewFile file{"", -1};
    EXPECT_EQ(host_create_file(path, "", file), HOST_CREATE_FAILED);
    EXPECT_TRUE(host_remove(path));
  }
  EXPECT_EQ(list_dir_w(wide_root), decoys);
}

TEST_F(HostWin32Test, EnvironmentAndSearchPathInShiftJis) {
  struct Case {
    const char* name;
    const wchar_t* value;
    const char* entry;
  };
  const Case cases[] = {
      {"KIROMOV_JA", L"C:\\Users\\\u5C71\u7530\\KIRO",
       "KIROMOV_JA=C:\\Users\\\x8E\x52\x93\x63\\KIRO"},
      // No best fit: the yen sign is no '\\', e-acute no 'e'.
      {"KIROMOV_YEN", L"C:\u00A5KIRO", "KIROMOV_YEN=C:?KIRO"},
      {"KIROMOV_ACUTE", L"caf\u00E9", "KIROMOV_ACUTE=caf?"},
  };
  for (const Case& c : cases) {
    env_set(env, c.name, "");  // to be put back
    std::wstring name(c.name, c.name + std::strlen(c.name));
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), c.value));
  }
  std::vector<std::string> entries = host_environment();
  for (const Case& c : cases) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), c.entry), entries.end()) << c.name;
  }

  const std::wstring wide_dir = system_wide(root) + L"\\\u5C71\u7530";
  ASSERT_TRUE(make_dir_w(wide_dir));
  ASSERT_TRUE(write_file_w(wide_dir + L"\\kiromov.exe", ""));
  env_set(env, "PATH", "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (L"C:\\NOWHERE;" + wide_dir).c_str()));
  EXPECT_EQ(host_search_path("KIROMOV.EXE"), root + "\\\x8E\x52\x93\x63\\KIROMOV.EXE");
}

// A name with no CP932 form cannot come back to the program as it is; the
// places it names are still the ones Windows has, and a best-fit spelling
// (cafe for caf\u00E9) never leads to another.
TEST_F(HostWin32Test, NamesWithoutAShiftJisFormLeadNowhereElse) {
  const std::wstring wide_root = system_wide(root);
  const std::wstring acute = wide_root + L"\\caf\u00E9";
  const std::wstring plain = wide_root + L"\\cafe";
  ASSERT_TRUE(make_dir_w(acute));
  ASSERT_TRUE(make_dir_w(plain));
  ASSERT_TRUE(write_file_w(acute + L"\\a.dat", "acute"));
  ASSERT_TRUE(write_file_w(acute + L"\\b.dat", "b"));
  ASSERT_TRUE(write_file_w(plain + L"\\a.dat", "plain"));
  ASSERT_TRUE(write_file_w(plain + L"\\KIROMOV.EXE", "plain"));
  ASSERT_TRUE(SetCurrentDirectoryW(acute.c_str()));

  EXPECT_EQ(host_read_file("A.DAT", 100).bytes, "acute");
  EXPECT_TRUE(host_same_file("A.DAT", "a.dat"));
  EXPECT_FALSE(host_same_file("A.DAT", "B.DAT"));
  EXPECT_FALSE(host_same_file("A.DAT", "..\\cafe\\A.DAT"));
  EXPECT_TRUE(host_same_entry("A.DAT", "a.dat"));
  EXPECT_FALSE(host_same_entry("A.DAT", "B.DAT"));
  EXPECT_FALSE(host_same_entry("A.DAT", "..\\cafe\\A.DAT"));
  EXPECT_EQ(rewrite("A.DAT", "new"), FAIL_NONE);
  EXPECT_EQ(read_file_w(acute + L"\\a.dat"), "new");
  EXPECT_EQ(read_file_w(plain + L"\\a.dat"), "plain");
  EXPECT_EQ(list_dir_w(acute), (WideNames{L"a.dat", L"b.dat"}));

  // The current directory is searched as the place it is: its short form,
  // where the volume keeps short names (Wine's always do), else not at all.
  env_set(env, "PATH", "C:\\NOWHERE");
  EXPECT_EQ(host_search_path("KIROMOV.EXE"), std::nullopt);
  ASSERT_TRUE(write_file_w(acute + L"\\KIROMOV.EXE", "here"));
  std::optional<std::string> found = host_search_path("KIROMOV.EXE");
  if (under_wine()) {
    ASSERT_NE(found, std::nullopt);
  }
  if (found) {
    EXPECT_EQ(found->find('?'), std::string::npos) << *found;
    EXPECT_EQ(found->substr(found->size() - 12), "\\KIROMOV.EXE");
    EXPECT_EQ(host_read_file(*found, 100).bytes, "here");
  }
  // So is a directory of PATH, before the one that a best fit would name.
  ASSERT_TRUE(SetCurrentDirectoryW(wide_root.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (L"C:\\NOWHERE;" + acute + L";" + plain).c_str()));
  found = host_search_path("KIROMOV.EXE");
  if (under_wine()) {
    ASSERT_NE(found, std::nullopt);
  }
  if (found) {
    EXPECT_EQ(host_read_file(*found, 100).bytes, "here") << *found;
  }
  ASSERT_TRUE(SetCurrentDirectoryW(acute.c_str()));

  // A file reached by its short name, whose long name has no CP932 form,
  // keeps the name it was asked by (never "?ukasz.dat").
  const std::wstring lukasz = acute + L"\\\u0141ukasz.dat";
  ASSERT_TRUE(write_file_w(lukasz, "L"));
  wchar_t short_form[MAX_PATH + 1];
  DWORD n = GetShortPathNameW(lukasz.c_str(), short_form, MAX_PATH + 1);
  std::wstring short_name(short_form, n);
  short_name = short_name.substr(short_name.rfind(L'\\') + 1);
  if (under_wine()) {
    ASSERT_NE(short_name, L"\u0141ukasz.dat");
  }
  if (n > 0 && n <= MAX_PATH && short_name != L"\u0141ukasz.dat") {
    std::string asked(short_name.begin(), short_name.end());  // ASCII
    EXPECT_EQ(host_link_target(asked), asked);
    EXPECT_EQ(host_read_file(asked, 100).bytes, "L");
    EXPECT_TRUE(host_same_entry(asked, asked));
  }
}

// ---- The program end to end -----------------------------------------------

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string DATA_PATH = "\x83\x66\x81\x5B\x83\x5E\x83\x70\x83\x58 = ";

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

// ---- The program end to end, with Japanese names ---------------------------

const std::string YAMADA = "\x8E\x52\x93\x63";
const std::wstring YAMADA_W = L"\u5C71\u7530";
// For a word of the command line: the program upper-cases its words byte
// by byte, so the second byte of a character must be no lower-case letter
// (that of U+7530 is 'c').
const std::string NIHON = "\x93\xFA\x96\x7B";
const std::wstring NIHON_W = L"\u65E5\u672C";

const std::string OVERDUE_INPUT = "h1\r\nh2\r\n2000/01/01 old\r\n2999/01/01 new\r\n";
const std::string KEPT_INPUT = "h1\r\nh2\r\n2999/01/01 new\r\n";
const std::string MOVED = "2000/01/01 old\r\n";

// A copy of the program that runs in code page 65001, as a Windows set to
// UTF-8 runs every program: its manifest asks for it, and Windows 10 1903
// and later, and Wine, honour that. The program's own manifest is built in,
// and a built-in manifest wins over a file beside the program, so the copy
// gets another one built in.
std::string utf8_program(const std::string& dir) {
  const std::string program = dir + "\\kiromov.exe";
  write_file(program, read_file(dos_form(KIROMOV_BINARY)));
  static const char manifest[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<assembly manifestVersion=\"1.0\" xmlns=\"urn:schemas-microsoft-com:asm.v1\">\r\n"
      "<assemblyIdentity type=\"win32\" name=\"kiromov\" version=\"1.0.0.0\"/>\r\n"
      "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\r\n"
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
      "UTF-8</activeCodePage>\r\n"
      "</windowsSettings></application>\r\n"
      "</assembly>\r\n";
  HANDLE update = BeginUpdateResourceA(program.c_str(), FALSE);
  EXPECT_NE(update, nullptr) << "cannot change the resources of " << program;
  if (!update) return program;
  EXPECT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              const_cast<char*>(manifest), sizeof manifest - 1));
  EXPECT_TRUE(EndUpdateResourceA(update, FALSE));
  return program;
}

TEST_F(EndToEndTest, JapaneseDataDirectoryFromKiroAndFromTheCommandLine) {
  const std::wstring wide_dir = system_wide(dir.path);
  const std::wstring by_kiro = wide_dir + L"\\" + YAMADA_W;
  const std::wstring by_word = wide_dir + L"\\" + NIHON_W;
  for (const std::wstring& sub : {by_kiro, by_kiro + L"\\DATA", by_word, by_word + L"\\DATA"}) {
    ASSERT_TRUE(make_dir_w(sub));
  }
  make_dir(dir.path + "\\utf8");
  struct Program {
    const char* label;
    std::string path;
  };
  const Program programs[] = {
      {"in the system's code page", dos_form(KIROMOV_BINARY)},
      {"in code page 65001", utf8_program(dir.path + "\\utf8")},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.label);
    ProgramRun run;
    run.program = program.path;
    run.env = {"KIRO=" + dir.path + "\\" + YAMADA, "PATH=C:\\NOWHERE"};
    run.cwd = dir.path;

    ASSERT_TRUE(write_file_w(by_kiro + L"\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
    run.args = {"-G"};
    ProgramResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(DATA_PATH + dir.path + "\\" + YAMADA + "\\DATA\\\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_file_w(by_kiro + L"\\DATA\\DAYCOUNT.DAT"), KEPT_INPUT);
    EXPECT_EQ(read_file_w(by_kiro + L"\\DATA\\SCHEDULE.DAT"), MOVED);

    // A data directory word, relative to the current directory.
    ASSERT_TRUE(write_file_w(by_word + L"\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
    run.args = {"-G", NIHON + "\\DATA"};
    r = run_program(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("agrv[1] => " + NIHON + "\\DATA\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(DATA_PATH + NIHON + "\\DATA\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file_w(by_word + L"\\DATA\\DAYCOUNT.DAT"), KEPT_INPUT);
    EXPECT_EQ(read_file_w(by_word + L"\\DATA\\SCHEDULE.DAT"), MOVED);

    EXPECT_EQ(list_dir_w(wide_dir), (WideNames{L"DATA", L"utf8", YAMADA_W, NIHON_W}));
    EXPECT_EQ(list_dir_w(by_kiro + L"\\DATA"), (WideNames{L"DAYCOUNT.DAT", L"SCHEDULE.DAT"}));
    EXPECT_EQ(list_dir_w(by_word + L"\\DATA"), (WideNames{L"DAYCOUNT.DAT", L"SCHEDULE.DAT"}));
    DeleteFileW((by_kiro + L"\\DATA\\SCHEDULE.DAT").c_str());
    DeleteFileW((by_word + L"\\DATA\\SCHEDULE.DAT").c_str());
  }
}

// Without KIRO the data lie beside the program, whose own path is then
// Japanese; so is the directory along PATH where -C finds its settings.
TEST_F(EndToEndTest, ProgramInAJapaneseDirectoryFindsItsDataAndSettings) {
  const std::wstring home = system_wide(dir.path) + L"\\" + YAMADA_W;
  ASSERT_TRUE(make_dir_w(home));
  ASSERT_TRUE(make_dir_w(home + L"\\DATA"));
  ASSERT_TRUE(CopyFileW(system_wide(dos_form(KIROMOV_BINARY)).c_str(),
                        (home + L"\\kiromov.exe").c_str(), TRUE));
  const std::string home_path = dir.path + "\\" + YAMADA;
  ProgramRun run;
  run.program = home_path + "\\kiromov.exe";
  run.env = {"PATH=C:\\NOWHERE;" + home_path};
  run.cwd = dir.path;

  ASSERT_TRUE(write_file_w(home + L"\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
  run.args = {"-G"};
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(DATA_PATH + home_path + "\\DATA\\\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file_w(home + L"\\DATA\\DAYCOUNT.DAT"), KEPT_INPUT);
  EXPECT_EQ(read_file_w(home + L"\\DATA\\SCHEDULE.DAT"), MOVED);

  ASSERT_TRUE(write_file_w(home + L"\\KIROMOV.CFG", "@cmd01=-B\r\n"));
  ASSERT_TRUE(write_file_w(home + L"\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
  run.args = {"-C", "-G"};
  r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string settings_file = "\x90\xDD\x92\xE8\x83\x74\x83\x40\x83\x43\x83\x8B = ";
  EXPECT_EQ(r.out.find(BANNER + settings_file + home_path + "\\KIROMOV.CFG\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("\nKIROMOV -B\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file_w(home + L"\\DATA\\DAYCOUNT.BAK"), OVERDUE_INPUT);
  EXPECT_EQ(read_file_w(home + L"\\DATA\\SCHEDULE.DAT"), MOVED + MOVED);
}

// The words are split from the command line as the C library splits it,
// and reach the program in Shift-JIS: -G shows each as it came.
TEST_F(EndToEndTest, WordsReachTheProgramAsTheyWereGiven) {
  const std::vector<std::string> words = {
      "-G",         "a b",       "x\"y",        "\\\\server\\share\\", "tail\\",
      "\"",         "",          "two  spaces", NIHON + "\\DATA",      "\x95\x5C\"x",
      "\x95\x5C\\", "-\xB6\xC5", "+\x81\x60",
  };
  ProgramResult r = run(words);
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_NE(r.out.find("\nagrv[" + std::to_string(i) + "] => " + words[i] + "\n"),
              std::string::npos)
        << i << "\n"
        << r.out;
  }
  EXPECT_EQ(r.out.find("agrv[" + std::to_string(words.size()) + "]"), std::string::npos) << r.out;
}

// A program whose directory has no CP932 form finds its data beside it
// through the directory's short form; without short names (a volume that
// keeps none) the path would hold '?' and lead nowhere.
TEST_F(EndToEndTest, ProgramInADirectoryWithoutAShiftJisFormFindsItsData) {
  const std::wstring home = system_wide(dir.path) + L"\\caf\u00E9";
  ASSERT_TRUE(make_dir_w(home));
  ASSERT_TRUE(make_dir_w(home + L"\\DATA"));
  ASSERT_TRUE(make_dir_w(system_wide(dir.path) + L"\\cafe"));
  ASSERT_TRUE(make_dir_w(system_wide(dir.path) + L"\\cafe\\DATA"));
  ASSERT_TRUE(CopyFileW(system_wide(dos_form(KIROMOV_BINARY)).c_str(),
                        (home + L"\\kiromov.exe").c_str(), TRUE));
  wchar_t short_form[MAX_PATH + 1];
  DWORD n = GetShortPathNameW(home.c_str(), short_form, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH || std::wstring(short_form, n) == home) {
    GTEST_SKIP() << "the volume keeps no short names";
  }
  const std::string short_home(short_form, short_form + n);  // ASCII
  ASSERT_TRUE(write_file_w(home + L"\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
  ASSERT_TRUE(write_file_w(system_wide(dir.path) + L"\\cafe\\DATA\\DAYCOUNT.DAT", OVERDUE_INPUT));
  ProgramRun run;
  run.program = short_home + "\\kiromov.exe";
  run.env = {"PATH=C:\\NOWHERE"};
  run.cwd = dir.path;
  run.args = {"-G"};
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(DATA_PATH + short_home + "\\DATA\\\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file_w(home + L"\\DATA\\SCHEDULE.DAT"), MOVED);
  EXPECT_EQ(read_file_w(system_wide(dir.path) + L"\\cafe\\DATA\\DAYCOUNT.DAT"), OVERDUE_INPUT);
}

}  // namespace
