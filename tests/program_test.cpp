// The built program as a process, on the real host: a default run, the
// version switch, a batch run that finds its settings beside the program
// along PATH, a run on a fixed day, and a run killed while it writes.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/program_fixture.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

using Names = std::vector<std::string>;

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string BOUNDARY = "\x8B\xAB\x8A\x45\x93\xFA = ";
const std::string SETTINGS_FILE = "\x90\xDD\x92\xE8\x83\x74\x83\x40\x83\x43\x83\x8B = ";

#ifdef _WIN32
const char PATH_SEPARATOR = ';';
#else
const char PATH_SEPARATOR = ':';
#endif

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, DefaultRunCarriesOverdueEntries) {
  write_file(data + "/daycount.dat", "a\r\nb\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n");
  ProgramResult r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "");
  // The existing file is found whatever its case; a new one is named as the
  // program spells it.
  EXPECT_EQ(read_file(data + "/daycount.dat"), "a\r\nb\r\n2999/01/01 new\r\n");
  EXPECT_EQ(read_file(data + "/SCHEDULE.DAT"), "2000/01/01 old\r\nnote\r\n");
  EXPECT_EQ(list_dir(data), (Names{"SCHEDULE.DAT", "daycount.dat"}));
}

// On POSIX the program answers these words before it sets anything up
// (src/driver/main.cpp); on every host the answer is the banner alone.
TEST_F(ProgramTest, VersionSwitchEndsAtOnce) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-V"},
           {"-C", "-V"},
           {"-v"},
           {"--version"},
           {"-G", "-V"},
           {"--dry-run", "--strict", "--version"},
           {"-B", "+M:7", "-v"},
           {"-V", "--help"},
       }) {
    SCOPED_TRACE(args[0]);
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2000/01/01 old\r\n");
  EXPECT_EQ(list_dir(data), Names{"DAYCOUNT.DAT"});

  // A help word first is no banner alone: the help, as --help gives it.
  const ProgramResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out, BANNER);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help", "-V"}, {"--help", "--version"}}) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ProgramTest, BatchRunFindsItsSettingsBesideTheProgramAlongPath) {
  const std::string bin = dir.path + "/bin";
  make_dir(bin);
  ProgramRun run;
#ifdef _WIN32
  // Installed as a Windows program, and started from there.
  write_file(bin + "/KIROMOV.EXE", read_file(KIROMOV_BINARY));
  run.program = dos_form(bin) + "\\KIROMOV.EXE";
#else
  // Installed as a Unix tool: no .EXE, lower case.
  ASSERT_EQ(symlink(KIROMOV_BINARY, (bin + "/kiromov").c_str()), 0);
#endif
  // The data directory is the default one, from KIRO.
  write_file(bin + "/KIROMOV.CFG", "@glbl_opt=-B\r\n@cmd01=-T -D2024/03/10\r\n");
  write_file(data + "/DAYCOUNT.DAT", "h1\r\nh2\r\n2024/03/01 x\r\n");
  run.args = {"-C", "-G"};
  run.env = {"KIRO=" + dir.path, "PATH=" + dir.path + "/nowhere" + PATH_SEPARATOR + bin};
  run.cwd = dir.path;
  ProgramResult r = run_program(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find(BANNER + SETTINGS_FILE + dos_form(bin) + "\\KIROMOV.CFG\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("\nKIROMOV -T -D2024/03/10 -B\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "h1\r\nh2\r\n2024/03/10 x\r\n");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.BAK"), "h1\r\nh2\r\n2024/03/01 x\r\n");
}

#ifdef _WIN32
// Under Wine, whose drive Z: is the build machine's root: a program of the
// build machine run there by Wine's own call, waited for, with its output
// in out.txt and err.txt of the directory cwd. Status 127 when it cannot
// be started.
ProgramResult run_on_build_machine(const std::string& cwd, const std::vector<std::string>& words) {
  using Spawn = LONG(WINAPI*)(char* const*, int);
  using UnixName = char*(CDECL*)(const wchar_t*);
  auto spawn = reinterpret_cast<Spawn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  ProgramResult result{127, "", ""};
  if (!spawn || !unix_name) return result;
  std::wstring wide_cwd(cwd.begin(), cwd.end());  // ASCII
  char* unix_cwd = unix_name(wide_cwd.c_str());
  if (!unix_cwd) return result;
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" >out.txt 2>err.txt",
                                   unix_cwd};
  HeapFree(GetProcessHeap(), 0, unix_cwd);
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  result.status = static_cast<int>(spawn(pointers.data(), 1));
  result.out = read_file(cwd + "\\out.txt");
  result.err = read_file(cwd + "\\err.txt");
  return result;
}
#endif

// The run takes today from the host's clock: with faketime fixing it, a
// relative boundary lands on a known day. (The rules of relative
// boundaries are a table of the in-process suite.) Under Wine the program
// is a process of the build machine like any other, and faketime sets its
// clock too: faketime is started there, and starts Wine with the program.
TEST_F(ProgramTest, RelativeBoundaryOnAFixedDay) {
  const std::string faketime = "/usr/bin/faketime";
  const std::vector<std::string> words = {"-G", "-T", "-D:1M"};
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2024/03/10 x\r\n2024/03/09 y\r\n");
#ifdef _WIN32
  const char* loader = std::getenv("WINELOADER");
  if (!loader) GTEST_SKIP() << "faketime reaches a Windows program only under Wine";
  if (!file_exists("Z:" + faketime)) GTEST_SKIP() << "faketime is not installed";
  // The program by its path on the build machine.
  std::vector<std::string> line = {"/usr/bin/env", "KIRO=" + dir.path,
                                   faketime,       "2024-03-17 12:00:00",
                                   loader,         std::string(KIROMOV_BINARY).substr(2)};
  line.insert(line.end(), words.begin(), words.end());
  ProgramResult r = run_on_build_machine(dir.path, line);
#else
  if (!file_exists(faketime)) GTEST_SKIP() << "faketime is not installed";
  ProgramRun run;
  run.program = faketime;
  run.args = {"2024-03-17 12:00:00", KIROMOV_BINARY};
  run.args.insert(run.args.end(), words.begin(), words.end());
  // A sanitizer build must not object to the preloaded clock.
  run.env = {"KIRO=" + dir.path, "PATH=/usr/bin:/bin",
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  ProgramResult r = run_program(run);
#endif
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(BOUNDARY + "2024/2/17\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2024/03/10 x\r\n2024/03/09 y\r\n");
}

#ifndef _WIN32
// The file size limit kills the program with SIGXFSZ while it writes its
// temporary file: the schedule files must still hold their old bytes.
TEST_F(ProgramTest, RunKilledWhileWritingLeavesBothFiles) {
  std::string input = "h1\r\nh2\r\n2000/01/01 overdue\r\n";
  while (input.size() < 30000) input += "2999/01/01 a line that stays where it is\r\n";
  std::string output = "old output\r\n";
  write_file(data + "/DAYCOUNT.DAT", input);
  write_file(data + "/SCHEDULE.DAT", output);

  for (const char* mode : {"", "-T"}) {
    SCOPED_TRACE(mode);
    ProgramRun run;
    if (*mode) run.args = {mode};
    run.env = {"KIRO=" + dir.path, "PATH=/nonexistent"};
    run.file_size_limit = 8192;
    ProgramResult r = run_program(run);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), input);
    EXPECT_EQ(read_file(data + "/SCHEDULE.DAT"), output);
  }

  // The dead runs hold no lock, and what they left is cleared away.
  ProgramRun next;
  next.env = {"KIRO=" + dir.path, "PATH=/nonexistent"};
  ProgramResult r = run_program(next);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(data + "/SCHEDULE.DAT"), output + "2000/01/01 overdue\r\n");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"),
            input.substr(0, 8) + input.substr(8 + std::string("2000/01/01 overdue\r\n").size()));
  EXPECT_EQ(list_dir(data), (Names{"DAYCOUNT.DAT", "SCHEDULE.DAT"}));
}

// Odd files in place of schedule and settings files: nothing blocks on a
// pipe, nothing reads a device without end, and a link to a file that does
// not exist yet stays a link.
TEST_F(ProgramTest, OddFilesInPlaceOfScheduleFiles) {
  const std::string input = "a\r\nb\r\n2000/01/01 old\r\n2999/01/01 new\r\n";
  ASSERT_EQ(mkfifo((data + "/PIPE.DAT").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (data + "/ZERO.DAT").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"-PIPE"}, "cannot read input file!\n"},
      {{"-ZERO"}, "cannot read input file!\n"},
      {{"+PIPE"}, "cannot read output file!\n"},
      {{"+ZERO"}, "cannot read output file!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    write_file(data + "/DAYCOUNT.DAT", input);
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), input);
  }

  // A dangling link as the output file: its target is created, the link
  // stays; where the target's directory is missing, nothing is written.
  make_dir(dir.path + "/archive");
  ASSERT_EQ(symlink("../archive/OLD.DAT", (data + "/SCHEDULE.DAT").c_str()), 0);
  ProgramResult r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path + "/archive/OLD.DAT"), "2000/01/01 old\r\n");
  char target[64] = {};
  EXPECT_GT(readlink((data + "/SCHEDULE.DAT").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "../archive/OLD.DAT");

  write_file(data + "/DAYCOUNT.DAT", input);
  ASSERT_EQ(symlink("../gone/OLD.DAT", (data + "/LOST.DAT").c_str()), 0);
  r = run({"+LOST"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "cannot write output file!\n");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), input);

  // A pipe as the settings file of batch mode.
  make_dir(dir.path + "/bin");
  ASSERT_EQ(symlink(KIROMOV_BINARY, (dir.path + "/bin/kiromov").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path + "/bin/KIROMOV.CFG").c_str(), 0600), 0);
  ProgramRun batch;
  batch.args = {"-C"};
  batch.env = {"KIRO=" + dir.path, "PATH=" + dir.path + "/bin"};
  batch.cwd = dir.path;
  r = run_program(batch);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "cannot read settings file!\n");
}
#endif

}  // namespace
