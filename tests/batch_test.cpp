// Batch mode end to end: the built program found along PATH, its
// KIROMOV.CFG beside it, and the commands it echoes and runs.
#include <gtest/gtest.h>

#include "test_support/memory_host.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace {

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string DATA_DIR_TEXT =
    "\x83\x66\x81\x5B\x83\x5E\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A = ";
const std::string SETTINGS_TEXT = "\x90\xDD\x92\xE8\x83\x74\x83\x40\x83\x43\x83\x8B = ";
const std::string ENV_TEXT = "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94 = ";

struct BatchTest : testing::Test {
  ScratchDir dir;
  std::string bin;
  std::string data;
  std::vector<std::string> env;

  void SetUp() override {
    dir = make_scratch_dir();
    bin = dir.path + "/bin";
    data = dir.path + "/DATA";
    make_dir(bin);
    make_dir(data);
    write_file(bin + "/KIROMOV.EXE", "the program");
    env = {"KIRO=" + dir.path, "PATH=" + bin};
  }
  void TearDown() override { remove_scratch_dir(dir); }

  void settings(const std::string& text) { write_file(bin + "/KIROMOV.CFG", text); }

  ProgramResult run(const std::vector<std::string>& args = {"-C"}) {
    ProgramRun run;
    run.args = args;
    run.env = env;
    run.cwd = dir.path;
    return run_program(run);
  }
};

TEST_F(BatchTest, CommandsRunInNumberOrder) {
  struct Case {
    const char* name;
    std::string settings;
    std::string echoed;
  };
  const Case cases[] = {
      {"one command", "@cmd03=-B\r\n", "KIROMOV -B\n"},
      {"numbers, not file order", "@cmd02=-T\r\n@cmd01=+MEMO\r\n@glbl_opt=-B\r\n",
       "KIROMOV +MEMO -B\nKIROMOV -T -B\n"},
      {"not command keys", "@cmd1=-T\r\n@cmd001=-T\r\n@cmd21=-T\r\n@CMD01=-T\r\n", ""},
      {"empty value still runs", "@cmd05=\r\n", "KIROMOV\n"},
      {"empty value with a data directory", "@data_dir=X:\\D\r\n@cmd05=\r\n", "KIROMOV X:\\D\n"},
      {"two blanks give an empty word", "@glbl_opt=-B  -T\r\n@cmd01=a\r\n", "KIROMOV a -B  -T\n"},
      {"blank before a comment", "@glbl_opt=-B ;backups\r\n@cmd01=-T\r\n", "KIROMOV -T -B \n"},
      {"tabs dropped", "\t @cmd01=-T\t-B ; x\r\n", "KIROMOV -T-B \n"},
      {"LF-only lines end values", "@cmd01=-T\n@cmd02=-B\n", "KIROMOV -T\nKIROMOV -B\n"},
      {"first of two equal keys", "@cmd01=-T\r\n@cmd01=-B\r\n", "KIROMOV -T\n"},
      {"order: words, data directory, globals", "@glbl_opt=-T\r\n@data_dir=Q:\\\r\n@cmd01=-B\r\n",
       "KIROMOV -B Q:\\ -T\n"},
      {"no settings at all", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.settings);
    ProgramResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + c.echoed);
  }
}

TEST_F(BatchTest, MissingSettingsFileIsEmpty) {
  ProgramResult r = run({"-C", "-G"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            BANNER + SETTINGS_TEXT + dos_form(bin) + "\\KIROMOV.CFG\n" + DATA_DIR_TEXT + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchTest, ProgramMustBeAlongPath) {
  settings("@cmd01=-T\r\n");
  env = {"KIRO=" + dir.path, "PATH=" + data};
  ProgramResult r = run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "");
}

// For a person, the end says what was searched and where the settings
// file must lie; a pipe still gets nothing.
TEST_F(BatchTest, ProgramNotAlongPathIsExplainedToAPerson) {
  settings("@cmd01=-T\r\n");
  env = {"KIRO=" + dir.path, "PATH=" + data};
  for (HostReader reader : {HOST_READER_TERMINAL, HOST_READER_JOURNAL}) {
    mem_set_reader(HOST_STDERR, reader);
    ProgramResult r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err,
              "kiromov: -C found no kiromov (nor KIROMOV.EXE) in the current directory or "
              "along PATH=" +
                  data + "; KIROMOV.CFG must lie beside the first one found there\n");
  }
}

// With --strict, a batch whose commands did not all succeed ends with 255,
// so that a timer's service shows the day as failed; without it, as always,
// with 0. Every command runs either way.
TEST_F(BatchTest, StrictEndsWithTheFailureOfAnyCommand) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\n");
  struct Case {
    const char* label;
    std::string settings;
    int strict_status;
  };
  const Case cases[] = {
      {"every command runs well", "@cmd01=-T\r\n@cmd02=-B\r\n", 0},
      {"no command at all", "", 0},
      {"the first of two fails", "@cmd01=-MISSING\r\n@cmd02=-T\r\n", 255},
      {"the last of two fails", "@cmd01=-T\r\n@cmd02=+daycount\r\n", 255},
      {"one is refused", "@cmd01=" + std::string(40, 'x') + "\r\n@cmd02=-T\r\n", 255},
      {"one has too many words",
       "@glbl_opt=-B -B\r\n@cmd01=-T -T -T -T -T -T -T -T -T -T -T -T -T -T -T\r\n@cmd02=-T\r\n",
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    settings(c.settings);
    ProgramResult plain = run({"-C"});
    EXPECT_EQ(plain.status, 0);
    ProgramResult strict = run({"-C", "--strict"});
    EXPECT_EQ(strict.status, c.strict_status);
    EXPECT_EQ(strict.err, plain.err);
    // --strict is no word of the commands: the echo lines are the same.
    EXPECT_EQ(strict.out, plain.out);
    ProgramResult previewed = run({"--strict", "--dry-run", "-C"});
    EXPECT_EQ(previewed.status, c.strict_status);
  }
  // A single run ends with 255 after a failure, --strict or not.
  env = {"KIRO=" + dir.path + "/nowhere", "PATH=" + bin};
  EXPECT_EQ(run({"--strict"}).status, 255);
  EXPECT_EQ(run({"-B", "--strict"}).err, "cannot find input file!\n");
}

TEST_F(BatchTest, DataDirectoryReferences) {
  struct Case {
    const char* value;
    const char* data_dir;
  };
  const Case cases[] = {
      {"%KIRO%DATA2\\", "C:\\KIRO\\DATA2\\"},
      {"D:%KIRO%", "C:\\KIRO\\"},
      {"%KIRO", "C:\\KIRO\\"},
      {"%A%\\%B%", "AA\\%B%"},
      {"C:\\PLAIN", "C:\\PLAIN"},
  };
  env = {"KIRO=C:\\KIRO\\", "KIRODIR=C:\\WRONG", "A=AA", "PATH=" + bin};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    settings(std::string("@data_dir=") + c.value + "\r\n@cmd01=-T\r\n");
    ProgramResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + "KIROMOV -T " + c.data_dir + "\n");
  }

  settings("@data_dir=x%A%y\r\n@cmd01=-T\r\n");
  ProgramResult r = run({"-C", "-G"});
  EXPECT_EQ(r.out.substr(0, BANNER.size()), BANNER);
  EXPECT_NE(r.out.find(ENV_TEXT + "A\n" + DATA_DIR_TEXT + "AAy\nKIROMOV -T AAy\n"),
            std::string::npos);
}

TEST_F(BatchTest, MissingVariableEndsTheBatch) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"%NOPE%", "Cannot find environment value NOPE\n"},
      {"%%", "Cannot find environment value \n"},
      {"%KIRO%", "Cannot find environment value KIRO\n"},  // KIRODIR is another name
  };
  env = {"KIRODIR=C:\\X", "PATH=" + bin};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    settings(std::string("@cmd01=-T\r\n@data_dir=") + c.value + "\r\n");
    ProgramResult r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, c.message);
  }
}

// A host that does not tell names apart by case (Windows) finds %kiro%
// in a variable set as Kiro; one that does (POSIX) finds nothing.
TEST_F(BatchTest, ReferencesFollowTheHostsRuleForCase) {
  env = {"Kiro=C:\\KIRO\\", "PATH=" + bin};
  settings("@data_dir=%kiro%DATA\r\n@cmd01=-T\r\n");
  ProgramResult r = run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Cannot find environment value kiro\n");
  mem_set_variable_names_any_case(true);
  r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, BANNER + "KIROMOV -T C:\\KIRO\\DATA\n");
}

// The host's help word ("/?" on Windows) is the program's own: in a batch
// command it is a word like any other, here a data directory.
TEST_F(BatchTest, TheHelpWordIsAPlainWordInACommand) {
  mem_set_help_word("/?");
  settings("@cmd01=/?\r\n");
  ProgramResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "KIROMOV /?\n");
  EXPECT_EQ(r.err, "cannot find input file!\n");
}

TEST_F(BatchTest, WordLimits) {
  std::string twenty = "a b c d e f g h i j k l m n o p q r s t";
  settings("@cmd01=" + twenty + "\r\n");
  EXPECT_EQ(run().out, BANNER + "KIROMOV a b c d e f g h i j k l m n o\n");

  settings("@glbl_opt=" + twenty + "\r\n@cmd01=\r\n");
  EXPECT_EQ(run().out, BANNER + "KIROMOV a b c d e f g h i j k l m n o p\n");

  // Refused, never cut: the other commands still run.
  std::string long_word(32, 'W');
  std::string long_value = "-T" + std::string(126, ' ');  // 128 bytes
  struct Case {
    const char* name;
    std::string settings;
    std::string err;
  };
  const Case cases[] = {
      {"too many in all", "@glbl_opt=a b c d e f g h i j k l m n o p\r\n@cmd01=-T\r\n@cmd02=\r\n",
       "too many arguments!\n"},
      {"word too long", "@cmd01=-T " + long_word + "\r\n@cmd02=-B\r\n", "argument too long!\n"},
      {"value too long", "@cmd01=" + long_value + "\r\n@cmd02=-B\r\n", "argument too long!\n"},
      {"data directory too long", "@data_dir=C:\\" + long_word + "\r\n@cmd01=-T\r\n",
       "argument too long!\n"},
      {"both limits",
       "@data_dir=X\r\n@cmd01=" + long_word +
           " a b c d e f g h i j k l m n\r\n"
           "@glbl_opt=-B\r\n",
       "too many arguments!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.settings);
    ProgramResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out.find("KIROMOV -T"), std::string::npos) << r.out;
  }
  settings("@cmd01=-T " + long_word + "\r\n@cmd02=-B\r\n");
  EXPECT_EQ(run().out, BANNER + "KIROMOV -B\n");
}

TEST_F(BatchTest, FailingCommandsDoNotStopTheBatch) {
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 old\r\n");
  settings("@cmd01=-MISSING\r\n@cmd02=+daycount\r\n@cmd03=-T -D2000/02/01\r\n");
  ProgramResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER + "KIROMOV -MISSING\nKIROMOV +daycount\nKIROMOV -T -D2000/02/01\n");
  EXPECT_EQ(r.err, "cannot find input file!\ninput file is the same as output file.\n");
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "a\r\nb\r\n2000/02/01 old\r\n");
}

TEST_F(BatchTest, GKeepsDiagnosticsOnForLaterCommands) {
  settings("@cmd01=-A\r\n@cmd02=-B2 -G -C\r\n@cmd03=-D\r\n");
  ProgramResult r = run();
  EXPECT_EQ(r.out.find("agrv[0] => -A"), std::string::npos);
  EXPECT_EQ(r.out.find("agrv[0] => -B2"), std::string::npos);
  // The -G word itself is read while the flag is still off.
  EXPECT_EQ(r.out.find("agrv[1] => -G"), std::string::npos);
  size_t second = r.out.find("KIROMOV -B2 -G -C\nagrv[2] => -C\n");
  size_t third = r.out.find("KIROMOV -D\n");
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(second, third);
  EXPECT_NE(r.out.find("agrv[0] => -D\n", third), std::string::npos);
}

// A settings file that is there but cannot be read runs nothing and says
// so; a missing one is an empty one.
TEST_F(BatchTest, UnreadableSettingsFileStopsTheBatch) {
  const std::string settings_line = SETTINGS_TEXT + dos_form(bin) + "\\KIROMOV.CFG\n";
  settings("@cmd01=-T\r\n");
  mem_fail(MEM_READ, bin + "/KIROMOV.CFG");
  ProgramResult r = run({"-C", "-G"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, BANNER + settings_line);
  EXPECT_EQ(r.err, "cannot read settings file!\n");
  mem_clear_faults();

  mem_remove(bin + "/KIROMOV.CFG");
  make_dir(bin + "/KIROMOV.CFG");  // no plain file: never opened
  r = run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "cannot read settings file!\n");

  // For a person, the path and the system's reason follow.
  mem_set_reader(HOST_STDERR, HOST_READER_TERMINAL);
  r = run();
  EXPECT_EQ(r.err,
            "cannot read settings file!\nkiromov: " + bin + "/KIROMOV.CFG: Is a directory\n");
  mem_set_reader(HOST_STDERR, HOST_READER_PROGRAM);

  mem_remove(bin + "/KIROMOV.CFG");
  r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(r.err, "");
}

// Only the first 10,240 bytes of the settings file are read. A value that
// runs into that end was cut and is never used: a cut command could name
// another file (-MEMO -T cut to -MEMO moves entries of MEMO.DAT).
TEST_F(BatchTest, ValuesCutByTheReadLimitAreRefused) {
  // before_limit ends at byte 10,240; after lies beyond.
  auto padded = [](const std::string& before_limit, const std::string& after,
                   const std::string& first = "") {
    return first + ";" + std::string(10240 - first.size() - before_limit.size() - 3, 'x') + "\r\n" +
           before_limit + after;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string out;  // after the banner
    std::string err;
  };
  const Case cases[] = {
      {"command cut", padded("@cmd01=-MEMO", " -T\r\n"), "", "argument too long!\n"},
      {"comment ends it in time", padded("@cmd01=-T;", " -MEMO\r\n"), "KIROMOV -T\n", ""},
      {"line end in time", padded("@cmd01=-T\r\n", "@cmd02=-B\r\n"), "KIROMOV -T\n", ""},
      {"key cut", padded("@cmd01=-T\r\n@cm", "d02=-B\r\n"), "KIROMOV -T\n", ""},
      {"global options cut", padded("@glbl_opt=-B", " -G\r\n", "@cmd01=-T\r\n"), "",
       "argument too long!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.text.size(), 10240u);
    settings(c.text);
    write_file(data + "/MEMO.DAT", "a\r\nb\r\n2000/01/01 x\r\n");
    write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n");
    ProgramResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(data + "/MEMO.DAT"), "a\r\nb\r\n2000/01/01 x\r\n");
  }
}

// A preview of a batch shows each command's changes after its echo line.
TEST_F(BatchTest, APreviewOfEveryCommand) {
  settings("@cmd01=-T\r\n@cmd02=-MEMO -T\r\n");
  write_file(data + "/DAYCOUNT.DAT", "a\r\nb\r\n2000/01/01 x\r\n");
  write_file(data + "/MEMO.DAT", "a\r\nb\r\n2000/01/01 y\r\n");
  ProgramResult r = run({"--dry-run", "-C"});
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find("KIROMOV -T\n--- " + data + "/DAYCOUNT.DAT\n");
  size_t second = r.out.find("KIROMOV -MEMO -T\n--- " + data + "/MEMO.DAT\n");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_EQ(read_file(data + "/MEMO.DAT"), "a\r\nb\r\n2000/01/01 y\r\n");
}

}  // namespace
