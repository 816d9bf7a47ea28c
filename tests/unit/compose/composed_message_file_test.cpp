/*
 * Checks saving a composed message to a file in a temporary directory. The path and the target are
 * tested before any text is written, so a refusal leaves both the disk and the message as they
 * were. The flag passed to saveToFile decides whether an existing file may be replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "kvo_email.h"

namespace kvo {
namespace {

using test::crlfLines;
using test::readFile;

TEST(ComposedMessageFile, SavesTheTextOfSaveMode) {
  test::TempDir dir;
  const std::string path = (dir / "saved.eml").string();
  ComposedMessage m;  // neither author nor recipient: saving does not need them
  ASSERT_TRUE(m.setSubject("Draft"));
  ASSERT_TRUE(m.saveToFile(path.c_str(), false));
  // With no body the text is the one header and the empty line that ends the header block.
  EXPECT_EQ(readFile(path), crlfLines({"Subject: Draft", ""}));
  // Saving goes to the file only and leaves no output text in the message.
  EXPECT_EQ(m.outputTextPointer(), nullptr);
  EXPECT_EQ(m.lastError, 1);
}

TEST(ComposedMessageFile, ExistingFileIsReplacedOnlyWhenAsked) {
  test::TempDir dir;
  const std::string path = (dir / "saved.eml").string();
  test::writeFile(path, "old");
  ComposedMessage m;
  ASSERT_TRUE(m.setSubject("New"));
  EXPECT_FALSE(m.saveToFile(path.c_str(), false));
  EXPECT_EQ(m.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_TRUE(m.saveToFile(path.c_str(), true));
  EXPECT_EQ(readFile(path), crlfLines({"Subject: New", ""}));
}

TEST(ComposedMessageFile, RefusedNames) {
  test::TempDir dir;
  ComposedMessage m;
  EXPECT_FALSE(m.saveToFile(nullptr, true));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // Only the null path is a parameter error; a path that cannot be opened for writing reports
  // EMAIL_ERR_FAILED.
  EXPECT_FALSE(m.saveToFile((dir / "no-such-dir" / "x.eml").string().c_str(), true));
  EXPECT_EQ(m.lastError, EMAIL_ERR_FAILED);
  EXPECT_FALSE(m.saveToFile(dir.path().string().c_str(), true));  // a directory
  EXPECT_EQ(m.lastError, EMAIL_ERR_FAILED);
}

TEST(ComposedMessageFile, RefusedFileLeavesEntityHeadersAlone) {
  // The file is made before the writer runs, so a refused file changes nothing.
  test::TempDir dir;
  const std::string path = (dir / "taken.eml").string();
  test::writeFile(path, "taken");
  ComposedMessage m;
  ASSERT_TRUE(m.addMimeEntity("t", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
  ASSERT_TRUE(m.addMimeEntityHeader(0, "Content-Type", "text/x"));
  EXPECT_FALSE(m.saveToFile(path.c_str(), false));
  EXPECT_EQ(m.entities[0].headers.size(), 1u);
  EXPECT_TRUE(m.saveToFile(path.c_str(), true));
  // A successful save drops the entity's own Content-Type header, so this list shows whether the
  // writer has run.
  EXPECT_TRUE(m.entities[0].headers.empty());
}

}  // namespace
}  // namespace kvo
