// SMTP smuggling against a real Postfix with Debian's defaults (started by
// the ctest fixture, see postfix_server.sh). An enclosed message whose text
// holds LF "." CR LF and then SMTP commands must reach the server as text:
// one send queues exactly one message, and the smuggled one never exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "kvo_email.h"

namespace {

namespace fs = std::filesystem;
// Filled by readState and read with operator[], so asking for a key the state file lacks adds an
// empty string instead of failing.
std::map<std::string, std::string> settings;
// Stays null when the program gets no argument; the test then skips instead of failing.
const char* statePath = nullptr;

// Reads KEY='value' lines; a line without '=' is passed over. A file that cannot be opened yields
// no lines, so no port is found and the result is false.
bool readState(const char* path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // One pair of quotes is cut, so '2525' becomes 2525. The size check keeps a single quote
    // character from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    settings[line.substr(0, equals)] = value;
  }
  return !settings["KVO_POSTFIX_PORT"].empty();
}

// Maildir puts a fresh delivery in new, and a mail reader moves it to cur, so both are counted. A
// directory that does not exist yet counts as empty, which is the normal state before the first
// delivery.
size_t messagesIn(const std::string& user) {
  size_t count = 0;
  for (const char* sub : {"new", "cur"}) {
    const fs::path dir = fs::path(settings["KVO_POSTFIX_DIR"]) / "mail" / user / "Maildir" / sub;
    if (!fs::exists(dir)) continue;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  }
  return count;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How many messages the queue manager took in, from Postfix's own log.
size_t messagesQueued() {
  const std::string log = fileText(settings["KVO_POSTFIX_LOG"]);
  size_t count = 0;
  // Each hit is judged by the rest of its own line: only a line that also holds " from=<" counts,
  // so the queue manager's "removed" lines do not. On a last line without a newline, end is npos
  // and substr takes all that is left.
  for (size_t at = log.find("postfix/qmgr"); at != std::string::npos; at = log.find("postfix/qmgr", at + 1)) {
    const size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find(" from=<") != std::string::npos) ++count;
  }
  return count;
}

TEST(SmtpSmuggling, EnclosedMessageWithBareLineEndsQueuesOneMessage) {
  if (statePath == nullptr || !readState(statePath)) GTEST_SKIP() << "no Postfix (needs root and postfix)";
  const fs::path dir = fs::temp_directory_path() / ("kvo-smuggling-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string inner = (dir / "inner.eml").string();
  {
    std::ofstream out(inner, std::ios::binary);
    // Only the line feed before the dot is bare. A server that took LF "." CR LF as the end of the
    // data would run the following lines as commands and accept a second message for bob.
    out << "From: inner@example.test\r\nSubject: forwarded\r\n\r\nfirst line\n.\r\n"
           "MAIL FROM:<evil@example.test>\r\nRCPT TO:<bob@example.test>\r\nDATA\r\n"
           "From: evil@example.test\r\nSubject: smuggled\r\n\r\nsmuggled text\r\n";
  }
  MessageHandle* enclosed = nullptr;
  ASSERT_EQ(Kvo_EmailLoadMessage(&enclosed, inner.c_str()), EMAIL_SUCCESS);
  MessageHandle* message = nullptr;
  ASSERT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  char sender[] = "sender@example.test";
  char alice[] = "alice@example.test";
  AddressPair author{sender, nullptr};
  AddressPair recipient{alice, nullptr};
  ASSERT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddRecipient(message, &recipient, RECIPIENT_TO), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSetSubject(message, "Fwd: forwarded"), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSetBody(message, "See below.\r\n", BODY_FORMAT_PLAIN, nullptr, nullptr, ENCODING_7BIT),
            EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailAddEncapsulatedMessage(message, enclosed, 0), EMAIL_SUCCESS);

  SessionHandle session = nullptr;
  ASSERT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1",
                                       static_cast<uint16_t>(std::stoi(settings["KVO_POSTFIX_PORT"]))),
            EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpSetTimeout(session, 10), EMAIL_SUCCESS);
  ASSERT_EQ(Kvo_EmailSmtpConnect(session), EMAIL_SUCCESS);
  // EXPECT rather than ASSERT, so the session is still closed and destroyed when the send fails.
  EXPECT_EQ(Kvo_EmailSmtpSendMessage(session, message, 0, nullptr, 0), EMAIL_SUCCESS);
  Kvo_EmailSmtpDisconnect(session);
  Kvo_EmailDestroySmtpSession(&session);

  // Delivery is asynchronous: wait for alice's copy, then long enough for a
  // second message to show up if there were one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (messagesIn("alice") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The log also shows a second message that was queued but has not reached a mailbox.
  EXPECT_EQ(messagesQueued(), 1u);
  EXPECT_EQ(messagesIn("alice"), 1u);
  EXPECT_EQ(messagesIn("bob"), 0u) << "the smuggled message was delivered";
  // The commands stayed text inside the enclosed message.
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry :
         fs::directory_iterator(fs::path(settings["KVO_POSTFIX_DIR"]) / "mail/alice/Maildir" / sub)) {
      const std::string text = fileText(entry.path());
      // Both strings stand after the lone dot in inner.eml, so finding them shows that the text
      // was not cut off there.
      EXPECT_NE(text.find("RCPT TO:<bob@example.test>"), std::string::npos);
      EXPECT_NE(text.find("smuggled text"), std::string::npos);
    }
  }
  Kvo_EmailFreeMessage(&message);
  Kvo_EmailFreeMessage(&enclosed);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so the first argument left is the
  // state file.
  if (argc > 1) statePath = argv[1];
  return RUN_ALL_TESTS();
}
