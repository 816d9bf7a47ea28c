/*
 * Exercises the file side of parsing: loading a message from disk, saving its written text, and
 * saving the decoded content of one entity. Every test works in a temporary directory of its own,
 * and results are checked by reading the raw bytes back and comparing them with literals or with
 * what reserialise() and decodedBody() give in memory. The failure cases also fix which error code
 * is set and what happens to the message or to the file already there.
 */
#include "parse/message_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base64.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/message_text.h"
#include "parse_test_text.h"
#include "test_portability.h"

namespace kvo {
namespace {

using test::crlf;
namespace fs = std::filesystem;

// SetUp makes a new directory for each test and TearDown deletes it with its contents, so the
// tests can reuse file names without meeting each other's files.
class MessageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call fills in the X characters inside the string itself. It therefore needs writable
    // data, and the directory may be stored only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "kvo-message-files-XXXXXX").string();
    ASSERT_NE(kvo_make_temp_directory(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string path(const char* name) const { return (directory_ / name).string(); }

  // Binary mode keeps \r\n from being translated on Windows. The temporary stream closes at the
  // end of the statement, so the bytes are on disk before the next call opens the file.
  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with "" alone does not
  // prove that the file exists.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path directory_;
};

// The message first holds a From mailbox and an attachment that the file does not have. Both must
// be gone after loading, which shows that a load starts afresh and does not add to the old
// content.
TEST_F(MessageFiles, LoadReplacesWhatTheMessageHeld) {
  const std::string file = path("m.eml");
  write(file, crlf("Subject: second\nTo: b@x\n\nnew body"));
  ParsedMessage message;
  message.takeRawText(crlf("Subject: first\nFrom: a@x\nContent-Type: image/png\n\nold"));
  message.parse(true);
  ASSERT_EQ(message.attachmentCount(), 1);

  ASSERT_TRUE(loadMessage(message, file.c_str()));
  EXPECT_EQ(subjectText(message), "second");
  EXPECT_EQ(message.addressList(ADDRESS_FROM).mailboxCount(), 0);
  EXPECT_EQ(message.addressList(ADDRESS_TO).mailboxCount(), 1);
  EXPECT_EQ(message.attachmentCount(), 0);
  ASSERT_EQ(message.bodyCount(), 1);
  EXPECT_EQ(message.parts[0].bodyText, "new body");

  // A failed load leaves the message empty, not as it was.
  EXPECT_FALSE(loadMessage(message, path("missing.eml").c_str()));
  EXPECT_EQ(message.lastError, EMAIL_ERR_FAILED);
  EXPECT_TRUE(message.headers.empty());
  EXPECT_EQ(message.entityCount(), 0);
  EXPECT_EQ(message.addressList(ADDRESS_TO).mailboxCount(), 0);

  // A null path is reported as an invalid parameter, while a file that cannot be read is a general
  // failure.
  message.lastError = 1;
  EXPECT_FALSE(loadMessage(message, nullptr));
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
}

TEST_F(MessageFiles, ANulByteEndsTheText) {
  // Not "nul.eml": on Windows that names the null device.
  const std::string file = path("nul-byte.eml");
  // The length must be given because the literal contains a NUL; without it the string would end
  // after "before", at 22 bytes, and the file would have nothing to cut off. If the text changes,
  // the 44 must change with it.
  write(file, std::string("Subject: cut\r\n\r\nbefore\0after\r\nX-Late: header", 44));
  ParsedMessage message;
  ASSERT_TRUE(loadMessage(message, file.c_str()));
  ASSERT_EQ(message.entityCount(), 1);
  EXPECT_EQ(message.parts[0].bodyText, "before");
}

TEST_F(MessageFiles, SavedTextReadsBackTheSame) {
  const std::string original = crlf(
      "From: a@x\nSubject: parts\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
      "preamble\n--b\nContent-Type: text/plain\n\nhello\n"
      "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC\n"
      "--b--\nepilogue\n");
  ParsedMessage message;
  message.takeRawText(std::string(original));
  message.parse(true);
  const std::string file = path("saved.eml");
  ASSERT_TRUE(saveParsedMessage(message, file.c_str(), false));
  // The file is compared with the reserialised text and not with the original, because writing a
  // multipart replaces its preamble and drops its epilogue.
  EXPECT_EQ(read(file), reserialise(message));

  ParsedMessage again;
  ASSERT_TRUE(loadMessage(again, file.c_str()));
  ASSERT_EQ(again.entityCount(), 2);
  EXPECT_EQ(again.parts[0].bodyText, "hello");
  // The expected bytes start with a NUL, so this string needs its explicit length as well.
  EXPECT_EQ(decodedBody(again.parts[1]), std::string("\0\1\2", 3));
  EXPECT_EQ(again.bodyIndexes, message.bodyIndexes);
  EXPECT_EQ(again.attachmentIndexes, message.attachmentIndexes);
}

// With the last argument false an existing file is an error and keeps its content; with true it is
// replaced whole, leaving nothing of "keep".
TEST_F(MessageFiles, CreateNewOrReplace) {
  ParsedMessage message;
  message.takeRawText(crlf("Subject: s\n\nbody"));
  message.parse(true);
  const std::string file = path("exists.eml");
  write(file, "keep");
  EXPECT_FALSE(saveParsedMessage(message, file.c_str(), false));
  EXPECT_EQ(message.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(read(file), "keep");
  ASSERT_TRUE(saveParsedMessage(message, file.c_str(), true));
  EXPECT_EQ(read(file), crlf("Subject: s\n\nbody"));

  message.lastError = 1;
  EXPECT_FALSE(saveParsedMessage(message, nullptr, true));
  EXPECT_EQ(message.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // Missing directories are not created, even when replacing is allowed.
  EXPECT_FALSE(saveParsedMessage(message, path("no/dir/m.eml").c_str(), true));
  EXPECT_EQ(message.lastError, EMAIL_ERR_FAILED);
}

// Base64 is decoded across the line break, and in quoted-printable "=3D" becomes "=" while "=" at
// a line end joins the lines, giving "a=b c". Content in an unknown encoding is written as it
// stands. An entity without a body still succeeds and gives an empty file.
TEST_F(MessageFiles, EntityContentDecoded) {
  struct Case {
    const char* label;
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"base64", "Content-Transfer-Encoding: base64\n\nAP8A\n/w==", std::string("\0\xff\0\xff", 4)},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\na=3Db=\n c\n", "a=b c\r\n"},
      {"unknown encoding", "Content-Transfer-Encoding: x-gzip64\n\nH4sI=", "H4sI="},
      {"no body", "Content-Type: text/plain\n", ""},
  };
  for (const Case& c : cases) {
    MimeEntity entity(crlf(c.text));
    entity.splitRawText(false);
    const std::string file = path("content.bin");
    ASSERT_TRUE(saveEntityContent(entity, file.c_str(), true)) << c.label;
    EXPECT_EQ(read(file), c.bytes) << c.label;
    // The file exists from the save just above, so the same call without permission to replace
    // must fail.
    EXPECT_FALSE(saveEntityContent(entity, file.c_str(), false)) << c.label;
    EXPECT_EQ(entity.lastError, EMAIL_ERR_FAILED);
  }
  // Here a null path sets the general failure code, unlike loadMessage() and saveParsedMessage(),
  // which report an invalid parameter.
  MimeEntity entity;
  EXPECT_FALSE(saveEntityContent(entity, nullptr, true));
  EXPECT_EQ(entity.lastError, EMAIL_ERR_FAILED);
}

// Blocks of several megabytes take the large-page path of the file reader,
// the copy and the decoder; the bytes must come through whole all the same.
TEST_F(MessageFiles, LargeAttachmentComesThroughWhole) {
  std::string bytes(6 << 20, '\0');
  // Neighbouring bytes always differ (the first three are 0, 187 and 119), so a lost or shifted
  // stretch shows up, which a block of equal bytes would hide.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string file = path("large.eml");
  write(file, crlf("Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n") +
                  encodeBase64(bytes));
  ParsedMessage message;
  ASSERT_TRUE(loadMessage(message, file.c_str()));
  auto attachment = attachmentCopy(message, 0);
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->bodyText, message.parts[0].bodyText);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(decodedBody(*attachment) == bytes);
  const std::string saved = path("large.bin");
  ASSERT_TRUE(saveEntityContent(*attachment, saved.c_str(), false));
  EXPECT_TRUE(read(saved) == bytes);
}

// Saved piece by piece, a large message with many small parts between its
// large ones is the text reserialising gives.
TEST_F(MessageFiles, LargeMessageSavedInPiecesIsItsText) {
  std::string text = crlf("From: a@x\nContent-Type: multipart/mixed; boundary=\"b\"\n\n");
  for (int i = 0; i < 3000; ++i)
    text += "--b\r\nX-Part: " + std::to_string(i) + "\r\n\r\nsmall " + std::to_string(i) + "\r\n";
  // 300000 bytes become 400000 base64 characters, which is where the size bound checked below
  // comes from. This part is also the one that brings the 3000 small ones to 3001.
  text +=
      "--b\r\nContent-Transfer-Encoding: base64\r\n\r\n" + encodeBase64(std::string(300000, 'z')) + "\r\n";
  text += "--b--\r\n";
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  ASSERT_EQ(message.entityCount(), 3001);
  const std::string file = path("pieces.eml");
  ASSERT_TRUE(saveParsedMessage(message, file.c_str(), false));
  const std::string expected = reserialise(message);
  EXPECT_GT(expected.size(), size_t{400000});
  EXPECT_TRUE(read(file) == expected);
}

}  // namespace
}  // namespace kvo
