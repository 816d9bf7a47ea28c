#include "message_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "output.h"

namespace kvomail {

namespace {

bool readAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// A private file for handing a message through the library's file functions.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") + "/kvomail-XXXXXX";
    fd_ = mkstemp(path_.data());
  }
  ~ScratchFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

bool readInput(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (path == "-") return readAll(STDIN_FILENO, bytes);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool read = readAll(fd, bytes);
  const int err = errno;
  close(fd);
  errno = err;
  return read;
}

int32_t parseMessageBytes(const std::string& bytes, Message& out) {
  ScratchFile scratch;
  // Message files hold CR LF line ends; a message from a Unix file or pipe has LF.
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 32);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) text += '\r';
    text += bytes[i];
  }
  if (!scratch.ok() || !writeAll(scratch.fd(), text)) return EMAIL_ERR_FILE_READ;
  return Kvo_EmailLoadMessage(out.out(), scratch.path().c_str());
}

int32_t savedBytes(MessageHandle* message, std::string& bytes) {
  ScratchFile scratch;
  if (!scratch.ok()) return EMAIL_ERR_FAILED;
  const int32_t code = Kvo_EmailSaveMessage(message, scratch.path().c_str(), SAVE_FLAG_OVERWRITE);
  if (code != EMAIL_SUCCESS) return code;
  bytes.clear();
  const int fd = open(scratch.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EMAIL_ERR_FAILED;
  const bool read = readAll(fd, bytes);
  close(fd);
  return read ? EMAIL_SUCCESS : EMAIL_ERR_FAILED;
}

int32_t receivedBytes(MessageHandle* message, std::string& bytes) { return savedBytes(message, bytes); }

std::string withUnixLineEnds(const std::string& bytes) { return toUnixLines(bytes); }

}  // namespace kvomail
