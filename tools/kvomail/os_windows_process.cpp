// The tool's OS layer on Windows, its process side: host, time, the console, Ctrl-C and child
// commands.
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <ctime>

#include "os.h"
#include "os_windows_text.h"

namespace kvomail::os {

using win::narrow;
using win::widen;

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 256] = {};
  // The size is one less than the array and counts characters. On success it comes back without
  // the terminator, so it is the length of the name.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 255;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "localhost";
  return narrow(std::wstring_view(name, size));
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

void realTime(int64_t& seconds, int64_t& microseconds) {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  // 100 ns ticks since 1601-01-01.
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // The subtraction moves the start from 1601 to 1970. A remainder of 12345678 ticks is then 1
  // second and 2345678 ticks, or 234567 microseconds.
  const uint64_t sinceEpoch = ticks - 116444736000000000ull;
  seconds = static_cast<int64_t>(sinceEpoch / 10000000u);
  microseconds = static_cast<int64_t>((sinceEpoch % 10000000u) / 10u);
}

std::tm utcParts(std::time_t when) {
  std::tm parts{};
  // Microsoft's gmtime_s takes the result first, the reverse of the order in standard C.
  gmtime_s(&parts, &when);
  return parts;
}

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  // Only a console has a console mode, so the call fails for files, pipes and NUL.
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool stdinIsTerminal() { return isConsole(STD_INPUT_HANDLE); }
bool stdoutIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }
bool stderrIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

void writeToStderr(std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// SecureZeroMemory is not optimised away, even when the block is not read again.
void wipeBytes(void* block, size_t size) { ::SecureZeroMemory(block, size); }

namespace {

void (*interruptHandler)() = nullptr;
DWORD savedInputMode = 0;
// Tells onControl, which the system runs on a thread of its own, that savedInputMode holds a mode
// to put back.
volatile LONG inputModeSaved = 0;

// Ctrl-C during the password prompt must not leave echo off in the console.
BOOL WINAPI onControl(DWORD /*event*/) {
  if (inputModeSaved != 0) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
  if (interruptHandler != nullptr) interruptHandler();
  return FALSE;  // the default handler ends the process
}

}  // namespace

// Also installs onControl, so neither the handler given to onInterrupt nor the echo repair works
// until this has run.
void prepareConsole() {
  // Message text is CR LF already; text mode would make it CR CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Messages end in LF as on POSIX; the console shows them alike.
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

void onInterrupt(void (*handler)()) {
  // Only stored here, as onControl is what calls it. The first handler stays.
  if (interruptHandler == nullptr) interruptHandler = handler;
}

// The console's own line input with ENABLE_ECHO_INPUT off.
PromptResult readWithoutEcho(const std::string& prompt, char* buffer, size_t capacity, size_t& length) {
  length = 0;
  // Opened by name, so the prompt works even when standard input is redirected. Changing the
  // console mode needs write access as well.
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return PromptResult::NoConsole;
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) {
    ::CloseHandle(input);
    return PromptResult::NoConsole;
  }
  const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // The mode is stored before the flag is raised, and the flag is raised before echo goes off, so
  // Ctrl-C at any point finds a valid mode to restore.
  savedInputMode = mode;
  inputModeSaved = 1;
  ::SetConsoleMode(
      input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  DWORD written = 0;
  if (output != INVALID_HANDLE_VALUE)
    ::WriteFile(output, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  bool ended = false;
  // As on POSIX, the text gets no terminator, and a buffer that fills before the line end is read
  // gives NotEnded.
  while (length < capacity) {
    char c = 0;
    DWORD got = 0;
    if (!::ReadFile(input, &c, 1, &got, nullptr) || got == 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    buffer[length++] = c;
  }
  ::SetConsoleMode(input, mode);
  // Lowered only after the mode is back, so that no moment is left in which Ctrl-C would keep echo
  // off.
  inputModeSaved = 0;
  if (output != INVALID_HANDLE_VALUE) {
    ::WriteFile(output, "\r\n", 2, &written, nullptr);
    ::CloseHandle(output);
  }
  ::CloseHandle(input);
  return ended ? PromptResult::Ok : PromptResult::NotEnded;
}

bool runForOutput(const std::string& command, size_t limit, std::string& output, int& status,
                  std::string& error) {
  output.clear();
  std::fflush(nullptr);
  // Handles made with this can be inherited, which the child needs for its output end; our read
  // end is taken out again below.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    error = "cannot make a pipe";
    return false;
  }
  // Only the child's end is inherited.
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // With /s cmd strips just the outermost quotes, so quotes within the command survive: "C:\a
  // b\t.exe" x is passed on whole. /d skips any AutoRun commands.
  std::wstring line = L"cmd.exe /d /s /c \"" + widen(command) + L"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = writeEnd;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // CreateProcessW may write to the command line, so it gets our own buffer. Our copy of the write
  // end is closed right after, or the read loop would never see the end of the pipe.
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
  ::CloseHandle(writeEnd);
  if (!started) {
    error = "cmd.exe could not be started (error " + std::to_string(::GetLastError()) + ")";
    ::CloseHandle(readEnd);
    return false;
  }
  char buffer[256];
  DWORD got = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // The pipe is drained past the limit so that the child can finish. The test comes before the
    // append, so output can exceed the limit by up to 255 bytes.
    if (output.size() < limit) output.append(buffer, got);
  }
  ::SecureZeroMemory(buffer, sizeof buffer);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  // Exit codes are unsigned here. A crash such as 0xC0000005 is above INT_MAX and gives -1, as a
  // child ended by a signal does on POSIX.
  status = ::GetExitCodeProcess(child.hProcess, &code) && code <= INT_MAX ? static_cast<int>(code) : -1;
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return true;
}

}  // namespace kvomail::os
