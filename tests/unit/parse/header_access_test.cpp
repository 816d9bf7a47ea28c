/*
 * Exercises the functions that answer questions about a MimeEntity: header names and values by
 * index, parsed content and disposition fields, the content ID, and the body raw or decoded. Tests
 * usually write a short message, let entityFrom split it into headers and body, and compare the
 * answers; one instead goes through a message handle and the C interface to check buffer sizes.
 * The header index and the decoded body bytes are kept between calls, so these are read
 * repeatedly, across copies and after changes to the headers or body text.
 */
#include "parse/header_access.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "api/handle_record.h"
#include "core/base64.h"
#include "core/lexical_scan.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"
#include "parse_test_text.h"

namespace kvo {
namespace {

using test::crlf;
using Maybe = std::optional<std::string>;

// Cases are written with bare newlines; crlf turns them into CR LF before the split, which is why
// expected values further down contain \r\n.
MimeEntity entityFrom(std::string_view text) {
  MimeEntity entity(crlf(text));
  entity.splitRawText(false);
  return entity;
}

// Copies the view into an owning string, so the result outlives the entity it was read from, and
// an absent value stays distinct from an empty one.
Maybe text(std::optional<std::string_view> value) {
  return value ? Maybe(std::string(*value)) : std::nullopt;
}

TEST(HeaderNames, DistinctInOrderOfFirstAppearance) {
  const MimeEntity entity =
      entityFrom("Received: 1\nreceived: 2\nSubject: s\nRECEIVED: 3\nX-A: a\nx-a: b\nSubject: t\n\nbody");
  const std::vector<std::string_view> expected = {"Received", "Subject", "X-A"};
  EXPECT_EQ(distinctHeaderNames(entity), expected);

  struct Case {
    int32_t index;
    Maybe name;
  };
  // A negative index counts by its size, not from the end: -2 gives X-A as 2 does, and -3 is past
  // the end as 3 is. INT32_MIN has no positive int32_t counterpart, yet it too must simply give no
  // name.
  const Case cases[] = {{0, "Received"},
                        {1, "Subject"},
                        {2, "X-A"},
                        {3, std::nullopt},
                        {-2, "X-A"},
                        {-3, std::nullopt},
                        {INT32_MAX, std::nullopt},
                        {INT32_MIN, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(text(headerNameAt(entity, c.index)), c.name) << c.index;

  const MimeEntity none = entityFrom("\nonly a body");
  EXPECT_TRUE(distinctHeaderNames(none).empty());
  EXPECT_EQ(headerNameAt(none, 0), std::nullopt);
}

TEST(FieldReaders, ValuesAsWrittenWithoutDefaults) {
  const MimeEntity entity = entityFrom(
      "Content-Type: TEXT/Plain (comment); Charset=\"UTF-8\"; format=flowed\n"
      "Content-Transfer-Encoding: \tQuoted-Printable (why)\n"
      "Content-Disposition: INLINE; filename=\"a/b:c.txt\"\n"
      "Content-Description: two\n\tlines\n"
      "\nx");
  EXPECT_EQ(contentType(entity), "TEXT");
  EXPECT_EQ(contentSubtype(entity), "Plain");
  EXPECT_EQ(contentParameter(entity, "charset"), "UTF-8");
  EXPECT_EQ(contentParameter(entity, "FORMAT"), "flowed");
  EXPECT_EQ(contentParameter(entity, "boundary"), std::nullopt);
  EXPECT_EQ(contentParameter(entity, std::nullopt), std::nullopt);
  EXPECT_EQ(transferEncoding(entity), "Quoted-Printable");
  EXPECT_EQ(dispositionType(entity), "INLINE");
  EXPECT_EQ(dispositionParameter(entity, "FILENAME"), "a/b:c.txt");
  EXPECT_EQ(text(contentDescription(entity)), "two\r\n\tlines");

  const MimeEntity bare = entityFrom("Subject: nothing else\n\nx");
  EXPECT_EQ(contentType(bare), std::nullopt);
  EXPECT_EQ(contentSubtype(bare), std::nullopt);
  EXPECT_EQ(transferEncoding(bare), std::nullopt);
  EXPECT_EQ(dispositionType(bare), std::nullopt);
  EXPECT_EQ(contentDescription(bare), std::nullopt);

  // A type without a subtype reads as far as it goes.
  const MimeEntity half = entityFrom("Content-Type: text/; charset=x\n\nx");
  EXPECT_EQ(contentType(half), "text");
  EXPECT_EQ(contentSubtype(half), std::nullopt);
  // The charset is written in the header, but reading stops at the empty subtype before any
  // parameter.
  EXPECT_EQ(contentParameter(half, "charset"), std::nullopt);
}

TEST(ContentId, CommentsAndFoldingGoEscapesStay) {
  struct Case {
    const char* value;
    Maybe expected;
  };
  const Case cases[] = {
      {"<p1>", "<p1>"},
      {"<p1> (a comment)", "<p1> "},
      {"<a\\\"b@x>", "<a\\\"b@x>"},
      {"<p1>\r\n (folded)", "<p1> "},
  };
  for (const Case& c : cases) {
    MimeEntity entity;
    entity.headers.push_back({"Content-ID", c.value});
    EXPECT_EQ(contentId(entity), c.expected) << c.value;
  }
  EXPECT_EQ(contentId(MimeEntity()), std::nullopt);
  std::string escaped = "<a\\\"b@x>";
  resolveContentIdEscapes(escaped);
  EXPECT_EQ(escaped, "<a\"b@x>");
}

// Through the interface: escapes are resolved only when the text so far and
// its NUL fit the caller's buffer, so the size a caller is told to provide is
// that of the unresolved text.
TEST(ContentId, BackslashesGoOnlyWhenTheTextFits) {
  struct Case {
    const char* value;
    int32_t room;
    bool withBuffer;
    int32_t length;      // the length word afterwards
    const char* copied;  // what the buffer holds, when anything was copied
  };
  // The text <a\"b@x> has 8 characters, so it needs 9 with its NUL. With room for 9 it is copied
  // and shrinks to 7, and the length is 7 without the NUL; with room for 8, or no buffer, nothing
  // is copied and the length is 9, NUL included.
  const Case cases[] = {
      {"<p1>", 100, true, 4, "<p1>"},         {"<a\\\"b@x>", 100, true, 7, "<a\"b@x>"},
      {"<a\\\"b@x>", 8, true, 9, nullptr},  // 8 characters and a NUL do not fit in 8
      {"<a\\\"b@x>", 9, true, 7, "<a\"b@x>"}, {"<a\\\"b@x>", 0, false, 9, nullptr},
  };
  for (const Case& c : cases) {
    auto entity = std::make_unique<MimeEntity>();
    entity->headers.push_back({"Content-ID", c.value});
    MessageHandle* handle = nullptr;
    ASSERT_EQ(api::createHandle(&handle, HANDLE_KIND_ENTITY, std::move(entity)), EMAIL_SUCCESS);
    char buffer[128] = "untouched";
    int32_t length = c.room;
    // Too small a buffer still returns success, so the length and the untouched buffer are what
    // tell the cases apart.
    EXPECT_EQ(Kvo_EmailGetContentID(handle, c.withBuffer ? buffer : nullptr, &length), EMAIL_SUCCESS);
    EXPECT_EQ(length, c.length) << c.value << " in " << c.room;
    EXPECT_STREQ(buffer, c.copied != nullptr ? c.copied : "untouched") << c.value << " in " << c.room;
    Kvo_EmailFreeMessage(&handle);
  }
}

TEST(DecodedBody, ByTransferEncoding) {
  struct Case {
    const char* label;
    std::string text;
    std::string bytes;
    Maybe asText;
  };
  // The base64 row decodes YQBi to a, NUL, b and AGM= to NUL, c: five bytes, though the text form
  // stops at the first NUL and gives "a". The expected bytes need an explicit length, since a
  // plain literal would also end there. Without a blank line there is no body: the bytes are empty
  // but the text is absent.
  const Case cases[] = {
      {"base64 with NUL bytes", "Content-Transfer-Encoding: base64\n\nYQBi\nAGM=", std::string("a\0b\0c", 5),
       "a"},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nCaf=C3=A9 =\nbar",
       "Caf\xC3\xA9 bar", "Caf\xC3\xA9 bar"},
      {"no header is 7bit", "Subject: x\n\nplain =41", "plain =41", "plain =41"},
      {"8bit", "Content-Transfer-Encoding: 8bit\n\nr\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9",
       "r\xC3\xA9sum\xC3\xA9"},
      {"not recognised", "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 f\n`\nend",
       "begin 644 f\r\n`\r\nend", "begin 644 f\r\n`\r\nend"},
      {"no body", "Content-Transfer-Encoding: base64\n", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const MimeEntity entity = entityFrom(c.text);
    EXPECT_EQ(std::string(decodedBody(entity)), c.bytes) << c.label;
    EXPECT_EQ(text(decodedBodyText(entity)), c.asText) << c.label;
  }
}

// An entity with many headers is read through its index: every name and
// occurrence must give what reading the list in order gives, before and
// after the list changes, and in a copy.
TEST(HeaderNames, ManyHeadersByIndexNameAndOccurrence) {
  std::string lines;
  const char* spellings[] = {"Received", "received", "X-Trace",       "RECEIVED",
                             "Subject",  "x-trace",  "DKIM-Signature"};
  // 5 and 7 share no factor, so (i * 5) % 7 visits all seven spellings in every seven lines, in
  // the order 0, 5, 3, 1, 6, 4, 2. Spellings of one name are thereby mixed with other headers.
  for (int i = 0; i < 60; ++i)
    lines += std::string(spellings[(i * 5) % 7]) + ": v" + std::to_string(i) + "\n";
  lines += "\nbody";
  MimeEntity entity = entityFrom(lines);
  ASSERT_EQ(entity.headers.size(), 60u);

  // What a plain walk over the list says.
  auto expectedName = [](const MimeEntity& e, size_t index) -> Maybe {
    std::vector<std::string> seen;
    for (const HeaderField& field : e.headers) {
      bool known = false;
      for (const std::string& name : seen) known = known || lexical::equalsIgnoringCase(name, field.name);
      if (!known) seen.push_back(field.name);
    }
    return index < seen.size() ? Maybe(seen[index]) : std::nullopt;
  };
  auto expectedValue = [](const MimeEntity& e, std::string_view name, int32_t occurrence) -> Maybe {
    // A negative occurrence means the same as its positive, so -2 asks for the third match just as
    // 2 does.
    int32_t wanted = occurrence < 0 ? -occurrence : occurrence;
    for (const HeaderField& field : e.headers) {
      // The countdown sits behind the name comparison, so headers with another name do not use it
      // up.
      if (lexical::equalsIgnoringCase(field.name, name) && wanted-- == 0) return field.value;
    }
    return std::nullopt;
  };
  auto check = [&](const MimeEntity& e, const char* label) {
    const size_t names = distinctHeaderNames(e).size();
    EXPECT_EQ(expectedName(e, names), std::nullopt) << label;
    for (int32_t index = 0; index <= static_cast<int32_t>(names); ++index) {
      const Maybe name = expectedName(e, static_cast<size_t>(index));
      // ASSERT returns from the lambda alone, so the later check calls still run.
      ASSERT_EQ(text(headerNameAt(e, index)), name) << label << " " << index;
      // Received occurs 27 times among the 60 lines but Subject 8 times, so 24 lies inside one
      // name's range and past the end of the other's.
      for (int32_t occurrence = -2; occurrence < 25; ++occurrence) {
        const Maybe value = name ? expectedValue(e, *name, occurrence) : std::nullopt;
        ASSERT_EQ(text(headerValueAt(e, index, occurrence)), value)
            << label << " " << index << "/" << occurrence;
        if (name) {
          ASSERT_EQ(text(e.headerValue(*name, occurrence)), value) << label << " " << *name;
        }
      }
    }
    EXPECT_EQ(e.headerValue("Absent"), std::nullopt) << label;
  };
  check(entity, "parsed");
  EXPECT_EQ(text(entity.headerValue("RECEIVED", 2)), "v3");  // lines 0, 2 and 3 are spellings of Received
  EXPECT_EQ(distinctHeaderNames(entity).size(), 4u);

  const MimeEntity copy = entity;
  check(copy, "copy");
  // Headers are appended directly, with no call that announces it, so an index built by the
  // earlier checks must not hide them: Late is a fifth name, X-TRACE one more occurrence of
  // x-trace.
  entity.headers.push_back({"Late", "added"});
  entity.headers.push_back({"X-TRACE", "last"});
  check(entity, "grown");
  EXPECT_EQ(text(entity.headerValue("late")), "added");
}

TEST(DecodedBody, SizeThenBytesDecodesOnce) {
  MimeEntity entity =
      entityFrom("Content-Transfer-Encoding: base64\n\naGVsbG8gd29ybGQsIGFnYWluIGFuZCBhZ2Fpbg==");
  const std::string_view first = decodedBody(entity);
  const std::string_view second = decodedBody(entity);
  EXPECT_EQ(first.data(), second.data());  // the kept bytes, not a second decoding
  EXPECT_EQ(second, "hello world, again and again");

  // A copy shares the body text and so the bytes decoded from it; releasing
  // them through one holder leaves them to the other.
  const MimeEntity copy = entity;
  EXPECT_EQ(decodedBody(copy).data(), first.data());
  // copy still holds the bytes after this, which keeps the pointer in first valid for the
  // comparison below.
  releaseDecodedBody(entity);
  EXPECT_EQ(decodedBody(copy).data(), first.data());
  EXPECT_EQ(decodedBody(copy), "hello world, again and again");

  // A new body is decoded anew, also one of the same size; after a release
  // the bytes are decoded again.
  entity.bodyText = "Zm9v";
  EXPECT_EQ(decodedBody(entity), "foo");
  // Both texts are four characters long, so bytes kept on the strength of size alone would still
  // give foo.
  entity.bodyText = "Ym9v";
  EXPECT_EQ(decodedBody(entity), "boo");
  releaseDecodedBody(entity);
  EXPECT_EQ(decodedBody(entity), "boo");

  // Bodies that need no decoding are handed out in place.
  const MimeEntity plain = entityFrom("\nas it stands");
  EXPECT_EQ(decodedBody(plain).data(), plain.bodyText->data());
}

TEST(DecodedBody, CopiedIntoALargerBlockTouchesNothingPastTheBytes) {
  // Long enough for the block decoder, which writes whole blocks where it has room.
  std::string bytes;
  // 31 is odd, so its multiples run through all 256 byte values, NUL included, before repeating.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 31) & 0xFF);
  std::string encoded;
  // 57 bytes make 76 base64 characters (57 / 3 * 4); 3000 bytes give 52 such lines and a last one
  // for the remaining 36 bytes.
  for (size_t at = 0; at < bytes.size(); at += 57) encoded += encodeBase64(bytes.substr(at, 57)) + "\r\n";
  MimeEntity entity(std::string("Content-Transfer-Encoding: base64\r\n\r\n") + encoded);
  entity.splitRawText(false);
  ASSERT_EQ(decodedBodySize(entity), bytes.size());
  std::vector<char> block(bytes.size() + 200, '#');
  // The full 3200 bytes are offered as room, so a decoder writing whole blocks could spill into
  // the 200 filler characters.
  ASSERT_TRUE(copyDecodedBody(entity, block.data(), block.size()));
  EXPECT_EQ(std::string(block.data(), bytes.size()), bytes);
  EXPECT_EQ(std::string(block.data() + bytes.size(), 200), std::string(200, '#'));
}

TEST(RawBody, UndecodedOrAbsent) {
  // The temporary entity lives to the end of this expression, and text has copied the view by
  // then.
  EXPECT_EQ(text(rawBody(entityFrom("Content-Transfer-Encoding: base64\n\nYQ==\n"))), "YQ==\r\n");
  EXPECT_EQ(rawBody(entityFrom("Subject: x\n")), std::nullopt);
}

}  // namespace
}  // namespace kvo
