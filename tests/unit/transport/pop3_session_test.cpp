// The POP3 dialogue, byte for byte, against a scripted server.
#include "transport/pop3_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/pop3_lists.h"
#include "parse/parsed_message.h"
#include "scripted_stream.h"

namespace kvo {
namespace {

using api::freeList;
using api::getIdList;
using api::getMessageId;
using api::getSizeList;
using test::attachScript;
using test::Exchange;
using test::ScriptedStream;

// A session logged in as alice, with the rest of the dialogue to follow.
ScriptedStream& loggedIn(Pop3Session& session, std::vector<Exchange> rest) {
  // Both login exchanges go in front of the caller's script, so a test that compares sent bytes
  // after this call has to take its baseline first: USER and PASS are already in them.
  std::vector<Exchange> dialogue = {{"USER alice\r\n", {"+OK\r\n"}},
                                    {"PASS alice pw\r\n", {"+OK Logged in.\r\n"}}};
  dialogue.insert(dialogue.end(), rest.begin(), rest.end());
  ScriptedStream& server = attachScript(session, std::move(dialogue));
  // A fatal ASSERT cannot be used here because it returns void and this function returns a
  // reference. After a failed login the test therefore runs on, and lastError in the output tells
  // why.
  EXPECT_TRUE(session.login("alice", "alice pw")) << session.lastError;
  return server;
}

// The two refusals differ in their code: a refused USER is a plain server error, while a refused
// PASS is the login failure a caller can show as wrong credentials. The indicator is read without
// regard to case and after leading spaces, so " +ok" and "+oK" also log in.
TEST(Pop3Login, Outcomes) {
  const struct {
    const char* label;
    std::vector<Exchange> dialogue;
    bool succeeds;
    int32_t code;
  } cases[] = {
      {"accepted",
       {{"USER alice\r\n", {"+OK\r\n"}}, {"PASS pw\r\n", {"+OK Logged in.\r\n"}}},
       true,
       EMAIL_SUCCESS},
      {"lower case, after spaces",
       {{"USER alice\r\n", {" +ok\r\n"}}, {"PASS pw\r\n", {"+oK\r\n"}}},
       true,
       EMAIL_SUCCESS},
      {"user refused", {{"USER alice\r\n", {"-ERR no\r\n"}}}, false, EMAIL_ERR_SERVER_REPLY},
      {"password refused",
       {{"USER alice\r\n", {"+OK\r\n"}}, {"PASS pw\r\n", {"-ERR [AUTH] Authentication failed.\r\n"}}},
       false,
       EMAIL_ERR_LOGIN_FAILED},
  };
  for (const auto& c : cases) {
    Pop3Session session;
    ScriptedStream& server = attachScript(session, c.dialogue);
    EXPECT_EQ(session.login("alice", "pw"), c.succeeds) << c.label;
    // The code is compared for failing rows only; the EMAIL_SUCCESS in the other rows is not
    // checked against lastError.
    if (!c.succeeds) {
      EXPECT_EQ(session.lastError, c.code) << c.label;
    }
    EXPECT_EQ(session.loggedIn(), c.succeeds) << c.label;
    // In the "user refused" row the script ends after USER, so login must stop there and not go on
    // to PASS.
    EXPECT_TRUE(server.finished()) << c.label;
  }
}

// Arguments are placed in a command line that ends at CR LF. "alice\r\nDELE 1" as a user name
// would put a second command, DELE 1, on the wire, so a lone CR or LF is refused as well. A null
// argument has a different code, EMAIL_ERR_FAILED.
TEST(Pop3Login, RefusedBeforeAnythingIsSent) {
  const struct {
    const char* label;
    const char* user;
    const char* password;
    int32_t code;
  } cases[] = {
      {"CR LF in the user name", "alice\r\nDELE 1", "pw", EMAIL_ERR_INVALID_PARAMETER},
      {"LF in the password", "alice", "pw\nDELE 1", EMAIL_ERR_INVALID_PARAMETER},
      {"CR in the password", "alice", "pw\r", EMAIL_ERR_INVALID_PARAMETER},
      {"no user name", nullptr, "pw", EMAIL_ERR_FAILED},
      {"no password", "alice", nullptr, EMAIL_ERR_FAILED},
  };
  for (const auto& c : cases) {
    Pop3Session session;
    ScriptedStream& server = attachScript(session, {});
    EXPECT_FALSE(session.login(c.user, c.password)) << c.label;
    EXPECT_EQ(session.lastError, c.code) << c.label;
    EXPECT_TRUE(server.sent.empty()) << c.label;
  }

  // A second login on a session that is already logged in fails locally. The byte count is
  // compared with the one taken after the first login, since sent is not empty by then.
  Pop3Session twice;
  ScriptedStream& server = loggedIn(twice, {});
  const size_t sent = server.sent.size();
  EXPECT_FALSE(twice.login("alice", "alice pw"));
  EXPECT_EQ(twice.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(server.sent.size(), sent);
}

// The login is checked before the number. Number 0 without a login gives EMAIL_ERR_FAILED; the
// same 0 after a login gives EMAIL_ERR_INVALID_PARAMETER. Swapping the two checks would change the
// first result.
TEST(Pop3Operations, NeedALoginThenANumberOfAtLeastOne) {
  Pop3Session notLoggedIn;
  ScriptedStream& idle = attachScript(notLoggedIn, {});
  uint32_t size = 0;
  EXPECT_FALSE(notLoggedIn.messageSize(0, size));
  EXPECT_EQ(notLoggedIn.lastError, EMAIL_ERR_FAILED);
  EXPECT_FALSE(notLoggedIn.noop());
  EXPECT_EQ(notLoggedIn.lastError, EMAIL_ERR_FAILED);
  EXPECT_TRUE(idle.sent.empty());

  Pop3Session session;
  ScriptedStream& server = loggedIn(session, {});
  const size_t sent = server.sent.size();
  std::string id;
  std::string text;
  EXPECT_FALSE(session.messageSize(0, size));
  EXPECT_EQ(session.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // Each call below has to set the same code, so lastError is cleared in between; otherwise a call
  // that set nothing would pass on the value left by the one before.
  session.lastError = EMAIL_SUCCESS;
  EXPECT_FALSE(session.messageId(-1, id));
  EXPECT_EQ(session.lastError, EMAIL_ERR_INVALID_PARAMETER);
  session.lastError = EMAIL_SUCCESS;
  EXPECT_FALSE(session.retrieve(0, false, false, text));
  EXPECT_EQ(session.lastError, EMAIL_ERR_INVALID_PARAMETER);
  session.lastError = EMAIL_SUCCESS;
  EXPECT_FALSE(session.markForDelete(0));
  EXPECT_EQ(session.lastError, EMAIL_ERR_INVALID_PARAMETER);
  // The four refused numbers must not have reached the server: nothing was sent beyond the login.
  EXPECT_EQ(server.sent.size(), sent);
}

// STAT gives count and total size, LIST with a number gives that number and its size, so for "2
// 340" only the 340 is handed out. The last two exchanges separate the failures: a positive reply
// that lacks its second number is EMAIL_ERR_FAILED, a -ERR is EMAIL_ERR_SERVER_REPLY.
TEST(Pop3Status, StatAndListOne) {
  Pop3Session session;
  ScriptedStream& server = loggedIn(session, {{"STAT\r\n", {"+OK 2 460\r\n"}},
                                              {"STAT\r\n", {"+OK 7 99\r\n"}},
                                              {"LIST 2\r\n", {"+OK 2 340\r\n"}},
                                              {"STAT\r\n", {"+OK 2\r\n"}},
                                              {"LIST 9\r\n", {"-ERR There's no message 9.\r\n"}}});
  uint32_t count = 0;
  uint32_t size = 0;
  ASSERT_TRUE(session.status(&count, &size));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(size, 460u);
  uint32_t onlyCount = 0;
  // With a null size pointer the 99 of the second STAT reply is dropped. The 12345 shows that the
  // variable from the first call is not written again.
  size = 12345;
  ASSERT_TRUE(session.status(&onlyCount, nullptr));
  EXPECT_EQ(onlyCount, 7u);
  EXPECT_EQ(size, 12345u);
  ASSERT_TRUE(session.messageSize(2, size));
  EXPECT_EQ(size, 340u);
  EXPECT_FALSE(session.status(&count, &size));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_FALSE(session.messageSize(9, size));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(server.finished());
}

// A positive reply whose numbers do not read is -5, and nothing is handed out.
TEST(Pop3Status, UnreadablePositiveRepliesFail) {
  Pop3Session session;
  ScriptedStream& server = loggedIn(session, {{"STAT\r\n", {"+OK\r\n"}},
                                              {"LIST 2\r\n", {"+OK 2\r\n"}},
                                              {"UIDL 2\r\n", {"+OK 2\r\n"}},
                                              {"UIDL 2\r\n", {"+OK 2 \r\n"}},
                                              {"UIDL\r\n", {"+OK\r\n1 abc\r\n2\r\n.\r\n"}},
                                              {"UIDL\r\n", {"+OK\r\n1 \r\n.\r\n"}}});
  // Start values that the replies do not contain, so that a write before the failure would show.
  uint32_t count = 7;
  uint32_t size = 9;
  EXPECT_FALSE(session.status(&count, &size));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(size, 9u);
  EXPECT_FALSE(session.messageSize(2, size));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(size, 9u);
  std::string id = "kept";
  // This reply ends right after the number, with no SP, so the id keeps its old text.
  EXPECT_FALSE(session.messageId(2, id));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_EQ(id, "kept");
  // Something follows the SP, though no id character: an empty id.
  EXPECT_TRUE(session.messageId(2, id)) << session.lastError;
  EXPECT_EQ(id, "");
  std::vector<Pop3NumberAndId> ids;
  // The first listing has a good entry before the line "2" that lacks an id; the second has only
  // "1 " with nothing after the SP. In a listing that second form fails, although the single reply
  // "+OK 2 \r\n" above was accepted with an empty id. Neither round may hand out entries, so the
  // good "1 abc" is dropped too.
  for (int round = 0; round < 2; ++round) {
    session.lastError = EMAIL_SUCCESS;
    EXPECT_FALSE(session.idList(ids)) << round;
    EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED) << round;
    EXPECT_TRUE(ids.empty()) << round;
  }
  EXPECT_TRUE(server.finished());
}

TEST(Pop3Listings, SizesAndIds) {
  // Five characters more than the 70 that an id may have, to show the cut in both the listing and
  // the single reply.
  const std::string longId(75, 'u');
  Pop3Session session;
  // The first listing arrives in two pieces, with the break between its entries, so both pieces
  // must be joined before the lines are read.
  ScriptedStream& server =
      loggedIn(session, {{"LIST\r\n", {"+OK 2 messages:\r\n1 120\r\n", "2 340\r\n.\r\n"}},
                         {"UIDL\r\n", {"+OK\r\n1 000000016b2a8d54\r\n2 " + longId + "\r\n3 a b\r\n.\r\n"}},
                         {"UIDL 2\r\n", {"+OK 2 " + longId + "\r\n"}},
                         {"LIST\r\n", {"+OK 0 messages:\r\n.\r\n"}},
                         {"LIST\r\n", {"+OK\r\n1 120\r\nbroken\r\n.\r\n"}}});
  std::vector<Pop3SizeEntry> sizes;
  ASSERT_TRUE(session.sizeList(sizes)) << session.lastError;
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].number, 1u);
  EXPECT_EQ(sizes[0].size, 120u);
  EXPECT_EQ(sizes[1].number, 2u);
  EXPECT_EQ(sizes[1].size, 340u);

  std::vector<Pop3NumberAndId> ids;
  ASSERT_TRUE(session.idList(ids)) << session.lastError;
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0].id, "000000016b2a8d54");
  EXPECT_EQ(ids[1].id, longId.substr(0, 70));
  EXPECT_EQ(ids[2].number, 3u);
  // The line was "3 a b": the id stops at the space and the rest is ignored without failing the
  // listing.
  EXPECT_EQ(ids[2].id, "a");

  std::string id;
  ASSERT_TRUE(session.messageId(2, id));
  EXPECT_EQ(id, longId.substr(0, 70));

  // A listing with no entries is a success. The vector still held two sizes from the first call,
  // so it must be emptied and not appended to.
  ASSERT_TRUE(session.sizeList(sizes));
  EXPECT_TRUE(sizes.empty());
  // One unreadable line fails the whole listing. "1 120" came before "broken", yet it is not
  // handed out as a partial result.
  EXPECT_FALSE(session.sizeList(sizes));
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
  EXPECT_TRUE(sizes.empty());
  EXPECT_TRUE(server.finished());
}

// Servers answer -ERR without an end mark; the reply is complete at its
// status line (a wait for the end mark would only end in a time-out: the
// scripted server then reports one).
TEST(Pop3Listings, NegativeReplyToAMultiLineCommandEndsAtOnce) {
  Pop3Session session;
  ScriptedStream& server = loggedIn(session, {{"LIST\r\n", {"-ERR not now\r\n"}},
                                              {"UIDL\r\n", {"-ERR not now\r\n"}},
                                              {"RETR 3\r\n", {"-ERR There's no message 3.\r\n"}},
                                              {"TOP 3 0\r\n", {"-ERR There's no message 3.\r\n"}}});
  std::vector<Pop3SizeEntry> sizes;
  std::vector<Pop3NumberAndId> ids;
  std::string text;
  EXPECT_FALSE(session.sizeList(sizes));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_FALSE(session.idList(ids));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_FALSE(session.retrieve(3, false, false, text));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  // The second argument selects the command: false sends RETR 3, true sends TOP 3 0, which asks
  // for the headers and no body lines.
  EXPECT_FALSE(session.retrieve(3, true, false, text));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  // The refused reply stays available with its CR LF, so a caller can show the server's own words.
  EXPECT_EQ(session.lastResponse().value_or(""), "-ERR There's no message 3.\r\n");
  EXPECT_TRUE(server.finished());
}

// Traced through the first exchange: "+OK 52 octets" and the final "." line are taken off, "..one"
// becomes ".one" and "..." becomes "..", since one leading dot is removed from a stuffed line. The
// third piece lies after the end mark and is not part of the text.
TEST(Pop3Retrieve, StatusLineEndMarkAndStuffingRemoved) {
  Pop3Session session;
  ScriptedStream& server = loggedIn(
      session,
      {{"RETR 1\r\n",
        {"+OK 52 octets\r\nSubject: dots\r\n\r\n..one\r\n", "...\r\nlast\r\n.\r\n", "+OK stray\r\n"}},
       {"TOP 2 0\r\n", {"+OK\r\nSubject: only headers\r\n\r\n.\r\n"}}});
  std::string text;
  ASSERT_TRUE(session.retrieve(1, false, false, text)) << session.lastError;
  EXPECT_EQ(text, "Subject: dots\r\n\r\n.one\r\n..\r\nlast\r\n");
  // A message that was retrieved is not kept as the last response, unlike the refused RETR in the
  // test above.
  EXPECT_FALSE(session.lastResponse().has_value());

  std::unique_ptr<ParsedMessage> message;
  ASSERT_TRUE(session.getMessage(2, Pop3Session::kHeadersOnly, nullptr, 0, message));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->headerValue("Subject").value_or(""), "only headers");
  EXPECT_TRUE(server.finished());
}

// The progress callback is a plain function without a capture, so its counts go to this shared
// vector; clear it before each use.
std::vector<int32_t> receiveCounts;
// Returns the value it was registered with, which lets a test choose the outcome: 1 continues, 0
// aborts.
int32_t logReceive(SessionHandle, int32_t received, int32_t value) {
  receiveCounts.push_back(received);
  return value;
}

TEST(Pop3Retrieve, ProgressOnlyForTheCall) {
  Pop3Session session;
  ScriptedStream& server =
      loggedIn(session, {{"RETR 1\r\n", {"+OK\r\nSubject: s\r\n", "\r\nbody\r\n.\r\n"}},
                         {"RETR 1\r\n", {"+OK\r\nSubject: s\r\n", "\r\nbody\r\n.\r\n"}}});
  receiveCounts.clear();
  std::unique_ptr<ParsedMessage> message;
  ASSERT_TRUE(session.getMessage(1, 0, logReceive, 1, message));
  // The counts are running totals of raw bytes, starting with a call at 0. The first piece has 5 +
  // 12 = 17 bytes, status line included; the second adds 2 + 6 + 3 = 11 with the end mark, which
  // makes 28.
  EXPECT_EQ(receiveCounts, (std::vector<int32_t>{0, 17, 28}));
  // The setter returns the callback that was in place. Null means that getMessage removed its own
  // when it finished.
  EXPECT_EQ(session.setReceiveProgress(nullptr, 0), nullptr);

  receiveCounts.clear();
  message.reset();
  // An abort leaves the rest of the reply unread, so the connection cannot serve a further command
  // and is closed. The message pointer stays empty.
  EXPECT_FALSE(session.getMessage(1, 0, logReceive, 0, message));
  EXPECT_EQ(session.lastError, EMAIL_ERR_ABORTED);
  EXPECT_FALSE(message);
  EXPECT_FALSE(session.connected());
  EXPECT_TRUE(session.loggedIn());  // only QUIT ends the login
  // The callback has to be removed on the aborted path as well, or a later call would still run
  // it.
  EXPECT_EQ(session.setReceiveProgress(nullptr, 0), nullptr);
  (void)server;
}

TEST(Pop3Marks, DeleteResetNoop) {
  Pop3Session session;
  ScriptedStream& server = loggedIn(session, {{"DELE 1\r\n", {"+OK Marked to be deleted.\r\n"}},
                                              {"DELE 1\r\n", {"-ERR Message is deleted.\r\n"}},
                                              {"RSET\r\n", {"+OK\r\n"}},
                                              {"NOOP\r\n", {"+OK\r\n"}},
                                              {"NOOP\r\n", {"-ERR\r\n"}}});
  EXPECT_TRUE(session.markForDelete(1));
  // The session does not refuse a repeated mark itself: DELE 1 is sent again and the server's -ERR
  // decides.
  EXPECT_FALSE(session.markForDelete(1));
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(session.unmarkAll());
  EXPECT_TRUE(session.noop());
  EXPECT_FALSE(session.noop());
  EXPECT_EQ(session.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(server.finished());
}

// Only a positive reply to QUIT ends the session. After -ERR both the connection and the login
// remain, so the caller can go on or try again; after +OK both are gone, and a further disconnect
// fails for want of a login.
TEST(Pop3Quit, PositiveEndsLoginAndConnection) {
  Pop3Session refused;
  loggedIn(refused, {{"QUIT\r\n", {"-ERR not yet\r\n"}}});
  EXPECT_FALSE(refused.disconnect());
  EXPECT_EQ(refused.lastError, EMAIL_ERR_SERVER_REPLY);
  EXPECT_TRUE(refused.connected());
  EXPECT_TRUE(refused.loggedIn());

  Pop3Session session;
  loggedIn(session, {{"QUIT\r\n", {"+OK Logging out, messages deleted.\r\n"}}});
  EXPECT_TRUE(session.disconnect());
  EXPECT_FALSE(session.connected());
  EXPECT_FALSE(session.loggedIn());
  EXPECT_FALSE(session.disconnect());
  EXPECT_EQ(session.lastError, EMAIL_ERR_FAILED);
}

TEST(Pop3Lists, CallerRecords) {
  Pop3Session session;
  ScriptedStream& server =
      loggedIn(session, {{"LIST\r\n", {"+OK\r\n1 120\r\n2 340\r\n.\r\n"}},
                         {"UIDL\r\n", {"+OK\r\n1 first\r\n2 second\r\n3 third\r\n.\r\n"}},
                         {"UIDL 3\r\n", {"+OK 3 third\r\n"}},
                         {"LIST\r\n", {"+OK\r\n.\r\n"}}});
  Pop3SizeEntry* sizes = nullptr;
  int32_t count = -1;
  // The function hands out an array through the pointer and its length through the count; the
  // caller gives the array back with freeList.
  ASSERT_TRUE(getSizeList(session, &sizes, &count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(sizes[1].number, 2u);
  EXPECT_EQ(sizes[1].size, 340u);

  Pop3IdEntry* ids = nullptr;
  ASSERT_TRUE(getIdList(session, &ids, &count));
  ASSERT_EQ(count, 3);
  // Packed: record i starts at byte 75 i.
  const auto* bytes = reinterpret_cast<const unsigned char*>(ids);
  // Record 2 starts at 2 * 75 = 150, which is not a multiple of 4, so the number is copied out
  // instead of being read through a pointer. Its 4 bytes put the id at 154 and leave 71 bytes in
  // the record: 70 characters and the ending zero.
  uint32_t third = 0;
  std::memcpy(&third, bytes + 150, sizeof third);
  EXPECT_EQ(third, 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 154), "third");

  Pop3IdEntry one{};
  // The record is both input and output: its number says which message to ask for, and the id is
  // filled in beside it.
  one.number = 3;
  ASSERT_TRUE(getMessageId(session, one));
  EXPECT_STREQ(one.uniqueId, "third");
  EXPECT_EQ(one.number, 3u);

  // An empty listing sets the count to 0 and leaves the pointer as it was. Here it still equals
  // sizes, so it must not be freed a second time; callers must go by the count, not by the
  // pointer.
  Pop3SizeEntry* untouched = sizes;
  ASSERT_TRUE(getSizeList(session, &untouched, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(untouched, sizes);

  // freeList takes the address of the pointer so that it can set it to null after the release.
  freeList(reinterpret_cast<void**>(&sizes));
  freeList(reinterpret_cast<void**>(&ids));
  EXPECT_EQ(sizes, nullptr);
  EXPECT_EQ(ids, nullptr);
  EXPECT_TRUE(server.finished());
}

}  // namespace
}  // namespace kvo
