// Composing with UTF-8: what the writer makes of UTF-8 names, subjects,
// header values and file names stays 7-bit, within the line limits, and
// reads back to the same texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compose/composed_message.h"
#include "compose_fixture.h"
#include "core/encoded_words.h"
#include "core/parameter_values.h"
#include "core/utf8_text.h"
#include "kvo_email.h"
#include "parse/message_access.h"
#include "parse/parsed_message.h"
#include "parse/utf8_access.h"
#include "unit/parsed_text.h"

namespace kvo {
namespace {

using testing::parsedText;

// Cuts at CR LF only and drops the break, so a bare CR or LF stays inside its line and counts
// towards the length checks. The rest after the last break is pushed even when empty: text ending
// in CR LF gives a final empty string, and empty text gives one empty line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Mixes characters of two, three and four bytes, so a fold or word boundary inside a character
// would show up on reading back. The literal is broken after some escapes because a hex escape
// takes in as many hex digits as follow: written in one piece, \x9F and the next "e" would become
// a single escape.
const std::string kLongText =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln \xE2\x80\x93 ein sehr langer Betreff mit \xE2\x98\x95, "
    "\xF0\x9F\x98\x80 und \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, der \xC3\xBC"
    "ber mehrere "
    "Zeilen gefaltet werden muss";

TEST(EncodeWords, WordsStayShortAndWholeAndReadBack) {
  const std::string texts[] = {kLongText, "\xC3\xA4", std::string(200, 'a') + "\xC3\xA4",
                               std::string(60, '\xE2') /* not UTF-8: still one byte per step */};
  for (const std::string& text : texts) {
    // The 30 limits only the first word, which has to share its line with a field name. Later
    // words may use the full kMaxEncodedWord.
    const auto words = encodeWords(text, 30);
    ASSERT_FALSE(words.empty());
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_LE(words[i].size(), i == 0 ? 30u : kMaxEncodedWord) << words[i];
      // Each word decodes on its own to whole characters: nothing split.
      if (isValidUtf8(text)) {
        EXPECT_TRUE(isValidUtf8(decodeHeaderText(words[i]))) << words[i];
      }
      // The space between two neighbouring encoded words is only a separator. Decoding has to drop
      // it, or the joined text would come back with extra blanks.
      joined += (i == 0 ? "" : " ") + words[i];
    }
    if (isValidUtf8(text)) {
      EXPECT_EQ(decodeHeaderText(joined), text);
    }
  }
}

TEST(EncodeWords, ChoosesTheShorterEncoding) {
  // Mostly ASCII: Q; mostly not: B.
  EXPECT_EQ(encodeWords("Caf\xC3\xA9 au lait")[0].substr(0, 10), "=?UTF-8?Q?");
  // Q spends three characters on each non-ASCII byte, B four on every three bytes. These 12 bytes
  // would take 36 characters in Q but take 16 in B; the 13 bytes of "Café au lait" take 17 in Q
  // against 20 in B.
  EXPECT_EQ(encodeWords("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")[0].substr(0, 10), "=?UTF-8?B?");
}

TEST(HeaderValueForm, AsciiStaysAndUtf8FoldsWithin78) {
  // The 9 is the length of "Subject: ", the columns already used on the first line. An ASCII value
  // comes back untouched, including a fold it already has.
  EXPECT_EQ(headerValueForm("plain\r\n folded", 9), "plain\r\n folded");
  const std::string form = headerValueForm(kLongText, 9);
  // The field name is put back in front so that the first line is measured at its real width.
  const auto lines = linesOf("Subject: " + form);
  EXPECT_GT(lines.size(), 1u);
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 78u) << line;
    EXPECT_TRUE(isValidUtf8(line));
    for (char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
  }
  EXPECT_EQ(decodeHeaderText(form), kLongText);
}

TEST(ExtendedParameter, ShortInOnePieceLongInSections) {
  EXPECT_EQ(extendedParameterPieces("filename", "M\xC3\xA4rz.pdf"),
            std::vector<std::string>{"filename*=utf-8''M%C3%A4rz.pdf"});
  // Percent-encoding turns the six bytes of the three umlauts into 18 characters. With the 84
  // plain ones that makes 102, more than two pieces of 40 could hold even without their parameter
  // names, hence the check for more than two.
  const std::string name = std::string(40, 'x') + "\xC3\xA4\xC3\xB6\xC3\xBC" + std::string(40, 'y') + ".pdf";
  const auto pieces = extendedParameterPieces("filename", name, 40);
  ASSERT_GT(pieces.size(), 2u);
  std::vector<ParameterText> parameters;
  for (const auto& piece : pieces) {
    EXPECT_LE(piece.size(), 40u) << piece;
    const size_t eq = piece.find('=');
    // Splits at the first "=", which ends the section name. As piece is a reference, the views
    // look into pieces, which outlives the read below.
    parameters.push_back({std::string_view(piece).substr(0, eq), std::string_view(piece).substr(eq + 1)});
  }
  EXPECT_EQ(parameterValueUtf8(parameters, "filename"), name);
}

// Gives each test its own temporary directory, since attachments are handed to the composer as
// file paths.
class Utf8Compose : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // path is handed out. Binary mode keeps line ends in the content from being translated on
    // Windows.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  test::TempDir dir_;
};

// Puts non-ASCII text into the author and group names, subject, a free header, body, file name and
// description of one message. It then checks the written text as raw lines before parsing it,
// because a parser could tolerate long lines or 8-bit bytes that must not be there.
TEST_F(Utf8Compose, EverythingInUtf8ReadsBackTheSame) {
  const std::string name = "J\xC3\xBCrgen M\xC3\xBCller";
  const std::string group = "Kollegen in K\xC3\xB6ln";
  const std::string fileName =
      "Pr\xC3\xBC"
      "fbericht \xE2\x80\x93 " +
      std::string(50, 'z') + " M\xC3\xA4rz.pdf";
  const std::string description = "Beschreibung \xE2\x80\x93 \xC3\xBC";
  ComposedMessage m;
  // Has to come before the setters: they check their text when called, and without the option they
  // refuse these same kinds of values.
  ASSERT_TRUE(m.setComposeOptions(COMPOSE_OPTION_UTF8));
  ASSERT_TRUE(m.addAuthor("j@example.org", name.c_str()));
  std::vector<AddressPair> members(1);
  members[0].address = "k@example.org";
  members[0].name = "Zo\xC3\xAB";
  ASSERT_TRUE(m.addRecipientsGroup(group.c_str(), members, RECIPIENT_TO, 1));
  ASSERT_TRUE(m.setSubject(kLongText.c_str()));
  ASSERT_TRUE(m.addHeader("X-Ort", "K\xC3\xB6ln"));
  ASSERT_TRUE(
      m.setBody("Gr\xC3\xBC\xC3\x9F"
                "e\r\n",
                nullptr, nullptr, ENCODING_7BIT));
  // 7BIT was asked for and no charset given, but the text has bytes above 127. With the option set
  // the call succeeds and records a fitting encoding and charset instead.
  EXPECT_EQ(m.bodyEncoding, ENCODING_QUOTED_PRINTABLE);
  EXPECT_EQ(m.bodyCharset, "UTF-8");
  const std::string path = file("x.pdf", "%PDF");
  ASSERT_TRUE(m.addAttachment(path.c_str(), ENCODING_BASE64, fileName.c_str(), description.c_str(),
                              "application/pdf"));
  ASSERT_TRUE(m.writeMessage(true, test::exampleInputs())) << m.lastError;

  for (const auto& line : linesOf(m.outputText)) {
    EXPECT_LE(line.size(), 78u) << line;
    for (char c : line) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << line;
  }

  ParsedMessage parsed = parsedText(m.outputText);
  EXPECT_EQ(subjectUtf8(parsed), kLongText);
  const AddressPair* author = mailboxAt(parsed, MAILBOX_FIELD_FROM, false, 0);
  ASSERT_NE(author, nullptr);
  EXPECT_EQ(decodeHeaderText(author->name.value_or("")), name);
  const AddressGroup* to = groupAt(parsed, MAILBOX_FIELD_TO, 0);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(decodeHeaderText(to->name), group);
  ASSERT_EQ(to->members.size(), 1u);
  EXPECT_EQ(decodeHeaderText(to->members[0].name.value_or("")), "Zo\xC3\xAB");
  EXPECT_EQ(decodeHeaderText(parsed.headerValue("X-Ort").value_or("")), "K\xC3\xB6ln");
  auto body = parsed.bodyAt(0);
  ASSERT_NE(body, nullptr);
  // Keep this copy in scope for as long as text is read, since a string_view owns no bytes.
  MimeEntity bodyCopy = *body;
  std::string_view text;
  ASSERT_TRUE(decodedBodyUtf8(bodyCopy, false, text));
  EXPECT_EQ(text,
            "Gr\xC3\xBC\xC3\x9F"
            "e\r\n");
  auto attachment = attachmentCopy(parsed, 0);
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachmentFileNameUtf8(*attachment), fileName);
  EXPECT_EQ(contentParameterUtf8(*attachment, "name"), fileName);  // the name for older readers
  EXPECT_EQ(decodeHeaderText(attachment->headerValue("Content-Description").value_or("")), description);
}

// Each refusal is told apart by lastError, which is read straight after the failing call because
// the next failure replaces it.
TEST_F(Utf8Compose, WithoutTheOptionTheChecksHold) {
  ComposedMessage m;
  EXPECT_FALSE(
      m.setSubject("Gr\xC3\xBC\xC3\x9F"
                   "e"));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_VALUE);
  EXPECT_FALSE(m.addAuthor("j@example.org", "J\xC3\xBCrgen"));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_NAME);
  EXPECT_FALSE(m.setBody("\xC3\xA4", nullptr, nullptr, ENCODING_7BIT));
  EXPECT_EQ(m.lastError, EMAIL_ERR_NOT_7BIT);
  // With it, invalid UTF-8 is refused with the same codes.
  ASSERT_TRUE(m.setComposeOptions(COMPOSE_OPTION_UTF8));
  // \xC3 announces a two-byte character, but "(" cannot be its second byte. The \xFF further down
  // cannot occur in UTF-8 at all.
  EXPECT_FALSE(m.setSubject("bad \xC3("));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_VALUE);
  EXPECT_FALSE(m.addAuthor("j@example.org", "\xFF"));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_NAME);
  EXPECT_FALSE(m.addAuthor("j\xC3\xA4@example.org", nullptr));  // addresses stay ASCII
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_ADDRESS);
}

// Writes the same message object twice with an attachment added in between, so the second output
// must reflect the new state and not repeat the first.
TEST_F(Utf8Compose, HtmlAlternativeWithAndWithoutAttachments) {
  ComposedMessage m;
  ASSERT_TRUE(m.addAuthor("a@example.org", nullptr));
  ASSERT_TRUE(m.addRecipient("b@example.org", nullptr, RECIPIENT_TO));
  ASSERT_TRUE(m.setBody("plain", nullptr, nullptr, ENCODING_AUTO));
  ASSERT_TRUE(m.setAlternativeBody("<p>html</p>", nullptr, ENCODING_AUTO));
  ASSERT_TRUE(m.writeMessage(false, test::exampleInputs()));
  {
    ParsedMessage parsed = parsedText(m.outputText);
    EXPECT_EQ(parsed.contentClass(), ContentClass::Alternative);
    EXPECT_EQ(parsed.bodyCount(), 2);
    EXPECT_EQ(parsed.attachmentCount(), 0);
  }
  const std::string path = file("a.png", std::string("\x89PNG\r\n", 6));
  ASSERT_TRUE(m.addAttachment(path.c_str(), ENCODING_BASE64, nullptr, nullptr, "image/png"));
  ASSERT_TRUE(m.writeMessage(false, test::exampleInputs()));
  ParsedMessage parsed = parsedText(m.outputText);
  // The attachment pushes the alternative one level down: the top becomes a multipart with the
  // alternative, still holding its two parts, as entity 0 and the image as entity 1.
  EXPECT_EQ(parsed.contentClass(), ContentClass::Multipart);
  ASSERT_EQ(parsed.entityCount(), 2);
  const MimeEntity* alternative = parsed.entityAt(0);
  ASSERT_NE(alternative, nullptr);
  EXPECT_EQ(alternative->contentClass(), ContentClass::Alternative);
  EXPECT_EQ(entityPartCount(*alternative), 2);
  // The image answers to index 1 here, whereas the attachment after a single body in the earlier
  // test answers to 0.
  auto png = attachmentCopy(parsed, 1);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->headerValue("Content-Type").value_or(""), "image/png");
  // Free entities exclude the alternative, as they exclude the body.
  ASSERT_TRUE(m.addMimeEntity("x", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 0));
  // Adding the free entity succeeds and drops the HTML set earlier; it is not refused because of
  // it.
  EXPECT_TRUE(m.alternativeHtml.empty());
  EXPECT_FALSE(m.addAttachment(path.c_str(), ENCODING_BASE64, nullptr, nullptr, "image"));
  EXPECT_EQ(m.lastError, EMAIL_ERR_INVALID_SUBTYPE);
}

}  // namespace
}  // namespace kvo
