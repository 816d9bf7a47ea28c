// SMTP send and POP3 retrieval over loopback against the local sink
// (mail_sink, built beside this program), and the same jobs done by curl as a
// child process, in the same run. Prints MB/s and peak RSS per job, then a
// summary: how retrieval scales from 20 MB to 100 MB and how each job
// compares with curl.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvo_email.h"
#include "parse/parsed_message.h"
#include "transport/pop3_session.h"
#include "transport/smtp_session.h"

extern char** environ;

namespace {

constexpr size_t kSizes[] = {20'000'000, 100'000'000};

std::string sinkPath;  // beside this program

// A child process with a pipe to its stdin (closing it ends a sink) and its
// stdout read into text, or discarded.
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

// Waits for the child; its peak RSS in bytes, or -1 when it failed.
long waitFor(Child& child) {
  if (child.input >= 0) ::close(child.input);
  int status = 0;
  rusage usage{};
  if (child.pid < 0 || ::wait4(child.pid, &status, 0, &usage) != child.pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss * 1024L;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[1 << 16];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// The sink serves message 1 of 20 MB and message 2 of 100 MB.
struct Sink {
  Child child;
  uint16_t smtpPort = 0;
  uint16_t pop3Port = 0;

  bool start() {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> args = {sinkPath};
    for (size_t size : kSizes) args.push_back(std::to_string(size));
    child = spawn(args, out[1]);
    ::close(out[1]);
    FILE* ports = ::fdopen(out[0], "r");
    unsigned smtp = 0;
    unsigned pop3 = 0;
    const bool read = ports != nullptr && std::fscanf(ports, "smtp %u pop3 %u", &smtp, &pop3) == 2;
    if (ports != nullptr) std::fclose(ports);
    smtpPort = static_cast<uint16_t>(smtp);
    pop3Port = static_cast<uint16_t>(pop3);
    return child.pid > 0 && read;
  }
  ~Sink() {
    if (child.pid > 0) waitFor(child);
  }
};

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

// Peak RSS of this process since the last reset, in bytes.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakRss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024L;
  }
  return -1;
}

// Seconds per job, the best of the iterations, for the summary.
std::map<std::string, double> bestSeconds;

void record(benchmark::State& state, const std::string& job, size_t bytes, double seconds, long peak) {
  state.SetIterationTime(seconds);
  auto& best = bestSeconds[job];
  best = best == 0 ? seconds : std::min(best, seconds);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["peak_RSS_MB"] =
      benchmark::Counter(static_cast<double>(peak) / 1e6, benchmark::Counter::kAvgIterations);
}

std::string jobName(const char* what, size_t size) {
  return std::string(what) + " " + std::to_string(size / 1'000'000) + " MB";
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_OursSmtpSend(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const Fixture& message = fixture(size);
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    kvo::SmtpSession session;
    session.setHost("127.0.0.1");
    session.setPort(sink->smtpPort);
    session.setCredentials("bench", "bench");
    const bool sent = session.connectAndHello() && session.login() &&
                      session.mailFrom("sender@example.test") && session.rcptTo("reader@example.test") &&
                      session.data(message.text, false) && session.quit();
    const double seconds = since(start);
    if (!sent) state.SkipWithError(("send failed: " + std::to_string(session.lastError)).c_str());
    record(state, jobName("send ours", size), size, seconds, peakRss());
  }
}

void BM_CurlSmtpSend(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const Fixture& message = fixture(size);
  const std::string url = "smtp://127.0.0.1:" + std::to_string(sink->smtpPort) + "/client.test";
  for (auto _ : state) {
    const auto start = Clock::now();
    Child curl =
        spawn({"curl", "-sS", url, "--mail-from", "sender@example.test", "--mail-rcpt", "reader@example.test",
               "-T", message.path, "-u", "bench:bench", "--login-options", "AUTH=LOGIN"},
              -1);
    const long peak = waitFor(curl);
    const double seconds = since(start);
    if (peak < 0) state.SkipWithError("curl failed");
    record(state, jobName("send curl", size), size, seconds, peak);
  }
}

void BM_OursPop3Retrieve(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const int64_t number = state.range(0) + 1;
  for (auto _ : state) {
    resetPeak();
    const auto start = Clock::now();
    std::string text;
    {
      kvo::Pop3Session session;
      session.setHost("127.0.0.1");
      session.setPort(sink->pop3Port);
      const bool got = session.connect() && session.login("bench", "bench") &&
                       session.retrieve(number, false, false, text) && session.quit();
      if (!got || text.size() != size) state.SkipWithError("retrieval failed");
    }
    const double seconds = since(start);
    record(state, jobName("retrieve ours", size), size, seconds, peakRss());
  }
}

// The same through the public interface: retrieval and parsing into a
// parsed message.
void BM_OursPop3GetMessage(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const int32_t number = static_cast<int32_t>(state.range(0) + 1);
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
    record(state, jobName("retrieve+parse ours", size), size, seconds, peakRss());
  }
}

void BM_CurlPop3Retrieve(benchmark::State& state) {
  const size_t size = kSizes[state.range(0)];
  const std::string url =
      "pop3://127.0.0.1:" + std::to_string(sink->pop3Port) + "/" + std::to_string(state.range(0) + 1);
  for (auto _ : state) {
    const auto start = Clock::now();
    Child curl = spawn({"curl", "-sS", url, "-u", "bench:bench", "-o", "/dev/null"}, -1);
    const long peak = waitFor(curl);
    const double seconds = since(start);
    if (peak < 0) state.SkipWithError("curl failed");
    record(state, jobName("retrieve curl", size), size, seconds, peak);
  }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("MB_index")
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
}

BENCHMARK(BM_OursSmtpSend)->Apply(sizes);
BENCHMARK(BM_CurlSmtpSend)->Apply(sizes);
BENCHMARK(BM_OursPop3Retrieve)->Apply(sizes);
BENCHMARK(BM_CurlPop3Retrieve)->Apply(sizes);
BENCHMARK(BM_OursPop3GetMessage)->Apply(sizes);

void summary() {
  std::printf("\nSummary (best of the iterations):\n");
  for (const auto& [job, seconds] : bestSeconds) {
    const double megabytes = std::stod(job.substr(job.rfind(' ', job.size() - 4) + 1));
    std::printf("  %-26s %8.1f ms %8.1f MB/s\n", job.c_str(), seconds * 1e3, megabytes / seconds);
  }
  const auto ratio = [](const std::string& a, const std::string& b) {
    const auto x = bestSeconds.find(a);
    const auto y = bestSeconds.find(b);
    return x == bestSeconds.end() || y == bestSeconds.end() ? 0.0 : x->second / y->second;
  };
  std::printf("  retrieval 100 MB / 20 MB time: %.2f (linear: 5; at most about 5.5)\n",
              ratio("retrieve ours 100 MB", "retrieve ours 20 MB"));
  for (const char* size : {"20 MB", "100 MB"}) {
    std::printf("  %s: curl time / ours: send %.2f, retrieve %.2f\n", size,
                ratio(std::string("send curl ") + size, std::string("send ours ") + size),
                ratio(std::string("retrieve curl ") + size, std::string("retrieve ours ") + size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  sinkPath = self.substr(0, self.find_last_of('/') + 1) + "mail_sink";
  benchmark::Initialize(&argc, argv);
  Sink running;
  if (!running.start()) {
    std::fprintf(stderr, "cannot start %s\n", sinkPath.c_str());
    return 1;
  }
  sink = &running;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  for (size_t size : kSizes) std::remove(fixture(size).path.c_str());
  return 0;
}
