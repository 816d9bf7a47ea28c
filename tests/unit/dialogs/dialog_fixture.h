#pragma once
// A private $TMPDIR for each dialog test, so that the files the dialogs make
// can be listed and their removal checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "unit/compose/compose_fixture.h"

namespace kvo::test {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) oldTmpdir_ = old;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldTmpdir_) {
      ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The dialogs' private directories under $TMPDIR.
  std::vector<std::filesystem::path> privateDirectories() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
      if (entry.is_directory() && entry.path().filename().string().rfind("kvoemail-", 0) == 0)
        found.push_back(entry.path());
    return found;
  }
  // The names of the files in the one private directory (none without it).
  std::vector<std::string> privateFiles() const {
    std::vector<std::string> names;
    for (const auto& dir : privateDirectories())
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  TempDir tmp;    // $TMPDIR while the test runs
  TempDir files;  // the user's own files

 private:
  std::optional<std::string> oldTmpdir_;
};

}  // namespace kvo::test
