// Two threads reading handles that share one message's text: entity handles
// copied from the same message, read at the same time. Run in the
// ThreadSanitizer build, this shows that what the readers keep with the
// shared text (decoded bytes, part positions) is published safely.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/quoted_printable.h"
#include "kvo_email.h"

namespace kvo {
namespace {

struct Reading {
  std::string base64;
  std::string quoted;
  int32_t parts = -1;
  std::string firstHeader;
};

std::string decoded(MessageHandle* entity) {
  int32_t length = 0;
  if (Kvo_EmailGetDecodedMimeEntityBody(entity, nullptr, &length) != EMAIL_SUCCESS) return "size failed";
  std::string bytes(static_cast<size_t>(length), '\0');
  if (Kvo_EmailGetDecodedMimeEntityBody(entity, bytes.data(), &length) != EMAIL_SUCCESS)
    return "bytes failed";
  return bytes;
}

Reading readAll(MessageHandle* attachment, MessageHandle* quoted, MessageHandle* alternative) {
  Reading reading;
  reading.base64 = decoded(attachment);
  reading.quoted = decoded(quoted);
  Kvo_EmailGetMimeEntitiesCount(alternative, &reading.parts);
  char name[64] = {};
  char value[64] = {};
  int32_t nameLength = sizeof name;
  int32_t valueLength = sizeof value;
  Kvo_EmailGetHeaderByIndex(attachment, 0, name, &nameLength, value, &valueLength, 0);
  reading.firstHeader = std::string(name) + ": " + value;
  return reading;
}

TEST(TwoThreads, HandlesSharingOneMessageText) {
  std::string payload;
  for (int i = 0; i < 50000; ++i) payload += static_cast<char>(i * 13);
  std::string prose;
  for (int i = 0; i < 2000; ++i) prose += "Zeile = " + std::to_string(i) + " \xc3\xa4\r\n";
  const std::string text =
      "From: a@example.test\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
      "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
      "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n--a\r\nContent-Type: "
      "text/html\r\n\r\n<p>html</p>\r\n--a--\r\n"
      "--m\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      encodeBase64(payload) +
      "\r\n--m\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: attachment\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
      encodeQuotedPrintable(prose) + "\r\n--m--\r\n";
  MessageHandle* message = nullptr;
  ASSERT_EQ(Kvo_EmailParseMessage(&message, text.c_str(), static_cast<int32_t>(text.size())), EMAIL_SUCCESS);

  for (int round = 0; round < 10; ++round) {
    // Two handles of each entity, one per thread; they share the text.
    std::vector<MessageHandle*> handles(6, nullptr);
    // Handles 0 and 3: the alternative; 1 and 4: base64; 2 and 5: quoted-printable.
    for (int32_t i = 0; i < 6; ++i) {
      ASSERT_EQ(Kvo_EmailGetMimeEntity(message, &handles[static_cast<size_t>(i)], i % 3), EMAIL_SUCCESS);
    }
    Reading other;
    std::thread second([&] { other = readAll(handles[4], handles[5], handles[3]); });
    Reading mine = readAll(handles[1], handles[2], handles[0]);
    second.join();
    for (const Reading* r : {&mine, &other}) {
      EXPECT_TRUE(r->base64 == payload);
      EXPECT_TRUE(r->quoted == prose);
      EXPECT_EQ(r->parts, 2);
      EXPECT_EQ(r->firstHeader, "Content-Type: application/octet-stream");
    }
    for (MessageHandle*& handle : handles) Kvo_EmailFreeMessage(&handle);
  }
  Kvo_EmailFreeMessage(&message);
}

}  // namespace
}  // namespace kvo
