// Runs the program with CreateProcessW: an environment block of exactly
// the entries given, standard output and standard error through pipes,
// standard input from NUL. The words, the entries and the paths are
// Shift-JIS, as the program's own texts are, and reach it in UTF-16 by code
// page 932 whatever the system's code page, as a user's typed words would.
#include "program_run.h"

#include <windows.h>

#include <cstdlib>

#include "scratch_dir.h"

#ifndef KIROMOV_BINARY
#define KIROMOV_BINARY "kiromov.exe"
#endif

namespace {

std::wstring from_shift_jis(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
  return result;
}

// One word of the command line, quoted the way the C library's start-up
// code splits it again: backslashes count only before a quote. Quoted in
// UTF-16, where the second byte of a Shift-JIS character is no backslash.
std::wstring quoted(const std::string& shift_jis_word) {
  std::wstring word = from_shift_jis(shift_jis_word);
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

struct PipeReader {
  HANDLE pipe;
  std::string text;
};

DWORD WINAPI read_pipe(LPVOID param) {
  PipeReader* reader = static_cast<PipeReader*>(param);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    reader->text.append(buffer, got);
  }
  return 0;
}

void make_pipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) std::abort();
  // Only the child's end is inherited.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
  // The built program by its Windows path, with '\' separators.
  std::string program = run.program.empty() ? dos_form(KIROMOV_BINARY) : run.program;
  std::wstring command_line = quoted(program);
  for (const std::string& arg : run.args) command_line += L" " + quoted(arg);

  std::wstring block;
  for (const std::string& entry : run.env) block += from_shift_jis(entry) + L'\0';
  if (run.env.empty()) block += L'\0';
  block += L'\0';

  HANDLE out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> mutable_line(command_line.begin(), command_line.end());
  mutable_line.push_back(L'\0');
  std::wstring wide_program = from_shift_jis(program);
  std::wstring wide_cwd = from_shift_jis(run.cwd);
  BOOL started = CreateProcessW(wide_program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, block.data(),
                                run.cwd.empty() ? nullptr : wide_cwd.c_str(), &startup, &process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);

  ProgramResult result{0, "", ""};
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    result.status = 127;
    result.err = "cannot start " + program + "\n";
    return result;
  }
  PipeReader err_reader{err_read, ""};
  HANDLE err_thread = CreateThread(nullptr, 0, read_pipe, &err_reader, 0, nullptr);
  PipeReader out_reader{out_read, ""};
  read_pipe(&out_reader);
  if (err_thread) {
    WaitForSingleObject(err_thread, INFINITE);
    CloseHandle(err_thread);
  } else {
    read_pipe(&err_reader);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  result.status = static_cast<int>(code);
  result.out = out_reader.text;
  result.err = err_reader.text;
  return result;
}
