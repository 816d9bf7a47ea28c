// Parsing throughput on generated messages, and the parser's peak memory.
//
//   parse_bench                      Google Benchmark runs (MB/s of message text)
//   parse_bench --peak-rss=single    parse the 100 MB single attachment once and
//   parse_bench --peak-rss=multipart report the peak resident set size
//
// In "moved" runs the text is handed over as a std::string (as the POP3
// client and the file loader do) and the copy that makes a fresh input for
// each iteration is not timed; "copied" runs time that copy too, as a caller
// with a plain C string pays it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "parse/message_text.h"
#include "parse/parsed_message.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Base64-looking lines of 76 characters, about size bytes in all.
void appendBase64Lines(std::string& out, size_t size) {
  // No padding character in this alphabet, so each line stands for 57 whole bytes.
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line;
  // 7 and 64 share no factor, so the steps pass through all 64 characters before the pattern
  // repeats: i = 0, 1, 9, 10 give A, H, / and G.
  for (size_t i = 0; i < 76; ++i) line += alphabet[(i * 7) % 64];
  line += "\r\n";
  // The loop below stops at the first whole line that reaches size, at most 77 bytes past it. The
  // extra line of room covers that, so the appends never reallocate.
  out.reserve(out.size() + size + line.size());
  for (size_t written = 0; written < size; written += line.size()) out += line;
}

// The header block is left open, without the empty line that ends it, so a caller can add fields
// and must then write that line itself.
std::string headers(std::string_view contentType) {
  std::string text =
      "Return-Path: <ann@example.org>\r\n"
      "Received: from mx.example.org by mail.example.net; Tue, 7 Jan 2003 09:00:01 +0100\r\n"
      "From: Ann Example <ann@example.org>\r\n"
      "To: Bob <bob@example.net>, carol@example.net, Team: dave@example.net, erin@example.net;\r\n"
      "Subject: Generated message for the parser benchmark\r\n"
      "Date: Tue, 7 Jan 2003 08:59:57 +0100\r\n"
      "Message-ID: <20030107.1@example.org>\r\n"
      "MIME-Version: 1.0\r\n";
  text += "Content-Type: ";
  text += contentType;
  text += "\r\n";
  return text;
}

std::string plainMessage() {
  std::string text = headers("text/plain; charset=us-ascii");
  text += "\r\n";
  // The headers count towards the 2048 bytes, and the last line may run past them.
  while (text.size() < 2048)
    text += "A line of ordinary body text, as a person would write it in a letter.\r\n";
  return text;
}

std::string multipartMessage() {
  std::string text = headers("multipart/mixed; boundary=\"=_bench_boundary\"");
  text += "\r\nThis is a multi-part message in MIME format.\r\n";
  // Each delimiter brings its own leading CR LF, which MIME counts as part of the delimiter and
  // not of the body before it.
  text +=
      "\r\n--=_bench_boundary\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the attachments.\r\n";
  for (int i = 0; i < 3; ++i) {
    text += "\r\n--=_bench_boundary\r\nContent-Type: application/octet-stream\r\n";
    text += "Content-Disposition: attachment; filename=\"part" + std::to_string(i) + ".bin\"\r\n";
    text += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Multiplying before dividing keeps the size near a third: 6990506 bytes, rounded up to 89622
    // lines or 6990516 bytes. 20 / 3 first would give only 6 MiB.
    appendBase64Lines(text, 20 * kMiB / 3);
  }
  text += "\r\n--=_bench_boundary--\r\n";
  return text;
}

std::string singleAttachmentMessage() {
  std::string text = headers("application/octet-stream; name=\"large.bin\"");
  text += "Content-Disposition: attachment; filename=\"large.bin\"\r\n";
  text += "Content-Transfer-Encoding: base64\r\n\r\n";
  appendBase64Lines(text, 100 * kMiB);
  return text;
}

// Each text is built on first request and kept until exit, so repeated runs of a benchmark share
// it and the references stay valid. Any number other than 0 and 1 selects the 100 MB message.
const std::string& messageFor(int which) {
  static const std::string plain = plainMessage();
  if (which == 0) return plain;
  if (which == 1) {
    static const std::string multipart = multipartMessage();
    return multipart;
  }
  static const std::string single = singleAttachmentMessage();
  return single;
}

// The benchmark argument indexes names directly, so it must be 0 to 2 and keep the order used by
// messageFor.
void labelFor(benchmark::State& state, const std::string& text) {
  static const char* names[] = {"2 KB plain", "20 MB multipart/mixed, 3 base64 parts",
                                "100 MB single attachment"};
  state.SetLabel(names[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseMoved(benchmark::State& state) {
  const std::string& text = messageFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::string input = text;
    kvo::ParsedMessage message;
    state.ResumeTiming();
    message.takeRawText(std::move(input));
    message.parse(true);
    benchmark::DoNotOptimize(message.parts.data());
    // What the move hands to released is freed at the closing brace, while the clock is stopped.
    // Only the destructor of the moved-from message runs after timing resumes.
    state.PauseTiming();
    { kvo::ParsedMessage released = std::move(message); }
    state.ResumeTiming();
  }
  labelFor(state, text);
}

// The message is created and destroyed inside the timed loop, so its release counts here, unlike
// in the moved runs.
void BM_ParseCopied(benchmark::State& state) {
  const std::string& text = messageFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kvo::ParsedMessage message;
    message.setRawText(text);
    message.parse(true);
    benchmark::DoNotOptimize(message.parts.data());
  }
  labelFor(state, text);
}

// One parse before the loop serves all iterations. The rate counts the bytes of the original text,
// not of the written result.
void BM_Reserialise(benchmark::State& state) {
  const std::string& text = messageFor(static_cast<int>(state.range(0)));
  kvo::ParsedMessage message;
  message.setRawText(text);
  message.parse(true);
  for (auto _ : state) {
    std::string written = kvo::reserialise(message);
    benchmark::DoNotOptimize(written.data());
  }
  labelFor(state, text);
}

BENCHMARK(BM_ParseMoved)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCopied)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCopied)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reserialise)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// This is a high-water mark that never falls: memory freed earlier still counts, and later use
// below the mark does not show.
double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Builds the message, hands it to the parser as the file loader does, and
// reports how far the peak resident set grew beyond the text itself.
int reportPeakRss(std::string_view which) {
  const double start = peakMiB();
  std::string text;
  if (which == "single") {
    text = singleAttachmentMessage();
  } else if (which == "multipart") {
    text = multipartMessage();
  } else {
    std::fprintf(stderr, "unknown message \"%.*s\" (single or multipart)\n", static_cast<int>(which.size()),
                 which.data());
    return 2;
  }
  // The size must be taken before the text is moved into the message.
  const double size = static_cast<double>(text.size()) / static_cast<double>(kMiB);
  const double beforeParse = peakMiB();
  kvo::ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  const double afterParse = peakMiB();
  std::printf("message            %8.1f MiB (%d entities)\n", size, message.entityCount());
  std::printf("peak RSS at start  %8.1f MiB\n", start);
  std::printf("peak RSS, text held %7.1f MiB\n", beforeParse);
  std::printf("peak RSS, parsed   %8.1f MiB\n", afterParse);
  // Both text and parser count in the ratio: a start of 4 MiB and a parsed peak of 109 MiB for a
  // 100 MiB message give 1.05.
  std::printf("parse peak / size  %8.2f (text plus parser, over the message size)\n",
              (afterParse - start) / size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view flag = "--peak-rss=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The first match ends the program before Google Benchmark starts, which would otherwise
    // reject the flag as unrecognised. substr clamps to the length, so shorter arguments simply
    // fail to match.
    if (argument.substr(0, flag.size()) == flag) return reportPeakRss(argument.substr(flag.size()));
  }
  // Initialize removes the flags it knows from argv, so whatever remains is reported as an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
