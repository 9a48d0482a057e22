// What a person watching a run is told before the line pass: a preview's
// first line, what the run understood of its words, and an input file that
// looks like UTF-8. A pipe gets none of it, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/memory_host.h"
#include "test_support/program_fixture.h"

namespace {

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string SJIS_INPUT = "; one\r\n; two\r\n2024/03/01 \x8E\x95\x88\xE3\r\n";
const std::string UTF8_INPUT = "; one\r\n; two\r\n2024/03/01 \xE6\xAD\xAF\r\n";

struct RunNoticeTest : ProgramFixture {
  // The run's output on 2024/03/05, seen on a terminal, the journal or in a
  // pipe.
  std::string on(HostReader reader, const std::vector<std::string>& words) {
    mem_set_today(HostDate{2024, 3, 5});
    mem_set_reader(HOST_STDOUT, reader);
    ProgramResult r = run(words);
    mem_set_reader(HOST_STDOUT, HOST_READER_PROGRAM);
    return r.out;
  }
};

TEST_F(RunNoticeTest, APreviewBeginsWithWhatItUnderstood) {
  struct Case {
    std::vector<std::string> words;
    std::string line;  // {D} for the data directory
  };
  const Case cases[] = {
      {{"--dry-run"}, "move entries before 2024/03/05 from {D}/DAYCOUNT.DAT to {D}/SCHEDULE.DAT"},
      {{"--dry-run", "-memo", "+old", "-D2024/04/01", "-B"},
       "move entries before 2024/04/01 from {D}/MEMO.DAT to {D}/OLD.DAT"},
      {{"--dry-run", "-T", "+D:1W"},
       "re-date entries before 2024/03/12 in {D}/DAYCOUNT.DAT to 2024/03/12"},
      {{"--dry-run", "+M:2W", "-D:1"},
       "shift entries before 2024/03/04 in {D}/DAYCOUNT.DAT by 14 days"},
      {{"--dry-run", "+M:1M"}, "shift entries before 2024/03/05 in {D}/DAYCOUNT.DAT by 1 month"},
      // A count past 32767 wraps, and the line shows it.
      {{"--dry-run", "+M:40000"},
       "shift entries before 2024/03/05 in {D}/DAYCOUNT.DAT by -25536 days"},
      {{"--dry-run", "-T", "+M:3"},
       "re-date entries before 2024/03/05 in {D}/DAYCOUNT.DAT to 2024/03/05"},
      {{"--dry-run", "-Dx/y"},
       "move entries before 0000/00/05 from {D}/DAYCOUNT.DAT to {D}/SCHEDULE.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    write_file(data + "/DAYCOUNT.DAT", SJIS_INPUT);
    write_file(data + "/MEMO.DAT", SJIS_INPUT);
    std::string line = c.line;
    for (size_t at; (at = line.find("{D}")) != std::string::npos;) line.replace(at, 3, data);
    std::string piped = on(HOST_READER_PROGRAM, c.words);
    EXPECT_EQ(piped.rfind(BANNER, 0), 0u);
    EXPECT_EQ(on(HOST_READER_TERMINAL, c.words),
              BANNER + "dry run: " + line + "\n" + piped.substr(BANNER.size()));
    EXPECT_EQ(on(HOST_READER_JOURNAL, c.words),
              BANNER + "dry run: " + line + "\n" + piped.substr(BANNER.size()));
  }
  // Also when the run then fails: the line shows the file it looked for.
  EXPECT_EQ(on(HOST_READER_TERMINAL, {"--dry-run", "-D2024-03-01"}),
            BANNER + "dry run: move entries before 2024/03/05 from " + data +
                "/D2024-03-01.DAT to " + data + "/SCHEDULE.DAT\n");
  // A run that is no preview has no such line.
  EXPECT_EQ(on(HOST_READER_TERMINAL, {"-T"}), BANNER);
}

TEST_F(RunNoticeTest, AnInputFileInUtf8IsPointedOut) {
  const std::string note =
      data +
      "/DAYCOUNT.DAT looks like UTF-8 text, but is read as Shift-JIS: its check "
      "marks are not seen (iconv -f UTF-8 -t CP932 converts it)";
  const std::string summary =
      "dry run: re-date entries before 2024/03/05 in " + data + "/DAYCOUNT.DAT to 2024/03/05";

  write_file(data + "/DAYCOUNT.DAT", UTF8_INPUT);
  std::string piped = on(HOST_READER_PROGRAM, {"-T", "--dry-run"});
  EXPECT_EQ(on(HOST_READER_TERMINAL, {"-T", "--dry-run"}),
            BANNER + summary + "; " + note + "\n" + piped.substr(BANNER.size()));
  EXPECT_EQ(on(HOST_READER_TERMINAL, {"-T"}), BANNER + "kiromov: " + note + "\n");
  // The run is the one it always was: the entry re-dated all the same.
  EXPECT_EQ(read_file(data + "/DAYCOUNT.DAT"), "; one\r\n; two\r\n2024/03/05 \xE6\xAD\xAF\r\n");
  write_file(data + "/DAYCOUNT.DAT", UTF8_INPUT);
  EXPECT_EQ(on(HOST_READER_PROGRAM, {"-T"}), BANNER);

  // Bytes after a Ctrl-Z are no text of the file.
  write_file(data + "/DAYCOUNT.DAT", UTF8_INPUT + "\x1A\xFF\xFE");
  EXPECT_EQ(on(HOST_READER_TERMINAL, {"-T"}), BANNER + "kiromov: " + note + "\n");
  // Shift-JIS, and ASCII alone, say nothing.
  for (const std::string& input : {SJIS_INPUT, std::string("; a\r\n; b\r\n2024/03/01 x\r\n")}) {
    write_file(data + "/DAYCOUNT.DAT", input);
    EXPECT_EQ(on(HOST_READER_TERMINAL, {"-T"}), BANNER);
  }
}

}  // namespace
