// Walking the parts of an entity handle through the exported functions: the
// entity is split once, not once per call, so a walk is linear in its size.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "api/handle_record.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"

namespace kvo::api {
namespace {

// A message whose one part is a multipart of `count` text parts, each
// saying its own number.
std::string nestedMessage(int count) {
  std::string text =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: multipart/mixed; boundary=\"inner\"\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    text += "--inner\r\nContent-Type: text/plain\r\n\r\npart ";
    text += std::to_string(i);
    text += "\r\n";
  }
  text += "--inner--\r\n--outer--\r\n";
  return text;
}

struct HandleDeleter {
  void operator()(MessageHandle* handle) const { Kvo_EmailFreeMessage(&handle); }
};
using Handle = std::unique_ptr<MessageHandle, HandleDeleter>;

Handle parsedHandle(std::string text) {
  auto message = std::make_unique<ParsedMessage>();
  message->takeRawText(std::move(text));
  message->parse(true);
  MessageHandle* handle = nullptr;
  EXPECT_EQ(createHandle(&handle, HANDLE_KIND_PARSED, std::move(message)), EMAIL_SUCCESS);
  return Handle(handle);
}

std::string rawBody(MessageHandle* entity) {
  int32_t length = 0;
  EXPECT_EQ(Kvo_EmailGetRawMimeEntityBody(entity, nullptr, &length), EMAIL_SUCCESS);
  std::string body(static_cast<size_t>(length), '\0');
  EXPECT_EQ(Kvo_EmailGetRawMimeEntityBody(entity, body.data(), &length), EMAIL_SUCCESS);
  body.resize(static_cast<size_t>(length));
  return body;
}

TEST(EntityWalk, TwentyThousandPartsAtDepthTwoWalkInLinearTime) {
  constexpr int kParts = 20000;
  Handle message = parsedHandle(nestedMessage(kParts));
  MessageHandle* rawInner = nullptr;
  ASSERT_EQ(Kvo_EmailGetMimeEntity(message.get(), &rawInner, 0), EMAIL_SUCCESS);
  Handle inner(rawInner);

  const auto started = std::chrono::steady_clock::now();
  int32_t count = 0;
  ASSERT_EQ(Kvo_EmailGetMimeEntitiesCount(inner.get(), &count), EMAIL_SUCCESS);
  ASSERT_EQ(count, kParts);
  int wrong = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Counting again between parts must not split the entity again either.
    int32_t again = 0;
    ASSERT_EQ(Kvo_EmailGetMimeEntitiesCount(inner.get(), &again), EMAIL_SUCCESS);
    MessageHandle* rawPart = nullptr;
    ASSERT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &rawPart, i), EMAIL_SUCCESS);
    Handle part(rawPart);
    if (again != kParts || rawBody(part.get()) != "part " + std::to_string(i)) ++wrong;
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(wrong, 0);
  // Linear, this takes some tens of milliseconds even in a sanitizer build;
  // splitting again per call takes minutes.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);

  MessageHandle* none = nullptr;
  EXPECT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &none, kParts), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(inner.get(), &none, -1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(none, nullptr);
}

TEST(EntityWalk, AnEntityWithoutPartsCountsNone) {
  Handle message = parsedHandle(
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b--\r\n");
  MessageHandle* rawText = nullptr;
  ASSERT_EQ(Kvo_EmailGetMimeEntity(message.get(), &rawText, 0), EMAIL_SUCCESS);
  Handle text(rawText);
  int32_t count = -1;
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(text.get(), &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  MessageHandle* none = nullptr;
  EXPECT_EQ(Kvo_EmailGetMimeEntity(text.get(), &none, 0), EMAIL_ERR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kvo::api
