// The tool's OS layer on POSIX systems, its file side: files, folders, locks, modes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"
#include "private_file.h"

namespace kvomail::os {

namespace {

int fdOf(intptr_t handle) { return static_cast<int>(handle); }

// Sets handle only on success. O_CLOEXEC keeps the descriptor out of programs started later, and
// O_NOCTTY keeps a terminal opened by path from becoming the controlling one.
bool openWith(intptr_t& handle, const std::string& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  handle = fd;
  return true;
}

// The base folder an XDG variable names (when absolute), else HOME's fallback; "" without either.
std::string xdgBase(const char* variable, const char* fallback) {
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::string(home) + "/" + fallback;
  return {};
}

}  // namespace

File::~File() { close(); }

bool File::openToRead(const std::string& path, bool wait) {
  return openWith(handle_, path, O_RDONLY | (wait ? 0 : O_NONBLOCK), 0);
}

bool File::createNew(const std::string& path, unsigned mode) {
  // With O_EXCL the open fails with EEXIST when the name is taken, even by a dangling symbolic
  // link.
  return openWith(handle_, path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

bool File::openToAppend(const std::string& path, unsigned mode) {
  return openWith(handle_, path, O_RDWR | O_CREAT | O_APPEND, mode);
}

bool File::openOrCreate(const std::string& path, unsigned mode) {
  return openWith(handle_, path, O_RDWR | O_CREAT, mode);
}

void File::useStandardInput() {
  close();
  handle_ = STDIN_FILENO;
  // Makes close() forget descriptor 0 without closing it.
  owned_ = false;
}

bool File::read(char* buffer, size_t size, size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fdOf(handle_), buffer, size);
    // A signal that arrives before any data is not an error, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<size_t>(n);
    return true;
  }
}

// One write may take only part of the bytes: if 60 of 100 are taken, the next round starts at
// offset 60. After a failure, part of the bytes may already be in the file.
bool File::writeAll(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fdOf(handle_), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    // A write that returns 0 sets no errno and makes no progress; without this test the loop could
    // run forever.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool File::sync() { return fsync(fdOf(handle_)) == 0; }

bool File::isRegular() const {
  struct stat info {};
  return fstat(fdOf(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

bool File::size(uint64_t& out) const {
  struct stat info {};
  if (fstat(fdOf(handle_), &info) != 0) return false;
  out = static_cast<uint64_t>(info.st_size);
  return true;
}

bool File::truncate(uint64_t length) {
  return ftruncate(fdOf(handle_), static_cast<off_t>(length)) == 0 && sync();
}

bool File::setMode(unsigned mode) { return fchmod(fdOf(handle_), static_cast<mode_t>(mode)) == 0; }

bool File::lockForWriting() {
  // The zeroed start and length cover the whole file, however far it grows. Such a lock belongs to
  // the process, which loses it when it closes any descriptor of the same file.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fdOf(handle_), F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Unlike the lock above, this one belongs to the open file itself and ends when its last
// descriptor is closed.
bool File::tryLock() { return flock(fdOf(handle_), LOCK_EX | LOCK_NB) == 0; }

bool File::close() {
  // A second close does nothing, so the destructor may follow an explicit close().
  if (handle_ == kNone) return true;
  const bool closed = !owned_ || ::close(fdOf(handle_)) == 0;
  // The handle is dropped even when closing failed, since its number may already belong to another
  // file. Resetting owned_ lets the object be used again after standard input.
  handle_ = kNone;
  owned_ = true;
  return closed;
}

// Checks the open descriptor rather than the path, so the answer holds for the file being read
// even if the name has since been given to another one. When fstat fails, errno still holds the
// cause.
bool File::isPrivateEnough(const std::string& path, bool secret, std::string& error) const {
  struct stat info {};
  if (fstat(fdOf(handle_), &info) != 0) {
    error = "checking '" + path + "'";
    return false;
  }
  return acceptableOwnerAndMode(path, info.st_uid, getuid(), info.st_mode, secret, error);
}

bool isSeparator(char c) { return c == '/'; }

size_t rootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  // Follows symbolic links, unlike exists(), so a link to a folder counts as a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool fileSize(const std::string& path, uint64_t& size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool makeDirectory(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return true;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  // link() never replaces: a name taken by another deliverer is an error, not a lost message.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // The file already has its new name, so the move counts as done whether or not the old name can
  // be removed.
  unlink(from.c_str());
  return true;
}

bool syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // The close below may change errno, and the caller needs the one from fsync.
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

bool createTemporaryBeside(const std::string& path, unsigned mode, File& file, std::string& name) {
  // mkostemp overwrites the six X's in name with the suffix it chose. Being in the same folder as
  // path, the file can later be renamed onto it within one file system.
  name = path + ".tmp-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  file.close();
  file.handle_ = fd;
  // mkostemp creates the file with mode 0600; fchmod then sets exactly the mode asked for, which
  // the umask does not reduce. If that fails, the new file is removed and errno is kept across the
  // cleanup.
  if (file.setMode(mode)) return true;
  const int err = errno;
  file.close();
  unlink(name.c_str());
  errno = err;
  return false;
}

std::string defaultConfigPath() {
  const std::string base = xdgBase("XDG_CONFIG_HOME", ".config");
  // An empty base stays empty, so that a missing HOME does not turn into "/kvomail/config" at the
  // root.
  return base.empty() ? base : base + "/kvomail/config";
}

std::string stateDirectory() {
  const std::string base = xdgBase("XDG_STATE_HOME", ".local/state");
  return base.empty() ? base : base + "/kvomail";
}

std::string netrcPath() {
  // A NETRC that is set but empty counts as unset.
  if (const char* path = std::getenv("NETRC"); path != nullptr && path[0] != '\0') return path;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::string(home) + "/.netrc";
  return {};
}

}  // namespace kvomail::os
