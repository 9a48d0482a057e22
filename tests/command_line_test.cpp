// The built program as a user runs it: switches, exit statuses, the
// diagnostics as exact Shift-JIS bytes, and the limits of the command line.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support/memory_host.h"
#include "test_support/program_fixture.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";

// The Japanese texts, spelt out byte by byte.
const std::string DATA_PATH = "\x83\x66\x81\x5B\x83\x5E\x83\x70\x83\x58 = ";
const std::string INPUT_FILE = "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B = ";
const std::string OUTPUT_FILE = "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B = ";
const std::string BOUNDARY_MINUS = "\x8B\xAB\x8A\x45\x93\xFA[-D] = ";
const std::string BOUNDARY_PLUS = "\x8B\xAB\x8A\x45\x93\xFA[+D] = ";
const std::string BOUNDARY = "\x8B\xAB\x8A\x45\x93\xFA = ";
const std::string INPUT_SIZE =
    "\x93\xFC\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = ";
const std::string OUTPUT_SIZE =
    "\x8F\x6F\x97\xCD\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59 = ";

using CommandLineTest = ProgramFixture;

TEST_F(CommandLineTest, VersionSwitchEndsAtOnce) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\n");
  const std::vector<std::vector<std::string>> lines = {
      {"-V"},
      {"-v"},
      {"-G", "-V"},
      {"-C", "-V"},
      {"-V", "-C"},
      {"+daycount", "-v"},
      // The limits of a single run do not keep -V from acting.
      std::vector<std::string>(20, "-V"),
      {std::string(40, 'x'), "-V"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2000/01/01 old\r\n");
  EXPECT_EQ(list_dir(data), std::vector<std::string>{"DAYCOUNT.DAT"});
}

// banner_only, which lets the program answer -V before it sets anything
// up, says yes exactly for the words with which kiromov_main prints the
// banner alone: the file keeps its overdue entry, the output is the
// banner, the status 0. The host's own help word counts as --help.
TEST_F(CommandLineTest, BannerOnlyAgreesWithTheSwitchScan) {
  const std::string old = "a\r\nb\r\n2000/01/01 old\r\n";
  mem_set_help_word("/?");
  struct Case {
    std::vector<std::string> args;
    bool banner_only;
  };
  const Case cases[] = {
      {{"-V"}, true},
      {{"-v"}, true},
      {{"--version"}, true},
      {{"-G", "-V"}, true},
      {{"-C", "-v"}, true},
      {{"--dry-run", "--strict", "-V"}, true},
      {{"-B", "+M:7", "--version"}, true},
      {{"-V", "--help"}, true},
      {{"-V", "/?"}, true},
      {{std::string(40, 'x'), "-V"}, true},
      {{}, false},
      {{"-B"}, false},
      {{"--help", "-V"}, false},
      {{"/?", "--version"}, false},
      {{"-Vx"}, false},
      {{"-VV"}, false},
      {{"/V"}, false},
      {{"--Version"}, false},
      {{"--version=1"}, false},
      {{"V"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no words)"
                                : c.args[0] + " ... (" + std::to_string(c.args.size()) + " words)");
    write_file(data + "/DAYCOUNT.DAT", old);
    std::vector<std::string> words = {"kiromov"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(banner_only(static_cast<int>(words.size()), argv.data()), c.banner_only);

    ProgramResult r = run(c.args);
    bool banner_alone = r.status == 0 && r.out == BANNER && r.err.empty() &&
                        read_file(data + "/DAYCOUNT.DAT") == old;
    EXPECT_EQ(banner_alone, c.banner_only) << r.out << r.err;
  }
  mem_set_help_word("");
}

TEST_F(CommandLineTest, DefaultRunCarriesOverdueEntries) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\nnote\r\n2999/01/01 new\r\n");
  ProgramResult r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2999/01/01 new\r\n");
  EXPECT_EQ(read_file(data + "/SCHEDULE.DAT"), "2000/01/01 old\r\nnote\r\n");
}

TEST_F(CommandLineTest, VerboseLinesAsShiftJisBytes) {
  ProgramResult r = run({"-G", "-D2024/03/05"});
  std::string base = dir.path + "\\DATA\\";
  EXPECT_EQ(r.out, BANNER + DATA_PATH + base + "\n" + "agrv[0] => -G\n" +
                       "agrv[1] => -D2024/03/05\n" + DATA_PATH + base + "\n" + INPUT_FILE +
                       "DAYCOUNT\n" + OUTPUT_FILE + "SCHEDULE\n" + BOUNDARY_MINUS + "2024/03/05\n" +
                       BOUNDARY_PLUS + "\n" + BOUNDARY_MINUS + "2024/03/05\n" + BOUNDARY +
                       "2024/3/5\n");
  EXPECT_EQ(r.err, "cannot find input file!\n");
  EXPECT_EQ(r.status, 255);

  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n");
  r = run({"-g", "-D2024/03/05"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(BOUNDARY + "2024/3/5\n" + INPUT_SIZE + "6\n" + OUTPUT_SIZE + "0\n"),
            std::string::npos);
}

TEST_F(CommandLineTest, BoundaryDefaultsToToday) {
  mem_set_today(HostDate{2031, 7, 4});
  ProgramResult r = run({"-G"});
  EXPECT_NE(r.out.find(BOUNDARY + "2031/7/4\n"), std::string::npos) << r.out;
}

// On a known day, relative boundary dates and a whole carry-over can be
// checked against known days.
TEST_F(CommandLineTest, RelativeBoundaryOnAFixedDay) {
  mem_set_today(HostDate{2024, 3, 17});
  struct Case {
    std::vector<std::string> words;
    const char* boundary;
    const char* redated;  // the two entries of the 10th and the 9th afterwards
  };
  const Case cases[] = {
      {{"-D:7"}, "2024/3/10", "2024/03/10 x\r\n2024/03/10 y\r\n"},
      {{"-D:1M"}, "2024/2/17", "2024/03/10 x\r\n2024/03/09 y\r\n"},
      {{"+D:2w"}, "2024/3/31", "2024/03/31 x\r\n2024/03/31 y\r\n"},
      {{"+D:1", "-D:1W"}, "2024/3/11", "2024/03/11 x\r\n2024/03/11 y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2024/03/10 x\r\n2024/03/09 y\r\n");
    std::vector<std::string> args = {"-G", "-T"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(BOUNDARY + c.boundary + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), std::string("a\r\nb\r\n") + c.redated);
  }
}

TEST_F(CommandLineTest, WordsThatAreNotSwitches) {
  struct Case {
    std::vector<std::string> args;
    const char* listed;  // the input name or data path the run shows
  };
  const Case cases[] = {
      {{"-G", "-VX"}, "VX\n"},
      {{"-G", "-Gx"}, "DAYCOUNT\n"},
      {{"-G", "-c1"}, "C1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.find(BANNER), 0u);
    EXPECT_EQ(r.out.find(BANNER, 1), std::string::npos);
    EXPECT_NE(r.out.find(INPUT_FILE + c.listed), std::string::npos);
    EXPECT_EQ(r.err, "cannot find input file!\n");
  }
  // /V is a plain word: the data directory.
  ProgramResult r = run({"-G", "/V"});
  EXPECT_NE(r.out.find(DATA_PATH + "/V\n"), std::string::npos);
}

TEST_F(CommandLineTest, SameNameIsRefused) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\n");
  ProgramResult r = run({"+daycount"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "input file is the same as output file.\n");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2000/01/01 old\r\n");
}

TEST_F(CommandLineTest, LimitsAreRefusedNeverCut) {
  const std::string old = "a\r\nb\r\n2000/01/01 old\r\n";
  write_file(data + "/DAYCOUNT.DAT", old);
  std::string long_word = "-" + std::string(31, 'A');  // 32 bytes
  std::vector<std::string> seventeen(17, "-T");
  std::vector<std::string> seventeen_long = seventeen;
  seventeen_long[0] = long_word;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case refused[] = {
      {seventeen, "too many arguments!\n"},
      {seventeen_long, "too many arguments!\n"},  // the count is tested first
      {{"-T", long_word}, "argument too long!\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.err);
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), old);
  }

  // 31 bytes fit: the word reaches the run, which looks for that file.
  ProgramResult r = run({"-T", "-" + std::string(26, 'A') + ".DAT"});
  EXPECT_EQ(r.err, "cannot find input file!\n");
  // 16 words fit: the run re-dates the entry.
  r = run(std::vector<std::string>(16, "-T"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(data + "/DAYCOUNT.DAT"), old);
}

TEST_F(CommandLineTest, BatchSwitchIgnoresTheOtherWords) {
  // Without KIROMOV along PATH a batch ends at once with status 255.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-C"}, {"-c", "-B", "x"}, std::vector<std::string>(20, "-C")}) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
  }
}

// The long options are the program's own, these exact words only; they
// are no words of the argument list.
TEST_F(CommandLineTest, LongOptions) {
  const std::string old = "a\r\nb\r\n2000/01/01 old\r\n";
  write_file(data + "/DAYCOUNT.DAT", old);
  ProgramResult r = run({"-T", "--version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER);
  r = run({"--help", "-T"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: kiromov", 0), 0u) << r.out;
  EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 25);
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), old);

  // --dry-run does not count against the 16 words.
  std::vector<std::string> words(16, "-T");
  words.insert(words.begin() + 3, "--dry-run");
  r = run(words);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("+2024/01/01 old\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), old);

  // Any other word that begins with "--" names the input file, as always.
  for (const char* word : {"--DRY-RUN", "--dry-run=1", "--Help"}) {
    SCOPED_TRACE(word);
    r = run({word});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "cannot find input file!\n");
  }
}

// --help has a line for every option and fits a terminal of 80 columns and
// 25 lines whole; -V and --help, whichever comes first wins.
TEST_F(CommandLineTest, HelpShowsEveryOption) {
  ProgramResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(r.out.substr(start, end - start));
  }
  EXPECT_EQ(start, r.out.size()) << "the last line has no line end";
  EXPECT_LE(lines.size(), 25u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  // Each option begins a line of its own below the usage ("  -V, --version
  // ..." names two).
  std::vector<std::string> named;
  for (const std::string& line : lines) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
    std::string names = line.substr(2, line.find("  ", 2) - 2);
    for (size_t at = 0, comma; at != std::string::npos;
         at = comma == names.npos ? comma : comma + 2) {
      comma = names.find(", ", at);
      named.push_back(names.substr(at, comma - at));
    }
  }
  for (const char* option :
       {"-B", "-T", "+M:", "-Dyyyy/mm/dd", "-D:", "+D:", "-NAME", "+NAME", "DATADIR", "-G", "-C",
        "-V", "--version", "--strict", "--dry-run", "--help"}) {
    EXPECT_EQ(std::count_if(named.begin(), named.end(),
                            [&](const std::string& n) { return n.rfind(option, 0) == 0; }),
              1)
        << option << " has no line of its own";
  }

  EXPECT_EQ(run({"-V", "--help"}).out, BANNER);
  EXPECT_EQ(run({"--help", "-V"}).out, r.out);
  EXPECT_EQ(run({"--help", "--version"}).out, r.out);
}

// The help is the same on every host but for the host's own lines. A
// host's own help word ("/?" on Windows) asks for it as --help does: these
// exact bytes, on the program's own command line.
TEST_F(CommandLineTest, HelpWithTheHostsOwnLines) {
  const std::string old = "a\r\nb\r\n2000/01/01 old\r\n";
  write_file(data + "/DAYCOUNT.DAT", old);
  const std::string help = run({"--help"}).out;
  EXPECT_NE(help.find(std::string("(default SCHEDULE.DAT)\n") + MEM_HELP_DATA_DIR + "  -G"),
            std::string::npos)
      << help;
  const size_t closing = std::strlen(MEM_HELP_CLOSING);
  ASSERT_GT(help.size(), closing);
  EXPECT_EQ(help.substr(help.size() - closing), MEM_HELP_CLOSING);

  // Without a help word "/?" is a data directory, as on POSIX.
  ProgramResult r = run({"/?"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "cannot find input file!\n");

  mem_set_help_word("/?");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"/?"}, help},         {{"-T", "/?"}, help},
      {{"/?", "-V"}, help},   {{"--dry-run", "-C", "/?"}, help},
      {{"-V", "/?"}, BANNER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  for (const char* word : {"/??", "/?/", "-?", "?"}) {
    SCOPED_TRACE(word);
    r = run({word});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out, help);
  }
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), old);
}

}  // namespace
