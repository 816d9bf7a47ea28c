// Files the library reads and writes, where the file system can hurt: a FIFO
// that no one writes, a target replaced while a save fails halfway, modes,
// symbolic links at the target. Each case that could block or be killed runs
// in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "kvo_email.h"

namespace {

namespace fs = std::filesystem;

class MessageFileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvo-file-safety-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void put(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // Only the files named are left in the directory: no temporary file.
  void expectOnly(std::initializer_list<const char*> names) const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ++count;
      bool known = false;
      for (const char* name : names) known = known || entry.path().filename() == name;
      EXPECT_TRUE(known) << "left behind: " << entry.path();
    }
    EXPECT_EQ(count, names.size());
  }

  fs::path dir_;
};

// Runs body in a child and gives its exit code, or -1 when it had to be
// killed after limitSeconds.
int inChild(const std::function<int()>& body, double limitSeconds) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(limitSeconds)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

MessageHandle* composed(size_t bodySize = 10) {
  MessageHandle* message = nullptr;
  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  char address[] = "a@example.test";
  AddressPair author{address, nullptr};
  EXPECT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_SUCCESS);
  std::string body;
  while (body.size() < bodySize) body += "a line of the body\r\n";
  EXPECT_EQ(Kvo_EmailSetBody(message, body.c_str(), BODY_FORMAT_PLAIN, nullptr, nullptr, ENCODING_7BIT),
            EMAIL_SUCCESS);
  return message;
}

// A FIFO without a writer: opened without blocking and refused as no
// regular file, with the codes a missing file gets.
TEST_F(MessageFileSafety, FifoIsRefusedAtOnce) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int loaded = inChild(
      [&] {
        MessageHandle* message = nullptr;
        return -Kvo_EmailLoadMessage(&message, fifo.c_str());
      },
      3);
  EXPECT_EQ(loaded, -EMAIL_ERR_FAILED);
  const int attached = inChild(
      [&] {
        MessageHandle* message = composed();
        return -Kvo_EmailAddAttachment(message, fifo.c_str(), ENCODING_AUTO, nullptr, nullptr);
      },
      3);
  EXPECT_EQ(attached, -EMAIL_ERR_FILE_READ);
}

// A save that fails halfway (here the file size limit, as a full disk would)
// leaves the target as it was, with no temporary file beside it.
TEST_F(MessageFileSafety, SaveThatFailsHalfwayLeavesTheTargetAsItWas) {
  const std::string target = path("saved.eml");
  put(target, "the previous message\r\n");
  const int code = inChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        MessageHandle* message = composed(100000);
        return -Kvo_EmailSaveMessage(message, target.c_str(), SAVE_FLAG_OVERWRITE);
      },
      10);
  EXPECT_EQ(code, -EMAIL_ERR_FAILED);
  EXPECT_EQ(contents(target), "the previous message\r\n");
  expectOnly({"saved.eml"});
}

TEST_F(MessageFileSafety, ModesOfNewAndReplacedFiles) {
  MessageHandle* message = composed();
  const mode_t previous = ::umask(027);
  const std::string fresh = path("fresh.eml");
  EXPECT_EQ(Kvo_EmailSaveMessage(message, fresh.c_str(), 0), EMAIL_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  const std::string kept = path("kept.eml");
  put(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  EXPECT_EQ(Kvo_EmailSaveMessage(message, kept.c_str(), SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  EXPECT_NE(contents(kept), "old");
  ::umask(previous);

  // Without the flag an existing file stays as it is.
  put(kept, "old");
  EXPECT_EQ(Kvo_EmailSaveMessage(message, kept.c_str(), 0), EMAIL_ERR_FAILED);
  EXPECT_EQ(contents(kept), "old");
  expectOnly({"fresh.eml", "kept.eml"});
  Kvo_EmailFreeMessage(&message);
}

// A symbolic link at the target is replaced itself; the file it points to is
// never written. Without the flag even a dangling link counts as taken.
TEST_F(MessageFileSafety, SymbolicLinkAtTheTargetIsNotFollowed) {
  const std::string victim = path("victim");
  put(victim, "precious");
  const std::string link = path("link.eml");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  MessageHandle* message = composed();
  EXPECT_EQ(Kvo_EmailSaveMessage(message, link.c_str(), SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  EXPECT_EQ(contents(victim), "precious");
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));

  const std::string dangling = path("dangling.eml");
  const std::string nowhere = path("nowhere");
  ASSERT_EQ(::symlink(nowhere.c_str(), dangling.c_str()), 0);
  EXPECT_EQ(Kvo_EmailSaveMessage(message, dangling.c_str(), 0), EMAIL_ERR_FAILED);
  EXPECT_FALSE(fs::exists(nowhere));
  expectOnly({"victim", "link.eml", "dangling.eml"});
  Kvo_EmailFreeMessage(&message);
}

// Devices are no targets: a save never puts a file in place of one.
TEST_F(MessageFileSafety, DeviceTargetIsRefused) {
  MessageHandle* message = composed();
  EXPECT_EQ(Kvo_EmailSaveMessage(message, "/dev/null", SAVE_FLAG_OVERWRITE), EMAIL_ERR_FAILED);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  Kvo_EmailFreeMessage(&message);
}

}  // namespace
