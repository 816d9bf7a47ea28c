// Two threads, each with handles of its own, through the exported functions:
// compose and save, load and read, send over SMTP and retrieve over POP3
// against scripted servers. Run in the ThreadSanitizer build, this shows that
// handles share no hidden state.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kvo_email.h"
#include "unit/transport/scripted_peer.h"

namespace kvo {
namespace {

using test::ScriptedPeer;

// Everything one thread does; each failure is noted, not asserted, since
// GoogleTest's assertions belong to the main thread.
struct Worker {
  // Sets this worker's subject apart from the other's, so a message that ended up with the wrong
  // thread would fail the subject comparisons.
  int number = 0;
  std::filesystem::path file;
  // Filled by the worker's own thread and read by the main thread after the join, so it needs no
  // lock.
  std::vector<std::string> failures;

  // A failed condition does not leave the calling method; the steps after it still run and may add
  // entries of their own.
  void expect(bool condition, const std::string& what) {
    if (!condition) failures.push_back(what);
  }

  std::string subject() const { return "Thread " + std::to_string(number); }

  // Takes one message through save, load and send. The composed handle stays open across the file
  // round trip because the same message is sent afterwards, and it is freed only once the SMTP
  // session is done with it.
  void composeSaveAndRead() {
    MessageHandle* composed = nullptr;
    expect(Kvo_EmailAllocateMessage(&composed) == EMAIL_SUCCESS, "allocate");
    // The address fields take non-const pointers, hence the casts on the literals. Both addresses
    // must match the MAIL FROM and RCPT TO lines that the script in sendOverSmtp expects.
    AddressPair author{const_cast<char*>("a@example.test"), nullptr};
    AddressPair to{const_cast<char*>("b@example.test"), nullptr};
    expect(Kvo_EmailAddAuthor(composed, &author) == EMAIL_SUCCESS, "author");
    expect(Kvo_EmailAddRecipient(composed, &to, RECIPIENT_TO) == EMAIL_SUCCESS, "recipient");
    expect(Kvo_EmailSetSubject(composed, subject().c_str()) == EMAIL_SUCCESS, "subject");
    expect(Kvo_EmailSetBody(composed, "body\r\n", BODY_FORMAT_PLAIN, nullptr, "us-ascii", ENCODING_7BIT) ==
               EMAIL_SUCCESS,
           "body");
    expect(Kvo_EmailSaveMessage(composed, file.string().c_str(), SAVE_FLAG_OVERWRITE) == EMAIL_SUCCESS,
           "save");

    MessageHandle* loaded = nullptr;
    expect(Kvo_EmailLoadMessage(&loaded, file.string().c_str()) == EMAIL_SUCCESS, "load");
    // The length word passes the capacity of 64 in. The text is compared only if the call
    // succeeded, as the && stops before it otherwise.
    std::array<char, 64> text{};
    auto length = static_cast<int32_t>(text.size());
    expect(Kvo_EmailGetSubject(loaded, text.data(), &length) == EMAIL_SUCCESS && subject() == text.data(),
           "read subject");
    expect(Kvo_EmailFreeMessage(&loaded) == EMAIL_SUCCESS, "free loaded");

    sendOverSmtp(composed);
    expect(Kvo_EmailFreeMessage(&composed) == EMAIL_SUCCESS, "free composed");
  }

  // The script is the server's side of one delivery, in protocol order. The client's first line is
  // accepted whatever it says, up to its CRLF, and the message text up to the line holding a
  // single dot; the commands between and after must match exactly. A change in the order or
  // spelling of the client's commands therefore has to be made here as well.
  void sendOverSmtp(MessageHandle* composed) {
    ScriptedPeer peer(
        {ScriptedPeer::send("220 localhost ESMTP\r\n"), ScriptedPeer::expectUpTo("\r\n"),
         ScriptedPeer::send("250 localhost\r\n"), ScriptedPeer::expect("MAIL FROM:<a@example.test>\r\n"),
         ScriptedPeer::send("250 OK\r\n"), ScriptedPeer::expect("RCPT TO:<b@example.test>\r\n"),
         ScriptedPeer::send("250 OK\r\n"), ScriptedPeer::expect("DATA\r\n"), ScriptedPeer::send("354 go\r\n"),
         ScriptedPeer::expectUpTo("\r\n.\r\n"), ScriptedPeer::send("250 queued\r\n"),
         ScriptedPeer::expect("QUIT\r\n"), ScriptedPeer::send("221 bye\r\n")});
    SessionHandle session = nullptr;
    // The port comes from the peer, so the peer has to exist before the session is created; with
    // one peer per call, the two threads never talk to the same server.
    expect(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", peer.port()) == EMAIL_SUCCESS, "smtp create");
    Kvo_EmailSmtpSetTimeout(session, 5);
    expect(Kvo_EmailSmtpConnect(session) == EMAIL_SUCCESS, "smtp connect");
    expect(Kvo_EmailSmtpSendMessage(session, composed, 0, nullptr, 0) == EMAIL_SUCCESS, "smtp send");
    expect(Kvo_EmailSmtpDisconnect(session) == EMAIL_SUCCESS, "smtp quit");
    expect(Kvo_EmailDestroySmtpSession(&session) == EMAIL_SUCCESS, "smtp destroy");
    const std::string received = peer.finish();
    expect(peer.problems.empty(), "smtp script");
    // Looks for the whole header line with this worker's number, which shows that the text sent
    // came from this thread's message.
    expect(received.find("Subject: " + subject() + "\r\n") != std::string::npos, "smtp text");
  }

  // Serves a message built here rather than the composed one, so this half does not depend on the
  // SMTP half. The message already ends in CRLF, so the ".\r\n" added in the script forms the line
  // that ends a multi-line POP3 reply.
  void retrieveOverPop3() {
    const std::string message = "Subject: " + subject() + "\r\n\r\nover POP3\r\n";
    ScriptedPeer peer({ScriptedPeer::send("+OK ready\r\n"), ScriptedPeer::expect("USER u\r\n"),
                       ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("PASS p\r\n"),
                       ScriptedPeer::send("+OK\r\n"), ScriptedPeer::expect("RETR 1\r\n"),
                       ScriptedPeer::send("+OK\r\n" + message + ".\r\n"), ScriptedPeer::expect("QUIT\r\n"),
                       ScriptedPeer::send("+OK bye\r\n")});
    SessionHandle session = nullptr;
    expect(Kvo_EmailCreatePop3Session(&session, "127.0.0.1", peer.port()) == EMAIL_SUCCESS, "pop3 create");
    Kvo_EmailPop3SetTimeout(session, 5);
    expect(Kvo_EmailPop3Connect(session) == EMAIL_SUCCESS, "pop3 connect");
    expect(Kvo_EmailPop3Login(session, "u", "p", 0) == EMAIL_SUCCESS, "pop3 login");
    MessageHandle* retrieved = nullptr;
    expect(Kvo_EmailPop3GetMessage(session, &retrieved, 1, 0, nullptr, 0) == EMAIL_SUCCESS, "pop3 retrieve");
    std::array<char, 64> text{};
    auto length = static_cast<int32_t>(text.size());
    expect(Kvo_EmailGetSubject(retrieved, text.data(), &length) == EMAIL_SUCCESS && subject() == text.data(),
           "pop3 subject");
    Kvo_EmailFreeMessage(&retrieved);
    expect(Kvo_EmailPop3Disconnect(session) == EMAIL_SUCCESS, "pop3 quit");
    expect(Kvo_EmailDestroyPop3Session(&session) == EMAIL_SUCCESS, "pop3 destroy");
    peer.finish();
    expect(peer.problems.empty(), "pop3 script");
  }

  // Later rounds save to the same path again, which is why the save passes the overwrite flag.
  // Sessions, peers and handles are made anew in each round.
  void run() {
    for (int round = 0; round < 3; ++round) {
      composeSaveAndRead();
      retrieveOverPop3();
    }
  }
};

// Runs two workers side by side and reports their notes at the end.
TEST(TwoThreads, EachWithItsOwnHandles) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvo-threads-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::array<Worker, 2> workers;
  // Number and file are set before the threads start; from then until the joins, each worker is
  // touched by its own thread alone.
  for (int i = 0; i < 2; ++i) {
    workers[static_cast<size_t>(i)].number = i;
    workers[static_cast<size_t>(i)].file = dir / ("thread" + std::to_string(i) + ".eml");
  }
  // The lambdas hold the array by reference, so both joins must come before it is read or goes out
  // of scope, and before the directory with the saved files is removed.
  std::thread first([&] { workers[0].run(); });
  std::thread second([&] { workers[1].run(); });
  first.join();
  second.join();
  std::filesystem::remove_all(dir);
  for (const Worker& worker : workers) {
    for (const std::string& failure : worker.failures)
      ADD_FAILURE() << "thread " << worker.number << ": " << failure;
  }
}

}  // namespace
}  // namespace kvo
