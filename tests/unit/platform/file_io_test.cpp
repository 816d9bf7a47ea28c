// Whole-file reads and writes through the platform layer, with the paths a
// user meets: non-ASCII names, names already taken, things that are not files.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/module_path.h"
#include "platform/output_file.h"
#include "platform/private_files.h"
#include "test_portability.h"

namespace kvo::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a new directory of its own, removed with all its contents afterwards, so fixed
// names such as "taken.txt" can't collide between tests.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kvo-file-io-XXXXXX").string();
    // The name is filled in within the pattern's own buffer, so the string is writable and is
    // copied to directory_ only after the call. A failure here is fatal and keeps the test body
    // from running.
    ASSERT_NE(kvo_make_temp_directory(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }
  // A path as the library gets it: UTF-8 bytes.
  std::string path(const char* utf8Name) const {
    // Going through char8_t makes the filesystem library read the name as UTF-8; a plain char
    // string would be taken in the platform's native narrow encoding, which on Windows need not be
    // UTF-8.
    const auto bytes =
        (directory_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8Name)))).u8string();
    // u8string() yields char8_t units, which don't convert to std::string, so they are copied one
    // by one.
    return std::string(bytes.begin(), bytes.end());
  }
  fs::path directory_;
};

TEST_F(FileIo, UtfEightNamesRoundTripWithEveryByte) {
  std::string bytes;
  // All 256 byte values, NUL included, followed by line ends in odd orders: a read or write in
  // text mode, or one that stops at a NUL, would change them.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\n\r";
  for (const char* name : {"plain.eml",
                           "Gr\xc3\xbc\xc3\x9f"
                           "e.eml",
                           "\xe6\x97\xa5\xe6\x9c\xac.txt", "with space.bin"}) {
    const std::string file = path(name);
    ASSERT_EQ(writeWholeFile(file.c_str(), bytes, false), FileResult::Ok) << name;
    // The old content must be replaced, not appended to.
    std::string back = "old";
    ASSERT_EQ(readWholeFile(file.c_str(), back), FileResult::Ok) << name;
    EXPECT_EQ(back, bytes) << name;
    // The name on disk is the one given, not a mangled one.
    EXPECT_TRUE(fs::exists(directory_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name)))))
        << name;
    EXPECT_TRUE(removeFile(file.c_str())) << name;
    // A second removal finds nothing and must report that.
    EXPECT_FALSE(removeFile(file.c_str())) << name;
  }
}

TEST_F(FileIo, ABlockReadHoldsTheFileExactly) {
  const std::string file = path("block.eml");
  // The sizes cover an empty file, a single byte, both sides of 4096 and a file of 5 MB.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{5} << 20}) {
    std::string bytes(size, '\0');
    // Adding the size shifts the pattern from one round to the next: the first byte is 255 for
    // 4095 and 0 for 4096. Content left from the round before would therefore show.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + size) & 0xFF);
    ASSERT_EQ(writeWholeFile(file.c_str(), bytes, true), FileResult::Ok) << size;
    FileBytes back;
    // A wrong starting size proves that the read sets it, which matters for the empty file, where
    // it must become 0.
    back.size = 99;
    ASSERT_EQ(readWholeFile(file.c_str(), back), FileResult::Ok) << size;
    ASSERT_EQ(back.size, size);
    // Holds for the empty file too: success gives a block even when there are no bytes to put in
    // it.
    ASSERT_NE(back.data, nullptr);
    EXPECT_EQ(std::string_view(back.data.get(), back.size), bytes) << size;
  }
  FileBytes none;
  EXPECT_NE(readWholeFile(directory_.string().c_str(), none), FileResult::Ok);
  EXPECT_NE(readWholeFile(path("missing.eml").c_str(), none), FileResult::Ok);
  // Two failed reads must not leave a size that claims bytes.
  EXPECT_EQ(none.size, 0u);
}

TEST_F(FileIo, ATakenNameIsLeftAloneUnlessReplaced) {
  const std::string file = path("taken.txt");
  ASSERT_EQ(writeWholeFile(file.c_str(), "first", false), FileResult::Ok);
  EXPECT_EQ(writeWholeFile(file.c_str(), "second", false), FileResult::Exists);
  std::string back;
  // Reading back shows that the refused write did not truncate or alter the file before it
  // reported Exists.
  ASSERT_EQ(readWholeFile(file.c_str(), back), FileResult::Ok);
  EXPECT_EQ(back, "first");
  EXPECT_EQ(writeWholeFile(file.c_str(), "third!", true), FileResult::Ok);
  ASSERT_EQ(readWholeFile(file.c_str(), back), FileResult::Ok);
  EXPECT_EQ(back, "third!");

  // The streaming writer follows the same rule as the whole-file one: without replacement, a taken
  // name is refused at creation.
  OutputFile out;
  EXPECT_EQ(out.create(file.c_str(), false), FileResult::Exists);
}

TEST_F(FileIo, WhatIsNotAFileIsNotRead) {
  std::string back = "kept";
  // On POSIX systems a directory can be opened for reading and only the read itself fails, so a
  // successful open is not enough to report Ok.
  EXPECT_NE(readWholeFile(directory_.string().c_str(), back), FileResult::Ok);
  EXPECT_NE(readWholeFile(path("missing.eml").c_str(), back), FileResult::Ok);
  EXPECT_NE(readWholeFile("", back), FileResult::Ok);
#ifdef _WIN32
  // Device names, with or without a folder or an extension, name no file.
  for (const std::string& device :
       {std::string("NUL"), std::string("CON"), std::string("COM1"), path("nul.eml"), path("aux"),
        std::string("\\\\.\\pipe\\kvo-no-such-pipe")}) {
    // Windows can open some of these names as devices, so a reader that trusted the open alone
    // could report Ok or wait for input.
    EXPECT_NE(readWholeFile(device.c_str(), back), FileResult::Ok) << device;
  }
#endif
}

TEST_F(FileIo, PrivateDirectoriesAndFilesAreNewAndGoAgain) {
  const std::string parent = directory_.string();
  const auto first = makePrivateDirectory(parent, "kvo-private-");
  // Same parent and prefix on purpose: the second call must find another name, not hand out the
  // first directory again.
  const auto second = makePrivateDirectory(parent, "kvo-private-");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(directoryExists(first->c_str()));
  EXPECT_FALSE(directoryExists((*first + "/none").c_str()));

  const std::string file = *first + "/copy.txt";
  EXPECT_EQ(createPrivateFile(file.c_str(), "secret bytes\r\n"), FileResult::Ok);
  // There is no replace option here; the read below confirms that the first content survived.
  EXPECT_EQ(createPrivateFile(file.c_str(), "other"), FileResult::Exists);
  std::string back;
  ASSERT_EQ(readWholeFile(file.c_str(), back), FileResult::Ok);
  EXPECT_EQ(back, "secret bytes\r\n");
#ifndef _WIN32
  // The comparison is exact: the owner may read and write, and group and others have no access.
  // The directory also needs the owner's execute bit, without which its files could not be
  // reached.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  // Removal is not recursive, so the file has to go before its directory can.
  EXPECT_FALSE(removeDirectory(first->c_str()));  // not empty
  EXPECT_TRUE(removeFile(file.c_str()));
  EXPECT_TRUE(removeDirectory(first->c_str()));
  EXPECT_FALSE(directoryExists(first->c_str()));
  EXPECT_TRUE(removeDirectory(second->c_str()));
}

TEST(PlatformPaths, TemporaryDirectoryAndModulePath) {
  const std::string temporary = temporaryDirectory();
  ASSERT_FALSE(temporary.empty());
  EXPECT_TRUE(fs::is_directory(fs::path(temporary)));
  // Roots keep their separator, as in the three characters of "C:\", so only longer paths must
  // come without one at the end.
  if (temporary.size() > 3) {
    EXPECT_NE(temporary.back(), '/');
    EXPECT_NE(temporary.back(), '\\');
  }
  // The unit tests link the platform layer in: the module is this program.
  const std::string self = modulePathOf(reinterpret_cast<const void*>(&temporaryDirectory));
  ASSERT_FALSE(self.empty());
  // Ties the test to its program's file name: renaming the executable means changing this text.
  EXPECT_NE(self.find("unit_platform"), std::string::npos) << self;
  EXPECT_TRUE(fs::exists(fs::path(std::u8string(self.begin(), self.end())))) << self;
}

}  // namespace
}  // namespace kvo::platform
