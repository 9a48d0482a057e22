// Runs the program with CreateProcessA: an environment block of exactly
// the entries given, standard output and standard error through pipes,
// standard input from NUL.
#include "program_run.h"

#include <windows.h>

#include <cstdlib>

#include "scratch_dir.h"

#ifndef KIROMOV_BINARY
#define KIROMOV_BINARY "kiromov.exe"
#endif

namespace {

// One word of the command line, quoted the way the C library's start-up
// code splits it again: backslashes count only before a quote.
std::string quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string text = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  return text + "\"";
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
  std::string command_line = quoted(program);
  for (const std::string& arg : run.args) command_line += " " + quoted(arg);

  std::string block;
  for (const std::string& entry : run.env) block += entry + '\0';
  if (run.env.empty()) block += '\0';
  block += '\0';

  HANDLE out_read, out_write, err_read, err_write;
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  std::vector<char> mutable_line(command_line.begin(), command_line.end());
  mutable_line.push_back('\0');
  BOOL started =
      CreateProcessA(program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE, 0, block.data(),
                     run.cwd.empty() ? nullptr : run.cwd.c_str(), &startup, &process);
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
