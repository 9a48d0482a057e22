// The POSIX host layer: DOS paths on a case-sensitive file system, the
// search along PATH, files that are no plain files, and what the
// write-back keeps of a schedule file (permission bits, owner, links).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "test_support/env_guard.h"
#include "test_support/new_contents.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

// CR LF, a tab, a Ctrl-Z, a byte no text has, a NUL: all of them kept.
constexpr char SCHEDULE_TEXT[] = "2024/03/04 a\r\n\tb\r\n\x1a\xff\0tail";
const std::string SCHEDULE_BYTES(SCHEDULE_TEXT, sizeof SCHEDULE_TEXT - 1);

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
  }
  void TearDown() override {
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
  ASSERT_EQ(symlink("MIXED.dat", at("LINK.DAT").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("GONE.DAT").c_str()), 0);
  // What the lookup found there: known only where one look at the path as
  // spelled answered, or where no spelling of it was found.
  struct Case {
    const char* dos;
    const char* host;
    HostEntryKind found;
  };
  const Case cases[] = {
      // the exact spelling, though not first in byte order
      {"mixed.DAT", "mixed.DAT", HOST_ENTRY_PLAIN},
      {"Mixed.dat", "Mixed.dat", HOST_ENTRY_PLAIN},
      {"MIXED.DAT", "MIXED.dat", HOST_ENTRY_UNKNOWN},  // no exact one: the first in byte order
      {"mixed.dat", "MIXED.dat", HOST_ENTRY_UNKNOWN},
      {"DATA\\SUB\\FILE.DAT", "data/Sub/file.dat", HOST_ENTRY_UNKNOWN},
      {"data/sub\\FILE.dat", "data/Sub/file.dat", HOST_ENTRY_UNKNOWN},
      // spelled as given from the miss on
      {"DATA\\NOPE\\FILE.DAT", "data/NOPE/FILE.DAT", HOST_ENTRY_MISSING},
      {"NEW.DAT", "NEW.DAT", HOST_ENTRY_MISSING},
      {"MIXED.DAT\\X", "MIXED.dat/X", HOST_ENTRY_MISSING},
      {"DATA\\..\\DATA\\.\\SUB", "data/../data/./Sub", HOST_ENTRY_UNKNOWN},
      {"DATA\\\\SUB", "data//Sub", HOST_ENTRY_UNKNOWN},
      {"DATA\\", "data/", HOST_ENTRY_UNKNOWN},
      {"LINK.DAT", "LINK.DAT", HOST_ENTRY_LINK},
      {"GONE.DAT", "GONE.DAT", HOST_ENTRY_LINK},  // a link to nothing is there all the same
  };
  for (const Case& c : cases) {
    HostEntryKind found = HOST_ENTRY_UNKNOWN;
    EXPECT_EQ(host_map_path(c.dos, false, &found), c.host) << c.dos;
    EXPECT_EQ(found, c.found) << c.dos;
  }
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
  HostFileStatus status = host_file_status(host_map_path("SUB\\FILE.DAT"));
  EXPECT_EQ(status.kind, HOST_FILE_REGULAR);
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(host_file_status(host_map_path("DATA\\SUB\\FILE.DAT")).kind, HOST_FILE_MISSING);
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
  EXPECT_EQ(host_file_status(host_map_path("X:\\DATA\\FILE.DAT")).kind, HOST_FILE_REGULAR);

  // A drive the host does not know holds no files, and none can be made.
  env_unset(env, "DOSDRIVE_X");
  EXPECT_EQ(host_map_path("X:\\DATA\\FILE.DAT"), "");
  EXPECT_EQ(host_file_status(host_map_path("X:\\DATA\\FILE.DAT")).kind, HOST_FILE_MISSING);
  EXPECT_EQ(host_read_file(host_map_path("X:\\DATA\\FILE.DAT"), 100).status, HOST_READ_NOT_FOUND);
  EXPECT_FALSE(
      host_same_file(host_map_path("X:\\DATA\\FILE.DAT"), host_map_path("X:\\DATA\\FILE.DAT")));
  const std::string old = "x";
  const std::string bytes = "new";
  const NewContents new_file[] = {
      new_contents("DATA\\FILE.DAT", bytes, &old, FAIL_WRITE_INPUT),
      new_contents("X:\\DATA\\NEW.DAT", bytes, nullptr, FAIL_WRITE_OUTPUT)};
  EXPECT_EQ(commit_files(new_file, 2, false, false), FAIL_WRITE_OUTPUT);
  const NewContents backed_up[] = {new_contents("X:\\DATA\\FILE.DAT", bytes, &old)};
  EXPECT_EQ(commit_files(backed_up, 1, true, false), FAIL_BACKUP);
  EXPECT_EQ(list_dir(at("data")), Names{"file.dat"});
  EXPECT_EQ(read_file(at("data/file.dat")), "x");
  EXPECT_EQ(list_dir(root), Names{"data"});
}

// Each component looked up on its own, the directory listed every time:
// the rule in its plainest form, for the lookups to be compared with.
std::string map_by_listing(const std::string& dos) {
  std::string path;
  bool matching = true;
  bool first = true;
  size_t start = 0;
  while (true) {
    size_t end = dos.find_first_of("\\/", start);
    std::string component = dos.substr(start, end == std::string::npos ? end : end - start);
    if (matching && !component.empty() && component != "." && component != "..") {
      std::string dir = path.empty() ? "." : path;
      struct stat st;
      if (lstat((dir + "/" + component).c_str(), &st) != 0) {
        Names others;
        for (const std::string& entry : list_dir(dir)) {
          if (entry.size() == component.size() &&
              std::equal(entry.begin(), entry.end(), component.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
              })) {
            others.push_back(entry);
          }
        }
        std::sort(others.begin(), others.end());
        if (others.empty()) {
          matching = false;
        } else {
          component = others.front();
        }
      }
    }
    if (!(path.empty() || (first && path.back() == '/'))) path += '/';
    path += component;
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return path;
}

// Every relative path of up to three components drawn from spellings that
// match in several ways (exactly, in other cases, not at all, through a
// link, a file where a directory should be), on a tree that has them all.
TEST_F(HostPosixTest, LookupsAgreeWithListingEveryDirectory) {
  for (const char* dir : {"d", "D", "Sub", "d/sub", "d/SUB", "D/x"}) make_dir(at(dir));
  for (const char* file : {"f.dat", "F.DAT", "d/F.dat", "d/sub/f.DAT", "D/x/f.dat", "Sub/F.Dat"}) {
    write_file(at(file), "x");
  }
  ASSERT_EQ(symlink("d", at("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", at("LINK2").c_str()), 0);
  const char* const parts[] = {"d",    "D",     "SUB", "sub", "F.DAT", "f.dat", "x",
                               "LINK", "link2", "..",  ".",   "",      "NEW"};
  std::vector<std::string> paths = {""};
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<std::string> longer;
    for (const std::string& path : paths) {
      for (const char* part : parts) longer.push_back(path.empty() ? part : path + "\\" + part);
    }
    for (const std::string& path : longer)
      EXPECT_EQ(host_map_path(path), map_by_listing(path)) << path;
    paths = longer;
  }
}

// A run looks the same names up again and again, while it removes and
// creates some of them itself: every answer must be the one the directory
// as it now stands gives, under any spelling asked for.
TEST_F(HostPosixTest, LookupsFollowTheProgramsOwnChanges) {
  make_dir(at("data"));
  write_file(at("data/x.dat"), "x");
  write_file(at("data/Y.dat"), "y");
  write_file(at("data/y.dat"), "y");
  enum Action { NOTHING, REMOVE, REPLACE, BACKUP };
  struct Step {
    const char* label;
    Action action;
    const char* path;  // what the action works on
    const char* dos;   // then looked up
    const char* host;
  };
  const Step steps[] = {
      {"first lookup", NOTHING, "", "DATA\\X.DAT", "data/x.dat"},
      {"removed by the program", REMOVE, "DATA\\X.DAT", "DATA\\X.DAT", "data/X.DAT"},
      {"made again by the program", REPLACE, "DATA\\X.DAT", "data\\x.dat", "data/X.DAT"},
      {"its backup", BACKUP, "DATA\\X.DAT", "data\\x.bak", "data/X.BAK"},
      {"the first of two others", NOTHING, "", "DATA\\Y.DAT", "data/Y.dat"},
      {"that one removed: the next", REMOVE, "DATA\\Y.DAT", "DATA\\Y.DAT", "data/y.dat"},
      {"both removed", REMOVE, "DATA\\Y.DAT", "DATA\\Y.DAT", "data/Y.DAT"},
      {"a new directory's file", REPLACE, "DATA\\NEW.DAT", "DATA\\new.dat", "data/NEW.DAT"},
  };
  for (const Step& step : steps) {
    switch (step.action) {
      case NOTHING: break;
      case REMOVE: EXPECT_TRUE(host_remove(host_map_path(step.path))) << step.label; break;
      case REPLACE: EXPECT_EQ(rewrite(step.path, "new"), FAIL_NONE) << step.label; break;
      case BACKUP: EXPECT_EQ(rewrite(step.path, "new", true), FAIL_NONE) << step.label; break;
    }
    EXPECT_EQ(host_map_path(step.dos), step.host) << step.label;
  }
  EXPECT_EQ(list_dir(at("data")), (Names{"NEW.DAT", "X.BAK", "X.DAT"}));
}

// Another program may change a directory between two runs in one process
// (a batch, or a test): what a run found before does not hide the change.
// The pause lets a file system with coarse timestamps show it.
TEST_F(HostPosixTest, LookupsFollowChangesMadeMeanwhile) {
  make_dir(at("data"));
  EXPECT_EQ(host_map_path("DATA\\LATE.DAT"), "data/LATE.DAT");
  usleep(30000);
  write_file(at("data/Late.dat"), "x");
  EXPECT_EQ(host_map_path("DATA\\LATE.DAT"), "data/Late.dat");
  usleep(30000);
  write_file(at("data/LATE.dat"), "x");
  EXPECT_EQ(host_map_path("DATA\\LATE.DAT"), "data/LATE.dat");
  usleep(30000);
  ASSERT_EQ(unlink(at("data/LATE.dat").c_str()), 0);
  ASSERT_EQ(unlink(at("data/Late.dat").c_str()), 0);
  EXPECT_EQ(host_map_path("DATA\\LATE.DAT"), "data/LATE.DAT");
}

// A relative path starts wherever the current directory now is, though
// the path that names the directory is the same.
TEST_F(HostPosixTest, RelativeLookupsFollowTheCurrentDirectory) {
  for (const char* dir : {"a", "b", "c"}) make_dir(at(dir));
  write_file(at("a/Mixed.dat"), "a");
  write_file(at("b/mixed.DAT"), "b");
  struct Case {
    const char* cwd;
    const char* host;
  };
  const Case cases[] = {
      {"a", "Mixed.dat"}, {"b", "mixed.DAT"}, {"c", "MIXED.DAT"}, {"a", "Mixed.dat"}};
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(at(c.cwd).c_str()), 0);
    EXPECT_EQ(host_map_path("MIXED.DAT"), c.host) << c.cwd;
  }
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
  EXPECT_TRUE(host_same_file(host_map_path(path), "/proc/self/exe")) << path;
}

// ---- Files ----------------------------------------------------------------

TEST_F(HostPosixTest, FileStatusSameFileAndSameEntry) {
  make_dir(at("data"));
  write_file(at("a.dat"), "12345");
  write_file(at("b.dat"), "12345");
  ASSERT_EQ(link(at("a.dat").c_str(), at("hard.dat").c_str()), 0);
  ASSERT_EQ(symlink("a.dat", at("sym.dat").c_str()), 0);
  ASSERT_EQ(symlink("none.dat", at("dangling.dat").c_str()), 0);
  write_file(at("data/c.dat"), "c");
  ASSERT_EQ(symlink("data", at("linkdir").c_str()), 0);
  env_unset(env, "DOSDRIVE_Q");

  struct StatusCase {
    const char* dos;
    HostFileKind kind;
    int64_t size;  // -1: the host's own
  };
  const StatusCase statuses[] = {
      {"A.DAT", HOST_FILE_REGULAR, 5},    {"SYM.DAT", HOST_FILE_REGULAR, 5},
      {"NONE.DAT", HOST_FILE_MISSING, 0}, {"DANGLING.DAT", HOST_FILE_MISSING, 0},
      {"DATA", HOST_FILE_OTHER, -1},      {"Q:\\A.DAT", HOST_FILE_MISSING, 0},
  };
  for (const StatusCase& c : statuses) {
    HostFileStatus status = host_file_status(host_map_path(c.dos));
    EXPECT_EQ(status.kind, c.kind) << c.dos;
    if (c.size >= 0) {
      EXPECT_EQ(status.size, c.size) << c.dos;
    }
  }

  struct SameCase {
    const char* a;
    std::string b;
    bool same_file;
    bool same_entry;  // of a and b, in that order
  };
  const SameCase same[] = {
      {"A.DAT", "a.dat", true, true},
      {"A.DAT", "SYM.DAT", true, true},    // the entry that the link leads to
      {"A.DAT", "HARD.DAT", true, false},  // one file, two entries
      {"SYM.DAT", "A.DAT", true, false},   // the link is an entry of its own
      {"A.DAT", ".\\DATA\\..\\A.DAT", true, true},
      {"A.DAT", dos_form(root) + "\\A.DAT", true, true},
      {"A.DAT", "B.DAT", false, false},
      {"DATA\\C.DAT", "LINKDIR\\C.DAT", true, true},  // one directory, two spellings
      {"LINKDIR\\C.DAT", "DATA\\C.DAT", true, true},
      {"DATA\\NEW.DAT", "LINKDIR\\NEW.DAT", false, true},  // one place, no file there yet
      {"NEW.DAT", "NEW.DAT", true, true},    // the same place, though nothing is there yet
      {"NEW.DAT", "new.dat", false, false},  // two places on a case-sensitive disk
      {"A.DAT", "Q:\\A.DAT", false, false},
  };
  for (const SameCase& c : same) {
    const std::string a = host_map_path(c.a);
    const std::string b = host_map_path(c.b);
    EXPECT_EQ(host_same_file(a, b), c.same_file) << c.a << " / " << c.b;
    EXPECT_EQ(host_same_file(b, a), c.same_file) << c.b << " / " << c.a;
    EXPECT_EQ(host_same_entry(a, b), c.same_entry) << c.a << " / " << c.b;
  }
}

// A schedule file that its owner made read-only is left alone, even where
// the directory would let a rename replace it.
TEST_F(HostPosixTest, WritableFollowsThePermissionBits) {
  const bool root_user = geteuid() == 0;
  struct Case {
    mode_t mode;
    bool writable;
  };
  const Case cases[] = {
      {0644, true},  {0200, true},      {0444, false},
      {0555, false}, {0020, root_user},  // root may write a file with any write bit
  };
  for (const Case& c : cases) {
    write_file_mode(at("sched.dat"), "x", c.mode);
    EXPECT_EQ(host_file_status(at("sched.dat")).writable, c.writable) << std::oct << c.mode;
  }
}

TEST_F(HostPosixTest, OnlyPlainFilesAreRead) {
  write_file(at("a.dat"), "12345");
  ASSERT_EQ(symlink("a.dat", at("sym.dat").c_str()), 0);
  ASSERT_EQ(symlink("none.dat", at("dangling.dat").c_str()), 0);
  ASSERT_EQ(mkfifo(at("fifo.dat").c_str(), 0600), 0);
  struct Case {
    std::string path;
    HostReadStatus status;
    const char* bytes;
  };
  const Case cases[] = {
      {at("sym.dat"), HOST_READ_OK, "12345"},  // the file behind the link
      {at("dangling.dat"), HOST_READ_NOT_FOUND, ""},
      {at("fifo.dat"), HOST_READ_NOT_REGULAR, ""},  // a pipe without a writer: no wait
      {"/dev/null", HOST_READ_NOT_REGULAR, ""},
      // A plain file that opens but cannot be read: this process's memory
      // at address 0, which nothing maps.
      {"/proc/self/mem", HOST_READ_UNREADABLE, ""},
  };
  for (const Case& c : cases) {
    HostFileRead read = host_read_file(c.path, 100);
    EXPECT_EQ(read.status, c.status) << c.path;
    EXPECT_EQ(read.bytes, c.bytes) << c.path;
  }
  EXPECT_EQ(host_file_status(at("fifo.dat")).kind, HOST_FILE_OTHER);
}

// A file read with its status in one look tells what its status and a
// read would tell apart, and a file over the limit is not read.
TEST_F(HostPosixTest, AFileReadWithItsStatusIsToldApartAsByTwoLooks) {
  write_file(at("plain.dat"), "12345");
  write_file(at("big.dat"), "123456");
  make_dir(at("dir.dat"));
  ASSERT_EQ(mkfifo(at("fifo.dat").c_str(), 0600), 0);
  struct Case {
    std::string path;
    HostFileKind kind;
    HostReadStatus read;
    const char* bytes;
  };
  const Case cases[] = {
      {at("plain.dat"), HOST_FILE_REGULAR, HOST_READ_OK, "12345"},
      {at("big.dat"), HOST_FILE_REGULAR, HOST_READ_UNREADABLE, ""},  // over the limit of 5
      {at("missing.dat"), HOST_FILE_MISSING, HOST_READ_NOT_FOUND, ""},
      {at("plain.dat/under.dat"), HOST_FILE_MISSING, HOST_READ_NOT_FOUND, ""},
      {at("dir.dat"), HOST_FILE_OTHER, HOST_READ_NOT_REGULAR, ""},
      {at("fifo.dat"), HOST_FILE_OTHER, HOST_READ_NOT_REGULAR, ""},     // opened without a wait
      {"/proc/self/mem", HOST_FILE_REGULAR, HOST_READ_UNREADABLE, ""},  // opens, cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HostFileStatus status;
    HostFileRead read = host_read_status(c.path, 5, status);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(read.status, c.read);
    EXPECT_EQ(read.bytes, c.bytes);
    HostFileStatus apart = host_file_status(c.path);
    EXPECT_EQ(status.kind, apart.kind);
    EXPECT_EQ(status.size, apart.size);
    EXPECT_EQ(status.id.file, apart.id.file);
    EXPECT_EQ(status.links, apart.links);
    EXPECT_EQ(status.like.bits, apart.like.bits);
    if (c.read != HOST_READ_UNREADABLE || c.path != at("big.dat")) {
      EXPECT_EQ(read.status, host_read_file(c.path, 5).status);
    }
  }
  if (geteuid() != 0) {
    // A plain file this process may not open: its status all the same.
    write_file(at("closed.dat"), "abc");
    ASSERT_EQ(chmod(at("closed.dat").c_str(), 0), 0);
    HostFileStatus status;
    HostFileRead read = host_read_status(at("closed.dat"), 5, status);
    EXPECT_EQ(status.kind, HOST_FILE_REGULAR);
    EXPECT_EQ(status.size, 3);
    EXPECT_EQ(read.status, HOST_READ_UNREADABLE);
    EXPECT_EQ(host_last_error(), EACCES);
  }
}

// ---- The write-back: what a replaced file keeps ---------------------------

TEST_F(HostPosixTest, ReplacementKeepsPermissionBitsAndOwner) {
  for (mode_t mode : {0640, 0751, 0604}) {
    write_file_mode(at("sched.dat"), "old", mode);
    ASSERT_EQ(mode_of(at("sched.dat")), mode);
    EXPECT_EQ(rewrite("SCHED.DAT", "new"), FAIL_NONE);
    EXPECT_EQ(read_file(at("sched.dat")), "new");
    EXPECT_EQ(mode_of(at("sched.dat")), mode) << std::oct << mode;
  }
  if (geteuid() == 0) {
    // Another owner; this process's owner with another group, whose
    // members may do no more than everyone, or more.
    struct Owner {
      uid_t user;
      gid_t group;
      mode_t mode;
    };
    const Owner owners[] = {{1234, 5678, 0640},
                            {geteuid(), 5678, 0644},
                            {geteuid(), 5678, 0640},
                            {geteuid(), 5678, 02755}};
    for (const Owner& o : owners) {
      SCOPED_TRACE(testing::Message() << o.user << ":" << o.group << " " << std::oct << o.mode);
      ASSERT_EQ(chown(at("sched.dat").c_str(), o.user, o.group), 0);
      ASSERT_EQ(chmod(at("sched.dat").c_str(), o.mode), 0);
      EXPECT_EQ(rewrite("SCHED.DAT", "newer"), FAIL_NONE);
      struct stat st;
      ASSERT_EQ(stat(at("sched.dat").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, o.user);
      EXPECT_EQ(st.st_gid, o.group);
      EXPECT_EQ(st.st_mode & 07777, o.mode);
    }
  }
  EXPECT_EQ(list_dir(root), Names{"sched.dat"});
}

// A file made after another tells what makes it that file, as its status
// does; a file made like no other need not.
TEST_F(HostPosixTest, ANewFileMadeLikeAnotherTellsItsIdentity) {
  write_file_mode(at("like.dat"), "old", 0640);
  HostNewFile file;
  ASSERT_EQ(host_create_file(at("new.dat"), at("like.dat"), file), HOST_CREATED);
  host_close_file(file);
  HostFileStatus made = host_file_status(at("new.dat"));
  EXPECT_TRUE(file.id_known);
  EXPECT_EQ(file.id.device, made.id.device);
  EXPECT_EQ(file.id.file, made.id.file);
  EXPECT_EQ(mode_of(at("new.dat")), 0640u);
}

// A directory's default ACL, like a umask, takes bits away from a new
// file; the replacement still gets the bits of the file it replaces.
TEST_F(HostPosixTest, ReplacementKeepsItsBitsUnderADefaultAcl) {
  make_dir(at("ACL"));
  std::string command = "setfacl -d -m u::r,g::-,o::- '" + at("ACL") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no setfacl, or no ACLs here";
  for (mode_t mode : {0644, 0640, 0600}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    write_file(at("ACL/SCHED.DAT"), "old");
    ASSERT_EQ(chmod(at("ACL/SCHED.DAT").c_str(), mode), 0);
    EXPECT_EQ(rewrite("ACL\\SCHED.DAT", "new"), FAIL_NONE);
    EXPECT_EQ(read_file(at("ACL/SCHED.DAT")), "new");
    EXPECT_EQ(mode_of(at("ACL/SCHED.DAT")), mode);
  }
}

// A new file made in a set-group-ID directory gets the directory's group,
// not the group of the file it replaces: there the owner is set back even
// though this process owns the file.
TEST_F(HostPosixTest, ReplacementInASetGroupDirectoryKeepsTheFilesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory another group";
  ASSERT_EQ(mkdir(at("SGID").c_str(), 0775), 0);
  ASSERT_EQ(chown(at("SGID").c_str(), 0, 5678), 0);
  ASSERT_EQ(chmod(at("SGID").c_str(), 02775), 0);
  write_file_mode(at("SGID/SCHED.DAT"), "old", 0644);
  ASSERT_EQ(chown(at("SGID/SCHED.DAT").c_str(), geteuid(), getegid()), 0);
  EXPECT_EQ(rewrite("SGID\\SCHED.DAT", "new"), FAIL_NONE);
  EXPECT_EQ(read_file(at("SGID/SCHED.DAT")), "new");
  struct stat st;
  ASSERT_EQ(stat(at("SGID/SCHED.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, getegid());
  EXPECT_EQ(mode_of(at("SGID/SCHED.DAT")), 0644u);
}

// An output file that was missing when the run read its files must still
// be missing when it renames them: one that another program has made
// meanwhile, under any spelling of its name, refuses the run, and nothing
// is renamed. Looked up with the directories' listings kept (a batch) or
// not (a single run).
TEST_F(HostPosixTest, AnOutputMadeMeanwhileUnderAnySpellingRefusesTheRun) {
  const std::string old_input = "old input\r\n";
  const std::string new_input = "new input\r\n";
  const std::string new_output = "new output\r\n";
  const std::string made = "made by another program\r\n";
  make_dir(at("DATA"));
  for (bool kept : {false, true}) {
    for (const char* spelling : {"new.dat", "New.Dat", "NEW.DAT"}) {
      SCOPED_TRACE(testing::Message() << spelling << (kept ? ", listings kept" : ""));
      write_file(at("DATA/IN.DAT"), old_input);
      host_keep_listings(kept);
      const NewContents files[] = {
          new_contents("DATA\\IN.DAT", new_input, &old_input, FAIL_WRITE_INPUT),
          new_contents("DATA\\NEW.DAT", new_output, nullptr, FAIL_WRITE_OUTPUT)};
      write_file(at(std::string("DATA/") + spelling), made);
      Failure failure = commit_files(files, 2, false, true);
      host_keep_listings(false);
      EXPECT_EQ(failure, FAIL_OUTPUT_CHANGED);
      EXPECT_EQ(read_file(at("DATA/IN.DAT")), old_input);
      EXPECT_EQ(read_file(at(std::string("DATA/") + spelling)), made);
      EXPECT_EQ(list_dir(at("DATA")), (Names{"IN.DAT", spelling}));
      unlink(at(std::string("DATA/") + spelling).c_str());
    }
  }
}

// A new schedule file is as private as the first file of the run, whatever
// the umask would allow; only a file made like no other gets the umask's.
TEST_F(HostPosixTest, ANewFileTakesTheFirstFilesModeNotTheUmasks) {
  struct Case {
    mode_t mask;
    mode_t first;  // the mode of the first file; the new file gets it too
    mode_t alone;  // the mode of a file made like no other
  };
  const Case cases[] = {{022, 0600, 0644}, {077, 0644, 0600}, {0, 0640, 0666}};
  const std::string first = "first";
  const std::string bytes = "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mask);
    write_file_mode(at("first.dat"), first, c.first);
    const NewContents files[] = {new_contents("FIRST.DAT", first, &first),
                                 new_contents("NEW.DAT", bytes, nullptr)};
    mode_t old = umask(c.mask);
    Failure failure = commit_files(files, 2, false, false);
    HostNewFile file{"", -1};
    HostCreateStatus created = host_create_file(at("alone.dat"), "", file);
    host_close_file(file);
    umask(old);
    EXPECT_EQ(failure, FAIL_NONE);
    EXPECT_EQ(mode_of(at("NEW.DAT")), c.first);
    EXPECT_EQ(created, HOST_CREATED);
    EXPECT_EQ(mode_of(at("alone.dat")), c.alone);
    unlink(at("NEW.DAT").c_str());
    unlink(at("alone.dat").c_str());
  }
}

TEST_F(HostPosixTest, ALinkedFileIsReplacedBehindTheLink) {
  make_dir(at("real"));
  write_file_mode(at("real/sched.dat"), "old", 0640);
  ASSERT_EQ(symlink("real/sched.dat", at("link.dat").c_str()), 0);

  EXPECT_EQ(rewrite("LINK.DAT", "new"), FAIL_NONE);
  EXPECT_TRUE(is_symlink(at("link.dat")));
  EXPECT_EQ(read_file(at("real/sched.dat")), "new");
  EXPECT_EQ(mode_of(at("real/sched.dat")), 0640u);
  EXPECT_EQ(list_dir(at("real")), Names{"sched.dat"});
  EXPECT_EQ(list_dir(root), (Names{"link.dat", "real"}));
}

// The file size limit refuses the write part of the way (its signal
// ignored, so that the write itself fails): every file keeps its bytes,
// also the first one, whose new contents did fit.
TEST_F(HostPosixTest, AWriteTheFileSystemRefusesLeavesEveryFile) {
  const std::string old_first = "first";
  const std::string new_first = "first, rewritten";
  const std::string big(4096, 'x');
  struct Case {
    const char* second;
    bool existed;
  };
  const Case cases[] = {{"SCHED.DAT", true}, {"NEW.DAT", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    write_file(at("first.dat"), old_first);
    write_file(at("sched.dat"), SCHEDULE_BYTES);
    const NewContents files[] = {
        new_contents("FIRST.DAT", new_first, &old_first, FAIL_WRITE_INPUT),
        new_contents(c.second, big, c.existed ? &SCHEDULE_BYTES : nullptr, FAIL_WRITE_OUTPUT)};
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = {1024, saved.rlim_max};
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Failure failure = commit_files(files, 2, false, false);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    EXPECT_EQ(failure, FAIL_WRITE_OUTPUT);
    EXPECT_EQ(read_file(at("first.dat")), old_first);
    EXPECT_EQ(read_file(at("sched.dat")), SCHEDULE_BYTES);
    EXPECT_EQ(list_dir(root), (Names{"first.dat", "sched.dat"}));
  }
}

// ---- Backups --------------------------------------------------------------

TEST_F(HostPosixTest, BackupOfALinkedFileHoldsItsBytes) {
  make_dir(at("real"));
  write_file(at("real/sched.dat"), SCHEDULE_BYTES);
  ASSERT_EQ(symlink("real/sched.dat", at("link.dat").c_str()), 0);

  ASSERT_EQ(rewrite("LINK.DAT", "new", true), FAIL_NONE);
  EXPECT_FALSE(is_symlink(at("LINK.BAK")));
  EXPECT_EQ(read_file(at("LINK.BAK")), SCHEDULE_BYTES);
  EXPECT_TRUE(is_symlink(at("link.dat")));
  EXPECT_EQ(read_file(at("real/sched.dat")), "new");
  EXPECT_EQ(list_dir(root), (Names{"LINK.BAK", "link.dat", "real"}));
}

// The backup lies beside the link, the file on another file system: no
// hard link can reach it there, so the backup is a copy of its bytes.
TEST_F(HostPosixTest, BackupOnAnotherFileSystemIsACopy) {
  struct stat here, shm;
  if (stat(root.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  env_set(env, "TMPDIR", "/dev/shm");
  ScratchDir other = make_scratch_dir();
  write_file_mode(other.path + "/sched.dat", SCHEDULE_BYTES, 0640);
  ASSERT_EQ(symlink((other.path + "/sched.dat").c_str(), at("sched.dat").c_str()), 0);
  write_file(at("sched.bak"), "an older backup");

  EXPECT_EQ(rewrite("SCHED.DAT", "new", true), FAIL_NONE);
  EXPECT_EQ(read_file(at("sched.bak")), SCHEDULE_BYTES);
  EXPECT_EQ(mode_of(at("sched.bak")), 0640u);
  EXPECT_EQ(list_dir(root), (Names{"sched.bak", "sched.dat"}));
  EXPECT_EQ(read_file(other.path + "/sched.dat"), "new");
  EXPECT_EQ(list_dir(other.path), Names{"sched.dat"});
  remove_scratch_dir(other);
}

// Through a link to its own directory, the backup path of one file is the
// other file of the run: it is refused and both files stay.
TEST_F(HostPosixTest, BackupPathReachedThroughALinkIsStillTheFile) {
  write_file(at("sched.dat"), SCHEDULE_BYTES);
  write_file(at("sched.bak"), "the other schedule file");
  ASSERT_EQ(symlink(".", at("here").c_str()), 0);
  const std::string old_dat = SCHEDULE_BYTES;
  const std::string old_bak = "the other schedule file";
  const std::string bytes = "new";
  const NewContents files[] = {new_contents("SCHED.DAT", bytes, &old_dat),
                               new_contents("HERE\\SCHED.BAK", bytes, &old_bak)};
  EXPECT_EQ(commit_files(files, 2, true, false), FAIL_BACKUP);
  EXPECT_EQ(read_file(at("sched.dat")), old_dat);
  EXPECT_EQ(read_file(at("sched.bak")), old_bak);
  EXPECT_EQ(list_dir(root), (Names{"here", "sched.bak", "sched.dat"}));
}

// ---- The system's reason for a failure ------------------------------------

// Each failure leaves the code the system gave for it, kept past the calls
// that come after it: the primitive's own clean-up, a later success, and
// later calls that fail without the primitive failing (a status that
// finds no file).
TEST_F(HostPosixTest, AFailureLeavesTheSystemsCode) {
  write_file(at("file.dat"), "x");
  write_file(at("taken.dat"), "x");
  make_dir(at("data"));
  HostLock held{-1};
  ASSERT_EQ(host_lock_directory(at("data/X.DAT"), 1000, held), HOST_LOCKED);
  struct Case {
    const char* label;
    std::function<bool()> fails;
    int error;
  };
  const Case cases[] = {
      {"reading a missing file",
       [&] { return host_read_file(at("none.dat"), 10).status == HOST_READ_NOT_FOUND; }, ENOENT},
      {"reading below a file",
       [&] { return host_read_file(at("file.dat/x"), 10).status == HOST_READ_NOT_FOUND; }, ENOTDIR},
      {"reading a directory",
       [&] { return host_read_file(at("data"), 10).status == HOST_READ_NOT_REGULAR; }, EISDIR},
      {"reading a drive the host does not know",
       [&] { return host_read_file("", 10).status == HOST_READ_NOT_FOUND; }, ENOENT},
      {"creating an existing name",
       [&] {
         HostNewFile file{"", -1};
         return host_create_file(at("taken.dat"), "", file) == HOST_CREATE_EXISTS;
       },
       EEXIST},
      {"creating in a missing directory",
       [&] {
         HostNewFile file{"", -1};
         return host_create_file(at("none/new.dat"), "", file) == HOST_CREATE_FAILED;
       },
       ENOENT},
      {"creating like a directory",
       [&] {
         HostNewFile file{"", -1};
         return host_create_file(at("new.dat"), at("data"), file) == HOST_CREATE_FAILED;
       },
       EINVAL},
      {"writing a closed file",
       [&] {
         HostNewFile file{"", -1};
         return !host_write_file(file, "x", 1);
       },
       EBADF},
      {"writing past the file size limit (its signal ignored)",
       [&] {
         HostNewFile file{"", -1};
         if (host_create_file(at("big.dat"), "", file) != HOST_CREATED) return false;
         rlimit saved;
         getrlimit(RLIMIT_FSIZE, &saved);
         rlimit limit = {16, saved.rlim_max};
         void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
         setrlimit(RLIMIT_FSIZE, &limit);
         bool failed = !host_write_file(file, SCHEDULE_BYTES.data(), SCHEDULE_BYTES.size());
         setrlimit(RLIMIT_FSIZE, &saved);
         signal(SIGXFSZ, saved_handler);
         host_close_file(file);
         host_remove(at("big.dat"));
         return failed;
       },
       EFBIG},
      {"renaming from a missing name", [&] { return !host_rename(at("none.dat"), at("b.dat")); },
       ENOENT},
      {"renaming onto a directory", [&] { return !host_rename(at("file.dat"), at("data")); },
       EISDIR},
      {"removing a directory", [&] { return !host_remove(at("data")); }, EISDIR},
      {"linking onto an existing name", [&] { return !host_link(at("file.dat"), at("taken.dat")); },
       EEXIST},
      {"locking a directory another run holds",
       [&] {
         HostLock lock{-1};
         return host_lock_directory(at("data/Y.DAT"), 30, lock) == HOST_LOCK_BUSY;
       },
       EWOULDBLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errno = EXDEV;
    ASSERT_TRUE(c.fails());
    EXPECT_EQ(host_last_error(), c.error) << host_error_text(host_last_error());
    EXPECT_EQ(host_read_file(at("file.dat"), 10).status, HOST_READ_OK);
    EXPECT_EQ(host_file_status(at("file.dat/x")).kind, HOST_FILE_MISSING);
    EXPECT_TRUE(host_remove(at("none.dat")));
    EXPECT_EQ(host_last_error(), c.error) << host_error_text(host_last_error());
  }
  host_unlock(held);
  EXPECT_EQ(list_dir(root), (Names{"data", "file.dat", "taken.dat"}));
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

TEST_F(HostPosixTest, TodayIsTheLocalDate) {
  // Zones 26 hours apart never share a date: a host that took another
  // zone's date would miss in one of them.
  for (const char* zone : {"UTC0", "XYZ-14", "XYZ+12"}) {
    SCOPED_TRACE(zone);
    env_set(env, "TZ", zone);
    tzset();
    time_t before = time(nullptr);
    HostDate today = host_today();
    time_t after = time(nullptr);
    // Midnight may fall between the readings.
    auto is = [&today](time_t t) {
      struct tm local;
      localtime_r(&t, &local);
      return today.year == local.tm_year + 1900 && today.month == local.tm_mon + 1 &&
             today.day == local.tm_mday;
    };
    EXPECT_TRUE(is(before) || is(after)) << today.year << "/" << today.month << "/" << today.day;
  }
  env_restore(env);
  tzset();
}

// ---- The tests' own runs of a program ---------------------------------------

// A signal that cuts short the wait for a program's output or for its end
// (a timer, a child of the test that ends) takes nothing from what the
// program printed, nor from its status.
TEST(ProgramRunPosix, SignalsDuringTheRunLoseNothing) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: every call that waits is interrupted
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
  itimerval every_millisecond = {{0, 1000}, {0, 1000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);
  ProgramRun run;
  run.program = "/bin/sh";
  // Output before and after a pause, then a pause with both pipes closed:
  // the end of the output is not yet the end of the program.
  run.args = {"-c",
              "printf first; sleep 0.2; printf second; printf error >&2; exec >&- 2>&-; "
              "sleep 0.2; exit 3"};
  run.env = {"PATH=/usr/bin:/bin"};
  ProgramResult r = run_program(run);
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "firstsecond");
  EXPECT_EQ(r.err, "error");
}

}  // namespace
