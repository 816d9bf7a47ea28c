// SMTP send and POP3 retrieval over loopback against the local sink
// (mail_sink, built beside this program), plain and over TLS from the first
// byte, and the same jobs done by curl as a child process, in the same run. Prints MB/s and peak RSS per job,
// then a summary: how retrieval scales from 20 MB to 100 MB and how each job compares with curl
// and with the sink's ceiling, measured by a raw client that only speaks the dialogue.
//
//   transport_bench [benchmark options]     the jobs and the summary
//   transport_bench --peak-rss=compose-send one compose + send of 100 MB in this process, then
//                                           its peak RSS beside the attachment's size
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kvo_email.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

extern char** environ;

namespace {

constexpr size_t kSizes[] = {20'000'000, 100'000'000};

std::string selfPath;
std::string sinkPath;  // beside this program

// A child process with a pipe to its stdin (closing it ends a sink) and its
// stdout on stdoutFd, or inherited.
struct Child {
  pid_t pid = -1;
  int input = -1;
};

Child spawn(const std::vector<std::string>& args, int stdoutFd) {
  int toChild[2];
  if (::pipe(toChild) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Child child;
  if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  child.input = toChild[1];
  return child;
}

// Waits for the child; false when it failed.
bool waitFor(Child& child) {
  if (child.input >= 0) ::close(child.input);
  child.input = -1;
  int status = 0;
  if (child.pid < 0 || ::waitpid(child.pid, &status, 0) != child.pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// A child spawned with vfork and exec inherits, in its peak RSS, the peak of
// this process before the exec. So a command's own peak is measured through
// this program run as "--measure COMMAND...", which forks while it is small
// and prints the peak of the command it ran.
long measuredPeak(const std::vector<std::string>& command) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  std::vector<std::string> args = {selfPath, "--measure"};
  args.insert(args.end(), command.begin(), command.end());
  Child child = spawn(args, out[1]);
  ::close(out[1]);
  const std::string printed = readAll(out[0]);
  ::close(out[0]);
  if (!waitFor(child) || printed.empty()) return -1;
  return std::stol(printed);
}

int measureCommand(char** command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%ld\n", usage.ru_maxrss * 1024L);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A throwaway self-signed certificate for the sink's TLS ports, which the
// clients trust as their only CA.
struct Certificate {
  std::string dir;
  std::string cert;
  std::string key;

  bool make() {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvo-bench-tls-" +
          std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    cert = dir + "/sink.crt";
    key = dir + "/sink.key";
    Child openssl = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
                           "-addext", "subjectAltName=IP:127.0.0.1"},
                          -1);
    return waitFor(openssl);
  }
  ~Certificate() {
    std::remove(cert.c_str());
    std::remove(key.c_str());
    ::rmdir(dir.c_str());
  }
};

Certificate certificate;

// The sink serves message 1 of 20 MB and message 2 of 100 MB, on plain and
// TLS ports.
struct Sink {
  Child child;
  uint16_t smtpPort = 0;
  uint16_t pop3Port = 0;
  uint16_t smtpsPort = 0;
  uint16_t pop3sPort = 0;

  bool start() {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> args = {sinkPath, "--tls", certificate.cert, certificate.key};
    for (size_t size : kSizes) args.push_back(std::to_string(size));
    child = spawn(args, out[1]);
    ::close(out[1]);
    FILE* ports = ::fdopen(out[0], "r");
    unsigned smtp = 0;
    unsigned pop3 = 0;
    unsigned smtps = 0;
    unsigned pop3s = 0;
    const bool read = ports != nullptr && std::fscanf(ports, "smtp %u pop3 %u smtps %u pop3s %u", &smtp,
                                                      &pop3, &smtps, &pop3s) == 4;
    if (ports != nullptr) std::fclose(ports);
    smtpPort = static_cast<uint16_t>(smtp);
    pop3Port = static_cast<uint16_t>(pop3);
    smtpsPort = static_cast<uint16_t>(smtps);
    pop3sPort = static_cast<uint16_t>(pop3s);
    return child.pid > 0 && read;
  }
  ~Sink() {
    if (child.pid > 0) waitFor(child);
  }
};

// Our sessions over TLS trust the sink's certificate alone.
template <class Session>
void useTls(Session& session) {
  session.setSecurity(kvo::Security::Implicit);
  kvo::TlsSettings settings;
  settings.caFile = certificate.cert;
  session.setTlsSettings(settings);
}

Sink* sink = nullptr;

// The message text of a size, exactly as the sink serves it, and a file
// holding it for curl to upload.
struct Fixture {
  std::string text;
  std::string path;
};

const Fixture& fixture(size_t size) {
  static std::map<size_t, Fixture> fixtures;
  auto found = fixtures.find(size);
  if (found != fixtures.end()) return found->second;
  Fixture& made = fixtures[size];
  int out[2];
  if (::pipe(out) == 0) {
    Child child = spawn({sinkPath, "GENERATE", std::to_string(size)}, out[1]);
    ::close(out[1]);
    made.text = readAll(out[0]);
    ::close(out[0]);
    waitFor(child);
  }
  const char* tmp = std::getenv("TMPDIR");
  made.path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvo-bench-" +
              std::to_string(::getpid()) + "-" + std::to_string(size) + ".eml";
  std::ofstream(made.path, std::ios::binary) << made.text;
  return made;
}

// This process's high-water mark of resident memory, in bytes; a reset
// brings it down to what is resident now.
long residentPeak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024L;
  }
  return -1;
}

long baseline = 0;
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  baseline = residentPeak();
}
// What the job added to the resident memory at its peak (the process also
// holds the fixtures).
long addedPeak() { return residentPeak() - baseline; }

// Per job, the best time of the iterations and the highest peak RSS.
std::map<std::string, double> bestSeconds;
std::map<std::string, long> peakBytes;

void record(benchmark::State& state, const std::string& job, size_t bytes, double seconds, long peak) {
  state.SetIterationTime(seconds);
  auto& best = bestSeconds[job];
  best = best == 0 ? seconds : std::min(best, seconds);
  auto& highest = peakBytes[job];
  highest = std::max(highest, peak);
  state.counters["best_MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 / best);
  state.counters["peak_RSS_MB"] = benchmark::Counter(static_cast<double>(highest) / 1e6);
}

std::string jobName(const char* what, size_t size) {
  return std::string(what) + " " + std::to_string(size / 1'000'000) + " MB";
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One run of curl per iteration; its peak memory is measured once, beforehand.
void timeCurl(benchmark::State& state, const std::vector<std::string>& command, const char* what,
              size_t size) {
  const long peak = measuredPeak(command);
  for (auto _ : state) {
    const auto start = Clock::now();
    Child curl = spawn(command, -1);
    const bool ran = waitFor(curl);
    const double seconds = since(start);
    if (!ran || peak < 0) state.SkipWithError("curl failed");
    record(state, jobName(what, size), size, seconds, peak);
  }
}

void oursSmtpSend(benchmark::State& state, bool tls) {
  const size_t size = kSizes[state.range(0)];
  const Fixture& message = fixture(size);
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    kvo::SmtpSession session;
    session.setHost("127.0.0.1");
    session.setPort(tls ? sink->smtpsPort : sink->smtpPort);
    if (tls) useTls(session);
    session.setCredentials("bench", "bench");
    const bool sent = session.connectAndHello() && session.login() &&
                      session.mailFrom("sender@example.test") && session.rcptTo("reader@example.test") &&
                      session.data(message.text, false) && session.quit();
    const double seconds = since(start);
    if (!sent) state.SkipWithError(("send failed: " + std::to_string(session.lastError)).c_str());
    record(state, jobName(tls ? "send tls ours" : "send ours", size), size, seconds, addedPeak());
  }
}

void BM_OursSmtpSend(benchmark::State& state) { oursSmtpSend(state, false); }
void BM_OursSmtpSendTls(benchmark::State& state) { oursSmtpSend(state, true); }

void curlSmtpSend(benchmark::State& state, bool tls) {
  const size_t size = kSizes[state.range(0)];
  const Fixture& message = fixture(size);
  const std::string url = (tls ? "smtps://127.0.0.1:" + std::to_string(sink->smtpsPort)
                               : "smtp://127.0.0.1:" + std::to_string(sink->smtpPort)) +
                          "/client.test";
  std::vector<std::string> command = {
      "curl", "-sS",        url,  "--mail-from", "sender@example.test", "--mail-rcpt", "reader@example.test",
      "-T",   message.path, "-u", "bench:bench", "--login-options",     "AUTH=LOGIN"};
  if (tls) command.insert(command.end(), {"--cacert", certificate.cert});
  timeCurl(state, command, tls ? "send tls curl" : "send curl", size);
}

// The sink's ceiling: a client that does nothing but the dialogue, sending a
// text stuffed beforehand (or receiving one without unstuffing it) in large
// writes and reads on a blocking socket. No library client can be faster.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket_);
      socket_ = -1;
    }
  }
  ~RawClient() {
    if (socket_ >= 0) ::close(socket_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool put(std::string_view data) {
    constexpr size_t kWrite = size_t{4} << 20;
    while (socket_ >= 0 && !data.empty()) {
      const ssize_t sent = ::send(socket_, data.data(), std::min(data.size(), kWrite), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return socket_ >= 0;
  }
  // Reads until what arrived ends with ending (the sink sends nothing
  // unasked, so the end of a reply is the end of what arrived).
  bool until(std::string_view ending, size_t expected = 0) {
    reply_.clear();
    if (expected > 0) {
      // Room for the whole message on large pages, as the library makes it.
      reply_.reserve(expected);
      constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
      const auto begin =
          (reinterpret_cast<uintptr_t>(reply_.data()) + kLargePage - 1) / kLargePage * kLargePage;
      const auto end =
          (reinterpret_cast<uintptr_t>(reply_.data()) + reply_.capacity()) / kLargePage * kLargePage;
      if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    while (!std::string_view(reply_).ends_with(ending)) {
      if (!receiveSome()) return false;
    }
    return true;
  }
  // One SMTP reply: its last line has a space after the code.
  bool smtpReply(char first) {
    reply_.clear();
    for (;;) {
      if (!receiveSome()) return false;
      if (!std::string_view(reply_).ends_with("\r\n")) continue;
      const size_t before = reply_.size() > 2 ? reply_.rfind("\r\n", reply_.size() - 3) : std::string::npos;
      const size_t at = before == std::string::npos ? 0 : before + 2;
      if (reply_.size() - at >= 6 && reply_[at + 3] == ' ') return reply_[at] == first;
    }
  }
  bool command(std::string_view line, char first) { return put(line) && smtpReply(first); }
  const std::string& reply() const { return reply_; }

 private:
  bool receiveSome() {
    constexpr size_t kRead = size_t{1} << 20;
    if (socket_ < 0) return false;
    const size_t before = reply_.size();
    reply_.resize(before + kRead);
    const ssize_t got = ::recv(socket_, reply_.data() + before, kRead, 0);
    reply_.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return got > 0;
  }

  int socket_ = -1;
  std::string reply_;
};

// The text as the data phase carries it: line-initial dots doubled, then
// the end mark (the fixture's lines all end with CR LF).
const std::string& stuffedFixture(size_t size) {
  static std::map<size_t, std::string> stuffed;
  auto found = stuffed.find(size);
  if (found != stuffed.end()) return found->second;
  const std::string& text = fixture(size).text;
  std::string out;
  out.reserve(text.size() + text.size() / 64 + 8);
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = c == '\n';
  }
  out += ".\r\n";
  return stuffed[size] = std::move(out);
}

void BM_RawSmtpSend(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const std::string& wire = stuffedFixture(size);
  for (auto _ : state) {
    const auto start = Clock::now();
    bool sent = false;
    {
      RawClient client(sink->smtpPort);
      sent = client.smtpReply('2') && client.command("EHLO client.test\r\n", '2') &&
             client.command("AUTH LOGIN\r\n", '3') && client.command("YmVuY2g=\r\n", '3') &&
             client.command("YmVuY2g=\r\n", '2') &&
             client.command("MAIL FROM:<sender@example.test>\r\n", '2') &&
             client.command("RCPT TO:<reader@example.test>\r\n", '2') && client.command("DATA\r\n", '3') &&
             client.command(wire, '2') && client.command("QUIT\r\n", '2');
    }
    const double seconds = since(start);
    if (!sent) state.SkipWithError("raw send failed");
    record(state, jobName("send raw", size), size, seconds, 0);
  }
}

void BM_RawPop3Retrieve(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const std::string retr = "RETR " + std::to_string(state.range(0) + 1) + "\r\n";
  for (auto _ : state) {
    const auto start = Clock::now();
    bool got = false;
    {
      RawClient client(sink->pop3Port);
      got = client.until("\r\n") && client.put("USER bench\r\n") && client.until("\r\n") &&
            client.put("PASS bench\r\n") && client.until("\r\n") && client.put(retr) &&
            client.until("\r\n.\r\n", size + size / 32 + 64) && client.reply().size() > size &&
            client.put("QUIT\r\n") && client.until("\r\n");
    }
    const double seconds = since(start);
    if (!got) state.SkipWithError("raw retrieval failed");
    record(state, jobName("retrieve raw", size), size, seconds, 0);
  }
}

// A file whose base64 form, as an attachment, makes a message of about size
// bytes.
const std::string& attachmentFile(size_t size) {
  static std::map<size_t, std::string> files;
  auto found = files.find(size);
  if (found != files.end()) return found->second;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvo-bench-" +
                     std::to_string(::getpid()) + "-" + std::to_string(size) + ".bin";
  std::string bytes(size / 78 * 57, '\0');
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return files[size] = path;
}

// A message with one attachment of about size bytes in its base64 form,
// composed through the public interface (the attachment is read once here);
// null when that fails.
MessageHandle* composed(size_t size) {
  MessageHandle* message = nullptr;
  AddressPair author{const_cast<char*>("sender@example.test"), nullptr};
  AddressPair reader{const_cast<char*>("reader@example.test"), nullptr};
  const bool made = Kvo_EmailAllocateMessage(&message) == EMAIL_SUCCESS &&
                    Kvo_EmailAddAuthor(message, &author) == EMAIL_SUCCESS &&
                    Kvo_EmailAddRecipient(message, &reader, RECIPIENT_TO) == EMAIL_SUCCESS &&
                    Kvo_EmailSetSubject(message, "Figures") == EMAIL_SUCCESS &&
                    Kvo_EmailAddAttachment(message, attachmentFile(size).c_str(), ENCODING_BASE64, nullptr,
                                           nullptr) == EMAIL_SUCCESS;
  if (!made && message != nullptr) Kvo_EmailFreeMessage(&message);
  return made ? message : nullptr;
}

// Sends the message to the sink through the public interface, encoding the
// attachment as it goes.
bool sendComposed(MessageHandle* message, uint16_t port) {
  SessionHandle session = nullptr;
  const bool sent = Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", port) == EMAIL_SUCCESS &&
                    Kvo_EmailSmtpConnect(session) == EMAIL_SUCCESS &&
                    Kvo_EmailSmtpSetAuthInfo(session, "bench", "bench") == EMAIL_SUCCESS &&
                    Kvo_EmailSmtpLogin(session, 0) == EMAIL_SUCCESS &&
                    Kvo_EmailSmtpSendMessage(session, message, 0, nullptr, 0) == EMAIL_SUCCESS &&
                    Kvo_EmailSmtpDisconnect(session) == EMAIL_SUCCESS;
  if (session != nullptr) Kvo_EmailDestroySmtpSession(&session);
  return sent;
}

// Composing a message with one attachment and sending it.
void BM_OursComposeAndSend(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  attachmentFile(size);
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    MessageHandle* message = composed(size);
    const bool sent = message != nullptr && sendComposed(message, sink->smtpPort);
    if (message != nullptr) Kvo_EmailFreeMessage(&message);
    const double seconds = since(start);
    if (!sent) state.SkipWithError("compose and send failed");
    record(state, jobName("compose+send ours", size), size, seconds, addedPeak());
  }
}

// The send alone of a message composed beforehand: the session's part and
// the base64 encoding, without reading the attachment.
void BM_OursSendComposed(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  MessageHandle* message = composed(size);
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    const bool sent = message != nullptr && sendComposed(message, sink->smtpPort);
    const double seconds = since(start);
    if (!sent) state.SkipWithError("send failed");
    record(state, jobName("send composed ours", size), size, seconds, addedPeak());
  }
  if (message != nullptr) Kvo_EmailFreeMessage(&message);
}

// The composed message saved to a file, for curl to send the same text.
const std::string& composedFile(size_t size) {
  static std::map<size_t, std::string> files;
  auto found = files.find(size);
  if (found != files.end()) return found->second;
  std::string path = attachmentFile(size) + ".eml";
  MessageHandle* message = composed(size);
  if (message == nullptr ||
      Kvo_EmailSaveMessage(message, path.c_str(), SAVE_FLAG_OVERWRITE) != EMAIL_SUCCESS) {
    path.clear();
  }
  if (message != nullptr) Kvo_EmailFreeMessage(&message);
  return files[size] = path;
}

void BM_CurlSendComposed(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const std::string& file = composedFile(size);
  const std::string url = "smtp://127.0.0.1:" + std::to_string(sink->smtpPort) + "/client.test";
  timeCurl(state,
           {"curl", "-sS", url, "--mail-from", "sender@example.test", "--mail-rcpt", "reader@example.test",
            "-T", file, "-u", "bench:bench", "--login-options", "AUTH=LOGIN"},
           "send composed curl", size);
}

void BM_CurlSmtpSend(benchmark::State& state) { curlSmtpSend(state, false); }
void BM_CurlSmtpSendTls(benchmark::State& state) { curlSmtpSend(state, true); }

void oursPop3Retrieve(benchmark::State& state, bool tls) {
  const size_t size = kSizes[state.range(0)];
  const int64_t number = state.range(0) + 1;
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    {
      std::string text;
      kvo::Pop3Session session;
      session.setHost("127.0.0.1");
      session.setPort(tls ? sink->pop3sPort : sink->pop3Port);
      if (tls) useTls(session);
      const bool got = session.connect() && session.login("bench", "bench") &&
                       session.retrieve(number, false, false, text) && session.quit();
      if (!got || text.size() != size) state.SkipWithError("retrieval failed");
    }
    const double seconds = since(start);
    record(state, jobName(tls ? "retrieve tls ours" : "retrieve ours", size), size, seconds, addedPeak());
  }
}

void BM_OursPop3Retrieve(benchmark::State& state) { oursPop3Retrieve(state, false); }
void BM_OursPop3RetrieveTls(benchmark::State& state) { oursPop3Retrieve(state, true); }

// The same through the public interface, parsing into a parsed message.
void BM_OursPop3GetMessage(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const auto number = static_cast<int32_t>(state.range(0) + 1);
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    SessionHandle session = nullptr;
    MessageHandle* message = nullptr;
    const bool got = Kvo_EmailCreatePop3Session(&session, "127.0.0.1", sink->pop3Port) == EMAIL_SUCCESS &&
                     Kvo_EmailPop3Connect(session) == EMAIL_SUCCESS &&
                     Kvo_EmailPop3Login(session, "bench", "bench", 0) == EMAIL_SUCCESS &&
                     Kvo_EmailPop3GetMessage(session, &message, number, 0, nullptr, 0) == EMAIL_SUCCESS &&
                     Kvo_EmailPop3Disconnect(session) == EMAIL_SUCCESS;
    if (message != nullptr) Kvo_EmailFreeMessage(&message);
    if (session != nullptr) Kvo_EmailDestroyPop3Session(&session);
    const double seconds = since(start);
    if (!got) state.SkipWithError("retrieval failed");
    record(state, jobName("retrieve+parse ours", size), size, seconds, addedPeak());
  }
}

void curlPop3Retrieve(benchmark::State& state, bool tls) {
  const size_t size = kSizes[state.range(0)];
  const std::string url = (tls ? "pop3s://127.0.0.1:" + std::to_string(sink->pop3sPort)
                               : "pop3://127.0.0.1:" + std::to_string(sink->pop3Port)) +
                          "/" + std::to_string(state.range(0) + 1);
  std::vector<std::string> command = {"curl", "-sS", url, "-u", "bench:bench", "-o", "/dev/null"};
  if (tls) command.insert(command.end(), {"--cacert", certificate.cert});
  timeCurl(state, command, tls ? "retrieve tls curl" : "retrieve curl", size);
}

void BM_CurlPop3Retrieve(benchmark::State& state) { curlPop3Retrieve(state, false); }
void BM_CurlPop3RetrieveTls(benchmark::State& state) { curlPop3Retrieve(state, true); }

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("MB_index")
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
}

BENCHMARK(BM_RawPop3Retrieve)->Apply(sizes);
BENCHMARK(BM_OursPop3Retrieve)->Apply(sizes);
BENCHMARK(BM_CurlPop3Retrieve)->Apply(sizes);
BENCHMARK(BM_OursPop3GetMessage)->Apply(sizes);
BENCHMARK(BM_RawSmtpSend)->Apply(sizes);
BENCHMARK(BM_OursSmtpSend)->Apply(sizes);
BENCHMARK(BM_CurlSmtpSend)->Apply(sizes);
BENCHMARK(BM_OursPop3RetrieveTls)->Apply(sizes);
BENCHMARK(BM_CurlPop3RetrieveTls)->Apply(sizes);
BENCHMARK(BM_OursSmtpSendTls)->Apply(sizes);
BENCHMARK(BM_CurlSmtpSendTls)->Apply(sizes);
BENCHMARK(BM_OursComposeAndSend)->Apply(sizes);
BENCHMARK(BM_OursSendComposed)->Apply(sizes);
BENCHMARK(BM_CurlSendComposed)->Apply(sizes);

void summary() {
  std::printf(
      "\nSummary (best of the iterations; peak RSS: what the job added to this process, for curl its "
      "whole process):\n");
  for (const auto& [job, seconds] : bestSeconds) {
    const double megabytes = std::stod(job.substr(job.rfind(' ', job.size() - 4) + 1));
    std::printf("  %-26s %8.1f ms %8.1f MB/s   peak RSS %7.1f MB\n", job.c_str(), seconds * 1e3,
                megabytes / seconds, static_cast<double>(peakBytes[job]) / 1e6);
  }
  const auto ratio = [](const std::string& a, const std::string& b) {
    const auto x = bestSeconds.find(a);
    const auto y = bestSeconds.find(b);
    return x == bestSeconds.end() || y == bestSeconds.end() ? 0.0 : x->second / y->second;
  };
  std::printf("  retrieval 100 MB / 20 MB time: %.2f (linear: 5; at most about 5.5)\n",
              ratio("retrieve ours 100 MB", "retrieve ours 20 MB"));
  for (const char* size : {"20 MB", "100 MB"}) {
    std::printf(
        "  %s: curl time / ours: send %.2f, compose+send %.2f (send alone %.2f), retrieve %.2f, "
        "retrieve+parse "
        "%.2f\n",
        size, ratio(std::string("send curl ") + size, std::string("send ours ") + size),
        ratio(std::string("send composed curl ") + size, std::string("compose+send ours ") + size),
        ratio(std::string("send composed curl ") + size, std::string("send composed ours ") + size),
        ratio(std::string("retrieve curl ") + size, std::string("retrieve ours ") + size),
        ratio(std::string("retrieve curl ") + size, std::string("retrieve+parse ours ") + size));
    std::printf(
        "  %s: sink ceiling (raw client) time / ours: send %.2f, compose+send %.2f, retrieve+parse %.2f\n",
        size, ratio(std::string("send raw ") + size, std::string("send ours ") + size),
        ratio(std::string("send raw ") + size, std::string("compose+send ours ") + size),
        ratio(std::string("retrieve raw ") + size, std::string("retrieve+parse ours ") + size));
    std::printf("  %s over TLS: curl time / ours: send %.2f, retrieve %.2f (goal: at least 1.5)\n", size,
                ratio(std::string("send tls curl ") + size, std::string("send tls ours ") + size),
                ratio(std::string("retrieve tls curl ") + size, std::string("retrieve tls ours ") + size));
    std::printf("  %s: our TLS time / our plain time: send %.2f, retrieve %.2f (goal: at most 1.15)\n", size,
                ratio(std::string("send tls ours ") + size, std::string("send ours ") + size),
                ratio(std::string("retrieve tls ours ") + size, std::string("retrieve ours ") + size));
  }
}

// One compose + send of the 100 MB case in this process, then its peak
// resident set size beside the attachment's size.
int reportComposeSendPeak() {
  const size_t size = kSizes[1];
  const std::string& file = attachmentFile(size);
  struct stat attachment {};
  if (::stat(file.c_str(), &attachment) != 0) return 1;
  // The file was made in this process; the peak counts from here.
  malloc_trim(0);
  resetPeak();
  MessageHandle* message = composed(size);
  const bool sent = message != nullptr && sendComposed(message, sink->smtpPort);
  if (message != nullptr) Kvo_EmailFreeMessage(&message);
  std::remove(file.c_str());
  if (!sent) {
    std::fprintf(stderr, "compose and send failed\n");
    return 1;
  }
  constexpr double kMiB = 1 << 20;
  const double peak = static_cast<double>(residentPeak()) / kMiB;
  const double held = static_cast<double>(attachment.st_size) / kMiB;
  std::printf(
      "compose+send %zu MB: attachment %.1f MiB, peak RSS %.1f MiB (%.1f MiB over the attachment; "
      "bound: 32)\n",
      size / 1'000'000, held, peak, peak - held);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--measure") return measureCommand(argv + 2);
  selfPath = argv[0];
  sinkPath = selfPath.substr(0, selfPath.find_last_of('/') + 1) + "mail_sink";
  // A fixed threshold: every large block comes fresh from the system. With
  // glibc's adaptive one a 20 MB block is recycled from the heap while a
  // 100 MB one never is, and the two sizes would not be measured alike.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  benchmark::Initialize(&argc, argv);
  if (!certificate.make()) {
    std::fprintf(stderr, "cannot make the sink's certificate with openssl\n");
    return 1;
  }
  Sink running;
  if (!running.start()) {
    std::fprintf(stderr, "cannot start %s\n", sinkPath.c_str());
    return 1;
  }
  sink = &running;
  if (argc > 1 && std::string(argv[1]) == "--peak-rss=compose-send") return reportComposeSendPeak();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  for (size_t size : kSizes) {
    std::remove(fixture(size).path.c_str());
    std::remove(attachmentFile(size).c_str());
    std::remove(composedFile(size).c_str());
  }
  return 0;
}
