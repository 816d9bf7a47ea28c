// The compose dialog driven through the scripted window: what it shows, what
// each command does to the message, the files it makes and its result.
#include "dialogs/compose_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "parse/message_access.h"
#include "parse/utf8_access.h"
#include "unit/dialogs/dialog_fixture.h"
#include "unit/dialogs/fake_window.h"
#include "unit/transport/scripted_peer.h"

namespace kvo::test {
namespace {

using namespace kvo::dialogs;
using W = FakeDialogWindow;

// A server's side of a send: its greeting, then one reply after each line of
// the client's (after "354", after the whole text up to its lone dot).
std::vector<ScriptedPeer::Step> smtpReplies(std::initializer_list<const char*> replies) {
  // The steps alternate between waiting for the client and sending, starting with a send, because
  // an SMTP server speaks first.
  std::vector<ScriptedPeer::Step> steps;
  std::string_view previous;
  for (const char* reply : replies) {
    // The view is empty only before the first reply, so the greeting goes out unprompted. For
    // {"220 ready\r\n", "354 go\r\n", "250 queued\r\n"} the steps are: send 220, wait for a line
    // end, send 354, wait for "\r\n.\r\n", send 250. Waiting for a plain line end after 354 would
    // answer in the middle of the message text.
    if (!previous.empty())
      steps.push_back(ScriptedPeer::expectUpTo(previous.substr(0, 3) == "354" ? "\r\n.\r\n" : "\r\n"));
    steps.push_back(ScriptedPeer::send(reply));
    // This is a view, not a copy; it holds until the next round because the callers pass string
    // literals.
    previous = reply;
  }
  return steps;
}

// The help callback is a plain function without captures, so what it saw is kept in these globals.
// They outlive a test, which is why the counter is reset before it is used.
int32_t helpCalls = 0;
int32_t helpId = 0;
int32_t helpArgs[2] = {0, 0};
// The caller's two values arrive on either side of the identifier, so the order of the parameters
// matters: data1, id, data2.
int32_t recordHelp(int32_t data1, int32_t id, int32_t data2) {
  ++helpCalls;
  helpId = id;
  helpArgs[0] = data1;
  helpArgs[1] = data2;
  return 0;
}

// Throws from inside a dialog event, to show that the exception does not escape through the
// window's loop.
int32_t throwingHelp(int32_t, int32_t, int32_t) { throw std::bad_alloc(); }

// With a result of 1 the send runs on to its end, as the test that expects COMPOSE_RESULT_SENT
// shows.
int32_t ignoreProgress(SessionHandle, int32_t, int32_t, int32_t) { return 1; }

// Stands for memory running out while the text goes out.
int32_t progressOutOfMemory(SessionHandle, int32_t, int32_t, int32_t) { throw std::bad_alloc(); }

// The session's send progress callback, left as it was.
SendProgressCallback progressOf(SmtpSession& session) {
  // setSendProgress returns the callback it replaces, so the current one is read by swapping in
  // null and then putting back what came out.
  const SendProgressCallback current = session.setSendProgress(nullptr, 0);
  session.setSendProgress(current, 0);
  return current;
}

// Takes the text by value and moves it into the message, so a literal or a cut-out substring can
// be passed directly.
ParsedMessage parsedFrom(std::string text) {
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  return message;
}

// Runs the real dialog function against a fake window. A test first fills the fake's queues
// (actions, file choices, box answers, popup choices), then calls run(), which plays the actions
// in order and returns the dialog's result. Anything queued after run() comes too late for that
// dialog. Checks inside an action see the open dialog; checks after run() see what it left in the
// message, the session and the private directories.
class ComposeDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Points at the member itself, so a test may assign a new FakeWindowServices to it between
    // runs and the pointer still holds.
    currentFake = &fake;
    // The sender of each message here; the send test expects it back in MAIL FROM.
    message.addAuthor("me@example.com", "Me");
    // Tests that want help set their own callback before run().
    handle.helpCallback = nullptr;
  }
  void TearDown() override {
    // Cleared before the fixture is destroyed, since it points at one of its members.
    currentFake = nullptr;
    DialogTest::TearDown();
  }

  // The defaults give a run without flags and without a progress callback. The 7 is the value that
  // accompanies the callback, and the title is the one the first test expects as caption.
  int32_t run(uint32_t flags = 0, SendProgressCallback callback = nullptr) {
    return runSendDialog(session, message, &handle, &owner, "Compose title", flags, callback, 7, fakeLoader);
  }
  // Adds a user's action to the script.
  void then(FakeWindowServices::Action action) { fake.actions.push_back(std::move(action)); }
  void thenClick(int32_t command) {
    then([command](W& w) { w.click(command); });
  }
  // Checks the private files at this point of the script.
  void thenExpectFiles(std::vector<std::string> names) {
    // The names are captured by copy because the action runs later, inside run(), when the
    // parameter is gone. The comparison covers the whole list, so an extra file fails it as well
    // as a missing one.
    then([this, names](W&) { EXPECT_EQ(privateFiles(), names); });
  }

  FakeWindowServices fake;
  SmtpSession session;
  ComposedMessage message;
  MessageHandle handle{};
  // Only its address is used, as a recognisable owner window; the value has no meaning.
  int owner = 0;
};

// Fills each part the dialog shows, then proves that opening and cancelling leaves the message the
// same, byte for byte, when written out.
TEST_F(ComposeDialogTest, OpensWithTheMessageAndClosesUnchangedWithoutAsking) {
  message.addRecipient("a@b", "A", RECIPIENT_TO);
  message.addRecipient("c@d", nullptr, RECIPIENT_TO);
  message.addRecipient("x@y", nullptr, RECIPIENT_BCC);
  message.setSubject("Subject here");
  message.setBody("Body\r\n", "plain", nullptr, ENCODING_AUTO);
  message.addHeader("Importance", "high");
  writeFile(files / "report.pdf", "pdf bytes");
  message.addAttachment((files / "report.pdf").c_str(), ENCODING_BASE64, nullptr, nullptr);
  message.addEncapsulatedMessage(parsedFrom("Subject: Inner\r\n\r\nText\r\n"));
  // The text is written from a copy, so that taking the snapshot does not itself alter the
  // message. The same exampleInputs() are used before and after, which makes the two texts
  // comparable.
  const std::string before = [&] {
    ComposedMessage copy = message;
    copy.writeMessage(true, exampleInputs());
    return copy.outputText;
  }();

  then([](W& w) {
    EXPECT_EQ(w.dialog.name, "CompDlg");
    EXPECT_EQ(w.caption, "Compose title");
    EXPECT_EQ(w.icon, "MsgDlgIcon");
    EXPECT_EQ(w.menu->name, "CompDlgMenu");
    EXPECT_FALSE(w.topmost);
    EXPECT_EQ(w.focus, kToBox);
    // Recipients of one kind are joined with "; " and the last is followed by it too. The display
    // name "A" given with a@b is not shown.
    EXPECT_EQ(w.text(kToBox), "a@b; c@d; ");
    EXPECT_EQ(w.text(kCcBox), "");
    EXPECT_EQ(w.text(kBccBox), "x@y; ");
    EXPECT_EQ(w.text(kSubjectBox), "Subject here");
    EXPECT_EQ(w.text(kBodyBox), "Body\r\n");
    ASSERT_EQ(w.buttons.size(), 10u);
    // Image 6 is the importance button's; the "Importance: high" header added above selects the
    // high icon.
    EXPECT_EQ(w.toolbarImages.at(6), "HighImpIcon");
    EXPECT_EQ(w.timers.at(kTimerButtonStates), 100);
    EXPECT_TRUE(w.listDeepColour);
    // The body and the attachment list take all keys themselves, while the To box is merely
    // intercepted and leaves the rest to the dialog.
    EXPECT_TRUE(w.controls[kBodyBox].wantsAllKeys);
    EXPECT_TRUE(w.controls[kAttachmentList].wantsAllKeys);
    EXPECT_TRUE(w.controls[kToBox].intercepted);
    EXPECT_FALSE(w.controls[kToBox].wantsAllKeys);
    // A file's row shows its file name, an enclosed message's row shows its subject.
    EXPECT_EQ(w.rowTexts(), (std::vector<std::string>{"report.pdf", "Inner"}));
    EXPECT_EQ(w.listImages.at(0), (RowImage{RowImage::Source::FileName, "report.pdf"}));
    EXPECT_EQ(w.listImages.at(1), (RowImage{RowImage::Source::Resource, "MsgDlgIcon"}));
  });
  // While the dialog is open each attachment has a private file: Msg.tmp for the enclosed message
  // and report.pdf for the copied file.
  thenExpectFiles({"Msg.tmp", "report.pdf"});
  thenClick(kCmdCancel);

  // The flag asks for a question on closing, but nothing was edited, so none may appear.
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_CLOSED);
  EXPECT_TRUE(fake.boxes.empty());
  fake.expectScriptUsed();
  // The private files and their directory go away with the dialog.
  EXPECT_TRUE(privateDirectories().empty());
  ComposedMessage copy = message;
  copy.writeMessage(true, exampleInputs());
  EXPECT_EQ(copy.outputText, before);
  // The owner passed to run() must reach the window unchanged.
  EXPECT_EQ(fake.owners.at(0), &owner);
}

// Each row gives the flags, the answers to the question, and the expected result, number of
// questions and subject afterwards. Without the flag the edit is dropped with no question at all.
TEST_F(ComposeDialogTest, CloseAfterAnEditAsksAndFollowsTheAnswer) {
  message.addRecipient("a@b", nullptr, RECIPIENT_TO);
  message.setSubject("Old");
  const struct {
    uint32_t flags;
    std::vector<MessageAnswer> answers;
    int32_t result;
    size_t questions;
    const char* subject;
  } cases[] = {
      {COMPOSE_FLAG_ASK_UPDATE, {MessageAnswer::Yes}, COMPOSE_RESULT_UPDATED, 1, "New"},
      {COMPOSE_FLAG_ASK_UPDATE, {MessageAnswer::No}, COMPOSE_RESULT_CLOSED, 1, "Old"},
      {COMPOSE_FLAG_ASK_UPDATE,
       {MessageAnswer::Cancel, MessageAnswer::Yes},
       COMPOSE_RESULT_UPDATED,
       2,
       "New"},
      {0, {}, COMPOSE_RESULT_CLOSED, 0, "Old"},
  };
  for (const auto& c : cases) {
    // An answer of Yes writes into the shared message, so each case starts from this copy, which
    // is put back at the end of the round.
    ComposedMessage original = message;
    // A new fake drops the script, boxes and answers of the case before; without it the box count
    // would add up across cases.
    fake = FakeWindowServices();
    fake.answers.assign(c.answers.begin(), c.answers.end());
    then([](W& w) {
      w.type(kSubjectBox, "New");
      w.type(kCcBox, "Jo c@d");  // Jo is skipped by an update
    });
    // One close per answer: Cancel keeps the dialog open, so in the third case the first close
    // asks and stays, and the second asks again and updates. A case without answers still needs
    // one click to end the loop, which the next line adds.
    for (size_t i = 0; i < c.answers.size(); ++i) thenClick(kCmdClose);
    if (c.answers.empty()) thenClick(kCmdClose);
    EXPECT_EQ(run(c.flags), c.result);
    ASSERT_EQ(fake.boxes.size(), c.questions);
    for (const MessageBoxShown& box : fake.boxes) {
      EXPECT_EQ(box.text, "Do you want to update message?");
      EXPECT_EQ(box.caption, "Message Update");
      EXPECT_EQ(box.buttons, MessageButtons::YesNoCancel);
      EXPECT_EQ(box.icon, MessageIcon::Warning);
    }
    EXPECT_EQ(message.subject, c.subject);
    // The update also writes the importance as a header; it was never touched here, so it is the
    // normal value, 3.
    if (c.result == COMPOSE_RESULT_UPDATED) {
      ASSERT_EQ(message.cc.size(), 1u);
      EXPECT_EQ(message.cc[0].address, "c@d");
      EXPECT_EQ(message.headers.at(0).value, "3");
    }
    fake.expectScriptUsed();
    message = original;
  }
}

// Sends through a real local connection and checks both sides: what the server received, and what
// is left in the message, the session and on disk.
TEST_F(ComposeDialogTest, SendWritesTheContentSendsItAndEndsSent) {
  // Eight replies for eight turns: greeting, hello, MAIL FROM, two RCPT TO (the To and the Bcc
  // address), DATA, the text, and the goodbye. Adding a recipient to the script needs one more 250
  // before the 354.
  ScriptedPeer peer(smtpReplies({"220 ready\r\n", "250 ok\r\n", "250 sender ok\r\n", "250 rcpt ok\r\n",
                                 "250 rcpt ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"}));
  session.setHost("127.0.0.1");
  session.setPort(peer.port());
  writeFile(files / "a.txt", "attached text");
  fake.opens.push_back({(files / "a.txt").string()});
  then([](W& w) {
    // The trailing separator must not count as another, empty recipient.
    w.type(kToBox, "to@example.com;");
    w.type(kBccBox, "hidden@example.com");
    w.type(kSubjectBox, "Sent from the dialog");
    w.type(kBodyBox, "Hello there\r\n");
  });
  thenClick(kCmdAttachButton);
  // The private copy is made when the file is attached, not when the message is sent.
  thenExpectFiles({"a.txt"});
  thenClick(kCmdSendButton);

  EXPECT_EQ(run(0, ignoreProgress), COMPOSE_RESULT_SENT);
  const std::string received = peer.finish();
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list. The same pattern is used in the other sending tests.
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  EXPECT_NE(received.find("MAIL FROM:<me@example.com>\r\n"), std::string::npos) << received;
  EXPECT_NE(received.find("RCPT TO:<hidden@example.com>\r\n"), std::string::npos);
  EXPECT_NE(received.find("Subject: Sent from the dialog\r\n"), std::string::npos);
  EXPECT_NE(received.find("X-Priority: 3\r\n"), std::string::npos);
  EXPECT_NE(received.find("filename=a.txt"), std::string::npos);
  // The Bcc address does occur earlier, in its RCPT TO line, so the search starts at DATA: it must
  // not show up in the headers or the text that the other recipients get.
  EXPECT_EQ(received.find("hidden@example.com", received.find("DATA\r\n")), std::string::npos);
  EXPECT_TRUE(message.outputText.empty());
  // The callback given to run() served this dialog and is not left behind in the session.
  EXPECT_EQ(progressOf(session), nullptr);
  fake.expectScriptUsed();
  EXPECT_TRUE(privateDirectories().empty());
}

// The window hands back UTF-8: what the user typed that is not ASCII goes
// out intact and truly labelled; what the message still refuses is shown
// at its box instead of being dropped.
TEST_F(ComposeDialogTest, TextThatIsNotAsciiGoesOutOrIsShownAtItsBox) {
  // One recipient here, so there is a single 250 between the sender's reply and the 354. The two
  // refused clicks below never reach the server.
  ScriptedPeer peer(smtpReplies({"220 ready\r\n", "250 ok\r\n", "250 sender ok\r\n", "250 rcpt ok\r\n",
                                 "354 go\r\n", "250 queued\r\n", "221 bye\r\n"}));
  session.setHost("127.0.0.1");
  session.setPort(peer.port());
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows: "\x9fe" would be one escape, not two characters. The same goes for the "b" after \x9c
  // and the "e" after \xdf below.
  const std::string subject =
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln";
  const std::string body =
      "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
      "e\r\n";
  const std::string fileName =
      "\xc3\x9c"
      "bersicht.txt";
  writeFile(files / fileName, "rows");
  fake.opens.push_back({(files / fileName).string()});
  // Capturing by reference works because the action runs within run(), while the strings of this
  // test are still alive.
  then([&](W& w) {
    // The name in front of the address is not ASCII, and that makes the recipient invalid. The
    // bare address typed later is accepted.
    w.type(kToBox, "\"J\xc3\xbcrgen\"<j@example.org>");
    w.type(kSubjectBox,
           "Gr\xfc\xdf"
           "e");  // not UTF-8
    w.type(kBodyBox, body);
    // To and Subject are both wrong at this point, yet only one box appears: the checks stop at
    // the first problem, and the recipients come before the subject.
    w.click(kCmdSend);
    EXPECT_EQ(w.focus, kToBox);
    EXPECT_TRUE(w.controls[kToBox].allSelected);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes.back().text, "An invalid recipient address is specified in the To box.");
    w.type(kToBox, "j@example.org");
    w.click(kCmdSend);
    EXPECT_EQ(w.focus, kSubjectBox);
    EXPECT_TRUE(w.controls[kSubjectBox].allSelected);
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes.back().text, "The text in the Subject box cannot be sent.");
    EXPECT_EQ(fake.boxes.back().icon, MessageIcon::Warning);
    EXPECT_FALSE(w.ended);
    // Valid UTF-8 in the same box passes, so the refusal was about the encoding and not about text
    // outside ASCII.
    w.type(kSubjectBox, subject);
  });
  thenClick(kCmdAttachButton);
  thenClick(kCmdSendButton);

  EXPECT_EQ(run(), COMPOSE_RESULT_SENT);
  const std::string received = peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  const size_t data = received.find("DATA\r\n");
  const size_t end = received.find("\r\n.\r\n", data);
  ASSERT_NE(end, std::string::npos) << received;
  // Cuts the message out of the whole conversation. "DATA\r\n" is 6 characters, and end + 2 keeps
  // the line end that belongs to the last line. With data at 100 and end at 300 the text starts at
  // 106 and is 196 long, stopping right before the lone dot.
  ParsedMessage sent = parsedFrom(received.substr(data + 6, end + 2 - data - 6));
  EXPECT_EQ(subjectUtf8(sent), subject);
  const MimeEntity* sentBody = chosenBody(sent, 1, nullptr);
  ASSERT_NE(sentBody, nullptr);
  EXPECT_EQ(bodyCharset(*sentBody), "UTF-8");
  // chosenBody gives access to a const entity, so a copy is decoded and the parsed message stays
  // as it was received.
  MimeEntity bodyCopy = *sentBody;
  std::string_view text;
  ASSERT_TRUE(decodedBodyUtf8(bodyCopy, false, text));
  EXPECT_EQ(text, body);
  const auto attachment = attachmentCopy(sent, 0);
  ASSERT_NE(attachment, nullptr);
  // The name must survive the whole way: private copy, header encoding and parsing back.
  EXPECT_EQ(attachmentFileNameUtf8(*attachment), fileName);
  EXPECT_EQ(message.subject, subject);
  EXPECT_EQ(message.composeOptions, 0u);  // the caller's choice stands
  fake.expectScriptUsed();
}

// The content is written into the message before the connection is tried, so a refused send does
// not lose what the user typed.
TEST_F(ComposeDialogTest, FailedSendEndsWithTheSessionCodeAndTheMessageHoldsTheContent) {
  // The refusal comes at MAIL FROM; the last reply answers the client's goodbye.
  ScriptedPeer peer(smtpReplies({"220 ready\r\n", "250 ok\r\n", "554 not from you\r\n", "221 bye\r\n"}));
  session.setHost("127.0.0.1");
  session.setPort(peer.port());
  then([](W& w) {
    w.type(kToBox, "to@example.com");
    w.type(kSubjectBox, "Typed");
  });
  then([](W& w) {
    // The window is already hidden, with the focus handed to the owner, when the click returns,
    // whether or not the send worked.
    w.click(kCmdSend);
    EXPECT_TRUE(w.hidden);
    EXPECT_TRUE(w.ownerFocused);
  });
  // The session's own error code becomes the dialog's result, in place of one of the
  // COMPOSE_RESULT values.
  EXPECT_EQ(run(), EMAIL_ERR_SERVER_REPLY);
  peer.finish();
  ASSERT_EQ(message.to.size(), 1u);
  EXPECT_EQ(message.to[0].address, "to@example.com");
  EXPECT_EQ(message.subject, "Typed");
  fake.expectScriptUsed();
}

// The dialog call reports -1 for its own failure, so a send that fails with
// -1 must reach the caller as the dialog's failure, not as "out of memory".
TEST_F(ComposeDialogTest, SendThatRunsOutOfMemoryReachesTheCallerAsTheDialogsFailure) {
  // The data phase cannot be called off: the client hangs up, so that the
  // server drops the transaction rather than queue a cut message.
  ScriptedPeer peer(smtpReplies({"220 ready\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}));
  session.setHost("127.0.0.1");
  session.setPort(peer.port());
  // One recipient is enough to pass the checks and get as far as the 354, where the progress
  // callback throws.
  then([](W& w) { w.type(kToBox, "to@example.com"); });
  thenClick(kCmdSend);
  EXPECT_EQ(run(0, progressOutOfMemory), EMAIL_ERR_DIALOG_FAILED);
  // The true reason can still be read from the session although the result names the dialog.
  EXPECT_EQ(session.lastError, EMAIL_ERR_NO_MEMORY);
  peer.finish();
  EXPECT_TRUE(peer.problems.empty()) << peer.problems.front();
  // The throwing callback must be taken out of the session on this path too, or a later send would
  // call it again.
  EXPECT_EQ(progressOf(session), nullptr);
  fake.expectScriptUsed();
}

// Walks through three checks in turn: a bad address, no address at all, and an attachment that
// cannot be read. Each one shows a box, moves the focus to the culprit and leaves the dialog
// usable for the next attempt.
TEST_F(ComposeDialogTest, SendChecksKeepTheDialogOpenAndPointAtTheProblem) {
  writeFile(files / "doc.txt", "x");
  fake.opens.push_back({(files / "doc.txt").string()});
  // Addresses are separated by semicolons; with a comma the entry is not a valid address.
  then([](W& w) { w.type(kCcBox, "a@b,c@d"); });
  then([this](W& w) {
    w.click(kCmdSend);
    EXPECT_EQ(w.focus, kCcBox);
    EXPECT_TRUE(w.controls[kCcBox].allSelected);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, "An invalid recipient address is specified in the Cc box.");
    EXPECT_EQ(fake.boxes[0].caption, "Error");
    EXPECT_EQ(fake.boxes[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(w.ended);
  });
  then([this](W& w) {
    // Separators alone are not an error in the Cc box itself, but they give no address, so the
    // check for at least one recipient catches it and points at the To box.
    w.type(kCcBox, "; ");
    w.click(kCmdSendButton);
    EXPECT_EQ(w.focus, kToBox);
    EXPECT_TRUE(w.controls[kToBox].allSelected);
    EXPECT_EQ(fake.boxes.back().text, "There must be at least one valid address in the To, Cc, or Bcc box.");
  });
  thenClick(kCmdAttachButton);
  then([this](W& w) {
    // The row's copy disappears behind the dialog's back.
    for (const auto& dir : privateDirectories()) std::filesystem::remove(dir / "doc.txt");
    w.type(kToBox, "a@b");
    // Clearing the selection first makes sure that the row found selected below was selected by
    // the failed send.
    w.selectRows({});
    w.click(kCmdSend);
    EXPECT_EQ(w.focus, kAttachmentList);
    EXPECT_TRUE(w.rows.at(0).selected);
    EXPECT_TRUE(w.rows.at(0).focused);
    EXPECT_EQ(fake.boxes.back().text, "Unable to attach the file (doc.txt).");
    // The attachments are checked before the window is hidden, so the user sees the marked row.
    EXPECT_FALSE(w.hidden);
  });
  thenClick(kCmdClose);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  // None of the failed attempts may have written recipients into the message.
  EXPECT_TRUE(message.to.empty());
  EXPECT_EQ(fake.boxes.size(), 3u);
  fake.expectScriptUsed();
}

// The three queued choices are used in order: a readable file, one that does not exist, and a
// cancelled file dialog. Of the two answers, Ok dismisses the error box and No declines the update
// at the end.
TEST_F(ComposeDialogTest, ImportReplacesTheBodyOrSaysItCannot) {
  writeFile(files / "note.txt", "Imported\r\ntext");
  fake.opens.push_back({(files / "note.txt").string()});
  fake.opens.push_back({(files / "missing.txt").string()});
  fake.opens.push_back({});  // cancelled
  fake.answers.push_back(MessageAnswer::Ok);
  fake.answers.push_back(MessageAnswer::No);
  then([](W& w) { w.type(kBodyBox, "old body"); });
  then([this](W& w) {
    w.click(kCmdImportFile);
    EXPECT_EQ(w.text(kBodyBox), "Imported\r\ntext");
    // A reference to the latest request; it is checked before the next click adds another one.
    const OpenFileRequest& request = fake.openRequests.back();
    EXPECT_EQ(request.title, "Import File");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].label, "Text Files (*.txt)");
    EXPECT_EQ(request.filters[1].pattern, "*.*");
    EXPECT_FALSE(request.multiple);
  });
  then([this](W& w) {
    w.click(kCmdImportFile);
    // A failed import leaves the earlier body in place instead of emptying it.
    EXPECT_EQ(w.text(kBodyBox), "Imported\r\ntext");
    EXPECT_EQ(fake.boxes.back().text, "Unable to import file.");
    EXPECT_EQ(fake.boxes.back().icon, MessageIcon::Error);
  });
  thenClick(kCmdImportFile);
  thenClick(kCmdClose);  // asks, since the import changed the body; No
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_CLOSED);
  // One box for the missing file and one for the question; the cancelled file dialog shows none.
  EXPECT_EQ(fake.boxes.size(), 2u);
  fake.expectScriptUsed();
}

// The body box holds UTF-8: an imported file in UTF-8 comes in as it is,
// one in windows-1252 (or Latin-1) is converted rather than garbled.
TEST_F(ComposeDialogTest, ImportedTextReachesTheBodyAsUtf8) {
  // The second case is not valid UTF-8 and is read as windows-1252: byte E9 becomes C3 A9, and
  // byte 80 becomes the euro sign, E2 82 AC. In Latin-1 proper, 80 would be a control character.
  // The other two cases must come through byte for byte.
  const struct {
    const char *bytes, *shown;
  } cases[] = {
      {"Gr\xc3\xbc\xc3\x9f"
       "e\r\n",
       "Gr\xc3\xbc\xc3\x9f"
       "e\r\n"},
      {"caf\xe9 \x80 5\r\n", "caf\xc3\xa9 \xe2\x82\xac 5\r\n"},
      {"plain\r\n", "plain\r\n"},
  };
  for (const auto& c : cases) {
    // One choice is queued per round, so the size gives note0.txt, note1.txt and note2.txt.
    const std::string name = "note" + std::to_string(fake.opens.size()) + ".txt";
    writeFile(files / name, c.bytes);
    fake.opens.push_back({(files / name).string()});
    // The reference stays good until run() because it names an element of the cases array, not a
    // copy made by the loop.
    then([&c](W& w) {
      w.click(kCmdImportFile);
      EXPECT_EQ(w.text(kBodyBox), c.shown);
    });
  }
  thenClick(kCmdClose);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  fake.expectScriptUsed();
}

// Two files with the same name from different directories must not overwrite each other in the
// private directory; their contents, "one" and "two", tell them apart.
TEST_F(ComposeDialogTest, AttachAddsOneRowPerFileUnderFreeNames) {
  writeFile(files / "a.txt", "one");
  std::filesystem::create_directory(files / "sub");
  writeFile(files / "sub" / "a.txt", "two");
  fake.opens.push_back({(files / "a.txt").string(), (files / "sub" / "a.txt").string()});
  fake.opens.push_back({(files / "nothing-here").string()});
  fake.answers.push_back(MessageAnswer::Ok);
  thenClick(kCmdAttachButton);
  then([this](W& w) {
    EXPECT_EQ(w.rowTexts(), (std::vector<std::string>{"a.txt", "a.txt"}));
    // The second copy gets a number before its extension, while its row goes on showing the
    // original name.
    EXPECT_EQ(privateFiles(), (std::vector<std::string>{"a.txt", "a1.txt"}));
    EXPECT_EQ(fake.openRequests.back().title, "Attach File");
    EXPECT_TRUE(fake.openRequests.back().multiple);
    w.click(kCmdAttachButton);
    // The file that cannot be read is named without its directory, and it adds no row.
    EXPECT_EQ(fake.boxes.back().text, "Unable to attach the file (nothing-here).");
    EXPECT_EQ(w.rowCount(), 2);
  });
  then([](W& w) { w.type(kToBox, "a@b"); });
  // Queued behind the Ok above, so it answers the question at closing and not the error box.
  fake.answers.push_back(MessageAnswer::Yes);
  thenClick(kCmdClose);
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_UPDATED);
  ASSERT_EQ(message.attachments.size(), 2u);
  // The message holds the bytes themselves, which matters because the private copies are gone once
  // the dialog has ended.
  EXPECT_EQ(message.attachments[0].file.data, "one");
  EXPECT_EQ(message.attachments[1].file.data, "two");
  // The recipient is given the original name, not the a1.txt of the private copy.
  EXPECT_EQ(message.attachments[1].displayName, "a.txt");
  EXPECT_TRUE(privateDirectories().empty());
  fake.expectScriptUsed();
}

// Three dialogs run one after another on the same message. The first two end without an update, so
// each starts again from normal importance.
TEST_F(ComposeDialogTest, ImportanceCyclesByClickAndIsChosenFromItsMenu) {
  message.addRecipient("a@b", nullptr, RECIPIENT_TO);
  then([this](W& w) {
    EXPECT_EQ(w.toolbarImages.at(6), "NormImpIcon");
    // Dismissing the menu changes nothing, not even the changed mark.
    w.events.dropDown(kCmdImportanceButton);
    const PopupShown& shown = fake.popups.back();
    EXPECT_EQ(shown.anchor.kind, PopupAnchor::Kind::BelowButton);
    EXPECT_EQ(shown.anchor.button, kCmdImportanceButton);
    EXPECT_EQ(shown.popup.text, "Importance");
    EXPECT_NE(shown.popup.find(kCmdImportanceNormal)->flags & kMenuChecked, 0u);
    EXPECT_EQ(shown.popup.find(kCmdImportanceHigh)->flags & kMenuChecked, 0u);
    EXPECT_EQ(w.events.tooltip(kCmdImportanceButton), "Importance: Normal");
  });
  thenClick(kCmdClose);  // nothing changed: no question
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_CLOSED);
  EXPECT_TRUE(fake.boxes.empty());

  // The popups, boxes and answers of the first dialog are dropped, so the counts below belong to
  // this one alone.
  fake = FakeWindowServices();
  then([](W& w) {
    // Each click moves on one step: normal to high, high to low, low back to normal.
    const std::vector<std::string_view> seen = {"HighImpIcon", "LowImpIcon", "NormImpIcon"};
    for (std::string_view icon : seen) {
      w.click(kCmdImportanceButton);
      EXPECT_EQ(w.toolbarImages.at(6), icon);
    }
  });
  fake.answers.push_back(MessageAnswer::No);
  thenClick(kCmdClose);  // back where it started, yet changed
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_CLOSED);
  EXPECT_EQ(fake.boxes.size(), 1u);

  fake = FakeWindowServices();
  // The first choice is the value already set and the second is a new one, to show both outcomes
  // of the menu.
  fake.popupChoices = {kCmdImportanceNormal, kCmdImportanceLow};
  then([this](W& w) {
    w.events.dropDown(kCmdImportanceButton);  // the current value: nothing
    EXPECT_EQ(w.toolbarImages.at(6), "NormImpIcon");
    w.events.dropDown(kCmdImportanceButton);
    EXPECT_EQ(w.toolbarImages.at(6), "LowImpIcon");
    EXPECT_EQ(w.events.tooltip(kCmdImportanceButton), "Importance: Low");
    EXPECT_EQ(fake.popups.size(), 2u);
  });
  fake.answers.push_back(MessageAnswer::Yes);
  thenClick(kCmdClose);
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_UPDATED);
  ASSERT_EQ(message.headers.size(), 1u);
  // Low importance is written as 4, where normal is 3, and it is the one header in the message.
  EXPECT_EQ(message.headers[0].value, "4");
  fake.expectScriptUsed();
}

// Rows, images and private files must shrink together. Rows refer to images by number, so each
// removal has to renumber what follows.
TEST_F(ComposeDialogTest, DeleteRemovesSelectedRowsAndTheirFilesAndKeepsImagesInStep) {
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    writeFile(files / name, name);
    message.addAttachment((files / name).c_str(), ENCODING_BASE64, nullptr, nullptr);
  }
  // Picks the remove command when the context menu opens, so the row is gone by the time
  // listContextMenu returns.
  fake.popupChoices = {kCmdListRemove};
  then([this](W& w) {
    w.selectRows({1});
    w.events.listContextMenu({5, 6});
    EXPECT_EQ(fake.popups.back().popup.text, "CompDlg_OnFile");
    EXPECT_EQ(fake.popups.back().anchor.point, (Point{5, 6}));
    EXPECT_EQ(w.rowTexts(), (std::vector<std::string>{"one.txt", "three.txt"}));
    // Removing two.txt moves three.txt from row 2 to row 1, and its image number has to follow
    // from 2 to 1. Left at 2 it would point past the end of the image list.
    EXPECT_EQ(w.rows[1].imageNumber, 1);
    EXPECT_EQ(w.listImages.at(1).name, "three.txt");
    EXPECT_EQ(privateFiles(), (std::vector<std::string>{"one.txt", "three.txt"}));
    w.selectRows({0, 1});
    // The Delete key takes the same path as the menu command, here for more than one row at once.
    EXPECT_TRUE(w.key(kAttachmentList, Key::Delete));
    EXPECT_EQ(w.rowCount(), 0);
    EXPECT_TRUE(w.listImages.empty());
    EXPECT_TRUE(privateFiles().empty());
  });
  fake.answers.push_back(MessageAnswer::Yes);
  thenClick(kCmdClose);  // removing rows is a change
  EXPECT_EQ(run(COMPOSE_FLAG_ASK_UPDATE), COMPOSE_RESULT_UPDATED);
  EXPECT_TRUE(message.attachments.empty());
  fake.expectScriptUsed();
}

// The list holds one attachment of each kind, so a single Enter takes both paths: the desktop for
// the file, and a view dialog for the message.
TEST_F(ComposeDialogTest, EnterOpensFilesOnTheDesktopAndMessagesInANestedView) {
  writeFile(files / "pic.png", "png");
  message.addAttachment((files / "pic.png").c_str(), ENCODING_BASE64, nullptr, nullptr);
  message.addEncapsulatedMessage(parsedFrom("From: x@y\r\n\r\nNo subject here\r\n"));
  then([this](W& w) {
    w.selectRows({0, 1});
    EXPECT_TRUE(w.key(kAttachmentList, Key::Enter));
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(std::filesystem::path(fake.opened[0]).filename(), "pic.png");
    // key() returns only after the nested dialog has closed, so both windows have been created by
    // now.
    EXPECT_EQ(fake.created.size(), 2u);  // the nested view ran and ended
  });
  then([this](W& nested) {
    EXPECT_EQ(nested.dialog.name, "ViewDlg");
    // The enclosed message has no Subject header, and the caption falls back to this word.
    EXPECT_EQ(nested.caption, "Untitled");
    EXPECT_EQ(nested.text(kViewBodyBox), "No subject here\r\n");
    // A message viewed from the compose dialog can be read but not replied to or saved from there.
    EXPECT_FALSE(nested.buttonEnabled(kCmdReplyButton));
    EXPECT_FALSE(nested.menuItemEnabled(kCmdSaveMessageAs));
    nested.click(kCmdReply);  // not enabled: ignored
    EXPECT_FALSE(nested.ended);
    nested.click(kCmdCancel);
    EXPECT_EQ(fake.owners.back(), &owner);  // owned by the compose dialog's owner
  });
  thenClick(kCmdClose);
  // The script runs in order across dialogs: the nested view takes the
  // second action while the first is still opening it.
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  fake.expectScriptUsed();
  EXPECT_TRUE(privateDirectories().empty());
}

// key() tells whether the dialog took the key. False means the control handles it as usual, as
// with a plain A or a forward Tab.
TEST_F(ComposeDialogTest, KeysSelectAllMoveTheFocusAndEatTheShiftTab) {
  then([](W& w) {
    EXPECT_TRUE(w.key(kToBox, Key::A, true));
    EXPECT_TRUE(w.controls[kToBox].allSelected);
    EXPECT_FALSE(w.key(kToBox, Key::A));
    EXPECT_FALSE(w.key(kSubjectBox, Key::Tab));
    // The body box wants all keys, so the dialog has to move the focus back itself.
    EXPECT_TRUE(w.key(kBodyBox, Key::Tab, false, true));
    EXPECT_EQ(w.focus, kSubjectBox);
    // A Tab press also yields a tab character. After Shift+Tab that character must be swallowed,
    // or it would end up in the body text.
    EXPECT_TRUE(w.key(kBodyBox, Key::Tab, false, true, false, true));    // its tab character
    EXPECT_FALSE(w.key(kBodyBox, Key::Tab, false, false, false, true));  // a typed one is kept
    EXPECT_FALSE(w.key(kBodyBox, Key::Tab));
    // This backspace combination is an undo; the entry below records it with the number of the
    // body box.
    EXPECT_TRUE(w.key(kBodyBox, Key::Backspace, false, false, true));
    EXPECT_EQ(w.edits, (std::vector<std::string>{"undo 1004"}));
    EXPECT_TRUE(w.key(kBodyBox, Key::A, true));
    // The list is last in the order: Tab wraps round to the To box and Shift+Tab goes back to the
    // body.
    EXPECT_TRUE(w.key(kAttachmentList, Key::Tab));
    EXPECT_EQ(w.focus, kToBox);
    EXPECT_TRUE(w.key(kAttachmentList, Key::Tab, false, true));
    EXPECT_EQ(w.focus, kBodyBox);
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  fake.expectScriptUsed();
}

// The toolbar buttons are refreshed by the timer and the menu items when the Edit menu opens, so
// the test fires each event by hand after changing the state.
TEST_F(ComposeDialogTest, ButtonAndMenuStatesFollowTheFocusSelectionAndClipboard) {
  then([this](W& w) {
    // The order is undo, cut, copy, paste, and the expected vectors below follow it.
    const auto states = [&w] {
      return std::vector<bool>{w.buttonEnabled(kCmdUndoButton), w.buttonEnabled(kCmdCutButton),
                               w.buttonEnabled(kCmdCopyButton), w.buttonEnabled(kCmdPasteButton)};
    };
    w.focus = kSubjectBox;
    w.controls[kSubjectBox].selection = true;
    fake.clipboardText = true;
    w.events.timer(kTimerButtonStates);
    // The selection enables cut and copy, the clipboard text enables paste, and undo stays off
    // because there is nothing to undo.
    EXPECT_EQ(states(), (std::vector<bool>{false, true, true, true}));
    // Counted before a second tick with the same state: the timer runs all the time, and setting
    // unchanged buttons again would be needless work at each tick.
    const int32_t changes = w.buttonChanges;
    w.events.timer(kTimerButtonStates);
    EXPECT_EQ(w.buttonChanges, changes);  // nothing differs, nothing is set
    w.events.editMenuOpening();
    EXPECT_FALSE(w.menuItemEnabled(kCmdUndo));
    EXPECT_TRUE(w.menuItemEnabled(kCmdCut));
    EXPECT_TRUE(w.menuItemEnabled(kCmdPaste));
    w.focus = kAttachmentList;
    w.events.timer(kTimerButtonStates);
    // The clipboard still holds text, but the list is no edit box, so paste goes off with the
    // others.
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(w.buttonEnabled(kCmdSendButton));
    w.events.editMenuOpening();
    EXPECT_FALSE(w.menuItemEnabled(kCmdPaste));
    EXPECT_FALSE(w.menuItemEnabled(kCmdCopy));
    EXPECT_TRUE(w.menuItemEnabled(kCmdSelectAll));
    // Edit commands act only on a focused box.
    w.click(kCmdCut);
    EXPECT_TRUE(w.edits.empty());
    // The Paste button and the Copy menu command both act on the focused box, whose number the log
    // shows.
    w.focus = kBodyBox;
    w.click(kCmdPasteButton);
    w.click(kCmdCopy);
    EXPECT_EQ(w.edits, (std::vector<std::string>{"paste 1004", "copy 1004"}));
    EXPECT_EQ(w.events.tooltip(kCmdSendButton), "Send");
    EXPECT_EQ(w.events.tooltip(kCmdAttachButton), "Attach File");
    EXPECT_EQ(w.events.tooltip(kCmdPasteButton), "Paste");
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  fake.expectScriptUsed();
}

// Help reaches the callback by two routes: the menu command passes its own number, and a request
// on a control passes that control's number.
TEST_F(ComposeDialogTest, HelpGoesToTheCallerWithTheIdentifier) {
  handle.helpCallback = recordHelp;
  handle.helpData1 = 11;
  handle.helpData2 = 22;
  helpCalls = 0;
  then([](W& w) {
    // With a help callback and the topmost flag the dialog takes this menu; the first test has
    // neither and gets CompDlgMenu.
    EXPECT_EQ(w.menu->name, "CompDlgMenu2");
    w.click(kCmdHelp);
    EXPECT_EQ(helpId, kCmdHelp);
    w.events.helpRequested(kSubjectBox);
    EXPECT_EQ(helpId, kSubjectBox);
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(COMPOSE_FLAG_TOPMOST), COMPOSE_RESULT_CLOSED);
  EXPECT_EQ(helpCalls, 2);
  EXPECT_EQ(helpArgs[0], 11);
  EXPECT_EQ(helpArgs[1], 22);
  fake.expectScriptUsed();
}

// The failure is remembered and reported as the dialog's result once the loop has ended, and the
// private files are still removed.
TEST_F(ComposeDialogTest, AHandlerThatThrowsEndsTheDialogAsFailedWithoutUnwindingTheLoop) {
  writeFile(files / "a.bin", "bytes");
  message.addAttachment((files / "a.bin").c_str(), ENCODING_BASE64, nullptr, nullptr);
  handle.helpCallback = throwingHelp;
  then([](W& w) {
    w.click(kCmdHelp);  // must not throw out of the event
    EXPECT_TRUE(w.ended);
    // The dialog has already ended as failed, and a later command must not turn that into a normal
    // close.
    w.click(kCmdClose);  // dropped
  });
  EXPECT_EQ(run(), EMAIL_ERR_DIALOG_FAILED);
  EXPECT_TRUE(privateDirectories().empty());
  // The caller's message keeps its attachment; only the private copy is deleted.
  EXPECT_EQ(message.attachments.size(), 1u);
  fake.expectScriptUsed();
}

// Covers three ways to fail: no window system, a window that cannot be created, and a loop that
// ends by itself. None may leave private files behind or touch the message.
TEST_F(ComposeDialogTest, NoWindowSystemChangesNothingAndLeavesNoFile) {
  writeFile(files / "a.bin", "bytes");
  message.addAttachment((files / "a.bin").c_str(), ENCODING_BASE64, nullptr, nullptr);
  // Set beforehand to show that the early failure leaves the session's own callback alone.
  session.setSendProgress(ignoreProgress, 3);
  EXPECT_EQ(runSendDialog(session, message, &handle, nullptr, "t", 0, ignoreProgress, 9, noWindowSystem),
            EMAIL_ERR_DIALOG_CREATE);
  EXPECT_EQ(progressOf(session), ignoreProgress);
  fake.failCreate = true;
  EXPECT_EQ(run(), EMAIL_ERR_DIALOG_CREATE);
  // This run was given no callback, and the one set above is no longer in the session afterwards.
  EXPECT_EQ(progressOf(session), nullptr);
  EXPECT_TRUE(privateDirectories().empty());
  EXPECT_EQ(message.attachments.size(), 1u);

  // A loop that ends without a command of the dialog is the dialog's failure.
  fake = FakeWindowServices();
  // With an empty script no command ever ends the dialog.
  EXPECT_EQ(run(), EMAIL_ERR_DIALOG_FAILED);
  EXPECT_TRUE(privateDirectories().empty());
}

// The three choices serve the three menus in turn: 0 dismisses the first, the second switches the
// view, and the third opens the file dialog.
TEST_F(ComposeDialogTest, ContextMenuChoosesItsPopupAndTheViewMode) {
  fake.popupChoices = {0, kCmdViewSmallIcons, kCmdListAttach};
  then([this](W& w) {
    w.events.listContextMenu({1, 1});
    // Refers into the fake's list of popups, so it is checked before the next menu adds to that
    // list.
    const MenuItem& empty = fake.popups.back().popup;
    EXPECT_EQ(empty.text, "CompDlg_NotOnFile");
    // With no rows there is nothing to select, and the popup is the one for a click beside the
    // files.
    EXPECT_NE(empty.find(kCmdListSelectAll)->flags & kMenuGrayed, 0u);
    EXPECT_NE(empty.find(kCmdViewLargeIcons)->flags & kMenuChecked, 0u);
    w.events.listContextMenu({1, 1});
    EXPECT_EQ(w.viewMode, ListViewMode::SmallIcons);
    w.events.listContextMenu({1, 1});  // Attach File..., cancelled
    EXPECT_NE(fake.popups.back().popup.find(kCmdViewSmallIcons)->flags & kMenuChecked, 0u);
    // The request was made although no file was queued for it, which the fake treats as cancelled.
    EXPECT_EQ(fake.openRequests.size(), 1u);
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
  fake.expectScriptUsed();
}

// The expectations are worked out from the layout before the change, so they hold for whatever
// sizes the dialog starts with.
TEST_F(ComposeDialogTest, ResizeStretchesTheBoxesAndKeepsTheListAtTheBottom) {
  then([](W& w) {
    const Rect label = w.controlRect(kToLabel);
    const Rect list = w.controlRect(kAttachmentList);
    const Rect body = w.controlRect(kBodyBox);
    // The space between body and list, which must be the same after the resize.
    const int32_t gap = list.top - body.bottom();
    w.events.resized(1000, 800);
    for (int32_t id : {kToBox, kCcBox, kBccBox, kSubjectBox, kBodyBox, kAttachmentList})
      EXPECT_EQ(w.controlRect(id).right(), 1000 - label.left) << id;
    EXPECT_EQ(w.controlRect(kAttachmentList).bottom(), 800 - label.left);
    EXPECT_EQ(w.controlRect(kAttachmentList).height, list.height);
    // The list keeps its height and the body keeps its top, so the body takes up the whole change
    // in height.
    EXPECT_EQ(w.controlRect(kAttachmentList).top - w.controlRect(kBodyBox).bottom(), gap);
    EXPECT_EQ(w.controlRect(kBodyBox).top, body.top);
    EXPECT_EQ(w.controlRect(kToLabel), label);
    EXPECT_EQ(w.toolbarSizings, 1);
  });
  thenClick(kCmdCancel);
  EXPECT_EQ(run(), COMPOSE_RESULT_CLOSED);
}

}  // namespace
}  // namespace kvo::test
