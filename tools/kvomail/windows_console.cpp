// The console of kvomail.exe: what the POSIX terminal gives the tool by
// itself. Compiled on Windows only.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "windows_shim.h"

void explicit_bzero(void* block, size_t size) { ::SecureZeroMemory(block, size); }

namespace kvomail {

namespace {

DWORD savedInputMode = 0;
bool inputModeSaved = false;

// Ctrl-C during the password prompt must not leave echo off in the console.
BOOL WINAPI onControl(DWORD event) {
  if (inputModeSaved) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetConsoleMode(input, savedInputMode);
  }
  (void)event;
  return FALSE;  // the default handler ends the process
}

}  // namespace

void prepareWindowsConsole() {
  // Message text is CR LF already; text mode would make it CR CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // Messages end in LF as on POSIX; the console shows them alike.
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

// The password prompt without echo (connection.cpp): the console's own line
// input with ENABLE_ECHO_INPUT off.
bool readConsoleLineWithoutEcho(const char* prompt, char* buffer, size_t capacity, size_t& length) {
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) {
    ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    return false;
  }
  savedInputMode = mode;
  inputModeSaved = true;
  ::SetConsoleMode(
      input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  DWORD written = 0;
  if (output != INVALID_HANDLE_VALUE)
    ::WriteFile(output, prompt, static_cast<DWORD>(std::strlen(prompt)), &written, nullptr);
  length = 0;
  bool ended = false;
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
  inputModeSaved = false;
  if (output != INVALID_HANDLE_VALUE) {
    ::WriteFile(output, "\r\n", 2, &written, nullptr);
    ::CloseHandle(output);
  }
  ::CloseHandle(input);
  return ended;
}

}  // namespace kvomail
#endif
