// The tool's OS layer on POSIX systems, its process side: host, time, the terminal, signals and
// child commands.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os.h"

namespace kvomail::os {

std::string hostName() {
  char name[256] = {};
  // The size passed leaves the last byte zero, so a name cut to fit still ends. A failed call or
  // an empty name gives "localhost".
  return gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "localhost";
}

long processId() { return static_cast<long>(getpid()); }

void realTime(int64_t& seconds, int64_t& microseconds) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  seconds = now.tv_sec;
  microseconds = now.tv_nsec / 1000;
}

std::tm utcParts(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  return parts;
}

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void writeToStderr(std::string_view text) {
  // Straight to the descriptor, past stdio's buffers and locks, because this also runs inside a
  // signal handler. A short or failed write is dropped.
  const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  (void)written;
}

// Unlike a plain memset, explicit_bzero is not optimised away when the block is not read again.
void wipeBytes(void* block, size_t size) { explicit_bzero(block, size); }

void prepareConsole() {}

namespace {

void (*interruptHandler)() = nullptr;

// Back to the default action and raised again, so the parent sees a process ended by the signal,
// not an ordinary exit.
extern "C" void runHandlerAndRaise(int sig) {
  if (interruptHandler != nullptr) interruptHandler();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The terminal settings to put back when a signal ends the prompt.
int promptFd = -1;
struct termios promptSaved;

extern "C" void restoreTerminalAndRaise(int sig) {
  tcsetattr(promptFd, TCSAFLUSH, &promptSaved);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void onInterrupt(void (*handler)()) {
  // The first handler stays for good, so repeated calls cost nothing.
  if (interruptHandler != nullptr) return;
  interruptHandler = handler;
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_DFL) continue;  // ignored, or someone else's: left alone
    struct sigaction action {};
    action.sa_handler = runHandlerAndRaise;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

PromptResult readWithoutEcho(const std::string& prompt, char* buffer, size_t capacity, size_t& length) {
  // The text in buffer gets no terminator; length tells its size. With capacity 8, seven
  // characters and Enter give Ok, but eight fill the buffer before Enter is read and give
  // NotEnded.
  length = 0;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PromptResult::NoConsole;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return PromptResult::NoConsole;
  }
  // Both must be set before the handlers go in, since restoreTerminalAndRaise reads them at any
  // moment after that.
  promptFd = fd;
  promptSaved = saved;
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndRaise;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt, oldTerm, oldHup;
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
  sigaction(SIGHUP, &action, &oldHup);

  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON;
  // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed or flushed.
  tcsetattr(fd, TCSAFLUSH, &quiet);
  const ssize_t shown = ::write(fd, prompt.data(), prompt.size());
  (void)shown;

  bool ended = false;
  while (length < capacity) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    buffer[length++] = c;
  }
  // TCSAFLUSH also discards unread input, such as the rest of a line too long for the buffer. The
  // old handlers come back only after echo does, so a signal in between still restores the
  // terminal.
  tcsetattr(fd, TCSAFLUSH, &saved);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  const ssize_t newline = ::write(fd, "\n", 1);
  (void)newline;
  ::close(fd);
  promptFd = -1;
  return ended ? PromptResult::Ok : PromptResult::NotEnded;
}

bool runForOutput(const std::string& command, size_t limit, std::string& output, int& status,
                  std::string& error) {
  output.clear();
  std::fflush(nullptr);
  FILE* pipe = popen(command.c_str(), "re");
  if (pipe == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    // Reading goes on past the limit so that the child is not stuck on a full pipe. The limit is
    // tested before a piece is added, so output can exceed it by up to 255 bytes.
    if (output.size() < limit) output.append(buffer, got);
  }
  explicit_bzero(buffer, sizeof buffer);
  const int result = pclose(pipe);
  // A child ended by a signal has no exit code and gives -1. The true returned below means only
  // that the command was started.
  status = result == -1 || !WIFEXITED(result) ? -1 : WEXITSTATUS(result);
  return true;
}

}  // namespace kvomail::os
