/*
 * Pins down how strings, bytes, handles and error codes cross the exported interface. The output
 * helpers take one length word that carries the buffer size in and the result out, so the tests
 * check that word together with the buffer's content. The remaining tests cover what surrounds
 * such a call: a chain of argument checks that yields one code, wrappers that turn exceptions into
 * codes, and the making of a handle record. Table rows name their input and the exact outcome, so
 * a changed rule shows up as a single failing row.
 */
#include "api/string_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "api/argument_checks.h"
#include "api/exception_firewall.h"
#include "api/handle_record.h"

namespace kvo::api {
namespace {

// One row of the table: `size` goes in through the length word and `expectedLength` is what the
// same word must hold afterwards.
struct OutputCase {
  const char* label;
  std::optional<std::string> value;
  bool withBuffer;
  int32_t size;
  int32_t expectedLength;
  const char* expectedText;  // null: buffer must be untouched
};

// The length word has two meanings on return. When the text and its NUL fit, it is the text
// length: "hello" with size 6 gives 5. Otherwise it is the size needed with the NUL: size 5 gives
// 6, and nothing is copied. An absent value behaves like an empty one, and a negative size like no
// room.
TEST(StringOutput, EveryCaseOfTheRule) {
  const OutputCase cases[] = {
      {"fits exactly", "hello", true, 6, 5, "hello"},
      {"fits with room", "hello", true, 64, 5, "hello"},
      {"one byte short", "hello", true, 5, 6, nullptr},
      {"no buffer", "hello", false, 100, 6, nullptr},
      {"empty value, room", "", true, 1, 0, ""},
      {"empty value, size 0", "", true, 0, 1, nullptr},
      {"absent, buffer", std::nullopt, true, 8, 0, ""},
      {"absent, size 0", std::nullopt, true, 0, 1, nullptr},
      {"absent, no buffer", std::nullopt, false, 8, 1, nullptr},
      {"negative size", "x", true, -5, 2, nullptr},
  };
  for (const auto& c : cases) {
    char buffer[64];
    // The fill makes a write visible; rows without expected text check that the first byte is
    // still '#'.
    std::memset(buffer, '#', sizeof buffer);
    int32_t length = c.size;
    std::optional<std::string_view> view;
    if (c.value) view = *c.value;
    const int32_t stored = writeStringOutput(view, c.withBuffer ? buffer : nullptr, &length);
    EXPECT_EQ(length, c.expectedLength) << c.label;
    EXPECT_EQ(stored, length) << c.label;
    if (c.expectedText != nullptr) {
      EXPECT_STREQ(buffer, c.expectedText) << c.label;
    } else {
      EXPECT_EQ(buffer[0], '#') << c.label;
    }
  }
}

// The usual pair of calls: the first, without a buffer, reports 15 for 14 characters and the NUL,
// and the second gets exactly that size and reports 14.
TEST(StringOutput, RepeatWithTheReportedSizeCopies) {
  int32_t length = 0;
  writeStringOutput(std::string_view("a longer value"), nullptr, &length);
  std::string buffer(static_cast<size_t>(length), '#');
  writeStringOutput(std::string_view("a longer value"), buffer.data(), &length);
  EXPECT_EQ(length, 14);
  EXPECT_STREQ(buffer.c_str(), "a longer value");
}

// The swapped pairs below fail both tests, so the code tells which one came first in the chain.
TEST(ArgumentChecks, FirstFailureWinsAndLaterTestsDoNotRun) {
  MessageHandle parsed{};
  parsed.kind = HANDLE_KIND_PARSED;
  int32_t word = 0;
  EXPECT_EQ(ArgumentChecks().required(&word).kind(&parsed, {2, 3}).code(), EMAIL_SUCCESS);
  EXPECT_EQ(ArgumentChecks().required(nullptr).kind(&parsed, {1}).code(), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ArgumentChecks().kind(&parsed, {1}).required(nullptr).code(), EMAIL_ERR_INVALID_HANDLE);
  // A null handle fails the kind test itself, without being looked at.
  EXPECT_EQ(ArgumentChecks().kind(nullptr, {1, 2, 3}).code(), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(ArgumentChecks().handle(nullptr).required(nullptr).code(), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(ArgumentChecks().that(false, EMAIL_ERR_FAILED).that(false, EMAIL_ERR_SOCKET).code(),
            EMAIL_ERR_FAILED);
}

TEST(ExceptionFirewall, TurnsExceptionsIntoCodes) {
  EXPECT_EQ(guarded([]() -> int32_t { throw std::bad_alloc(); }), EMAIL_ERR_NO_MEMORY);
  EXPECT_EQ(guarded([]() -> int32_t { throw std::runtime_error("x"); }), EMAIL_ERR_FAILED);
  EXPECT_EQ(guarded([]() -> int32_t { return 7; }), 7);
}

// `lastError` starts at 1, so a code found there later must have been written by the wrapper.
TEST(ExceptionFirewall, OperationsKeepTheCodeInLastError) {
  struct Object {
    int32_t lastError = 1;
  } object;
  EXPECT_FALSE(kvo::guardedOperation(object, []() -> bool { throw std::bad_alloc(); }));
  EXPECT_EQ(object.lastError, EMAIL_ERR_NO_MEMORY);
  EXPECT_FALSE(kvo::guardedOperation(object, []() -> bool { throw std::runtime_error("x"); }));
  EXPECT_EQ(object.lastError, EMAIL_ERR_FAILED);
  EXPECT_TRUE(kvo::guardedOperation(object, [] { return true; }));
  EXPECT_EQ(object.lastError, EMAIL_ERR_FAILED);  // a success never resets it
}

// Unlike the rule above, a short buffer still receives what fits: size 4 takes "250" and the NUL,
// and the length word says 3.
TEST(TruncatedOutput, CutsALongValueToTheBuffer) {
  struct Case {
    std::optional<std::string> value;
    int32_t size;
    bool withBuffer;
    int32_t length;
    const char* copied;
  };
  const Case cases[] = {
      {"250 OK\r\n", 4, true, 3, "250"},  // cut: the length word says what was copied
      {"250 OK\r\n", 9, true, 8, "250 OK\r\n"},
      {"250 OK\r\n", 9, false, 9, nullptr},  // no buffer: the size needed
      {std::nullopt, 4, true, 0, ""},
      {"x", 1, true, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[16] = "untouched";
    int32_t length = c.size;
    writeTruncatedStringOutput(c.value, c.withBuffer ? buffer : nullptr, &length);
    EXPECT_EQ(length, c.length) << c.size;
    if (c.copied != nullptr) {
      EXPECT_STREQ(buffer, c.copied) << c.size;
    }
  }
}

// The explicit count 3 keeps the NUL inside the string. With size 2 the call returns false and
// sets the length word to 3, which the second call then uses as its size, an exact fit since bytes
// need no terminator. An empty value returns false too, with length 0 although there was room.
TEST(ByteOutput, CopiesBytesWithNulsWhenTheyFit) {
  const std::string bytes("a\0b", 3);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  int32_t length = 2;
  EXPECT_FALSE(writeByteOutput(bytes, buffer, &length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_TRUE(writeByteOutput(bytes, buffer, &length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(buffer, 3), bytes);
  EXPECT_EQ(buffer[3], 'x');  // no NUL added
  length = 5;
  EXPECT_FALSE(writeByteOutput("", buffer, &length));
  EXPECT_EQ(length, 0);
}

TEST(HandleRecord, CreateSetsKindAndClearsHelp) {
  MessageHandle* handle = nullptr;
  ASSERT_EQ(createHandle(&handle, 99, std::make_unique<int>(5)), EMAIL_SUCCESS);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->kind, 99);
  EXPECT_EQ(handle->helpCallback, nullptr);
  EXPECT_EQ(objectOf<int>(handle), 5);
  delete static_cast<int*>(handle->object);  // kind 99 has no release of its own
  // The object is already deleted, so the pointer is cleared before the record is released.
  handle->object = nullptr;
  releaseHandle(handle);

  MessageHandle* untouched = nullptr;
  EXPECT_EQ(createHandle(&untouched, 2, std::unique_ptr<int>()), EMAIL_ERR_NO_MEMORY);
  EXPECT_EQ(untouched, nullptr);
}

}  // namespace
}  // namespace kvo::api
