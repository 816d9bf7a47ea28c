/*
 * Checks text handles that point into one shared buffer, first alone and then under threads. A
 * piece must stay readable after the handle it was cut from is gone, and two copies of an entity
 * must give one decoded body whichever thread asks first. The second test parses a nested
 * multipart once and reads it in many rounds.
 */
#include "parse/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/parsed_message.h"

namespace kvo {
namespace {

TEST(SharedText, PiecesShareBytesAndOutliveTheirSource) {
  SharedText piece;
  {
    // The explicit length keeps the inner NUL: 10 for the subject, 4 for the line ends, 8 for the
    // body, 1 NUL, 5 for "after" and the literal's own NUL make 29. The body therefore starts at
    // 14.
    const SharedText whole(std::string("Subject: a\r\n\r\nthe body\0after", 29));
    piece = whole.sub(14, 8);
    EXPECT_EQ(piece->data(), whole->data() + 14);
    EXPECT_EQ(whole.sub(14).uptoNul(), "the body");
    EXPECT_EQ(whole.sub(40), "");  // clipped, present
    // A handle with no text yields an absent piece, unlike the empty but present one above.
    EXPECT_EQ(SharedText().sub(0), std::nullopt);
  }
  EXPECT_EQ(piece, "the body");
  EXPECT_EQ(piece.uptoNul(), "the body");
}

// Two handles that share a body, read on two threads at once: each sees the
// whole decoded body and the same parts; the first to finish publishes the
// kept value and the other uses it.
TEST(SharedText, TwoCopiesReadOnTwoThreads) {
  std::string payload;
  for (int i = 0; i < 20000; ++i) payload += static_cast<char>(i * 7);
  std::string text =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
      "--c\r\nContent-Type: text/plain\r\n\r\nplain\r\n--c\r\nContent-Type: "
      "text/html\r\n\r\nhtml\r\n--c--\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      encodeBase64(payload) + "\r\n--b--\r\n";
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  ASSERT_EQ(message.entityCount(), 2);

  for (int round = 0; round < 20; ++round) {
    auto attachment = messageEntityCopy(message, 1);
    auto alternative = messageEntityCopy(message, 0);
    // The copies are made before the thread starts, so the threads share only what lies behind the
    // handles.
    const MimeEntity attachmentCopy = *attachment;
    const MimeEntity alternativeCopy = *alternative;
    std::string decoded[2];
    int parts[2] = {0, 0};
    std::thread other([&] {
      decoded[1] = std::string(decodedBody(attachmentCopy));
      parts[1] = entityPartCount(alternativeCopy);
    });
    decoded[0] = std::string(decodedBody(*attachment));
    parts[0] = entityPartCount(*alternative);
    // Joining comes before the checks, as slot 1 of both arrays belongs to the other thread until
    // then.
    other.join();
    EXPECT_EQ(decoded[0], payload);
    EXPECT_EQ(decoded[1], payload);
    EXPECT_EQ(parts[0], 2);
    EXPECT_EQ(parts[1], 2);
    // Equal addresses show that one decoded buffer serves both handles; equal bytes alone would
    // not.
    EXPECT_EQ(decodedBody(*attachment).data(), decodedBody(attachmentCopy).data());
  }
}

}  // namespace
}  // namespace kvo
