// What a failure tells a person: on a terminal or the journal, its fixed
// message and then where it happened and why; into a pipe or a file, the
// fixed message alone, as scripts have always read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/program_fixture.h"

namespace {

struct FailureReportTest : ProgramFixture {
  void TearDown() override {
    mem_clear_faults();
    ProgramFixture::TearDown();
  }
};

TEST_F(FailureReportTest, WhereAndWhyFollowTheMessageForAPerson) {
  const std::string old = "a\r\nb\r\n2000/01/01 old\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> words;
    const char* input;  // the input file's name, written as a directory when it ends with '/'
    MemOp fault;        // planted on the input file when `faulty`
    bool faulty;
    std::string message;
    std::string where;  // after the data directory's path; empty: no line
  };
  const std::string none = "No such file or directory";
  const std::string not_an_option =
      "; a word that begins with -- names the input file (not an option; see kiromov --help)";
  const Case cases[] = {
      {"no input file",
       {},
       "",
       MEM_STAT,
       false,
       "cannot find input file!",
       "/DAYCOUNT.DAT: " + none},
      {"a long word that is none of ours",
       {"--dryrun"},
       "",
       MEM_STAT,
       false,
       "cannot find input file!",
       "/-DRYRUN.DAT: " + none + not_an_option},
      {"a date without a slash names a file",
       {"-D2024-03-01"},
       "",
       MEM_STAT,
       false,
       "cannot find input file!",
       "/D2024-03-01.DAT: " + none},
      {"a file whose status cannot be read",
       {},
       "DAYCOUNT.DAT",
       MEM_STAT,
       true,
       "cannot find input file!",
       "/DAYCOUNT.DAT: Input/output error"},
      {"a directory in the input's place",
       {},
       "DAYCOUNT.DAT/",
       MEM_STAT,
       false,
       "cannot read input file!",
       "/DAYCOUNT.DAT: Is a directory"},
      {"a read that fails",
       {},
       "DAYCOUNT.DAT",
       MEM_READ,
       true,
       "cannot read input file!",
       "/DAYCOUNT.DAT: Input/output error"},
      {"a read-only file: no reason from the system",
       {},
       "DAYCOUNT.DAT",
       MEM_STAT,
       false,
       "cannot write input file!",
       "/DAYCOUNT.DAT"},
      {"a failure of no file", std::vector<std::string>(17, "-T"), "", MEM_STAT, false,
       "too many arguments!", ""},
  };
  for (HostReader reader : {HOST_READER_TERMINAL, HOST_READER_JOURNAL, HOST_READER_PROGRAM}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (reader == HOST_READER_PROGRAM ? ", piped" : ""));
      mem_clear_faults();
      mem_remove(data);
      make_dir(data);
      std::string input = c.input;
      if (!input.empty() && input.back() == '/') {
        make_dir(data + "/" + input.substr(0, input.size() - 1));
      } else if (!input.empty()) {
        write_file(data + "/" + input, old);
        mem_set_mode(data + "/" + input, 0444);
      }
      if (c.faulty) mem_fail(c.fault, data + "/" + input);
      mem_set_reader(HOST_STDERR, reader);
      ProgramResult r = run(c.words);
      EXPECT_EQ(r.status, 255);
      std::string expected = c.message + "\n";
      if (reader != HOST_READER_PROGRAM && !c.where.empty()) {
        expected += "kiromov: " + data + c.where + "\n";
      }
      EXPECT_EQ(r.err, expected);
    }
  }
}

}  // namespace
