// What a Windows user expects of the program: variables named in any case,
// long paths and the \\?\ form, /? and a help in Windows words, and the
// version resource and manifest that Properties > Details and Windows read.
// The host layer's own parts first, then the built program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "long_paths_win32.h"
#include "test_support/program_fixture.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "test_support/wide_files_win32.h"

namespace {

// ---- Names of variables ---------------------------------------------------

TEST(VariableNames, ComparedAsWindowsComparesThem) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"one spelling", "KIRO", "KIRO", true},
      {"lower case", "kiro", "KIRO", true},
      {"mixed case", "Kiro", "kIRO", true},
      {"a longer name", "KIRO", "KIROX", false},
      {"another name", "KIRO", "KIRA", false},
      {"full-width letters", "\x82\x8B\x82\x89", "\x82\x6A\x82\x68", true},  // ki, KI
      {"Greek letters", "\x83\xBF", "\x83\x9F", true},                       // alpha, ALPHA
      // The second bytes are 'R' and 'r', 'A' and 'a': no letters to fold.
      {"two kanji", "\x8E\x52", "\x8E\x72", false},
      {"two katakana", "\x83\x41", "\x83\x61", false},
      {"bytes that are no CP932, the same", "\x81", "\x81", true},
      {"bytes that are no CP932, another case",
       "\x81\x7F"
       "a",
       "\x81\x7F"
       "A",
       false},
      {"empty names", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_same_variable_name(c.a, c.b), c.same) << c.label;
    EXPECT_EQ(host_same_variable_name(c.b, c.a), c.same) << c.label;
  }
}

// ---- Long paths -----------------------------------------------------------

// The \\?\ form of a full path; and a path given in that form, which
// Windows takes as it is, tidied as Windows tidies any other path, so that
// KIRO=\\?\D:\KIRO\ with \DATA behind it still leads to D:\KIRO\DATA.
TEST(LongPaths, TheLongFormAndItsTidying) {
  struct Case {
    std::wstring (*convert)(const std::wstring&);
    const wchar_t* given;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {long_form, L"C:\\KIRO\\DATA\\DAYCOUNT.DAT", L"\\\\?\\C:\\KIRO\\DATA\\DAYCOUNT.DAT"},
      {long_form, L"z:\\", L"\\\\?\\z:\\"},
      {long_form, L"\\\\server\\share\\KIRO\\DATA", L"\\\\?\\UNC\\server\\share\\KIRO\\DATA"},
      {long_form, L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      // In that form already, or a device: as they are.
      {long_form, L"\\\\?\\C:\\KIRO", L"\\\\?\\C:\\KIRO"},
      {long_form, L"\\\\?\\UNC\\server\\share\\X", L"\\\\?\\UNC\\server\\share\\X"},
      {long_form, L"\\\\.\\NUL", L"\\\\.\\NUL"},
      // No full path of a file: as it is.
      {long_form, L"\\\\server", L"\\\\server"},
      {long_form, L"\\\\server\\", L"\\\\server\\"},
      {long_form, L"KIRO\\DATA", L"KIRO\\DATA"},
      {long_form, L"C:KIRO", L"C:KIRO"},
      {long_form, L"", L""},
      {tidy_long_form, L"\\\\?\\D:\\KIRO\\\\DATA\\DAYCOUNT.DAT",
       L"\\\\?\\D:\\KIRO\\DATA\\DAYCOUNT.DAT"},
      {tidy_long_form, L"\\\\?\\D:\\KIRO\\DATA\\", L"\\\\?\\D:\\KIRO\\DATA\\"},
      {tidy_long_form, L"\\\\?\\D:\\KIRO\\DATA\\\\", L"\\\\?\\D:\\KIRO\\DATA\\"},
      {tidy_long_form, L"\\\\?\\D:/KIRO/DATA/X.DAT", L"\\\\?\\D:\\KIRO\\DATA\\X.DAT"},
      {tidy_long_form, L"\\\\?\\D:\\KIRO\\.\\DATA\\..\\MEMO\\X.DAT",
       L"\\\\?\\D:\\KIRO\\MEMO\\X.DAT"},
      {tidy_long_form, L"\\\\?\\D:\\..\\..\\X.DAT", L"\\\\?\\D:\\X.DAT"},
      {tidy_long_form, L"\\\\?\\D:", L"\\\\?\\D:\\"},
      {tidy_long_form, L"\\\\?\\UNC\\server\\share\\\\KIRO\\..\\X",
       L"\\\\?\\UNC\\server\\share\\X"},
      {tidy_long_form, L"\\\\?\\unc\\server\\share\\..\\X", L"\\\\?\\unc\\server\\share\\X"},
      {tidy_long_form, L"C:\\KIRO\\\\X", L"C:\\KIRO\\\\X"},  // not in that form: Windows tidies it
  };
  for (const Case& c : cases) EXPECT_EQ(c.convert(c.given), c.expected) << c.given;
}

// Every path the host hands to Windows is full and in the long form.
TEST(LongPaths, SystemPathsAreFullAndLong) {
  wchar_t cwd[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
  ASSERT_GT(n, 2u);
  ASSERT_LE(n, static_cast<DWORD>(MAX_PATH));
  std::wstring here(cwd, n);
  if (here.back() != L'\\') here += L'\\';
  const std::wstring drive = here.substr(0, 2);
  struct Case {
    std::string path;
    std::wstring expected;
  };
  const Case cases[] = {
      {"DATA\\DAYCOUNT.DAT", L"\\\\?\\" + here + L"DATA\\DAYCOUNT.DAT"},
      {".\\DATA/..//DATA\\X.DAT", L"\\\\?\\" + here + L"DATA\\X.DAT"},
      {"\\KIRO\\X.DAT", L"\\\\?\\" + drive + L"\\KIRO\\X.DAT"},
      {"Q:\\KIRO\\DATA\\X.DAT", L"\\\\?\\Q:\\KIRO\\DATA\\X.DAT"},
      {"Q:/KIRO/DATA/../X.DAT", L"\\\\?\\Q:\\KIRO\\X.DAT"},
      {"\\\\server\\share\\X.DAT", L"\\\\?\\UNC\\server\\share\\X.DAT"},
      {"\\\\?\\Q:\\KIRO\\\\DATA\\", L"\\\\?\\Q:\\KIRO\\DATA\\"},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
      {"\x8E\x52\x93\x63\\X.DAT", L"\\\\?\\" + here + L"\u5C71\u7530\\X.DAT"},
      {"\x81", L""},  // no CP932 text: no path at all
      {"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(system_path(c.path), c.expected) << c.path;
}

// ---- The built program ------------------------------------------------------

const std::string BANNER =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";
const std::string DATA_PATH = "\x83\x66\x81\x5B\x83\x5E\x83\x70\x83\x58 = ";
const std::string OVERDUE = "h1\r\nh2\r\n2000/01/01 old\r\n2999/01/01 new\r\n";
const std::string KEPT = "h1\r\nh2\r\n2999/01/01 new\r\n";
const std::string MOVED = "2000/01/01 old\r\n";

using WindowsWaysTest = ProgramFixture;

// The program with exactly the environment given.
ProgramResult run_with(const std::string& cwd, const std::vector<std::string>& env,
                       const std::vector<std::string>& args) {
  return run_program(ProgramRun{args, env, cwd, "", -1});
}

// set kiro=... in cmd sets the variable that %KIRO% reads: the program
// finds it, and a %kiro% of the settings file, whatever their case.
TEST_F(WindowsWaysTest, KiroInAnyCase) {
  for (const char* name : {"kiro", "Kiro", "KIRO"}) {
    SCOPED_TRACE(name);
    write_file(data + "\\DAYCOUNT.DAT", OVERDUE);
    ProgramResult r =
        run_with(dir.path, {std::string(name) + "=" + dir.path, "PATH=C:\\NOWHERE"}, {"-G"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(DATA_PATH + dir.path + "\\DATA\\\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(data + "\\DAYCOUNT.DAT"), KEPT);
    EXPECT_EQ(read_file(data + "\\SCHEDULE.DAT"), MOVED);
    DeleteFileA((data + "\\SCHEDULE.DAT").c_str());
  }

  const std::string bin = dir.path + "\\bin";
  make_dir(bin);
  write_file(bin + "\\KIROMOV.EXE", read_file(dos_form(KIROMOV_BINARY)));
  write_file(bin + "\\KIROMOV.CFG", "@data_dir=%kiro%\r\n@cmd01=-T -D2024/03/10\r\n");
  write_file(data + "\\DAYCOUNT.DAT", "h1\r\nh2\r\n2024/03/01 x\r\n");
  // A word of @data_dir= holds 31 bytes: the data directory from the
  // current directory.
  ProgramResult r = run_program(
      ProgramRun{{"-C"}, {"Kiro=DATA", "PATH=" + bin}, dir.path, bin + "\\KIROMOV.EXE", -1});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(data + "\\DAYCOUNT.DAT"), "h1\r\nh2\r\n2024/03/10 x\r\n");
}

// kiromov /? is the help, wherever it stands; the help speaks of %KIRO%
// and of the manual beside kiromov.exe, not of man.
TEST_F(WindowsWaysTest, QuestionMarkShowsTheHelpInWindowsWords) {
  write_file(data + "\\DAYCOUNT.DAT", OVERDUE);
  const std::vector<std::string> env = {"KIRO=" + dir.path, "PATH=C:\\NOWHERE"};
  ProgramResult help = run_with(dir.path, env, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kiromov", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("(default %KIRO%\\DATA\\)\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("MANUAL.txt"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  /?  "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("man kiromov"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("$KIRO"), std::string::npos) << help.out;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"/?"}, {"-B", "/?"}, {"/?", "-C"}}) {
    SCOPED_TRACE(args[0]);
    ProgramResult r = run_with(dir.path, env, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.err, "");
  }
  ProgramResult r = run_with(dir.path, env, {"/?x"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "cannot find input file!\n");
  EXPECT_EQ(read_file(data + "\\DAYCOUNT.DAT"), OVERDUE);
}

// A path of any length, in the \\?\ form for the wide functions.
std::wstring long_wide(const std::string& ascii_path) {
  return L"\\\\?\\" + std::wstring(ascii_path.begin(), ascii_path.end());
}

// A data directory of more than 300 characters, from KIRO as it is and in
// the \\?\ form (with the '\' at its end that %KIRO%\DATA doubles), a move
// with backups and a second run that replaces them.
TEST_F(WindowsWaysTest, ADataDirectoryOfThreeHundredCharacters) {
  std::string kiro = dir.path;
  std::vector<std::string> made;
  while (kiro.size() < 300) {
    kiro += "\\" + std::string(60, static_cast<char>('a' + made.size()));
    ASSERT_TRUE(CreateDirectoryW(long_wide(kiro).c_str(), nullptr)) << kiro;
    made.push_back(kiro);
  }
  const std::string long_data = kiro + "\\DATA";
  ASSERT_TRUE(CreateDirectoryW(long_wide(long_data).c_str(), nullptr));
  made.push_back(long_data);
  ASSERT_GT(long_data.size(), 300u);

  for (const std::string& given : {kiro, "\\\\?\\" + kiro + "\\\\"}) {
    SCOPED_TRACE(given);
    ASSERT_TRUE(write_file_w(long_wide(long_data + "\\DAYCOUNT.DAT"), OVERDUE));
    ProgramResult r = run_with(dir.path, {"KIRO=" + given, "PATH=C:\\NOWHERE"}, {"-B", "-G"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file_w(long_wide(long_data + "\\DAYCOUNT.DAT")), KEPT);
    EXPECT_EQ(read_file_w(long_wide(long_data + "\\SCHEDULE.DAT")), MOVED);
    EXPECT_EQ(read_file_w(long_wide(long_data + "\\DAYCOUNT.BAK")), OVERDUE);
    r = run_with(dir.path, {"KIRO=" + given, "PATH=C:\\NOWHERE"}, {"-B", "-T", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file_w(long_wide(long_data + "\\DAYCOUNT.DAT")), KEPT);
    for (const char* name : {"DAYCOUNT.BAK", "SCHEDULE.DAT", "SCHEDULE.BAK"}) {
      DeleteFileW(long_wide(long_data + "\\" + name).c_str());
    }
  }
  DeleteFileW(long_wide(long_data + "\\DAYCOUNT.DAT").c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    EXPECT_TRUE(RemoveDirectoryW(long_wide(*it).c_str())) << "left behind in " << *it;
  }
}

// ---- What Windows reads from the .exe -------------------------------------

std::wstring version_text(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &size) || size == 0) return L"(none)";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ProgramResources, VersionResourceFromTheProjectsVersion) {
  std::string program = dos_form(KIROMOV_BINARY);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(program.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version resource in " << program;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, info.data()));

  const std::string version = KIROMOV_VERSION;
  const std::wstring wide_version(version.begin(), version.end());
  EXPECT_EQ(version_text(info, L"FileVersion"), wide_version);
  EXPECT_EQ(version_text(info, L"ProductVersion"), wide_version);
  EXPECT_EQ(version_text(info, L"ProductName"), L"KIROMOV");
  EXPECT_EQ(version_text(info, L"OriginalFilename"), L"kiromov.exe");
  EXPECT_NE(version_text(info, L"FileDescription").find(L"KIRO schedule files"),
            std::wstring::npos);
  EXPECT_EQ(version_text(info, L"LegalCopyright").rfind(L"Copyright ", 0), 0u);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(KIROMOV_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

// The manifest names Windows 10 and 11, asks for long paths, and leaves
// the code page alone.
TEST(ProgramResources, ManifestForWindows10And11WithLongPaths) {
  std::string program = dos_form(KIROMOV_BINARY);
  HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(found, nullptr) << "no manifest in " << program;
  HGLOBAL loaded = LoadResource(module, found);
  std::string manifest(static_cast<const char*>(LockResource(loaded)),
                       SizeofResource(module, found));
  FreeLibrary(module);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("version=\"" KIROMOV_VERSION ".0\""), std::string::npos) << manifest;
}

}  // namespace
