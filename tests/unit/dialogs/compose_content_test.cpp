// The compose dialog's content exchange on real composed and parsed messages,
// and the temporary files behind the rows.
#include "dialogs/compose_content.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dialogs/temp_files.h"
#include "parse/message_access.h"
#include "parse/utf8_access.h"
#include "unit/dialogs/dialog_fixture.h"

namespace kvo::test {
namespace {

using namespace kvo::dialogs;

ParsedMessage parsedFrom(std::string text) {
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  return message;
}

// The whole message as the writer saves it, to see that nothing changed.
std::string savedText(ComposedMessage message) {
  // The message is a copy, so saving it cannot change the one under test. Texts from separate
  // calls are compared with each other, which requires the same inputs each time.
  EXPECT_TRUE(message.writeMessage(true, exampleInputs())) << message.lastError;
  return message.outputText;
}

// Fills the parts a write from the dialog has to replace or keep: an author, single recipients, a
// group that shows its members and one that does not, a blind copy, two headers and a body. The
// failure tests save this message before and after, so a partial change in any of these would
// show.
ComposedMessage messageWithEverything() {
  ComposedMessage m;
  m.addAuthor("me@example.com", "Me");
  m.addRecipient("a@b", "A", RECIPIENT_TO);
  m.addRecipientsGroup("Team", {AddressPair("c@d", nullptr), AddressPair("e@f", nullptr)}, RECIPIENT_TO, 1);
  m.addRecipientsGroup("Hidden", {AddressPair("g@h", nullptr)}, RECIPIENT_CC, 0);
  m.addRecipient("x@y", nullptr, RECIPIENT_BCC);
  m.setSubject("Hello");
  m.addHeader("Importance", "high");
  m.addHeader("X-Mailer", "test");
  m.setBody("Body text\r\n", "plain", "US-ASCII", ENCODING_AUTO);
  return m;
}

TEST(ReadImportance, FirstHeaderThatNamesOneDecides) {
  // The headers are read in order, and one whose value names no importance is passed over: "9"
  // decides nothing, so the "Low" after it counts. A number may be followed by a remark, as in "2
  // (High)", and case is ignored in names and words.
  const struct {
    std::vector<std::pair<const char*, const char*>> headers;
    int32_t expected;
  } cases[] = {
      {{}, IMPORTANCE_NORMAL},
      {{{"X-Priority", "1"}}, IMPORTANCE_HIGH},
      {{{"x-priority", "2 (High)"}}, IMPORTANCE_HIGH},
      {{{"X-Priority", "3 (Normal)"}}, IMPORTANCE_NORMAL},
      {{{"X-Priority", "4"}}, IMPORTANCE_LOW},
      {{{"X-Priority", "5"}}, IMPORTANCE_LOW},
      {{{"X-Priority", "9"}, {"Importance", "Low"}}, IMPORTANCE_LOW},
      {{{"X-Priority", "urgent"}, {"Importance", "HIGH"}}, IMPORTANCE_HIGH},
      {{{"Importance", "high"}}, IMPORTANCE_HIGH},
      {{{"Importance", "whenever"}}, IMPORTANCE_NORMAL},
      {{{"Importance", "low"}, {"X-Priority", "1"}}, IMPORTANCE_LOW},
      {{{"X-Other", "1"}}, IMPORTANCE_NORMAL},
  };
  for (const auto& c : cases) {
    ComposedMessage m;
    for (const auto& [name, value] : c.headers) ASSERT_TRUE(m.addHeader(name, value));
    EXPECT_EQ(readImportance(m), c.expected) << (c.headers.empty() ? "" : c.headers.front().second);
  }
}

TEST(FillBoxes, AddressesWithVisibleGroupMembersSubjectAndOnlyAPlainBody) {
  ComposedMessage m = messageWithEverything();
  // Each address is followed by "; ", the last one too. Single recipients come before the members
  // of groups.
  EXPECT_EQ(fillAddressBox(m, RECIPIENT_TO), "a@b; c@d; e@f; ");
  EXPECT_EQ(fillAddressBox(m, RECIPIENT_CC), "");  // the group does not show its members
  EXPECT_EQ(fillAddressBox(m, RECIPIENT_BCC), "x@y; ");
  EXPECT_EQ(fillSubjectBox(m), "Hello");
  EXPECT_EQ(fillBodyBox(m), "Body text\r\n");
  // A body of another subtype leaves the box empty, so markup is not offered as plain text. The
  // subtype is compared without regard to case, as "Plain" shows.
  m.setBody("<p>hi</p>", "HTML", nullptr, ENCODING_AUTO);
  EXPECT_EQ(fillBodyBox(m), "");
  m.setBody("plain again", "Plain", nullptr, ENCODING_AUTO);
  EXPECT_EQ(fillBodyBox(m), "plain again");
  EXPECT_EQ(fillBodyBox(ComposedMessage()), "");
}

TEST(SplitAddressBox, TokensAreRunsBetweenSemicolonsAndSpaces) {
  using Tokens = std::vector<std::string>;
  // A token needs exactly one at sign, and one bad token refuses the whole box. "Jo <a@b>" fails
  // on "Jo", and "a@b,c@d" fails because a comma does not separate and leaves two at signs in one
  // token. "a@b," still passes, so the split does not prove that an address is valid.
  const struct {
    const char* text;
    std::optional<Tokens> expected;
  } cases[] = {
      {"a@b;c@d  e@f;", Tokens{"a@b", "c@d", "e@f"}},
      {"", Tokens{}},
      {" ; ;", Tokens{}},
      {"Jo <a@b>", std::nullopt},
      {"a@b,c@d", std::nullopt},
      {"a@b,", Tokens{"a@b,"}},
      {"\"x\"@y", Tokens{"\"x\"@y"}},
      {"a@b; c@@d", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(splitAddressBox(c.text), c.expected) << c.text;
}

// GoogleTest builds a new fixture for each test, so the private directory is held from before the
// test body until after it.
class ComposeContentTest : public DialogTest {
 protected:
  std::string directory() { return *lease.directory(); }
  TempDirectoryLease lease;
};

// The source message has groups, names and extra headers, so the checks can tell a rebuilt part
// from one merely added to. Recipients, subject, body, attachments and headers come from the
// boxes, while the authors stay.
TEST_F(ComposeContentTest, CheckedWriteRebuildsTheEditablePartsAndKeepsAuthors) {
  ComposedMessage m = messageWithEverything();
  // Gives the message a MIME entity, without which the later check that none remain would prove
  // nothing.
  m.addMimeEntity("free", "plain", nullptr, ENCODING_AUTO, nullptr, nullptr, 0);
  writeFile(files / "report.pdf", "%PDF-1.4 bytes");
  auto row = attachFile((files / "report.pdf").string(), directory());
  ASSERT_TRUE(row);
  std::vector<AttachmentItem> rows = {row->item};
  // The To box mixes a bare semicolon, double spaces and a final semicolon, and must still give
  // three recipients and no empty ones.
  ComposeContent content{"a@b;c@d  e@f;", "", "z@z", "New subject", "New body", rows, IMPORTANCE_HIGH};

  ASSERT_TRUE(writeContentChecked(m, content).ok());
  ASSERT_EQ(m.to.size(), 3u);
  EXPECT_EQ(m.to[0].address, "a@b");
  EXPECT_EQ(m.to[2].address, "e@f");
  EXPECT_FALSE(m.to[0].name);  // display names are not kept
  EXPECT_TRUE(m.toGroups.empty());
  EXPECT_TRUE(m.ccGroups.empty());
  ASSERT_EQ(m.bcc.size(), 1u);
  EXPECT_EQ(m.bcc[0].address, "z@z");
  ASSERT_EQ(m.authors.size(), 1u);
  EXPECT_EQ(m.authors[0].name, "Me");
  EXPECT_EQ(m.subject, "New subject");
  EXPECT_EQ(m.bodyText, "New body");
  EXPECT_EQ(m.bodySubtype, "plain");
  EXPECT_EQ(m.bodyCharset, "US-ASCII");  // ASCII text keeps its label and 7bit
  EXPECT_EQ(m.bodyEncoding, ENCODING_7BIT);
  EXPECT_TRUE(m.entities.empty());
  ASSERT_EQ(m.headers.size(), 1u);  // Importance and X-Mailer are gone
  // The chosen importance is written as a single X-Priority header, with 1 for high.
  EXPECT_EQ(m.headers[0].name, "X-Priority");
  EXPECT_EQ(m.headers[0].value, "1");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].displayName, "report.pdf");
  EXPECT_EQ(m.attachments[0].file.data, "%PDF-1.4 bytes");
  EXPECT_EQ(m.attachments[0].encoding, ENCODING_BASE64);
}

TEST_F(ComposeContentTest, CheckedWriteFailuresLeaveTheMessageAsItWas) {
  writeFile(files / "gone.txt", "x");
  auto row = attachFile((files / "gone.txt").string(), directory());
  ASSERT_TRUE(row);
  // The row still names its private file, but the file is gone, so the failure comes when the row
  // is attached and not when the boxes are read.
  std::filesystem::remove(*row->item.path);
  const std::vector<AttachmentItem> goneRow = {row->item};
  const std::vector<AttachmentItem> noRows;
  using Failure = WriteResult::Failure;
  // In the result, box tells which address box failed and row which attachment, counted from 0.
  // When the failure concerns no box, box is 0, and when it concerns no row, row is -1.
  const struct {
    const char *to, *cc, *bcc;
    const std::vector<AttachmentItem>* rows;
    Failure failure;
    int32_t box, row;
  } cases[] = {
      {"Jo <a@b>", "", "", &noRows, Failure::BoxNotSplit, RECIPIENT_TO, -1},
      {"a@b", "c@d,e@f", "", &noRows, Failure::BoxNotSplit, RECIPIENT_CC, -1},
      {"a@b", "", "nobody", &noRows, Failure::BoxNotSplit, RECIPIENT_BCC, -1},
      {"", "", "", &noRows, Failure::NoRecipient, 0, -1},
      {"@b; a@", " ", "", &noRows, Failure::NoRecipient, 0, -1},  // every token refused by the model
      {"a@b", "", "", &goneRow, Failure::RowNotAttached, 0, 0},
  };
  const ComposedMessage original = messageWithEverything();
  const std::string before = savedText(original);
  for (const auto& c : cases) {
    // Each case starts from an untouched copy. The saved text must then equal the earlier one,
    // which shows that a failed write left nothing half replaced, even where the first box was
    // good and a later one was not.
    ComposedMessage m = original;
    const WriteResult result = writeContentChecked(m, {c.to, c.cc, c.bcc, "S", "B", *c.rows, IMPORTANCE_LOW});
    EXPECT_EQ(result.failure, c.failure) << c.to << "|" << c.cc << "|" << c.bcc;
    EXPECT_EQ(result.box, c.box) << c.to;
    EXPECT_EQ(result.row, c.row) << c.to;
    EXPECT_EQ(savedText(m), before) << c.to;
  }
}

// What the user typed, as a reader of the written message sees it.
struct ReadBack {
  std::optional<std::string> subject;
  std::string bodyCharset, body, attachmentName;
};

// Writes the message, parses the result and reads it through the UTF-8 functions, so a test sees
// what arrived and not what the composed message holds in memory. Parts that cannot be read stay
// empty and make the comparison in the test fail.
ReadBack readBack(ComposedMessage message) {
  ReadBack back;
  EXPECT_TRUE(message.writeMessage(true, exampleInputs())) << message.lastError;
  ParsedMessage parsed = parsedFrom(message.outputText);
  back.subject = subjectUtf8(parsed);
  const MimeEntity* body = chosenBody(parsed, 1, nullptr);
  // Without a body there is nothing to decode, and the attachment name stays empty as well.
  if (body == nullptr) return back;
  back.bodyCharset = bodyCharset(*body).value_or("");
  // Decoding needs an entity it may change, while the chosen one is const. The text comes back as
  // a view, so it is copied into the result while this copy is still alive.
  MimeEntity bodyCopy = *body;
  std::string_view text;
  if (decodedBodyUtf8(bodyCopy, false, text)) back.body = std::string(text);
  if (auto attachment = attachmentCopy(parsed, 0))
    back.attachmentName = attachmentFileNameUtf8(*attachment).value_or("");
  return back;
}

// The boxes hold UTF-8: a subject, body and attachment name that are not
// ASCII reach the written message intact and truly labelled, by either
// write; ASCII text keeps its US-ASCII label; the message's own UTF-8 option
// is as it was.
TEST_F(ComposeContentTest, TextThatIsNotAsciiSurvivesBothWrites) {
  // The literal is split because a hex escape takes every hex digit after it: the "be" of the next
  // part would otherwise be read as part of \x9c.
  const std::string fileName =
      "\xc3\x9c"
      "bersicht.txt";
  writeFile(files / fileName, "rows");
  auto row = attachFile((files / fileName).string(), directory());
  ASSERT_TRUE(row);
  const std::vector<AttachmentItem> rows = {row->item};
  const struct {
    const char *subject, *body, *charset, *expectedBody;
  } cases[] = {
      {"Gr\xc3\xbc\xc3\x9f"
       "e aus K\xc3\xb6ln",
       "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
       "e\r\n",
       "UTF-8",
       "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
       "e\r\n"},
      {"Plain subject", "Plain body\r\n", "US-ASCII", "Plain body\r\n"},
      // Bytes that are not UTF-8 are read as unlabelled bytes are, so the label is true.
      {"Latin", "caf\xe9\r\n", "UTF-8", "caf\xc3\xa9\r\n"},
  };
  // Both writes must label and encode the text alike, so each case runs through the checked one
  // and then the unchecked one.
  for (const bool checked : {true, false}) {
    for (const auto& c : cases) {
      ComposedMessage m = messageWithEverything();
      const ComposeContent content{"j@example.org", "", "", c.subject, c.body, rows, IMPORTANCE_NORMAL};
      if (checked) {
        ASSERT_TRUE(writeContentChecked(m, content).ok()) << c.subject;
      } else {
        writeContentUnchecked(m, content);
      }
      const ReadBack back = readBack(m);
      // Comparing with the optional also fails if the subject could not be read at all.
      EXPECT_EQ(back.subject, c.subject) << checked;
      EXPECT_EQ(back.bodyCharset, c.charset) << c.subject << checked;
      EXPECT_EQ(back.body, c.expectedBody) << c.subject << checked;
      EXPECT_EQ(back.attachmentName, fileName) << c.subject << checked;
      EXPECT_EQ(m.composeOptions, 0u) << c.subject << checked;
      // The sample message had other recipients, so a count of one shows that this write replaced
      // them.
      ASSERT_EQ(m.to.size(), 1u);
    }
  }
}

// What the message still refuses is reported for its box, never sent
// without it; the message stays as it was.
TEST_F(ComposeContentTest, CheckedWriteReportsTextTheMessageRefuses) {
  using Failure = WriteResult::Failure;
  // The address cases fail while the boxes are split and name their box. The subject cases have a
  // good recipient, so that nothing but the subject can be the reason, and their box is 0.
  const struct {
    const char *to, *cc, *subject;
    Failure failure;
    int32_t box;
  } cases[] = {
      // An address the mail cannot carry; its ASCII kin "Jo"<j@example.org> is accepted.
      {"\"J\xc3\xbcrgen\"<j@example.org>", "", "S", Failure::BoxNotSplit, RECIPIENT_TO},
      {"a@b", "j\xc3\xbcrgen@example.org", "S", Failure::BoxNotSplit, RECIPIENT_CC},
      // A name before the address splits off as a token without an at sign.
      {"J\xc3\xbcrgen M\xc3\xbcller <j@example.org>", "", "S", Failure::BoxNotSplit, RECIPIENT_TO},
      {"a@b", "",
       "Gr\xfc\xdf"
       "e",
       Failure::SubjectRefused, 0},  // not UTF-8
      {"a@b", "", "two\nlines", Failure::SubjectRefused, 0},
  };
  const ComposedMessage original = messageWithEverything();
  const std::string before = savedText(original);
  for (const auto& c : cases) {
    ComposedMessage m = original;
    const WriteResult result = writeContentChecked(m, {c.to, c.cc, "", c.subject, "B", {}, IMPORTANCE_LOW});
    EXPECT_EQ(result.failure, c.failure) << c.to << "|" << c.cc << "|" << c.subject;
    EXPECT_EQ(result.box, c.box) << c.to << "|" << c.cc;
    EXPECT_EQ(savedText(m), before) << c.to << "|" << c.subject;
  }
  ComposedMessage m = original;
  // The control case: a quoted ASCII name joined to its address without a space is a single token
  // with one at sign, so it passes where the same form with a letter outside ASCII was refused.
  ASSERT_TRUE(writeContentChecked(m, {"\"Jo\"<j@example.org>", "", "", "S", "B", {}, IMPORTANCE_LOW}).ok());
  ASSERT_EQ(m.to.size(), 1u);
}

// Here bad tokens are dropped one by one and do not refuse the box: "Jo" has no at sign and "c@@d"
// has two, which leaves a@b and e@f. The checked write would have reported the whole box.
TEST_F(ComposeContentTest, UncheckedWriteSkipsBadTokensAndNeverStops) {
  ComposedMessage m = messageWithEverything();
  m.setBody("<b>x</b>", "html", nullptr, ENCODING_AUTO);
  writeContentUnchecked(m, {"Jo a@b c@@d e@f", "", "", "Kept", "", {}, IMPORTANCE_NORMAL});
  ASSERT_EQ(m.to.size(), 2u);
  EXPECT_EQ(m.to[0].address, "a@b");
  EXPECT_EQ(m.to[1].address, "e@f");
  EXPECT_TRUE(m.bcc.empty());
  EXPECT_EQ(m.subject, "Kept");
  EXPECT_EQ(m.bodyText, "");  // an empty box gives no body
  ASSERT_EQ(m.headers.size(), 1u);
  // Normal importance is written out as 3 and not left to a missing header.
  EXPECT_EQ(m.headers[0].value, "3");
}

TEST_F(ComposeContentTest, RowsGetPrivateFilesWithTheBytesAndFreeNames) {
  writeFile(files / "report.pdf", "first");
  ComposedMessage m;
  // The same file is attached twice, so the two rows compete for one name in the private
  // directory. The display name of the first differs from its file name to show which of them the
  // row uses.
  ASSERT_TRUE(m.addAttachment((files / "report.pdf").c_str(), ENCODING_BASE64, "Shown name.pdf", nullptr));
  ASSERT_TRUE(m.addAttachment((files / "report.pdf").c_str(), ENCODING_QUOTED_PRINTABLE, nullptr, "desc"));
  const std::string enclosedText = "Subject: Inner one\r\nFrom: x@y\r\n\r\nInner body\r\n";
  ASSERT_TRUE(m.addEncapsulatedMessage(parsedFrom(enclosedText)));
  ASSERT_TRUE(m.addEncapsulatedMessage(parsedFrom("From: x@y\r\n\r\nNo subject\r\n")));

  const std::vector<NewRow> rows = fillRows(m, directory());
  ASSERT_EQ(rows.size(), 4u);
  const std::string d = directory() + "/";
  EXPECT_EQ(rows[0].item.name, "report.pdf");  // the file's title, not its display name
  EXPECT_EQ(rows[0].item.path, d + "report.pdf");
  // On a clash the number goes between base and extension, starting at 1, so the file keeps its
  // type.
  EXPECT_EQ(rows[1].item.path, d + "report1.pdf");
  EXPECT_EQ(rows[1].image, (RowImage{RowImage::Source::FileName, "report.pdf"}));
  EXPECT_EQ(rows[2].item.kind, ITEM_KIND_MESSAGE);
  EXPECT_EQ(rows[2].item.name, "Inner one");
  EXPECT_EQ(rows[2].item.path, d + "Msg.tmp");
  EXPECT_EQ(rows[2].image, (RowImage{RowImage::Source::Resource, "MsgDlgIcon"}));
  EXPECT_EQ(rows[3].item.name, "Untitled Message");
  EXPECT_EQ(rows[3].item.path, d + "Msg1.tmp");
  for (const NewRow& row : rows) {
    EXPECT_EQ(row.item.index, -1);
    // The files hold mail content, so just their owner may read or write them; the directory gets
    // 0700 for the same reason.
    EXPECT_EQ(modeOf(*row.item.path), 0600u) << *row.item.path;
  }
  EXPECT_EQ(modeOf(directory()), 0700u);
  EXPECT_EQ(readFile(*rows[1].item.path), "first");
  // The file holds the enclosed message byte for byte, which is what lets the write further down
  // parse it back.
  EXPECT_EQ(readFile(*rows[2].item.path), enclosedText);

  // Written back, the message rows give the enclosed messages again.
  std::vector<AttachmentItem> items;
  // The rows stand for what the dialog holds when the user confirms; the kind of each row decides
  // whether its file becomes an attachment or an enclosed message.
  for (const NewRow& row : rows) items.push_back(row.item);
  ComposedMessage back;
  back.addAuthor("me@example.com", nullptr);
  ASSERT_TRUE(writeContentChecked(back, {"a@b", "", "", "", "", items, IMPORTANCE_NORMAL}).ok());
  ASSERT_EQ(back.encapsulated.size(), 2u);
  EXPECT_EQ(subjectText(back.encapsulated[0]), "Inner one");
  ASSERT_EQ(back.attachments.size(), 2u);
  EXPECT_EQ(back.attachments[1].encoding, ENCODING_BASE64);  // encodings are not kept
}

TEST_F(ComposeContentTest, AttachCopiesUnderAFreeNameAndNeverOverwrites) {
  writeFile(files / "report.pdf", "new bytes");
  // This file occupies the plain name before anything is attached, so the first copy has to take
  // number 1 and the second number 2.
  writeFile(std::filesystem::path(directory()) / "report.pdf", "someone else's");
  auto first = attachFile((files / "report.pdf").string(), directory());
  auto second = attachFile((files / "report.pdf").string(), directory());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->item.name, "report.pdf");
  EXPECT_EQ(first->item.path, directory() + "/report1.pdf");
  EXPECT_EQ(second->item.path, directory() + "/report2.pdf");
  EXPECT_EQ(readFile(std::filesystem::path(directory()) / "report.pdf"), "someone else's");
  EXPECT_EQ(readFile(*second->item.path), "new bytes");
  // Neither a missing source file nor a missing target directory gives a row.
  EXPECT_FALSE(attachFile((files / "missing").string(), directory()));
  // A directory that is not there stops the numbered search at once.
  EXPECT_FALSE(attachFile((files / "report.pdf").string(), (files / "no-such-dir").string()));
}

TEST_F(ComposeContentTest, NamesFromOutsideStayInsideThePrivateDirectory) {
  // A slash becomes an underscore, so a name cannot lead into another directory. The names "." and
  // ".." have no slash but still mean directories, and an empty name would mean the directory
  // itself, so these get an underscore in front.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"../../escape.txt", ".._.._escape.txt"}, {"..", "_.."}, {".", "_."}, {"", "_"}, {"a/b", "a_b"}};
  for (const auto& c : cases) {
    const auto path = makeUniqueTempFile(directory(), namesFor(c.name), "x");
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, directory() + "/" + c.expected);
  }
  // The extension starts at the last dot and includes it, so just ".gz" is split from
  // archive.tar.gz.
  EXPECT_EQ(splitName("archive.tar.gz").extension, ".gz");
  EXPECT_EQ(splitName("README").extension, "");
  // This has to come after the loop, which has already created "_..": the name is taken, so the
  // numbered form is used.
  const auto numbered = makeUniqueTempFile(directory(), namesFor(".."), "x");
  EXPECT_EQ(numbered, directory() + "/.1.");  // base "." and extension "." around the number
}

TEST_F(ComposeContentTest, ImportReadsTheWholeFileUpToANul) {
  // The length is given because the literal would otherwise end at its NUL: 8 + 2 + 8 characters,
  // the NUL and the 6 of "hidden" make 25.
  writeFile(files / "note.txt", std::string("line one\r\nline two\0hidden", 25));
  EXPECT_EQ(importTextFile((files / "note.txt").c_str()), "line one\r\nline two");
  writeFile(files / "empty.txt", "");
  // An empty file gives an empty text, which must stay distinct from the absent result of a file
  // that cannot be read.
  EXPECT_EQ(importTextFile((files / "empty.txt").c_str()), "");
  EXPECT_FALSE(importTextFile((files / "missing.txt").c_str()));
  EXPECT_FALSE(importTextFile(files.path().c_str()));  // a directory
}

TEST_F(ComposeContentTest, PrivateDirectoryLivesAsLongAsItsLastLease) {
  const std::string d = directory();
  {
    TempDirectoryLease nested;
    // A second lease joins the directory in use and does not make another one.
    EXPECT_EQ(nested.directory(), d);
  }
  EXPECT_TRUE(std::filesystem::is_directory(d));  // the fixture's lease still holds it
  // Removed behind our back, it is made again.
  std::filesystem::remove(d);
  // The removal above works because the directory is still empty; std::filesystem::remove does not
  // delete one that has content. Asking the same lease again must then notice the loss.
  const std::string again = directory();
  EXPECT_TRUE(std::filesystem::is_directory(again));
  EXPECT_EQ(modeOf(again), 0700u);
}

// Unlike the fixture above, this one declares no lease of its own, so that a lease ending inside a
// test can be the last one.
class LeaseTest : public DialogTest {};

TEST_F(LeaseTest, LastLeaseRemovesTheDirectoryAndFilesKeepIt) {
  std::string d;
  {
    TempDirectoryLease outer;
    d = *outer.directory();
    {
      TempDirectoryLease inner;
      // The inner lease ends first, and the directory must outlive it because the outer one still
      // counts.
      EXPECT_EQ(inner.directory(), d);
    }
    EXPECT_TRUE(std::filesystem::is_directory(d));
  }
  EXPECT_FALSE(std::filesystem::exists(d));
  // The record of private directories must be cleared along with the directory itself.
  EXPECT_TRUE(privateDirectories().empty());
  {
    // A file nobody could delete keeps the directory; nothing is forced.
    TempDirectoryLease lease;
    d = *lease.directory();
    // The file is written directly, without the functions that make the rows' files, and is still
    // there when the only lease ends.
    writeFile(std::filesystem::path(d) / "stuck", "x");
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(d) / "stuck"));
}

}  // namespace
}  // namespace kvo::test
