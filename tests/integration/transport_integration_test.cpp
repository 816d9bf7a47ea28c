// End to end through the public interface against real servers on loopback
// (started by the ctest fixture, see mail_servers.sh): compose, send with
// AUTH LOGIN to aiosmtpd, fetch back from Dovecot with POP3, and compare.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kvo_email.h"

namespace {

std::map<std::string, std::string> servers;

// Uses find instead of operator[], so a missing key gives an empty string and the map stays as
// readState left it.
std::string setting(const std::string& key) {
  const auto found = servers.find(key);
  return found == servers.end() ? std::string() : found->second;
}

// A missing or empty setting makes std::stoi throw, which GoogleTest reports as a failure of the
// running test.
uint16_t port(const char* key) { return static_cast<uint16_t>(std::stoi(setting(key))); }

// KEY='value' lines, as the start script writes them.
bool readState(const char* path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // The size check keeps a single quote character from being taken as both ends of a quoted
    // value; '' gives an empty string.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    servers[line.substr(0, equals)] = value;
  }
  // Just these two ports decide whether the file is usable. Other keys, such as those for TLS, are
  // not checked here and read as empty strings when they are absent.
  return !setting("KVO_SMTP_PORT").empty() && !setting("KVO_POP3_PORT").empty();
}

// The mailboxes are shared by the tests, so each subject must differ for findBySubject to find the
// right message. The process id separates runs and the serial separates calls: "Large 4711.1",
// then "Kept 4711.2".
std::string unique(const std::string& what) {
  static int serial = 0;
  return what + " " + std::to_string(::getpid()) + "." + std::to_string(++serial);
}

// Owning wrappers, so that a failed assertion leaves nothing behind.
struct Session {
  // Null until a create function fills it, so a test that stops earlier destroys nothing. Helpers
  // take a Session by reference, because a copy's destructor would destroy the same handle a
  // second time.
  SessionHandle handle = nullptr;
  // Has to match the kind of handle stored, since it picks the destroy function here and the
  // create and connect functions in secureSession.
  bool pop3;
  explicit Session(bool isPop3) : pop3(isPop3) {}
  ~Session() {
    // No disconnect is made first. DeleteWithoutQuitDeletesNothing depends on that: leaving the
    // scope must not send QUIT.
    if (handle != nullptr) pop3 ? Kvo_EmailDestroyPop3Session(&handle) : Kvo_EmailDestroySmtpSession(&handle);
  }
};

// Also holds attachments, because Kvo_EmailGetAttachment hands them out as MessageHandle pointers
// too. As with Session, copying one would free the handle twice.
struct Message {
  MessageHandle* handle = nullptr;
  ~Message() {
    if (handle != nullptr) Kvo_EmailFreeMessage(&handle);
  }
};

// The length goes in as the buffer's capacity and comes back as the length of the reply. The text
// starts with the three-digit SMTP code, which the tests cut out with substr(0, 3).
std::string lastReply(SessionHandle session) {
  char buffer[1024];
  int32_t length = sizeof buffer;
  Kvo_EmailSmtpGetLastServerResponse(session, buffer, &length);
  return std::string(buffer, static_cast<size_t>(length));
}

// Connected and logged in to the SMTP server as the first user.
void smtpLogin(Session& smtp, const std::string& user, const std::string& password,
               int32_t expected = EMAIL_SUCCESS) {
  // An ASSERT macro returns from the function it stands in, so this helper has to return void, and
  // a failure here ends the helper but not the test that called it.
  ASSERT_EQ(Kvo_EmailCreateSmtpSession(&smtp.handle, "127.0.0.1", port("KVO_SMTP_PORT")), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpSetTimeout(smtp.handle, 20), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpConnect(smtp.handle), EMAIL_SUCCESS) << lastReply(smtp.handle);
  // This only stores the name and password; they are put to use by the login call that follows.
  ASSERT_EQ(Kvo_EmailSmtpSetAuthInfo(smtp.handle, user.c_str(), password.c_str()), EMAIL_SUCCESS);
  // The caller may expect a refusal: WrongPasswordsAreRefused passes EMAIL_ERR_LOGIN_FAILED, and
  // then a successful login is the failure.
  ASSERT_EQ(Kvo_EmailSmtpLogin(smtp.handle, 0), expected) << lastReply(smtp.handle);
}

// The POP3 counterpart of smtpLogin. Here the name and password go straight into the login call,
// with no separate step to store them.
void pop3Login(Session& pop3, const std::string& user, const std::string& password,
               int32_t expected = EMAIL_SUCCESS) {
  ASSERT_EQ(Kvo_EmailCreatePop3Session(&pop3.handle, "127.0.0.1", port("KVO_POP3_PORT")), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailPop3SetTimeout(pop3.handle, 20), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailPop3Connect(pop3.handle), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailPop3Login(pop3.handle, user.c_str(), password.c_str(), 0), expected);
}

std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = setting("KVO_MAIL_DIR") + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file, so the caller can attach it at once. An existing file of the same name is overwritten.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The standard fixes the sequence of mt19937, so a given seed yields the same bytes on each run
// and platform, and a failure can be repeated. Keeping the low eight bits lets every byte value
// occur, including zero and line ends.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// Works for getters that follow the two-call pattern: the first call, with a null buffer, reports
// the length needed, and the second fills a buffer of that size.
std::string stringOf(int32_t (*get)(MessageHandle*, char*, int32_t*), MessageHandle* message) {
  int32_t length = 0;
  get(message, nullptr, &length);
  std::string value(static_cast<size_t>(length), '\0');
  // The marker differs from every subject and file name the tests expect, so a failed getter shows
  // up as a plain mismatch.
  if (get(message, value.data(), &length) != EMAIL_SUCCESS) return "(failed)";
  // The second call writes back the length it really used, and the string is cut to that so no
  // padding is compared.
  value.resize(static_cast<size_t>(length));
  return value;
}

// The same two calls as in stringOf, written out because Kvo_EmailGetBody takes a format and one
// more argument. The return codes are not looked at; callers compare the result with the exact
// body they sent.
std::string bodyOf(MessageHandle* message) {
  int32_t length = 0;
  Kvo_EmailGetBody(message, nullptr, &length, BODY_FORMAT_PLAIN, nullptr);
  std::string value(static_cast<size_t>(length), '\0');
  Kvo_EmailGetBody(message, value.data(), &length, BODY_FORMAT_PLAIN, nullptr);
  value.resize(static_cast<size_t>(length));
  return value;
}

// Holds its own copies of both strings, because mailboxOf frees the library's pair before it
// returns.
struct Mailbox {
  std::string address;
  std::string name;
};

Mailbox mailboxOf(MessageHandle* message, int32_t field, int32_t index) {
  AddressPair* pair = nullptr;
  // "(none)" stays when there is no such mailbox. That keeps it apart from a mailbox that exists
  // but has a null name, which gives an empty string.
  Mailbox mailbox{"(none)", "(none)"};
  if (Kvo_EmailGetMailbox(message, field, 1, index, &pair) == EMAIL_SUCCESS && pair != nullptr) {
    mailbox.address = pair->address != nullptr ? pair->address : "";
    mailbox.name = pair->name != nullptr ? pair->name : "";
    // Must come after both strings are copied, since pair's pointers are not to be used once it is
    // freed.
    Kvo_EmailFreeMailboxes(&pair, 1);
  }
  return mailbox;
}

// The number of the message whose subject is subject, or 0; read with TOP
// from the newest down.
int32_t findBySubject(SessionHandle pop3, const std::string& subject) {
  uint32_t count = 0;
  if (Kvo_EmailPop3GetDropListing(pop3, &count, nullptr) != EMAIL_SUCCESS) return 0;
  // POP3 numbers messages from 1. With a count of 3 the order is 3, 2, 1, so a message just sent
  // is normally found in the first few steps; with a count of 0 the loop does not run and the
  // result is 0.
  for (auto number = static_cast<int32_t>(count); number >= 1; --number) {
    // Declared inside the loop, so the headers of one message are freed before those of the next
    // are fetched.
    Message headers;
    // The 1 after the number asks for the headers alone, which spares fetching large attachments.
    // A failed retrieval ends the search with 0, the same answer as for a subject that is not
    // there.
    if (Kvo_EmailPop3GetMessage(pop3, &headers.handle, number, 1, nullptr, 0) != EMAIL_SUCCESS) return 0;
    if (stringOf(Kvo_EmailGetSubject, headers.handle) == subject) return number;
  }
  return 0;
}

// A composed message from the sender to the first user.
void compose(Message& message, const std::string& subject, const std::string& body) {
  // This string must live until the recipient has been added, because the pair below only points
  // into it. The casts are needed because AddressPair holds char* and not const char*.
  const std::string to = setting("KVO_MAIL_ADDRESS");
  const AddressPair author = {const_cast<char*>("sender@example.test"), const_cast<char*>("Sender Name")};
  const AddressPair recipient = {const_cast<char*>(to.c_str()), const_cast<char*>("Alice Example")};
  ASSERT_EQ(Kvo_EmailAllocateMessage(&message.handle), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddAuthor(message.handle, &author), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddRecipient(message.handle, &recipient, RECIPIENT_TO), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSetSubject(message.handle, subject.c_str()), EMAIL_SUCCESS);
  // The bodies used here are plain ASCII with CR LF line ends, so they can travel as 7bit and be
  // compared byte for byte on arrival.
  ASSERT_EQ(
      Kvo_EmailSetBody(message.handle, body.c_str(), BODY_FORMAT_PLAIN, nullptr, "us-ascii", ENCODING_7BIT),
      EMAIL_SUCCESS);
}

TEST(RealServers, MessageWithAttachmentsComesBackWhole) {
  const std::string subject = unique("Attachments");
  // These lines exercise dot-stuffing in SMTP and POP3. The line ".a line" has to travel as "..a
  // line" and lose the added dot again, and the lone "." would end the message early if it were
  // sent as it is.
  const std::string body = "First line\r\n.a line that starts with a dot\r\n..and two\r\n.\r\nLast line\r\n";
  const std::string binary = randomBytes(300000, 1);
  const std::string text = "plain text attachment\r\nwith two lines\r\n";
  const std::string binaryPath = writeFile("payload.bin", binary);
  const std::string textPath = writeFile("notes.txt", text);

  Message message;
  compose(message, subject, body);
  const std::string cc = setting("KVO_MAIL_ADDRESS2");
  const AddressPair copy = {const_cast<char*>(cc.c_str()), nullptr};
  ASSERT_EQ(Kvo_EmailAddRecipient(message.handle, &copy, RECIPIENT_CC), EMAIL_SUCCESS);
  // Random bytes need base64 to survive mail transport, so the encoding is named here, while the
  // text file below goes with ENCODING_AUTO.
  ASSERT_EQ(
      Kvo_EmailAddAttachment(message.handle, binaryPath.c_str(), ENCODING_BASE64, nullptr, "random bytes"),
      EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddAttachment(message.handle, textPath.c_str(), ENCODING_AUTO, nullptr, nullptr),
            EMAIL_SUCCESS);

  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  ASSERT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_SUCCESS)
      << lastReply(smtp.handle);
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(smtp.handle), EMAIL_SUCCESS);

  Session pop3(true);
  pop3Login(pop3, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  uint32_t count = 0;
  uint32_t total = 0;
  ASSERT_EQ(Kvo_EmailPop3GetDropListing(pop3.handle, &count, &total), EMAIL_SUCCESS);
  // Only a lower bound, because messages from other tests may lie in the same mailbox.
  ASSERT_GE(count, 1u);

  Pop3SizeEntry* sizes = nullptr;
  int32_t sizeCount = 0;
  ASSERT_EQ(Kvo_EmailPop3GetMessageSizeList(pop3.handle, &sizes, &sizeCount), EMAIL_SUCCESS);
  ASSERT_EQ(static_cast<uint32_t>(sizeCount), count);
  uint64_t sum = 0;
  for (int32_t i = 0; i < sizeCount; ++i) {
    // Numbers run from 1 without gaps, as nothing has been marked for deletion in this session.
    // Message n is therefore at index n - 1, which the lookups below rely on.
    EXPECT_EQ(sizes[i].number, static_cast<uint32_t>(i + 1));
    // Summed in 64 bits, so the sum cannot wrap round and match the 32-bit total by accident.
    sum += sizes[i].size;
  }
  EXPECT_EQ(sum, total);
  Pop3IdEntry* ids = nullptr;
  int32_t idCount = 0;
  ASSERT_EQ(Kvo_EmailPop3GetMessageIDList(pop3.handle, &ids, &idCount), EMAIL_SUCCESS);
  ASSERT_EQ(idCount, sizeCount);

  const int32_t number = findBySubject(pop3.handle, subject);
  ASSERT_GE(number, 1);
  uint32_t size = 0;
  ASSERT_EQ(Kvo_EmailPop3GetMessageSize(pop3.handle, number, &size), EMAIL_SUCCESS);
  // The size asked for one message must agree with its entry in the list: number 3 is sizes[2].
  EXPECT_EQ(size, sizes[number - 1].size);
  // Base64 turns 3 bytes into 4 characters, so 300000 bytes take 400000 even before line breaks
  // and headers. A smaller size would mean that part of the attachment was lost.
  EXPECT_GT(size, binary.size() * 4 / 3);
  Pop3IdEntry one{};
  // The number goes in to select the message and the call fills in uniqueId, which has to be the
  // same as the list's entry for that message.
  one.number = static_cast<uint32_t>(number);
  ASSERT_EQ(Kvo_EmailPop3GetMessageID(pop3.handle, &one), EMAIL_SUCCESS);
  EXPECT_STREQ(one.uniqueId, ids[number - 1].uniqueId);
  EXPECT_GT(std::string(one.uniqueId).size(), 0u);
  // The last reads of sizes and ids are above; neither list may be touched after these two calls.
  Kvo_EmailPop3FreeMessageSizeList(&sizes);
  Kvo_EmailPop3FreeMessageIDList(&ids);

  Message headers;
  ASSERT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &headers.handle, number, 1, nullptr, 0), EMAIL_SUCCESS);
  // Starts at -1, so the 0 expected below can only have come from the call.
  int32_t attachments = -1;
  EXPECT_EQ(stringOf(Kvo_EmailGetSubject, headers.handle), subject);
  ASSERT_EQ(Kvo_EmailGetAttachmentsCount(headers.handle, &attachments), EMAIL_SUCCESS);
  EXPECT_EQ(attachments, 0);  // TOP n 0: the headers alone

  Message fetched;
  // The same call with 0 after the number fetches the whole message, where the 1 above fetched
  // only the headers.
  ASSERT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &fetched.handle, number, 0, nullptr, 0), EMAIL_SUCCESS);
  EXPECT_EQ(stringOf(Kvo_EmailGetSubject, fetched.handle), subject);
  const Mailbox from = mailboxOf(fetched.handle, MAILBOX_FIELD_FROM, 0);
  EXPECT_EQ(from.address, "sender@example.test");
  EXPECT_EQ(from.name, "Sender Name");
  const Mailbox to = mailboxOf(fetched.handle, MAILBOX_FIELD_TO, 0);
  EXPECT_EQ(to.address, setting("KVO_MAIL_ADDRESS"));
  EXPECT_EQ(to.name, "Alice Example");
  EXPECT_EQ(mailboxOf(fetched.handle, MAILBOX_FIELD_CC, 0).address, cc);
  EXPECT_EQ(bodyOf(fetched.handle), body);

  ASSERT_EQ(Kvo_EmailGetAttachmentsCount(fetched.handle, &attachments), EMAIL_SUCCESS);
  // ASSERT, because the loop below asks for attachments 0 and 1 and both must exist.
  ASSERT_EQ(attachments, 2);
  // The order is that of the two Kvo_EmailAddAttachment calls, so the test also shows that
  // attachments keep their order on the way.
  const std::string expected[] = {binary, text};
  const char* names[] = {"payload.bin", "notes.txt"};
  for (int32_t i = 0; i < 2; ++i) {
    Message entity;
    ASSERT_EQ(Kvo_EmailGetAttachment(fetched.handle, &entity.handle, i), EMAIL_SUCCESS);
    EXPECT_EQ(stringOf(Kvo_EmailGetAttachmentFilename, entity.handle), names[i]);
    int32_t length = 0;
    // The first call, with a null buffer, only asks for the decoded length; the second one fills
    // the buffer.
    ASSERT_EQ(Kvo_EmailGetDecodedMimeEntityBody(entity.handle, nullptr, &length), EMAIL_SUCCESS);
    std::string bytes(static_cast<size_t>(length), '\0');
    ASSERT_EQ(Kvo_EmailGetDecodedMimeEntityBody(entity.handle, bytes.data(), &length), EMAIL_SUCCESS);
    // EXPECT_EQ would print both strings on a mismatch, up to 300000 binary bytes each. Comparing
    // inside EXPECT_TRUE leaves just the name and the two sizes in the report.
    EXPECT_TRUE(bytes == expected[i])
        << names[i] << ": " << bytes.size() << " bytes, expected " << expected[i].size();
  }
  EXPECT_EQ(Kvo_EmailPop3Disconnect(pop3.handle), EMAIL_SUCCESS);

  // The Cc recipient has it too.
  Session second(true);
  pop3Login(second, setting("KVO_MAIL_USER2"), setting("KVO_MAIL_PASSWORD2"));
  EXPECT_GE(findBySubject(second.handle, subject), 1);
}

TEST(RealServers, BccRecipientReceivesTheMessage) {
  const std::string subject = unique("Blind copy");
  Message message;
  compose(message, subject, "for a hidden reader\r\n");
  const std::string hidden = setting("KVO_MAIL_ADDRESS3");
  const AddressPair bcc = {const_cast<char*>(hidden.c_str()), nullptr};
  // compose has already put the first user in To, so the third user is an extra recipient, and
  // finding the message in that user's mailbox proves delivery to the Bcc address.
  ASSERT_EQ(Kvo_EmailAddRecipient(message.handle, &bcc, RECIPIENT_BCC), EMAIL_SUCCESS);
  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  ASSERT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(smtp.handle), EMAIL_SUCCESS);

  Session pop3(true);
  pop3Login(pop3, setting("KVO_MAIL_USER3"), setting("KVO_MAIL_PASSWORD3"));
  EXPECT_GE(findBySubject(pop3.handle, subject), 1);
}

TEST(RealServers, WrongPasswordsAreRefused) {
  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), "not the password", EMAIL_ERR_LOGIN_FAILED);
  // 535 is SMTP's reply code for rejected credentials, so this shows that the server itself
  // refused the login.
  EXPECT_EQ(lastReply(smtp.handle).substr(0, 3), "535");

  Session pop3(true);
  pop3Login(pop3, setting("KVO_MAIL_USER"), "not the password", EMAIL_ERR_LOGIN_FAILED);
  // Not logged in: the maildrop stays closed.
  uint32_t count = 0;
  // The code differs from the EMAIL_ERR_SERVER_REPLY that a refused retrieval gives after a login.
  EXPECT_EQ(Kvo_EmailPop3GetDropListing(pop3.handle, &count, nullptr), EMAIL_ERR_FAILED);
}

TEST(RealServers, RefusedRecipient) {
  Message message;
  compose(message, unique("Nobody"), "x\r\n");
  const AddressPair unknown = {const_cast<char*>("nobody@example.test"), nullptr};
  // compose has added the first user as recipient. Without clearing, the message would have one
  // good address beside the unknown one, and the test would no longer be about a send with no
  // accepted recipient.
  ASSERT_EQ(Kvo_EmailClearMessageContents(message.handle, CLEAR_RECIPIENTS), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddRecipient(message.handle, &unknown, RECIPIENT_TO), EMAIL_SUCCESS);
  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_ERR_SERVER_REPLY);
  // 550 is the SMTP reply for a mailbox that is unavailable, here the unknown address.
  EXPECT_EQ(lastReply(smtp.handle).substr(0, 3), "550");
}

// Servers answer a refused RETR with -ERR and no end mark: the answer is
// taken at once, not waited for until the time-out.
TEST(RealServers, NegativeRetrievalReplyReturnsAtOnce) {
  Session pop3(true);
  pop3Login(pop3, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  // Replaces the 20 seconds set by pop3Login. Waiting out even one time-out would take 10 seconds,
  // far over the limit of 2 checked below.
  ASSERT_EQ(Kvo_EmailPop3SetTimeout(pop3.handle, 10), EMAIL_SUCCESS);
  Message message;
  const auto start = std::chrono::steady_clock::now();
  // 9999 is meant to lie beyond the last message. The first call asks for the whole message and
  // the second for the headers, so both retrieval commands get a negative reply.
  EXPECT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &message.handle, 9999, 0, nullptr, 0),
            EMAIL_ERR_SERVER_REPLY);
  EXPECT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &message.handle, 9999, 1, nullptr, 0),
            EMAIL_ERR_SERVER_REPLY);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
  // A failed retrieval must leave the handle null, so that there is nothing for the caller to
  // free.
  EXPECT_EQ(message.handle, nullptr);
  // If part of a refused reply were left unread, this command would take it for its own answer.
  EXPECT_EQ(Kvo_EmailPop3SendNoop(pop3.handle), EMAIL_SUCCESS);  // the session is still in step
}

// userKey is the suffix of the setting's name: "2" selects KVO_MAIL_ADDRESS2. The login is the
// first user's in each case; only the recipient changes.
void sendTo(const std::string& userKey, const std::string& subject) {
  Message message;
  compose(message, subject, "to be deleted\r\n");
  const std::string address = setting("KVO_MAIL_ADDRESS" + userKey);
  const AddressPair recipient = {const_cast<char*>(address.c_str()), nullptr};
  // Takes out the first user added by compose, so the copy goes to the chosen mailbox alone.
  ASSERT_EQ(Kvo_EmailClearMessageContents(message.handle, CLEAR_RECIPIENTS), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddRecipient(message.handle, &recipient, RECIPIENT_TO), EMAIL_SUCCESS);
  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  ASSERT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSmtpDisconnect(smtp.handle), EMAIL_SUCCESS);
}

TEST(RealServers, DeleteThenQuitDeletesAndResetUndeletes) {
  const std::string subject = unique("Delete me");
  sendTo("2", subject);
  const std::string user = setting("KVO_MAIL_USER2");
  const std::string password = setting("KVO_MAIL_PASSWORD2");  // holds a space

  // Counted in the first session and compared in the two later ones, so it is declared outside
  // their scopes.
  uint32_t before = 0;
  {
    Session pop3(true);
    pop3Login(pop3, user, password);
    const int32_t number = findBySubject(pop3.handle, subject);
    ASSERT_GE(number, 1);
    // Counted before anything is marked, because POP3 leaves messages marked as deleted out of its
    // listing.
    ASSERT_EQ(Kvo_EmailPop3GetDropListing(pop3.handle, &before, nullptr), EMAIL_SUCCESS);
    ASSERT_EQ(Kvo_EmailPop3MarkForDelete(pop3.handle, number), EMAIL_SUCCESS);
    // Takes the mark back, so the QUIT sent by the disconnect has nothing to delete.
    ASSERT_EQ(Kvo_EmailPop3UnMarkAll(pop3.handle), EMAIL_SUCCESS);
    ASSERT_EQ(Kvo_EmailPop3Disconnect(pop3.handle), EMAIL_SUCCESS);
  }
  {
    // A new session is needed to see the result, because POP3 carries out deletions only when a
    // session ends with QUIT.
    Session pop3(true);
    pop3Login(pop3, user, password);
    uint32_t count = 0;
    ASSERT_EQ(Kvo_EmailPop3GetDropListing(pop3.handle, &count, nullptr), EMAIL_SUCCESS);
    EXPECT_EQ(count, before);
    const int32_t number = findBySubject(pop3.handle, subject);
    ASSERT_GE(number, 1);
    // Marked again, this time without a reset, so the disconnect below makes the deletion final.
    ASSERT_EQ(Kvo_EmailPop3MarkForDelete(pop3.handle, number), EMAIL_SUCCESS);
    ASSERT_EQ(Kvo_EmailPop3Disconnect(pop3.handle), EMAIL_SUCCESS);
  }
  Session pop3(true);
  pop3Login(pop3, user, password);
  uint32_t after = 0;
  ASSERT_EQ(Kvo_EmailPop3GetDropListing(pop3.handle, &after, nullptr), EMAIL_SUCCESS);
  // Exactly one message is gone: with 3 before there must be 2 now. The subject search below shows
  // that it was the right one.
  EXPECT_EQ(after, before - 1);
  EXPECT_EQ(findBySubject(pop3.handle, subject), 0);
}

TEST(RealServers, DeleteWithoutQuitDeletesNothing) {
  const std::string subject = unique("Kept");
  sendTo("3", subject);
  const std::string user = setting("KVO_MAIL_USER3");
  const std::string password = setting("KVO_MAIL_PASSWORD3");
  {
    Session pop3(true);
    pop3Login(pop3, user, password);
    const int32_t number = findBySubject(pop3.handle, subject);
    ASSERT_GE(number, 1);
    // The mark belongs to this session only. POP3 drops it when the connection ends without QUIT,
    // so the message must still be there in the next session.
    ASSERT_EQ(Kvo_EmailPop3MarkForDelete(pop3.handle, number), EMAIL_SUCCESS);
    // Destroyed without QUIT: the connection just closes.
  }
  Session pop3(true);
  pop3Login(pop3, user, password);
  EXPECT_GE(findBySubject(pop3.handle, subject), 1);
}

// A progress callback: 1 lets the transfer go on and 0 stops it. At 99999 bytes received it still
// returns 1, and from 100000 on it returns 0.
int32_t stopReceiving(SessionHandle, int32_t received, int32_t) { return received < 100000 ? 1 : 0; }

TEST(RealServers, ReceiveProgressCanStopALargeRetrieval) {
  const std::string subject = unique("Large");
  Message message;
  compose(message, subject, "large attachment follows\r\n");
  // 2000000 bytes become about 2666668 characters in base64, so the callback's limit of 100000 is
  // reached long before the message ends.
  const std::string path = writeFile("large.bin", randomBytes(2000000, 2));
  ASSERT_EQ(Kvo_EmailAddAttachment(message.handle, path.c_str(), ENCODING_BASE64, nullptr, nullptr),
            EMAIL_SUCCESS);
  Session smtp(false);
  smtpLogin(smtp, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  ASSERT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_SUCCESS);

  Session pop3(true);
  pop3Login(pop3, setting("KVO_MAIL_USER"), setting("KVO_MAIL_PASSWORD"));
  // The search fetches headers without a callback, so it is not cut short; only the full retrieval
  // below passes stopReceiving.
  const int32_t number = findBySubject(pop3.handle, subject);
  ASSERT_GE(number, 1);
  Message fetched;
  EXPECT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &fetched.handle, number, 0, stopReceiving, 0),
            EMAIL_ERR_ABORTED);
  // An aborted retrieval hands over no partial message.
  EXPECT_EQ(fetched.handle, nullptr);
  // The connection is gone but the login stands: only QUIT ends it.
  EXPECT_EQ(Kvo_EmailPop3Connect(pop3.handle), EMAIL_SUCCESS);
  // The same name and password worked earlier in this test, so the refusal is not about the
  // credentials.
  EXPECT_EQ(Kvo_EmailPop3Login(pop3.handle, setting("KVO_MAIL_USER").c_str(),
                               setting("KVO_MAIL_PASSWORD").c_str(), 0),
            EMAIL_ERR_FAILED);
}

// ---- TLS: STARTTLS on the plain and submission ports, SMTPS, STLS, POP3S ----

std::string textOf(int32_t (*get)(SessionHandle, char*, int32_t*), SessionHandle session) {
  // One call with a fixed buffer is enough for these short session texts. "(failed)" keeps a
  // failed call apart from an empty text, which several tests expect as the right answer.
  char buffer[1024];
  int32_t length = sizeof buffer;
  if (get(session, buffer, &length) != EMAIL_SUCCESS) return "(failed)";
  return std::string(buffer, static_cast<size_t>(length));
}

// One way to send and one way to fetch. The port fields hold the names of settings, which
// secureSession looks up through port(), and not the numbers themselves.
struct TlsRoute {
  const char* what;
  const char* smtpPort;
  int32_t smtpSecurity;
  int32_t smtpMechanism;  // -1: the default login
  const char* pop3Port;
  int32_t pop3Security;
  int32_t pop3Mechanism;
};

// Creates, configures and connects a session but does not log in. It returns the first code that
// is not success instead of asserting, because some tests expect the connect to be refused and
// check for that exact code.
int32_t secureSession(Session& session, const char* portKey, int32_t security, int32_t mechanism,
                      const std::string& caFile, const char* host = "127.0.0.1") {
  const uint16_t where = port(portKey);
  int32_t code = session.pop3 ? Kvo_EmailCreatePop3Session(&session.handle, host, where)
                              : Kvo_EmailCreateSmtpSession(&session.handle, host, where);
  if (code != EMAIL_SUCCESS) return code;
  Kvo_EmailSmtpSetTimeout(session.handle, 20);
  // Security and trust settings have to be in place before the connect, since the TLS handshake
  // and the certificate check happen during it.
  if ((code = Kvo_EmailSetSecurity(session.handle, security)) != EMAIL_SUCCESS) return code;
  // An empty caFile is passed as null, which leaves the decision to the system's trust store.
  // UnknownIssuerIsRefusedInWords makes use of this.
  if ((code = Kvo_EmailSetTlsOptions(session.handle, caFile.empty() ? nullptr : caFile.c_str(), nullptr,
                                     0)) != EMAIL_SUCCESS)
    return code;
  // A negative mechanism skips the call, so the session keeps its default way of logging in.
  if (mechanism >= 0 && (code = Kvo_EmailSetAuthMechanism(session.handle, mechanism)) != EMAIL_SUCCESS)
    return code;
  return session.pop3 ? Kvo_EmailPop3Connect(session.handle) : Kvo_EmailSmtpConnect(session.handle);
}

// TLS 1.3 where the engine offers it: OpenSSL does; the Schannel of the
// Windows test runs (Wine 8) negotiates at most TLS 1.2.
bool modernProtocol(const std::string& info) {
#ifdef _WIN32
  if (info.rfind("TLSv1.2 ", 0) == 0) return true;
#endif
  // rfind with position 0 can match only at the start, so this tests for a prefix. On Windows the
  // check above accepts TLS 1.2 as well.
  return info.rfind("TLSv1.3 ", 0) == 0;
}

TEST(RealServersTls, EveryRouteDeliversAndFetchesTheSameBytes) {
  const TlsRoute routes[] = {
      {"STARTTLS on the plain port, AUTH PLAIN; STLS, AUTH PLAIN", "KVO_SMTP_PORT", SECURITY_STARTTLS,
       AUTH_PLAIN, "KVO_POP3_PORT", SECURITY_STARTTLS, AUTH_PLAIN},
      {"submission with STARTTLS, automatic choice; POP3S, automatic choice", "KVO_SMTP_SUBMISSION_PORT",
       SECURITY_STARTTLS, AUTH_AUTO, "KVO_POP3S_PORT", SECURITY_IMPLICIT, AUTH_AUTO},
      {"SMTPS, AUTH LOGIN by default; POP3S, USER/PASS by default", "KVO_SMTPS_PORT", SECURITY_IMPLICIT, -1,
       "KVO_POP3S_PORT", SECURITY_IMPLICIT, -1},
  };
  const std::string ca = setting("KVO_TLS_CA_FILE");
  for (const TlsRoute& route : routes) {
    SCOPED_TRACE(route.what);
    // All routes deliver to the same mailbox, so each pass needs a subject of its own; otherwise a
    // later pass could find the message of an earlier one.
    const std::string subject = unique("Over TLS");
    // The same seed gives the same 200000 bytes for each route, so a difference between routes
    // comes from the transport and not from the data.
    const std::string binary = randomBytes(200000, 3);
    const std::string path = writeFile("tls-payload.bin", binary);
    Message message;
    compose(message, subject, "sent over TLS\r\n.with a dot\r\n");
    ASSERT_EQ(Kvo_EmailAddAttachment(message.handle, path.c_str(), ENCODING_BASE64, nullptr, nullptr),
              EMAIL_SUCCESS);

    Session smtp(false);
    ASSERT_EQ(secureSession(smtp, route.smtpPort, route.smtpSecurity, route.smtpMechanism, ca), EMAIL_SUCCESS)
        << textOf(Kvo_EmailGetSessionErrorText, smtp.handle) << lastReply(smtp.handle);
    const std::string info = textOf(Kvo_EmailGetTlsInfo, smtp.handle);
    EXPECT_TRUE(modernProtocol(info)) << info;
    // The names of the server's certificate and its issuer. Finding both shows that the session
    // was set up with the test server's own certificate.
    EXPECT_NE(info.find("subject CN=localhost; issuer CN=Kvo Mail Test CA"), std::string::npos) << info;
    ASSERT_EQ(Kvo_EmailSmtpSetAuthInfo(smtp.handle, setting("KVO_MAIL_USER").c_str(),
                                       setting("KVO_MAIL_PASSWORD").c_str()),
              EMAIL_SUCCESS);
    ASSERT_EQ(Kvo_EmailSmtpLogin(smtp.handle, 0), EMAIL_SUCCESS) << lastReply(smtp.handle);
    ASSERT_EQ(Kvo_EmailSmtpSendMessage(smtp.handle, message.handle, 0, nullptr, 0), EMAIL_SUCCESS)
        << lastReply(smtp.handle);
    EXPECT_EQ(Kvo_EmailSmtpDisconnect(smtp.handle), EMAIL_SUCCESS);
    // After the disconnect the getter still succeeds but gives an empty text, as there is no TLS
    // connection left to describe.
    EXPECT_EQ(textOf(Kvo_EmailGetTlsInfo, smtp.handle), "");

    Session pop3(true);
    ASSERT_EQ(secureSession(pop3, route.pop3Port, route.pop3Security, route.pop3Mechanism, ca), EMAIL_SUCCESS)
        << textOf(Kvo_EmailGetSessionErrorText, pop3.handle);
    EXPECT_TRUE(modernProtocol(textOf(Kvo_EmailGetTlsInfo, pop3.handle)));
    ASSERT_EQ(Kvo_EmailPop3Login(pop3.handle, setting("KVO_MAIL_USER").c_str(),
                                 setting("KVO_MAIL_PASSWORD").c_str(), 0),
              EMAIL_SUCCESS)
        << textOf(Kvo_EmailPop3GetLastServerResponse, pop3.handle);
    const int32_t number = findBySubject(pop3.handle, subject);
    ASSERT_GE(number, 1);
    Message fetched;
    ASSERT_EQ(Kvo_EmailPop3GetMessage(pop3.handle, &fetched.handle, number, 0, nullptr, 0), EMAIL_SUCCESS);
    // The second line starts with a dot, so dot-stuffing is checked over TLS as well.
    EXPECT_EQ(bodyOf(fetched.handle), "sent over TLS\r\n.with a dot\r\n");
    Message entity;
    ASSERT_EQ(Kvo_EmailGetAttachment(fetched.handle, &entity.handle, 0), EMAIL_SUCCESS);
    int32_t length = 0;
    ASSERT_EQ(Kvo_EmailGetDecodedMimeEntityBody(entity.handle, nullptr, &length), EMAIL_SUCCESS);
    std::string bytes(static_cast<size_t>(length), '\0');
    ASSERT_EQ(Kvo_EmailGetDecodedMimeEntityBody(entity.handle, bytes.data(), &length), EMAIL_SUCCESS);
    EXPECT_TRUE(bytes == binary) << bytes.size() << " bytes, expected " << binary.size();
    EXPECT_EQ(Kvo_EmailPop3Disconnect(pop3.handle), EMAIL_SUCCESS);
  }
}

TEST(RealServersTls, UnknownIssuerIsRefusedInWords) {
  for (const char* key : {"KVO_SMTPS_PORT", "KVO_POP3S_PORT", "KVO_SMTP_SUBMISSION_PORT", "KVO_POP3_PORT"}) {
    SCOPED_TRACE(key);
    // The kind of session follows from the setting's name, so a new key in the list must keep to
    // the same pattern.
    const bool pop3 = std::string(key).find("POP3") != std::string::npos;
    // "S_PORT" occurs in KVO_SMTPS_PORT and KVO_POP3S_PORT, where TLS starts with the connection.
    // KVO_SMTP_SUBMISSION_PORT and KVO_POP3_PORT do not contain it and are upgraded with STARTTLS
    // or STLS.
    const bool implicit = std::string(key).find("S_PORT") != std::string::npos;
    Session session(pop3);
    // The system's trust store does not know the test CA.
    EXPECT_EQ(secureSession(session, key, implicit ? SECURITY_IMPLICIT : SECURITY_STARTTLS, -1, ""),
              EMAIL_ERR_CERTIFICATE);
    // The whole text is compared, so each TLS engine the tests run with has to give these same
    // words.
    EXPECT_EQ(textOf(Kvo_EmailGetSessionErrorText, session.handle),
              "certificate verify failed: unable to get local issuer certificate");
  }
}

// A refused certificate or an unusable CA file ends the session: nothing
// goes on in the clear after the failed upgrade.
TEST(RealServersTls, ForeignCaWrongNameAndUnreadableCaFileAreRefused) {
  const struct {
    const char* what;
    const char* portKey;
    int32_t security;
    // A std::string, because the paths are put together from settings at run time; the other texts
    // are literals.
    std::string caFile;
    const char* host;
    int32_t code;
    const char* words;
  } cases[] = {
      {"POP3S, a CA that signed nothing there", "KVO_POP3S_PORT", SECURITY_IMPLICIT,
       setting("KVO_TLS_OTHER_CA_FILE"), "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "certificate verify failed: unable to get local issuer certificate"},
      {"SMTP STARTTLS, a CA that signed nothing there", "KVO_SMTP_PORT", SECURITY_STARTTLS,
       setting("KVO_TLS_OTHER_CA_FILE"), "127.0.0.1", EMAIL_ERR_CERTIFICATE,
       "certificate verify failed: unable to get local issuer certificate"},
      // 127.1 reaches 127.0.0.1 but is neither a name nor an address of the certificate.
      {"STLS to a name the certificate lacks", "KVO_POP3_PORT", SECURITY_STARTTLS, setting("KVO_TLS_CA_FILE"),
       "127.1", EMAIL_ERR_CERTIFICATE, "certificate verify failed: hostname mismatch"},
      {"SMTPS with a CA file that is not there", "KVO_SMTPS_PORT", SECURITY_IMPLICIT,
       setting("KVO_MAIL_DIR") + "/tls/missing.crt", "127.0.0.1", EMAIL_ERR_TLS,
       "the CA file or directory could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool pop3 = std::string(c.portKey).find("POP3") != std::string::npos;
    Session session(pop3);
    // The expected code tells the two kinds of failure apart: EMAIL_ERR_CERTIFICATE when the
    // server's certificate is refused, EMAIL_ERR_TLS when the CA file itself cannot be loaded.
    EXPECT_EQ(secureSession(session, c.portKey, c.security, -1, c.caFile, c.host), c.code);
    EXPECT_EQ(textOf(Kvo_EmailGetSessionErrorText, session.handle), c.words);
    EXPECT_EQ(textOf(Kvo_EmailGetTlsInfo, session.handle), "");
    // The name and password are the right ones, so a login that succeeded here would mean they had
    // been sent although the TLS setup failed.
    if (pop3) {
      EXPECT_NE(Kvo_EmailPop3Login(session.handle, setting("KVO_MAIL_USER").c_str(),
                                   setting("KVO_MAIL_PASSWORD").c_str(), 0),
                EMAIL_SUCCESS);
    } else {
      // Storing the credentials needs no connection and has to succeed; it is the login after it
      // that must fail.
      ASSERT_EQ(Kvo_EmailSmtpSetAuthInfo(session.handle, setting("KVO_MAIL_USER").c_str(),
                                         setting("KVO_MAIL_PASSWORD").c_str()),
                EMAIL_SUCCESS);
      EXPECT_NE(Kvo_EmailSmtpLogin(session.handle, 0), EMAIL_SUCCESS);
    }
  }
}

// The session for a TLS connect with the given trust settings, not yet connected.
void aimPop3s(Session& pop3, const char* host, const char* caFile, const char* caDirectory, uint32_t flags) {
  // Unlike secureSession, this takes a CA directory and flags and stops before the connect, so
  // that the caller can check that result itself.
  ASSERT_EQ(Kvo_EmailCreatePop3Session(&pop3.handle, host, port("KVO_POP3S_PORT")), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailPop3SetTimeout(pop3.handle, 20), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSetSecurity(pop3.handle, SECURITY_IMPLICIT), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSetTlsOptions(pop3.handle, caFile, caDirectory, flags), EMAIL_SUCCESS);
}

TEST(RealServersTls, TheInsecureFlagSkipsTheChecksButStillEncrypts) {
  Session pop3(true);
  // Neither the issuer (no CA given) nor the name would pass the checks.
  aimPop3s(pop3, "127.1", nullptr, nullptr, TLS_FLAG_INSECURE);
  ASSERT_EQ(Kvo_EmailPop3Connect(pop3.handle), EMAIL_SUCCESS)
      << textOf(Kvo_EmailGetSessionErrorText, pop3.handle);
  // Leaving out the certificate checks must not lower the protocol version, so the same test
  // applies as on the verified routes.
  EXPECT_TRUE(modernProtocol(textOf(Kvo_EmailGetTlsInfo, pop3.handle)));
  EXPECT_EQ(Kvo_EmailPop3Login(pop3.handle, setting("KVO_MAIL_USER").c_str(),
                               setting("KVO_MAIL_PASSWORD").c_str(), 0),
            EMAIL_SUCCESS);
}

#ifdef _WIN32
// Windows builds read every PEM file of a CA directory (OpenSSL looks up hashed names).
TEST(RealServersTls, ACaDirectoryTrustsTheCertificatesOfItsFiles) {
  // The second pass is the control: the directory is set up in the same way but holds another CA,
  // so the connect must fail with a certificate error.
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "the servers' CA" : "another CA");
    const std::string directory = setting("KVO_MAIL_DIR") + (right ? "/ca-right" : "/ca-other");
    std::filesystem::create_directories(directory);
    std::ifstream anchor(setting(right ? "KVO_TLS_CA_FILE" : "KVO_TLS_OTHER_CA_FILE"), std::ios::binary);
    std::ofstream(directory + "/anchor.pem", std::ios::binary) << anchor.rdbuf();
    // A file without a certificate in the directory must not keep anchor.pem from being used.
    std::ofstream(directory + "/notes.txt") << "no certificate here\n";
    Session pop3(true);
    aimPop3s(pop3, "127.0.0.1", nullptr, directory.c_str(), 0);
    EXPECT_EQ(Kvo_EmailPop3Connect(pop3.handle), right ? EMAIL_SUCCESS : EMAIL_ERR_CERTIFICATE)
        << textOf(Kvo_EmailGetSessionErrorText, pop3.handle);
  }
}
#endif

TEST(RealServersTls, NamesAreCheckedAndSentAsSni) {
  Session byName(true);
  EXPECT_EQ(
      secureSession(byName, "KVO_POP3S_PORT", SECURITY_IMPLICIT, -1, setting("KVO_TLS_CA_FILE"), "localhost"),
      EMAIL_SUCCESS)
      << textOf(Kvo_EmailGetSessionErrorText, byName.handle);
  // A successful connect leaves no error text behind.
  EXPECT_EQ(textOf(Kvo_EmailGetSessionErrorText, byName.handle), "");
}

TEST(RealServersTls, SubmissionWithoutTlsOffersNoLogin) {
  Session smtp(false);
  // The connect itself succeeds without TLS; it is only the login that the server does not offer
  // on this connection.
  ASSERT_EQ(secureSession(smtp, "KVO_SMTP_SUBMISSION_PORT", SECURITY_NONE, AUTH_PLAIN, ""), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpSetAuthInfo(smtp.handle, setting("KVO_MAIL_USER").c_str(),
                                     setting("KVO_MAIL_PASSWORD").c_str()),
            EMAIL_SUCCESS);
  // A code of its own, so a caller can tell that no login was possible from a password being
  // refused, which gives EMAIL_ERR_LOGIN_FAILED.
  EXPECT_EQ(Kvo_EmailSmtpLogin(smtp.handle, 0), EMAIL_ERR_AUTH_UNAVAILABLE);
  EXPECT_EQ(textOf(Kvo_EmailGetTlsInfo, smtp.handle), "");
}

TEST(RealServersTls, WrongPasswordOverTlsIsALoginFailure) {
  Session pop3(true);
  ASSERT_EQ(secureSession(pop3, "KVO_POP3S_PORT", SECURITY_IMPLICIT, AUTH_PLAIN, setting("KVO_TLS_CA_FILE")),
            EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailPop3Login(pop3.handle, setting("KVO_MAIL_USER").c_str(), "wrong", 0),
            EMAIL_ERR_LOGIN_FAILED);
  // "-ERR" is how a POP3 server starts a negative reply, so the failure was the server's answer
  // and not a broken connection.
  EXPECT_NE(textOf(Kvo_EmailPop3GetLastServerResponse, pop3.handle).find("-ERR"), std::string::npos);
  Session smtp(false);
  ASSERT_EQ(secureSession(smtp, "KVO_SMTPS_PORT", SECURITY_IMPLICIT, AUTH_PLAIN, setting("KVO_TLS_CA_FILE")),
            EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpSetAuthInfo(smtp.handle, setting("KVO_MAIL_USER").c_str(), "wrong"), EMAIL_SUCCESS);
  // SMTP must report the same code as POP3 above, so callers can treat a wrong password alike for
  // both protocols.
  EXPECT_EQ(Kvo_EmailSmtpLogin(smtp.handle, 0), EMAIL_ERR_LOGIN_FAILED);
  EXPECT_EQ(lastReply(smtp.handle).substr(0, 3), "535");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Without a usable state file no test runs at all, and the exit code 2 differs from the 1 that
  // GoogleTest returns for failed tests. InitGoogleTest has removed its own flags before argv[1]
  // is read.
  if (argc < 2 || !readState(argv[1])) {
    std::fprintf(stderr, "usage: %s STATE_FILE (written by mail_servers.sh start)\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
