// The POSIX host layer: DOS paths on a case-sensitive file system, the
// search along PATH, and the replacement and backup of schedule files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/replace_file.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

std::string real_path_of(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : "";
  free(resolved);
  return result;
}

std::string current_dir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

void write_file_mode(const std::string& path, const std::string& bytes, mode_t mode) {
  write_file(path, bytes);
  chmod(path.c_str(), mode);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every test runs in a fresh scratch directory, which is also the current
// directory; the environment and the current directory are put back after.
class HostPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir();
    root = real_path_of(dir.path);
    old_cwd = current_dir();
    ASSERT_EQ(chdir(root.c_str()), 0);
    host_clear_faults();
  }
  void TearDown() override {
    host_clear_faults();
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    env_restore(env);
    remove_scratch_dir(dir);
  }
  std::string at(const std::string& relative) const { return root + "/" + relative; }

  ScratchDir dir;
  std::string root;  // the scratch directory with every link resolved
  std::string old_cwd;
  EnvGuard env;
};

// ---- Mapping DOS paths ----------------------------------------------------

TEST_F(HostPosixTest, EachComponentTakesTheHostSpelling) {
  make_dir(at("data"));
  make_dir(at("data/Sub"));
  for (const char* name : {"MIXED.dat", "Mixed.dat", "mixed.DAT", "data/Sub/file.dat"}) {
    write_file(at(name), "x");
  }
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"mixed.DAT", "mixed.DAT"},  // the exact spelling, though not first in byte order
      {"Mixed.dat", "Mixed.dat"},
      {"MIXED.DAT", "MIXED.dat"},  // no exact one: the first in byte order
      {"mixed.dat", "MIXED.dat"},
      {"DATA\\SUB\\FILE.DAT", "data/Sub/file.dat"},
      {"data/sub\\FILE.dat", "data/Sub/file.dat"},
      {"DATA\\NOPE\\FILE.DAT", "data/NOPE/FILE.DAT"},  // spelled as given from the miss on
      {"NEW.DAT", "NEW.DAT"},
      {"MIXED.DAT\\X", "MIXED.dat/X"},
      {"DATA\\..\\DATA\\.\\SUB", "data/../data/./Sub"},
      {"DATA\\\\SUB", "data//Sub"},
      {"DATA\\", "data/"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_map_path(c.dos), c.host) << c.dos;
}

TEST_F(HostPosixTest, RootedAndRelativePaths) {
  make_dir(at("data"));
  make_dir(at("data/Sub"));
  write_file(at("data/Sub/file.dat"), "12345");

  EXPECT_EQ(host_map_path(dos_form(root) + "\\DATA\\SUB\\FILE.DAT"), root + "/data/Sub/file.dat");
  EXPECT_EQ(host_map_path("\\"), "/");

  // A relative path starts at the current directory, wherever that is now.
  ASSERT_EQ(chdir(at("data").c_str()), 0);
  EXPECT_EQ(host_map_path("SUB\\FILE.DAT"), "Sub/file.dat");
  int64_t size = 0;
  EXPECT_TRUE(host_file_size("SUB\\FILE.DAT", &size));
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(host_file_size("DATA\\SUB\\FILE.DAT", &size));
}

TEST_F(HostPosixTest, DriveLettersMapThroughDosdriveVariables) {
  make_dir(at("data"));
  write_file(at("data/file.dat"), "x");
  struct Case {
    const char* drive_dir;  // the value of DOSDRIVE_X
    const char* dos;
    std::string host;
  };
  const Case cases[] = {
      {"", "X:\\DATA\\FILE.DAT", root + "/data/file.dat"},
      {"", "x:DATA\\FILE.DAT", root + "/data/file.dat"},  // no separator after the colon
      {"", "X:", root},
      {"", "X:\\", root},
      {"/", "X:\\DATA", root + "/data"},  // the directory given with its final '/'
  };
  for (const Case& c : cases) {
    env_set(env, "DOSDRIVE_X", root + c.drive_dir);
    EXPECT_EQ(host_map_path(c.dos), c.host) << c.dos << " with DOSDRIVE_X=" << root << c.drive_dir;
  }
  int64_t size = 0;
  EXPECT_TRUE(host_file_size("X:\\DATA\\FILE.DAT", &size));

  // A drive the host does not know holds no files, and none can be made.
  env_unset(env, "DOSDRIVE_X");
  EXPECT_EQ(host_map_path("X:\\DATA\\FILE.DAT"), "");
  EXPECT_FALSE(host_file_size("X:\\DATA\\FILE.DAT", &size));
  EXPECT_FALSE(host_file_open(host_open_read("X:\\DATA\\FILE.DAT")));
  EXPECT_FALSE(host_same_file("X:\\DATA\\FILE.DAT", "X:\\DATA\\FILE.DAT"));
  EXPECT_FALSE(replace_file("X:\\DATA\\NEW.DAT", "new"));
  EXPECT_FALSE(host_make_backup("DATA\\FILE.DAT", "X:\\FILE.BAK"));
  EXPECT_EQ(list_dir(at("data")), Names{"file.dat"});
}

// ---- Search along PATH ----------------------------------------------------

TEST_F(HostPosixTest, SearchPathFindsTheDirectoryAndKeepsTheNameAsAsked) {
  enum Kind { PLAIN, EXECUTABLE, DIRECTORY, LINK_TO_PROG };
  struct Entry {
    const char* path;  // below the scratch directory
    Kind kind;
  };
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* path_var;  // '@' stands for the scratch directory
    const char* expected;  // the directory below the scratch directory; nullptr: not found
    const char* name = "KIROMOV.EXE";
  };
  const Case cases[] = {
      {"an installed program without extension", {{"a/kiromov", EXECUTABLE}}, "@a:@b", "a"},
      {"NAME.EXE in any case, executable or not", {{"b/Kiromov.Exe", PLAIN}}, "@a:@b", "b"},
      {"NAME without extension must be executable",
       {{"a/kiromov", PLAIN}, {"b/KIROMOV", EXECUTABLE}},
       "@a:@b",
       "b"},
      {"a directory is no program",
       {{"a/kiromov", DIRECTORY}, {"a/KIROMOV.EXE", DIRECTORY}, {"b/kiromov.exe", PLAIN}},
       "@a:@b",
       "b"},
      {"a link to a program counts", {{"a/kiromov", LINK_TO_PROG}}, "@a:@b", "a"},
      {"the current directory comes first",
       {{"cwd/KIROMOV.EXE", PLAIN}, {"a/KIROMOV.EXE", PLAIN}},
       "@a",
       "cwd"},
      {"the directories of PATH in their order",
       {{"a/kiromov", EXECUTABLE}, {"b/KIROMOV.EXE", PLAIN}},
       "@a:@b",
       "a"},
      {"a relative entry lies below the current directory",
       {{"cwd/sub/kiromov", EXECUTABLE}},
       "@a:sub",
       "cwd/sub"},
      {"a trailing slash in an entry", {{"b/kiromov", EXECUTABLE}}, "@a/:@b/", "b"},
      {"nowhere", {{"a/kiro", EXECUTABLE}, {"b/kiromov.cfg", PLAIN}}, "@a:@b", nullptr},
      {"only NAME.EXE stands for NAME", {{"a/kiromov", EXECUTABLE}}, "@a", nullptr, "KIROMOV.CFG"},
      {"the name comes back as asked", {{"a/KIROMOV.CFG", PLAIN}}, "@a", "a", "kiromov.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch = make_scratch_dir();
    std::string base = real_path_of(scratch.path);
    for (const char* sub : {"/a", "/b", "/cwd", "/cwd/sub", "/prog"}) make_dir(base + sub);
    write_file_mode(base + "/prog/real", "#!/bin/sh\n", 0755);
    for (const Entry& e : c.entries) {
      std::string path = base + "/" + e.path;
      switch (e.kind) {
        case PLAIN: write_file_mode(path, "", 0644); break;
        case EXECUTABLE: write_file_mode(path, "#!/bin/sh\n", 0755); break;
        case DIRECTORY: make_dir(path); break;
        case LINK_TO_PROG:
          ASSERT_EQ(symlink((base + "/prog/real").c_str(), path.c_str()), 0);
          break;
      }
    }
    std::string path_var;
    for (const char* p = c.path_var; *p; ++p) {
      if (*p == '@') {
        path_var += base + "/";
      } else {
        path_var += *p;
      }
    }
    env_set(env, "PATH", path_var);
    ASSERT_EQ(chdir((base + "/cwd").c_str()), 0);

    std::optional<std::string> found = host_search_path(c.name);
    if (c.expected) {
      EXPECT_EQ(found, dos_form(base + "/" + c.expected) + "\\" + c.name);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
    ASSERT_EQ(chdir(root.c_str()), 0);
    remove_scratch_dir(scratch);
  }
}

TEST_F(HostPosixTest, ProgramPathIsInDosForm) {
  std::string path = host_program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '\\');
  EXPECT_EQ(path.find('/'), std::string::npos);
  EXPECT_TRUE(host_same_file(path, "\\proc\\self\\exe")) << path;
}

// ---- Files ----------------------------------------------------------------

TEST_F(HostPosixTest, FileSizeAndSameFile) {
  make_dir(at("data"));
  write_file(at("a.dat"), "12345");
  write_file(at("b.dat"), "12345");
  ASSERT_EQ(link(at("a.dat").c_str(), at("hard.dat").c_str()), 0);
  ASSERT_EQ(symlink("a.dat", at("sym.dat").c_str()), 0);
  env_unset(env, "DOSDRIVE_Q");

  struct SizeCase {
    const char* dos;
    bool exists;
    int64_t size;
  };
  const SizeCase sizes[] = {
      {"A.DAT", true, 5},      {"SYM.DAT", true, 5}, {"NONE.DAT", false, 0},
      {"DATA", true, -1},  // a directory exists too; its size is the host's
      {"Q:\\A.DAT", false, 0},
  };
  for (const SizeCase& c : sizes) {
    int64_t size = -7;
    EXPECT_EQ(host_file_size(c.dos, &size), c.exists) << c.dos;
    if (c.exists && c.size >= 0) {
      EXPECT_EQ(size, c.size) << c.dos;
    }
  }

  struct SameCase {
    const char* a;
    std::string b;
    bool same;
  };
  const SameCase same[] = {
      {"A.DAT", "a.dat", true},
      {"A.DAT", "SYM.DAT", true},
      {"A.DAT", "HARD.DAT", true},
      {"A.DAT", ".\\DATA\\..\\A.DAT", true},
      {"A.DAT", dos_form(root) + "\\A.DAT", true},
      {"A.DAT", "B.DAT", false},
      {"NEW.DAT", "NEW.DAT", true},   // the same place, though nothing is there yet
      {"NEW.DAT", "new.dat", false},  // two places on a case-sensitive disk
      {"A.DAT", "Q:\\A.DAT", false},
  };
  for (const SameCase& c : same) {
    EXPECT_EQ(host_same_file(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(host_same_file(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// ---- Replacement ----------------------------------------------------------

TEST_F(HostPosixTest, ANewFileKeepsTheProgramsSpelling) {
  make_dir(at("dir"));
  EXPECT_TRUE(replace_file("DIR\\NEW.DAT", "hello\r\n"));
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(read_file(at("dir/NEW.DAT")), "hello\r\n");

  // The next run finds it again under the same spelling or any other.
  EXPECT_TRUE(replace_file("dir\\new.dat", "again\r\n"));
  EXPECT_EQ(list_dir(at("dir")), Names{"NEW.DAT"});
  EXPECT_EQ(read_file(at("dir/NEW.DAT")), "again\r\n");
}

TEST_F(HostPosixTest, ReplacementKeepsPermissionBitsAndOwner) {
  for (mode_t mode : {0640, 0751, 0604}) {
    write_file_mode(at("sched.dat"), "old", mode);
    ASSERT_EQ(mode_of(at("sched.dat")), mode);
    EXPECT_TRUE(replace_file("SCHED.DAT", "new"));
    EXPECT_EQ(read_file(at("sched.dat")), "new");
    EXPECT_EQ(mode_of(at("sched.dat")), mode) << std::oct << mode;
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(at("sched.dat").c_str(), 1234, 5678), 0);
    EXPECT_TRUE(replace_file("SCHED.DAT", "newer"));
    struct stat st;
    ASSERT_EQ(stat(at("sched.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  EXPECT_EQ(list_dir(root), Names{"sched.dat"});
}

TEST_F(HostPosixTest, ANewFileGetsTheUmasksMode) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  const Case cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const Case& c : cases) {
    mode_t old = umask(c.mask);
    bool done = replace_file("NEW.DAT", "x");
    umask(old);
    EXPECT_TRUE(done);
    EXPECT_EQ(mode_of(at("NEW.DAT")), c.mode) << std::oct << c.mask;
    unlink(at("NEW.DAT").c_str());
  }
}

TEST_F(HostPosixTest, ALinkedFileIsReplacedBehindTheLink) {
  make_dir(at("real"));
  write_file_mode(at("real/sched.dat"), "old", 0640);
  ASSERT_EQ(symlink("real/sched.dat", at("link.dat").c_str()), 0);

  EXPECT_TRUE(replace_file("LINK.DAT", "new"));
  EXPECT_TRUE(is_symlink(at("link.dat")));
  EXPECT_EQ(read_file(at("real/sched.dat")), "new");
  EXPECT_EQ(mode_of(at("real/sched.dat")), 0640u);
  EXPECT_EQ(list_dir(at("real")), Names{"sched.dat"});
  EXPECT_EQ(list_dir(root), (Names{"link.dat", "real"}));
}

// ---- Backups --------------------------------------------------------------

// CR LF, a tab, a Ctrl-Z, a byte no text has, a NUL: all of them kept.
constexpr char SCHEDULE_TEXT[] = "2024/03/04 a\r\n\tb\r\n\x1a\xff\0tail";
const std::string SCHEDULE_BYTES(SCHEDULE_TEXT, sizeof SCHEDULE_TEXT - 1);

TEST_F(HostPosixTest, BackupHoldsTheExactBytesAndOutlivesTheReplacement) {
  write_file(at("daycount.dat"), SCHEDULE_BYTES);
  write_file(at("daycount.bak"), "an older backup");

  ASSERT_TRUE(host_make_backup("DAYCOUNT.DAT", "DAYCOUNT.BAK"));
  EXPECT_EQ(list_dir(root), (Names{"daycount.bak", "daycount.dat"}));
  EXPECT_EQ(read_file(at("daycount.bak")), SCHEDULE_BYTES);
  EXPECT_EQ(read_file(at("daycount.dat")), SCHEDULE_BYTES);
  struct stat st;
  ASSERT_EQ(stat(at("daycount.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);  // a link, not a copy

  ASSERT_TRUE(replace_file("DAYCOUNT.DAT", "new\r\n"));
  EXPECT_EQ(read_file(at("daycount.bak")), SCHEDULE_BYTES);
  EXPECT_EQ(read_file(at("daycount.dat")), "new\r\n");
}

TEST_F(HostPosixTest, BackupOfALinkedFileHoldsItsBytes) {
  make_dir(at("real"));
  write_file(at("real/sched.dat"), SCHEDULE_BYTES);
  ASSERT_EQ(symlink("real/sched.dat", at("link.dat").c_str()), 0);

  ASSERT_TRUE(host_make_backup("LINK.DAT", "LINK.BAK"));
  EXPECT_FALSE(is_symlink(at("LINK.BAK")));
  EXPECT_EQ(read_file(at("LINK.BAK")), SCHEDULE_BYTES);
  EXPECT_TRUE(is_symlink(at("link.dat")));
}

TEST_F(HostPosixTest, BackupOnAnotherFileSystemIsACopy) {
  struct stat here, shm;
  if (stat(root.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  env_set(env, "TMPDIR", "/dev/shm");
  ScratchDir other = make_scratch_dir();
  write_file_mode(other.path + "/sched.dat", SCHEDULE_BYTES, 0640);
  write_file(at("sched.bak"), "an older backup");

  EXPECT_TRUE(host_make_backup(dos_form(other.path) + "\\SCHED.DAT", "SCHED.BAK"));
  EXPECT_EQ(read_file(at("sched.bak")), SCHEDULE_BYTES);
  EXPECT_EQ(mode_of(at("sched.bak")), 0640u);
  EXPECT_EQ(list_dir(root), Names{"sched.bak"});
  EXPECT_EQ(read_file(other.path + "/sched.dat"), SCHEDULE_BYTES);
  remove_scratch_dir(other);
}

TEST_F(HostPosixTest, BackupThatCannotBeMadeKeepsTheFile) {
  write_file(at("sched.dat"), SCHEDULE_BYTES);
  write_file(at("sched.bak"), "an older backup");

  host_fail_step(HOST_STEP_BACKUP, 0);
  EXPECT_FALSE(host_make_backup("SCHED.DAT", "SCHED.BAK"));
  EXPECT_EQ(read_file(at("sched.bak")), "an older backup");

  // Its own name as the backup path, under any spelling or through a link
  // to its directory: deleting "the older backup" would delete the file.
  ASSERT_EQ(symlink(".", at("here").c_str()), 0);
  for (const char* backup : {"SCHED.DAT", "sched.dat", "HERE\\SCHED.DAT"}) {
    EXPECT_FALSE(host_make_backup("SCHED.DAT", backup)) << backup;
    EXPECT_EQ(read_file(at("sched.dat")), SCHEDULE_BYTES) << backup;
  }

  EXPECT_FALSE(host_make_backup("NONE.DAT", "SCHED.BAK"));
  EXPECT_EQ(list_dir(root), (Names{"here", "sched.bak", "sched.dat"}));
}

// ---- Environment and date -------------------------------------------------

TEST_F(HostPosixTest, EnvironmentHoldsTheProcessEntries) {
  env_set(env, "KIROMOV_HOST_TEST", "C:\\X = y");
  std::vector<std::string> entries = host_environment();
  size_t count = 0;
  for (char** e = environ; *e; ++e) ++count;
  EXPECT_EQ(entries.size(), count);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KIROMOV_HOST_TEST=C:\\X = y"),
            entries.end());
}

TEST_F(HostPosixTest, TodayIsTheLocalDateUnlessFixed) {
  const HostDate leap{2024, 2, 29};
  host_fix_today(&leap);
  HostDate fixed = host_today();
  host_fix_today(nullptr);
  EXPECT_EQ(fixed.year, 2024);
  EXPECT_EQ(fixed.month, 2);
  EXPECT_EQ(fixed.day, 29);

  env_set(env, "TZ", "UTC");
  tzset();
  time_t now = time(nullptr);
  HostDate today = host_today();
  struct tm utc;
  gmtime_r(&now, &utc);
  env_restore(env);
  tzset();
  // Midnight may fall between the two readings.
  bool same =
      today.year == utc.tm_year + 1900 && today.month == utc.tm_mon + 1 && today.day == utc.tm_mday;
  now += 1;
  gmtime_r(&now, &utc);
  bool next =
      today.year == utc.tm_year + 1900 && today.month == utc.tm_mon + 1 && today.day == utc.tm_mday;
  EXPECT_TRUE(same || next) << today.year << "/" << today.month << "/" << today.day;
}

}  // namespace
