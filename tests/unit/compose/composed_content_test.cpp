// Attachments, enclosed messages and free entities of a composed message.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compose/attachment_file.h"
#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "core/base64.h"
#include "core/quoted_printable.h"
#include "kvo_email.h"

namespace kvo {
namespace {

using test::composeData;

// Both kinds of slash separate components, and a drive prefix is cut as well. The colon counts as
// a drive mark only after a letter at the very start: 1:report.txt stays whole, and so does c:d
// once a directory stands before it.
TEST(AttachmentFile, FileNameIsTheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/tmp/dir/report.txt", "report.txt"},  {"report.txt", "report.txt"},
      {"dir\\sub\\report.txt", "report.txt"}, {"C:report.txt", "report.txt"},
      {"C:\\dir/report", "report"},           {"dir/", ""},
      {"1:report.txt", "1:report.txt"},       {"a/b\\c:d", "c:d"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
  // A name of 600 characters is cut to 511 instead of being refused.
  EXPECT_EQ(fileNameOf("/d/" + std::string(600, 'n')).size(), 511u);
}

// One object is loaded again and again, so each step also shows what remains of the load before
// it.
TEST(AttachmentFile, LoadReadsTheWholeFileOrNothing) {
  AttachmentFile file;
  ASSERT_TRUE(file.loadFile(composeData("crlf.bin").c_str()));
  EXPECT_EQ(file.data, "line one\r\nline two\r\n");
  EXPECT_EQ(*file.path, composeData("crlf.bin"));
  EXPECT_EQ(*file.fileName, "crlf.bin");

  // A failed load must not leave the earlier file behind. The 20 bytes of crlf.bin, its path and
  // its name are all gone afterwards.
  EXPECT_FALSE(file.loadFile(composeData("missing.bin").c_str()));
  EXPECT_EQ(file.size(), 0u);
  EXPECT_FALSE(file.path);
  EXPECT_FALSE(file.fileName);
  EXPECT_FALSE(file.loadFile(nullptr));
  EXPECT_FALSE(file.loadFile(KVO_TEST_DATA));  // a directory

  // An empty file is a success with size 0, the same size a failed load leaves. The return value
  // and the stored file name tell the two apart.
  ASSERT_TRUE(file.loadFile(composeData("empty.bin").c_str()));
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(*file.fileName, "empty.bin");
}

TEST(AttachmentFile, AppendsTheEncodedFormAndKnowsItsSize) {
  AttachmentFile file;
  ASSERT_TRUE(file.loadFile(composeData("crlf.bin").c_str()));
  std::string out = "before:";
  // Encoded text is added behind what the string already holds. Spaces become =20 and each line
  // break becomes =0D=0A, so the reader gets the same bytes back.
  ASSERT_TRUE(file.appendEncoded(kEncodeQuotedPrintable, out));
  EXPECT_EQ(out, "before:line=20one=0D=0Aline=20two=0D=0A");  // binary mode
  // The 7 characters of "before:" are not part of the encoded form, so they are taken off before
  // the sizes are compared.
  EXPECT_EQ(file.encodedSize(kEncodeQuotedPrintable), out.size() - 7);
  out.clear();
  ASSERT_TRUE(file.appendEncoded(kEncodeBase64, out));
  EXPECT_EQ(out, encodeBase64("line one\r\nline two\r\n"));
  EXPECT_EQ(file.encodedSize(kEncodeBase64), out.size());
  EXPECT_EQ(file.size(), 20u);  // the bytes stay

  out.clear();
  // An encoding that is not supported fails and leaves the output untouched. An empty file, by
  // contrast, succeeds and adds nothing, so an empty output alone does not mean failure.
  EXPECT_FALSE(file.appendEncoded(3, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(file.loadFile(composeData("empty.bin").c_str()));
  EXPECT_TRUE(file.appendEncoded(kEncodeBase64, out));
  EXPECT_TRUE(out.empty());
}

TEST(ComposedAttachments, ChecksInOrder) {
  const std::string report = composeData("report.txt");
  const std::string missing = composeData("missing.txt");
  struct Case {
    const char* label;
    const char* path;
    int32_t encoding;
    const char* displayName;
    const char* description;
    int32_t expected;
  };
  // The checks run in the order file, encoding, name, description. Rows that break two rules at
  // once pin this down: a missing file with encoding 7 and a quote in its name must report the
  // file, and a bad name with a bad description must report the name.
  const Case cases[] = {
      {"missing file", missing.c_str(), ENCODING_BASE64, nullptr, nullptr, EMAIL_ERR_FILE_READ},
      {"null path", nullptr, ENCODING_BASE64, nullptr, nullptr, EMAIL_ERR_FILE_READ},
      {"missing file before encoding", missing.c_str(), 7, "a\"b", nullptr, EMAIL_ERR_FILE_READ},
      {"7bit encoding", report.c_str(), ENCODING_7BIT, nullptr, nullptr, EMAIL_ERR_INVALID_PARAMETER},
      {"encoding before name", report.c_str(), 0, "a\"b", nullptr, EMAIL_ERR_INVALID_PARAMETER},
      {"quote inside name", report.c_str(), ENCODING_BASE64, "a\"b", nullptr, EMAIL_ERR_INVALID_NAME},
      {"line break in name", report.c_str(), ENCODING_BASE64, "a\r\nb", nullptr, EMAIL_ERR_INVALID_NAME},
      {"name before description", report.c_str(), ENCODING_BASE64, "a\"b", "x\r\ny", EMAIL_ERR_INVALID_NAME},
      {"CR LF in description", report.c_str(), ENCODING_BASE64, nullptr, "x\r\ny", EMAIL_ERR_INVALID_VALUE},
      {"LF in description", report.c_str(), ENCODING_BASE64, nullptr, "x\ny", EMAIL_ERR_INVALID_VALUE},
      {"8-bit description", report.c_str(), ENCODING_BASE64, nullptr, "caf\xC3\xA9", EMAIL_ERR_INVALID_VALUE},
      {"TAB in description", report.c_str(), ENCODING_BASE64, nullptr, "x\ty", EMAIL_SUCCESS},
      {"quoted-printable", report.c_str(), ENCODING_QUOTED_PRINTABLE, nullptr, nullptr, EMAIL_SUCCESS},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    EXPECT_EQ(m.addAttachment(c.path, c.encoding, c.displayName, c.description), c.expected == EMAIL_SUCCESS)
        << c.label;
    // A success does not write lastError. The comparison with EMAIL_SUCCESS holds because a new
    // message starts with that value, which is why each row builds its own message.
    EXPECT_EQ(m.lastError, c.expected) << c.label;
    // A refused attachment must leave nothing half added in the list.
    EXPECT_EQ(m.attachments.size(), c.expected == EMAIL_SUCCESS ? 1u : 0u) << c.label;
  }
}

TEST(ComposedAttachments, DisplayNameIsAParameterValue) {
  // The directory holds files with awkward names that are made while the test runs, and it goes
  // away with them when the test ends.
  test::TempDir dir;
#ifndef _WIN32
  // Windows file names cannot hold quotes or line breaks.
  const std::string quoteInName = (dir / "say \"hi\".txt").string();
  const std::string breakInName = (dir / "two\nlines.txt").string();
  test::writeFile(quoteInName, "x");
  test::writeFile(breakInName, "x");
#endif
  struct Case {
    const char* label;
    std::string path;
    const char* displayName;
    const char* stored;
  };
  // Without a display name the file's own name is used. The stored form is ready to stand in a
  // header: a plain token stays bare, a name with a space gets quotes, one that is already quoted
  // is kept as it is, and a given empty name becomes a pair of quotes instead of falling back to
  // the file name.
  const Case cases[] = {
      {"file name token", composeData("report.txt"), nullptr, "report.txt"},
      {"file name with space", composeData("my report.txt"), nullptr, "\"my report.txt\""},
      {"given token", composeData("report.txt"), "summary.txt", "summary.txt"},
      {"given with space", composeData("report.txt"), "a summary.txt", "\"a summary.txt\""},
      {"given quoted", composeData("report.txt"), "\"quoted.txt\"", "\"quoted.txt\""},
      {"given empty", composeData("report.txt"), "", "\"\""},
#ifndef _WIN32
      // A file's own name has passed no check: its quotes are escaped and its
      // line breaks cannot end the header.
      {"file name with quotes", quoteInName, nullptr, "\"say \\\"hi\\\".txt\""},
      {"file name with line break", breakInName, nullptr, "\"two lines.txt\""},
#endif
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.addAttachment(c.path.c_str(), ENCODING_BASE64, c.displayName, "About it")) << c.label;
    EXPECT_EQ(m.attachments[0].displayName, c.stored) << c.label;
    EXPECT_EQ(m.attachments[0].description, "About it") << c.label;
    EXPECT_EQ(m.attachments[0].encoding, ENCODING_BASE64) << c.label;
  }
}

TEST(ComposedAttachments, TheFileIsReadOnceWhenAdded) {
  test::TempDir dir;
  const std::string path = (dir / "data.bin").string();
  // The length 3 is needed because the data begins with a zero byte; without it the string would
  // end before its first character.
  test::writeFile(path, std::string("\0\x01\xFF", 3));
  ComposedMessage m;
  ASSERT_TRUE(m.addAttachment(path.c_str(), ENCODING_BASE64, nullptr, nullptr));
  // The file changes on disk after it was added, yet the message must still hold the three
  // original bytes. Later output therefore does not depend on the file still being there.
  test::writeFile(path, "changed");
  EXPECT_EQ(m.attachments[0].file.data, std::string("\0\x01\xFF", 3));
}

TEST(ComposedEntities, ChecksInOrder) {
  // 80 characters without a break are too long for 7bit, while base64 takes the same text.
  const std::string line80(80, 'x');
  struct Case {
    const char* label;
    const char* text;
    const char* subtype;
    const char* charset;
    int32_t encoding;
    const char* fileName;
    const char* description;
    int32_t expected;
  };
  // The order is 7bit fitness, subtype, charset, file name, description. The fitness test also
  // covers encodings that are not known, such as 7 and -3: the long line fails with them exactly
  // as it does with 7bit.
  const Case cases[] = {
      {"long line as 7bit", line80.c_str(), nullptr, nullptr, ENCODING_7BIT, nullptr, nullptr,
       EMAIL_ERR_NOT_7BIT},
      {"long line, unknown encoding", line80.c_str(), nullptr, nullptr, 7, nullptr, nullptr,
       EMAIL_ERR_NOT_7BIT},
      {"long line, negative encoding", line80.c_str(), nullptr, nullptr, -3, nullptr, nullptr,
       EMAIL_ERR_NOT_7BIT},
      {"7bit before subtype", "a\nb", "x/y", nullptr, ENCODING_7BIT, nullptr, nullptr, EMAIL_ERR_NOT_7BIT},
      {"bad subtype", "t", "x/y", nullptr, ENCODING_AUTO, nullptr, nullptr, EMAIL_ERR_INVALID_SUBTYPE},
      {"subtype before charset", "t", "x/y", "a\"b", ENCODING_AUTO, nullptr, nullptr,
       EMAIL_ERR_INVALID_SUBTYPE},
      {"bad charset", "t", nullptr, "a\"b", ENCODING_AUTO, nullptr, nullptr, EMAIL_ERR_INVALID_CHARSET},
      {"charset before file name", "t", nullptr, "a\"b", ENCODING_AUTO, "a\"b", nullptr,
       EMAIL_ERR_INVALID_CHARSET},
      {"bad file name", "t", nullptr, nullptr, ENCODING_AUTO, "a\"b", nullptr, EMAIL_ERR_INVALID_NAME},
      {"file name before description", "t", nullptr, nullptr, ENCODING_AUTO, "a\"b", "x\ny",
       EMAIL_ERR_INVALID_NAME},
      {"bad description", "t", nullptr, nullptr, ENCODING_AUTO, nullptr, "x\r\ny", EMAIL_ERR_INVALID_VALUE},
      {"long line as base64", line80.c_str(), nullptr, nullptr, ENCODING_BASE64, nullptr, nullptr,
       EMAIL_SUCCESS},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    EXPECT_EQ(m.addMimeEntity(c.text, c.subtype, c.charset, c.encoding, c.fileName, c.description, 0),
              c.expected == EMAIL_SUCCESS)
        << c.label;
    // Each row starts from a new message, whose lastError already equals EMAIL_SUCCESS, so this
    // also holds for the rows that succeed.
    EXPECT_EQ(m.lastError, c.expected) << c.label;
    EXPECT_EQ(m.entityCount(), c.expected == EMAIL_SUCCESS ? 1 : 0) << c.label;
  }
}

TEST(ComposedEntities, FieldsAreStoredInTheirFinalForm) {
  struct Case {
    const char* label;
    const char* text;
    const char* subtype;
    const char* charset;
    int32_t encoding;
    const char* fileName;
    int32_t encodingStored;
    const char* charsetStored;
    const char* fileNameStored;
  };
  // Automatic encoding is settled when the entity is added: short ASCII lines become 7bit and
  // 8-bit text becomes base64. An unknown encoding such as 7 is accepted for text that fits 7bit,
  // but is stored as kEntityEncodingAsGiven and not as the number. A missing charset stays empty
  // here, whereas setBody fills in US-ASCII.
  const Case cases[] = {
      {"defaults", nullptr, nullptr, nullptr, ENCODING_AUTO, nullptr, ENCODING_7BIT, "", ""},
      {"auto, 8-bit", "caf\xC3\xA9", "plain", "utf-8", ENCODING_AUTO, nullptr, ENCODING_BASE64, "utf-8", ""},
      {"unknown encoding", "short lines", nullptr, nullptr, 7, nullptr, kEntityEncodingAsGiven, "", ""},
      {"quoted forms", "t", "html", "utf 8", ENCODING_QUOTED_PRINTABLE, "my page.html",
       ENCODING_QUOTED_PRINTABLE, "\"utf 8\"", "\"my page.html\""},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    ASSERT_TRUE(m.addMimeEntity(c.text, c.subtype, c.charset, c.encoding, c.fileName, "About", 5)) << c.label;
    const ComposedEntity& e = m.entities[0];
    // Null text and a null subtype are stored as empty strings, so readers of the entity need no
    // null test.
    EXPECT_EQ(e.text, c.text ? c.text : "") << c.label;
    EXPECT_EQ(e.subtype, c.subtype ? c.subtype : "") << c.label;
    EXPECT_EQ(e.encoding, c.encodingStored) << c.label;
    EXPECT_EQ(e.charset, c.charsetStored) << c.label;
    EXPECT_EQ(e.fileName, c.fileNameStored) << c.label;
    EXPECT_EQ(e.description, "About") << c.label;
    EXPECT_EQ(e.alternative, 5) << c.label;
    EXPECT_TRUE(e.headers.empty()) << c.label;
  }
}

TEST(ComposedEntities, HeaderChecksInOrder) {
  struct Case {
    const char* label;
    int32_t index;
    const char* name;
    const char* value;
    int32_t expected;
    const char* nameStored;
  };
  // The index is checked first, then the name, then the value. Spaces around the name are trimmed
  // before it is judged, so a name of spaces only counts as empty. Names that addHeader refuses
  // for the whole message, such as Content-Type, are allowed on an entity.
  const Case cases[] = {
      {"first entity", 0, "Content-ID", "<x@y>", EMAIL_SUCCESS, "Content-ID"},
      {"second entity", 1, "X-A", nullptr, EMAIL_SUCCESS, "X-A"},
      {"spaces around the name", 0, "  X-A  ", "1", EMAIL_SUCCESS, "X-A"},
      {"no name is reserved", 0, "Content-Type", "image/png", EMAIL_SUCCESS, "Content-Type"},
      {"index equal to count", 2, "X-A", "1", EMAIL_ERR_INVALID_PARAMETER, nullptr},
      {"negative index", -1, "X-A", "1", EMAIL_ERR_INVALID_PARAMETER, nullptr},
      {"index before name", 2, "X A", "1", EMAIL_ERR_INVALID_PARAMETER, nullptr},
      {"space inside the name", 0, "X A", "1", EMAIL_ERR_INVALID_HEADER_NAME, nullptr},
      {"spaces only", 0, "   ", "1", EMAIL_ERR_INVALID_HEADER_NAME, nullptr},
      {"null name", 0, nullptr, "1", EMAIL_ERR_INVALID_HEADER_NAME, nullptr},
      {"name before value", 0, "X:A", "1\r\nb", EMAIL_ERR_INVALID_HEADER_NAME, nullptr},
      {"unfolded value", 0, "X-A", "1\r\nb", EMAIL_ERR_INVALID_VALUE, nullptr},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    // Two entities make 0 and 1 the valid indexes, so 2 is the first one past the end.
    ASSERT_TRUE(m.addMimeEntity("one", nullptr, nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
    ASSERT_TRUE(m.addMimeEntity("two", nullptr, nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
    EXPECT_EQ(m.addMimeEntityHeader(c.index, c.name, c.value), c.expected == EMAIL_SUCCESS) << c.label;
    EXPECT_EQ(m.lastError, c.expected) << c.label;
    // Counting over both entities, together with the look into the addressed one below, shows that
    // the header went to that entity and to no other.
    const size_t stored = m.entities[0].headers.size() + m.entities[1].headers.size();
    EXPECT_EQ(stored, c.expected == EMAIL_SUCCESS ? 1u : 0u) << c.label;
    if (c.nameStored != nullptr) {
      const HeaderField& header = m.entities[static_cast<size_t>(c.index)].headers[0];
      EXPECT_EQ(header.name, c.nameStored) << c.label;
      EXPECT_EQ(header.value, c.value ? c.value : "") << c.label;
    }
  }
}

// What each operation empties first, even when it then fails.
TEST(ComposedContent, ExclusionBetweenBodyAndEntities) {
  const std::string report = composeData("report.txt");
  // Returns a new message for each row, since every operation changes it. The entity is put in
  // last because setBody and addAttachment empty the entities, and it is put in directly because
  // addMimeEntity would empty the other side.
  auto withEverything = [&] {
    ComposedMessage m;
    EXPECT_TRUE(m.setBody("Body", "html", "utf-8", ENCODING_QUOTED_PRINTABLE));
    EXPECT_TRUE(m.addAttachment(report.c_str(), ENCODING_BASE64, nullptr, nullptr));
    m.encapsulated.emplace_back();
    m.entities.emplace_back();  // both sides at once, which no operation leaves
    return m;
  };
  struct Case {
    const char* label;
    // One of the lambdas captures the report path, so a plain function pointer could not hold them
    // all.
    std::function<bool(ComposedMessage&)> run;
    bool succeeds;
    bool bodyKept, attachmentsKept, encapsulatedKept, entitiesKept;
  };
  // Body, attachments and enclosed messages form one side, entities the other. An operation
  // empties the opposite side before it checks its arguments, so a failing addAttachment still
  // loses the entities and a failing addMimeEntity still loses all three others. The entity
  // planted beforehand survives addMimeEntity either way. A failing setBody also drops the old
  // body text, but not the attachments.
  const Case cases[] = {
      {"SetBody", [](ComposedMessage& m) { return m.setBody("New", nullptr, nullptr, 0); }, true, true, true,
       true, false},
      {"SetBody failing", [](ComposedMessage& m) { return m.setBody("a\nb", nullptr, nullptr, 1); }, false,
       false, true, true, false},
      {"AddAttachment",
       [&](ComposedMessage& m) { return m.addAttachment(report.c_str(), 2, nullptr, nullptr); }, true, true,
       true, true, false},
      {"AddAttachment failing",
       [](ComposedMessage& m) { return m.addAttachment(nullptr, 2, nullptr, nullptr); }, false, true, true,
       true, false},
      {"AddEncapsulatedMessage", [](ComposedMessage& m) { return m.addEncapsulatedMessage(ParsedMessage()); },
       true, true, true, true, false},
      {"AddMimeEntity",
       [](ComposedMessage& m) { return m.addMimeEntity("e", nullptr, nullptr, 0, nullptr, nullptr, 0); },
       true, false, false, false, true},
      {"AddMimeEntity failing",
       [](ComposedMessage& m) { return m.addMimeEntity("e", "x/y", nullptr, 0, nullptr, nullptr, 0); }, false,
       false, false, false, true},
  };
  for (const Case& c : cases) {
    ComposedMessage m = withEverything();
    EXPECT_EQ(c.run(m), c.succeeds) << c.label;
    EXPECT_EQ(!m.bodyText.empty(), c.bodyKept) << c.label;
    EXPECT_EQ(!m.attachments.empty(), c.attachmentsKept) << c.label;
    EXPECT_EQ(!m.encapsulated.empty(), c.encapsulatedKept) << c.label;
    EXPECT_EQ(!m.entities.empty(), c.entitiesKept) << c.label;
    // Emptying the body text leaves the body's other fields in place.
    EXPECT_EQ(m.bodySubtype, c.label == std::string("SetBody") ? "plain" : "html") << c.label;
  }
}

TEST(ComposedContent, EnclosedMessagesAreDeepCopies) {
  ParsedMessage original;
  original.headers.push_back(HeaderField{"Subject", "Inner"});
  ComposedMessage m;
  ASSERT_TRUE(m.addEncapsulatedMessage(original));
  // Emptying the source after the call shows that the enclosed message shares no header list with
  // it.
  original.headers.clear();
  ASSERT_EQ(m.encapsulated.size(), 1u);
  ASSERT_EQ(m.encapsulated[0].headers.size(), 1u);
  EXPECT_EQ(m.encapsulated[0].headers[0].value, "Inner");
}

}  // namespace
}  // namespace kvo
