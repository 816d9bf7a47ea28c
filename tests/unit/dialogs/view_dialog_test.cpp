// The view dialog driven through the scripted window: the boxes, the rows
// and their files, opening, saving, the flags and the results.
#include "dialogs/view_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "parse/message_access.h"
#include "parse/message_files.h"
#include "unit/dialogs/dialog_fixture.h"
#include "unit/dialogs/fake_window.h"

namespace kvo::test {
namespace {

using namespace kvo::dialogs;
using W = FakeDialogWindow;

// Takes the text by value and moves it into the message, so a shared constant such as kRich is
// copied and stays whole for the other tests.
ParsedMessage parsedFrom(std::string text) {
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  return message;
}

// After the plain body, the parts become list rows 0 to 5: two unnamed binaries, a file with a
// slash in its name, a multipart with a subject, a multipart in base64 that is kept as a file, and
// an enclosed message without a subject. The tests address rows by these numbers, so adding or
// moving a part here shifts them.
const std::string kRich = crlfLines({
    "From: John Doe <a@b>",
    "To: a@b, Team: c@d, e@f;, Empty:;",
    "Cc: Q <q@r>",
    "Date: Sun, 5 Jan 2003 10:20:30 +0100",
    "Subject: Report: Q1/Q2?",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"xx\"",
    "",
    "--xx",
    "Content-Type: text/plain",
    "",
    "The body",
    "--xx",
    "Content-Type: application/octet-stream",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment",
    "",
    "AAEC",
    "--xx",
    "Content-Type: application/octet-stream",
    "Content-Disposition: attachment",
    "",
    "second",
    "--xx",
    "Content-Type: text/plain",
    "Content-Disposition: attachment; filename=\"a/b.txt\"",
    "",
    "slashed",
    "--xx",
    "Content-Type: multipart/alternative; boundary=\"yy\"",
    "Content-Disposition: attachment",
    "Subject: Inner entity",
    "",
    "--yy",
    "Content-Type: text/plain",
    "",
    "alt plain",
    "--yy--",
    "--xx",
    "Content-Type: multipart/mixed; boundary=\"zz\"",
    "Content-Transfer-Encoding: base64",
    "Content-Disposition: attachment",
    "",
    "LS16ei0tDQo=",
    "--xx",
    "Content-Type: message/rfc822",
    "",
    "From: x@y",
    "",
    "Enclosed without subject",
    "--xx--",
});

class ViewDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    // The base goes first, so that $TMPDIR is private before a dialog can make files there.
    // TearDown undoes the two steps in reverse.
    DialogTest::SetUp();
    currentFake = &fake;
  }
  void TearDown() override {
    currentFake = nullptr;
    DialogTest::TearDown();
  }
  int32_t run(ParsedMessage& message, uint32_t flags, const char* title = "View title") {
    // Returns only when the dialog has ended, so the actions must be queued with then or thenClick
    // beforehand.
    return runViewDialog(message, &owner, title, flags, fakeLoader);
  }
  void then(FakeWindowServices::Action action) { fake.actions.push_back(std::move(action)); }
  void thenClick(int32_t command) {
    then([command](W& w) { w.click(command); });
  }

  FakeWindowServices fake;
  // Only its address matters: it serves as an opaque owner handle that the fake records.
  int owner = 0;
};

// A mailbox with a name is shown as name and address, one without as the bare address. A group is
// replaced by its members, so Team vanishes behind c@d and e@f, while a group without members is
// shown by its name, as Empty is. A missing header gives an empty string.
TEST(RenderMailboxList, NamesInParenthesesGroupsByMembersOrName) {
  ParsedMessage m = parsedFrom(kRich);
  EXPECT_EQ(renderMailboxList(m, ADDRESS_FROM), "John Doe (a@b)");
  EXPECT_EQ(renderMailboxList(m, ADDRESS_TO), "a@b; c@d; e@f; Empty");
  EXPECT_EQ(renderMailboxList(m, ADDRESS_CC), "Q (q@r)");
  EXPECT_EQ(renderMailboxList(parsedFrom("Subject: x\r\n\r\n"), ADDRESS_TO), "");
  ParsedMessage groupsOnly = parsedFrom("From: a@b, G: c@d;\r\nCc: E:;, F:;\r\n\r\n");
  EXPECT_EQ(renderMailboxList(groupsOnly, ADDRESS_FROM), "a@b");  // From shows no groups
  EXPECT_EQ(renderMailboxList(groupsOnly, ADDRESS_CC), "E; F");
}

// Each of the nine reserved characters becomes one underscore, so the length is unchanged; the dot
// is kept. A name of 300 characters is cut to 259, and an empty one stays empty.
TEST(SanitiseFileName, ReservedCharactersBecomeUnderscoresAndLengthIsCut) {
  EXPECT_EQ(sanitiseFileName("a\\b/c:d*e?f\"g<h>i|j.txt"), "a_b_c_d_e_f_g_h_i_j.txt");
  EXPECT_EQ(sanitiseFileName(std::string(300, 'x')).size(), 259u);
  EXPECT_EQ(sanitiseFileName(""), "");
}

TEST_F(ViewDialogTest, ShowsTheMessageAndItsRowsWithTheirFiles) {
  ParsedMessage m = parsedFrom(kRich);
  then([this](W& w) {
    EXPECT_EQ(w.dialog.name, "ViewDlg");
    EXPECT_EQ(w.caption, "View title");
    EXPECT_EQ(w.menu->name, "ViewDlgMenu");
    EXPECT_EQ(w.focus, kViewBodyBox);
    EXPECT_EQ(w.text(kFromBox), "John Doe (a@b)");
    EXPECT_EQ(w.text(kViewToBox), "a@b; c@d; e@f; Empty");
    EXPECT_EQ(w.text(kViewDateBox), "Sun, 5 Jan 2003 10:20:30 +0100");
    EXPECT_EQ(w.text(kViewSubjectBox), "Report: Q1/Q2?");
    // There is no line break at the end, because the one before a boundary line belongs to the
    // boundary. In a message without parts it stays, as in "No content type\r\n" in the next test.
    EXPECT_EQ(w.text(kViewBodyBox), "The body");
    EXPECT_FALSE(w.listDeepColour);
    // Rows show the name as the message gives it, slash included, while the file on disk has the
    // sanitised name. The ATT numbers count only the unnamed file parts, so the one after the
    // multipart entity is ATT3 although it is the fifth row.
    EXPECT_EQ(w.rowTexts(), (std::vector<std::string>{"ATT1.ATT", "ATT2.ATT", "a/b.txt", "Multipart Entity",
                                                      "ATT3.ATT", "Untitled Message"}));
    EXPECT_EQ(w.listImages.at(2), (RowImage{RowImage::Source::FileName, "a/b.txt"}));
    EXPECT_EQ(w.listImages.at(3), (RowImage{RowImage::Source::Resource, "MsgDlgIcon"}));
    // Six rows but four files: the multipart entity and the enclosed message are not written out.
    // privateFiles sorts by byte value, which puts upper case first.
    EXPECT_EQ(privateFiles(), (std::vector<std::string>{"ATT1.ATT", "ATT2.ATT", "ATT3.ATT", "a_b.txt"}));
    const auto dir = privateDirectories().at(0);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would already end.
    EXPECT_EQ(readFile(dir / "ATT1.ATT"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(readFile(dir / "a_b.txt"), "slashed");
    EXPECT_EQ(readFile(dir / "ATT3.ATT"), "--zz--\r\n");  // the base64 multipart, decoded
    EXPECT_EQ(modeOf(dir / "a_b.txt"), 0600u);
    for (int32_t i = 0; i < w.rowCount(); ++i) EXPECT_EQ(w.rows[static_cast<size_t>(i)].imageNumber, i);
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(m, 0), VIEW_RESULT_CLOSED);
  fake.expectScriptUsed();
  EXPECT_TRUE(privateDirectories().empty());
}

// In the multipart/alternative case the box stays empty although a plain part exists, since the
// chosen body is the HTML one. A missing content type counts as plain, the type is compared
// without regard to case, and quoted-printable is decoded to the raw byte: =E9 becomes \xE9, with
// no change of character set.
TEST_F(ViewDialogTest, BodyBoxShowsOnlyAPlainChosenBodyAndBadDatesLeaveTheBoxEmpty) {
  const struct {
    std::string text;
    const char* body;
    const char* date;
  } cases[] = {
      {crlfLines({"Date: nonsense", "", "No content type"}), "No content type\r\n", ""},
      {crlfLines({"Content-Type: text/html", "", "<p>x</p>"}), "", ""},
      {crlfLines({"Content-Type: multipart/alternative; boundary=b", "", "--b", "Content-Type: text/plain",
                  "", "plain", "--b", "Content-Type: text/html", "", "<p>html</p>", "--b--"}),
       "", ""},
      {crlfLines({"Content-Type: text/PLAIN", "Content-Transfer-Encoding: quoted-printable", "", "caf=E9"}),
       "caf\xE9\r\n", ""},
  };
  for (const auto& c : cases) {
    // Assigning a fresh fake clears script and record between cases. currentFake still points to
    // the same object and need not be set again.
    fake = FakeWindowServices();
    ParsedMessage m = parsedFrom(c.text);
    then([&c](W& w) {
      EXPECT_EQ(w.text(kViewBodyBox), c.body) << c.text;
      EXPECT_EQ(w.text(kViewDateBox), c.date);
      EXPECT_EQ(w.text(kViewSubjectBox), "");
    });
    thenClick(kCmdClose);
    // A null title is allowed and gives an empty caption, as checked below.
    EXPECT_EQ(run(m, 0, nullptr), VIEW_RESULT_CLOSED);
    EXPECT_EQ(fake.captions.at(0), "");
    fake.expectScriptUsed();
  }
}

// A button and a menu item for the same action have separate command ids, and both must obey the
// flag. A command whose flag is missing is ignored even if it arrives, and the dialog stays open.
TEST_F(ViewDialogTest, FlagsEnableTheActionsThatEndTheDialog) {
  const struct {
    uint32_t flags;
    int32_t command;
    int32_t result;  // 0: ignored, then closed
  } cases[] = {
      {0, kCmdReply, 0},
      {0, kCmdForwardButton, 0},
      {VIEW_FLAG_REPLY, kCmdReplyButton, VIEW_RESULT_REPLY},
      {VIEW_FLAG_REPLY, kCmdReplyAll, 0},
      {VIEW_FLAG_REPLY_ALL, kCmdReplyAll, VIEW_RESULT_REPLY_ALL},
      {VIEW_FLAG_FORWARD, kCmdForward, VIEW_RESULT_FORWARD},
      {15, kCmdReplyAllButton, VIEW_RESULT_REPLY_ALL},
      {15, kCmdClose, VIEW_RESULT_CLOSED},
  };
  ParsedMessage m = parsedFrom("Subject: s\r\n\r\nb\r\n");
  for (const auto& c : cases) {
    fake = FakeWindowServices();
    then([&c](W& w) {
      EXPECT_EQ(w.buttonEnabled(kCmdReplyButton), (c.flags & VIEW_FLAG_REPLY) != 0);
      EXPECT_EQ(w.buttonEnabled(kCmdForwardButton), (c.flags & VIEW_FLAG_FORWARD) != 0);
      EXPECT_EQ(w.menuItemEnabled(kCmdReplyAll), (c.flags & VIEW_FLAG_REPLY_ALL) != 0);
      EXPECT_EQ(w.menuItemEnabled(kCmdSaveMessageAs), (c.flags & VIEW_FLAG_SAVE_AS) != 0);
      EXPECT_FALSE(w.buttonEnabled(kCmdUndoButton));
      EXPECT_TRUE(w.buttonEnabled(kCmdCopyButton));
      EXPECT_FALSE(w.menuItemEnabled(kCmdPaste));
      w.click(c.command);
    });
    // An ignored command leaves the dialog open, so a second action has to close it. If the
    // command had ended the dialog after all, this click would be left over and expectScriptUsed
    // would fail.
    if (c.result == 0) thenClick(kCmdCancel);
    EXPECT_EQ(run(m, c.flags), c.result == 0 ? VIEW_RESULT_CLOSED : c.result) << c.flags << " " << c.command;
    fake.expectScriptUsed();
  }
}

// The queue is read in the order the dialogs run: the outer action, then one action for each
// nested view, then the click that closes the outer dialog.
TEST_F(ViewDialogTest, RowsOpenFilesAndNestedViewsThatCanSaveButNotReply) {
  ParsedMessage m = parsedFrom(kRich);
  then([this](W& w) {
    w.selectRows({2});
    EXPECT_TRUE(w.key(kAttachmentList, Key::Enter));
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(fake.opened[0]).filename(), "a_b.txt");
    // Opens a nested dialog and returns only when it has closed. The next queued action therefore
    // runs inside this call, and the double click on row 5 below uses up the one after it.
    w.events.listDoubleClick(3);   // the multipart entity
    w.events.listDoubleClick(-1);  // empty space: nothing
    w.events.listDoubleClick(5);   // the enclosed message
    EXPECT_EQ(fake.created.size(), 3u);
  });
  then([](W& nested) {
    EXPECT_EQ(nested.caption, "Inner entity");
    EXPECT_EQ(nested.text(kViewBodyBox), "alt plain");  // its only body is plain
    EXPECT_TRUE(nested.menuItemEnabled(kCmdSaveMessageAs));
    EXPECT_FALSE(nested.menuItemEnabled(kCmdReply));
    EXPECT_FALSE(nested.buttonEnabled(kCmdForwardButton));
    // The outer dialog runs with flags 15, yet the nested one ignores Reply: the permission to
    // reply is not handed down.
    nested.click(kCmdReply);
    EXPECT_FALSE(nested.ended);
    nested.click(kCmdClose);
  });
  then([](W& nested) {
    EXPECT_EQ(nested.caption, "Untitled");
    EXPECT_EQ(nested.text(kFromBox), "x@y");
    EXPECT_EQ(nested.text(kViewBodyBox), "Enclosed without subject");
    nested.click(kCmdCancel);
  });
  thenClick(kCmdClose);
  EXPECT_EQ(run(m, 15), VIEW_RESULT_CLOSED);
  EXPECT_EQ(fake.captions, (std::vector<std::string>{"View title", "Inner entity", "Untitled"}));
  // Nested views get the owner that was passed to the outer dialog, not the outer dialog itself.
  EXPECT_EQ(fake.owners, (std::vector<void*>{&owner, &owner, &owner}));
  fake.expectScriptUsed();
  EXPECT_TRUE(privateDirectories().empty());
}

TEST_F(ViewDialogTest, SaveAttachmentAndSaveMessageAsWriteWhatWasChosen) {
  ParsedMessage m = parsedFrom(kRich);
  writeFile(files / "existing.txt", "old");
  // One entry for each of the three context menus below. The choosers are asked three times as
  // well: for the attachment, for the cancelled save and for the message.
  fake.popupChoices = {0, 0, kCmdListSaveAs};
  fake.saves = {(files / "existing.txt").string(), std::nullopt, (files / "saved.eml").string()};
  then([this](W& w) {
    w.selectRows({2, 3});  // two rows: Save As is grayed
    w.events.listContextMenu({0, 0});
    EXPECT_NE(fake.popups.back().popup.find(kCmdListSaveAs)->flags & kMenuGrayed, 0u);
    EXPECT_TRUE(fake.saveRequests.empty());
    w.selectRows({3});  // not a file row: grayed too
    w.events.listContextMenu({0, 0});
    EXPECT_EQ(fake.popups.back().popup.text, "ViewDlg_OnFile");
    EXPECT_NE(fake.popups.back().popup.find(kCmdListSaveAs)->flags & kMenuGrayed, 0u);
    EXPECT_TRUE(fake.saveRequests.empty());
    w.selectRows({2});
    w.events.listContextMenu({0, 0});
    EXPECT_EQ(fake.popups.back().popup.find(kCmdListSaveAs)->flags & kMenuGrayed, 0u);
    ASSERT_EQ(fake.saveRequests.size(), 1u);
    EXPECT_EQ(fake.saveRequests[0].title, "Save Attachment");
    EXPECT_EQ(fake.saveRequests[0].defaultName, "a_b.txt");
    // The chosen file already existed with the text "old" and is replaced as a whole.
    EXPECT_EQ(readFile(files / "existing.txt"), "slashed");
    w.click(kCmdSaveMessageAs);  // cancelled
    w.click(kCmdSaveMessageAs);
    const SaveFileRequest& request = fake.saveRequests.back();
    EXPECT_EQ(request.title, "Save Message As");
    // The default name is the sanitised subject: the colon, the slash and the question mark of
    // "Report: Q1/Q2?" each become an underscore. The extension is passed separately.
    EXPECT_EQ(request.defaultName, "Report_ Q1_Q2_");
    EXPECT_EQ(request.defaultExtension, "eml");
    EXPECT_EQ(request.filters.at(0).label, "Email Message (*.eml)");
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(m, VIEW_FLAG_SAVE_AS), VIEW_RESULT_CLOSED);
  ParsedMessage saved;
  // Loading the file again shows that the whole message was written, with its attachments and the
  // enclosed message, and not just the parts on display.
  ASSERT_TRUE(loadMessage(saved, (files / "saved.eml").c_str()));
  EXPECT_EQ(subjectText(saved), "Report: Q1/Q2?");
  EXPECT_EQ(saved.attachmentCount(), m.attachmentCount());
  EXPECT_EQ(saved.encapsulatedCount(), 1);
  fake.expectScriptUsed();
}

TEST_F(ViewDialogTest, KeysTimerAndEmptyListMenu) {
  ParsedMessage m = parsedFrom("Subject: s\r\n\r\nb\r\n");
  then([this](W& w) {
    EXPECT_TRUE(w.key(kFromBox, Key::A, true));
    EXPECT_TRUE(w.controls[kFromBox].allSelected);
    EXPECT_TRUE(w.key(kAttachmentList, Key::A, true));
    // Tab is not consumed, unlike Ctrl+A, which is taken even with no rows in the list.
    EXPECT_FALSE(w.key(kAttachmentList, Key::Tab));
    // Moving the focus sends no event. The Copy button follows the selection in the focused box at
    // the next timer tick, which is why each change below is followed by one.
    w.focus = kViewSubjectBox;
    w.events.timer(kTimerButtonStates);
    EXPECT_FALSE(w.buttonEnabled(kCmdCopyButton));  // no selection
    w.controls[kViewSubjectBox].selection = true;
    w.events.timer(kTimerButtonStates);
    EXPECT_TRUE(w.buttonEnabled(kCmdCopyButton));
    w.events.editMenuOpening();
    EXPECT_TRUE(w.menuItemEnabled(kCmdCopy));
    w.click(kCmdCopyButton);
    EXPECT_EQ(w.edits, (std::vector<std::string>{"copy 1003"}));
    w.events.listContextMenu({2, 3});
    EXPECT_EQ(fake.popups.back().popup.text, "ViewDlg_NotOnFile");
    EXPECT_NE(fake.popups.back().popup.find(kCmdListSelectAll)->flags & kMenuGrayed, 0u);
    EXPECT_EQ(w.events.tooltip(kCmdReplyAllButton), "Reply to All");
    EXPECT_EQ(w.events.tooltip(kCmdCopyButton), "Copy");
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(m, 0), VIEW_RESULT_CLOSED);
  fake.expectScriptUsed();
}

TEST_F(ViewDialogTest, EntityViewAndMissingWindowSystem) {
  ParsedMessage m = parsedFrom(kRich);
  // A loader that returns null and a window that cannot be created give the same error code.
  EXPECT_EQ(runViewDialog(m, nullptr, "t", 0, noWindowSystem), EMAIL_ERR_DIALOG_CREATE);
  // Refers into m, so m must stay alive through the entity view below. Index 3 is the multipart
  // with the subject "Inner entity".
  const MimeEntity& entity = *m.attachmentAt(3);
  EXPECT_EQ(runEntityViewDialog(entity, nullptr, "t", 0, noWindowSystem), EMAIL_ERR_DIALOG_CREATE);
  fake.failCreate = true;
  EXPECT_EQ(run(m, 0), EMAIL_ERR_DIALOG_CREATE);
  // The failed runs must not leave a private directory behind either.
  EXPECT_TRUE(privateDirectories().empty());

  // Also resets failCreate, so the next dialog can be created.
  fake = FakeWindowServices();
  then([](W& w) {
    EXPECT_EQ(w.caption, "Entity");
    EXPECT_EQ(w.text(kViewBodyBox), "alt plain");
    // Given the flag, an entity view does end with Forward. The refusal in the nested views above
    // therefore comes from the flags they are opened with.
    w.click(kCmdForward);
  });
  EXPECT_EQ(runEntityViewDialog(entity, &owner, "Entity", VIEW_FLAG_FORWARD, fakeLoader),
            VIEW_RESULT_FORWARD);
  fake.expectScriptUsed();
}

}  // namespace
}  // namespace kvo::test
