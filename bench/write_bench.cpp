// Composing a message and writing it to a file, through the C interface,
// against GMime doing the same in the same run.
//
//   write_bench                          Google Benchmark runs (MB/s of content)
//   write_bench --peak-rss=CASE,WRITER   one write in this process, then its peak
//                                        resident set size (CASE: attach20,
//                                        attach64, body64, all; WRITER: ours, gmime)
//
// The cases: a 20 MB and a 64 MB attachment of random bytes in base64, a
// 64 MB text body in quoted-printable, and all three in one message. Both
// writers read the attachments from their files and write the message to a
// file; the body is text the caller holds in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvo_email.h"

namespace {

// Times two ways of composing a message and saving it to a file, or measures the peak memory of
// one such write. main either hands a --peak-rss argument to reportPeakRss or registers each case
// once per writer and lets Google Benchmark drive run. Both paths call prepare first, so that the
// attachment files and the body text exist before the measured write, and then reach writeOurs or
// writeGMime through one shared signature. Both writers take their inputs from workspace() and
// bodyText(), which build their static objects on first use and keep them until the process ends.
constexpr size_t kMiB = size_t{1} << 20;

// Each true flag adds one part to the message. The name serves both as the CASE argument and as
// the end of the benchmark name, as in Ours/all.
struct Case {
  const char* name;
  bool attach20;
  bool attach64;
  bool body64;
};

constexpr Case kCases[] = {
    {"attach20", true, false, false},
    {"attach64", false, true, false},
    {"body64", false, false, true},
    {"all", true, true, true},
};

// Where the inputs and outputs live; made once, removed at exit.
class Workspace {
 public:
  Workspace() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so they must stay at the end of a writable
    // string. An empty TMPDIR counts as unset; otherwise the path would start at the root
    // directory.
    directory_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvo-write-bench-XXXXXX";
    if (mkdtemp(directory_.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
  }
  ~Workspace() {
    // rmdir removes only an empty directory, so the name of any further file made here has to join
    // this list. Unlinking a name that was never created fails harmlessly.
    for (const char* name : {"attach20.bin", "attach64.bin", "ours.eml", "gmime.eml"})
      unlink(path(name).c_str());
    rmdir(directory_.c_str());
  }
  std::string path(const char* name) const { return directory_ + "/" + name; }

  // The attachment of that many MiB: a file of random bytes, made on first
  // use and written in pieces so that making it costs no memory.
  std::string attachment(size_t mebibytes) {
    // The size must be 20 or 64: any other value would share the name, and so the contents, of the
    // 64 MiB file.
    const std::string name = path(mebibytes == 20 ? "attach20.bin" : "attach64.bin");
    if (access(name.c_str(), R_OK) == 0) return name;
    FILE* file = std::fopen(name.c_str(), "wb");
    // A fixed seed gives the same bytes on every run, and mixing in the size makes the two files
    // differ. The state must not start at zero, because the shifts and XORs below would then keep
    // it zero.
    uint64_t state = 0x9E3779B97F4A7C15u ^ mebibytes;
    std::string chunk(kMiB, '\0');
    for (size_t written = 0; written < mebibytes; ++written) {
      for (size_t i = 0; i < chunk.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Each state fills eight bytes, lowest first, whatever the byte order of the machine. The
        // chunk size is a multiple of 8, so i + k stays in range.
        for (size_t k = 0; k < 8; ++k) chunk[i + k] = static_cast<char>(state >> (8 * k));
      }
      std::fwrite(chunk.data(), 1, chunk.size(), file);
    }
    std::fclose(file);
    return name;
  }

 private:
  std::string directory_;
};

Workspace& workspace() {
  static Workspace instance;
  return instance;
}

// 64 MB of prose-like lines of about 70 characters, CR LF ended.
const std::string& bodyText() {
  static const std::string text = [] {
    static constexpr std::string_view words[] = {
        "the",  "message", "writer",  "encodes",          "each",  "line", "of",       "text", "once,",
        "into", "one",     "buffer;", "quoted-printable", "keeps", "it",   "readable", "=",    "caf\xC3\xA9"};
    std::string out;
    // The loop stops at the first word that reaches 64 MiB, so it overshoots by less than one word
    // and a line end. The spare 128 bytes cover that, and the string never reallocates, which
    // would raise the peak memory.
    out.reserve(64 * kMiB + 128);
    size_t line = 0;
    for (size_t i = 0; out.size() < 64 * kMiB; ++i) {
      const std::string_view word = words[(i * 7 + i / 5) % std::size(words)];
      out += word;
      line += word.size();
      // Tested after the word is added, so a line ends with the first word that takes it past 64
      // characters, and words are never split.
      if (line > 64) {
        out += "\r\n";
        line = 0;
      } else {
        out += ' ';
        ++line;
      }
    }
    return out;
  }();
  return text;
}

// Counts bytes before encoding, so both writers are rated on the same amount however long their
// output is. The body is asked for its real size, as it can run slightly past 64 MiB.
size_t contentBytes(const Case& c) {
  return (c.attach20 ? 20 * kMiB : 0) + (c.attach64 ? 64 * kMiB : 0) + (c.body64 ? bodyText().size() : 0);
}

// The inputs a case needs, made before anything is timed.
void prepare(const Case& c) {
  if (c.attach20) workspace().attachment(20);
  if (c.attach64) workspace().attachment(64);
  if (c.body64) bodyText();
}

// Once a step fails, ok stays false and the later steps are skipped, but the message is still
// freed. The parts go in as body, 20 MiB file, 64 MiB file, the same order as in writeGMime.
bool writeOurs(const Case& c, const std::string& output) {
  MessageHandle* message = nullptr;
  if (Kvo_EmailAllocateMessage(&message) != EMAIL_SUCCESS) return false;
  AddressPair author = {const_cast<char*>("sales@example.com"), const_cast<char*>("Sales Desk")};
  AddressPair recipient = {const_cast<char*>("r@example.org"), nullptr};
  bool ok = Kvo_EmailAddAuthor(message, &author) == EMAIL_SUCCESS &&
            Kvo_EmailAddRecipient(message, &recipient, RECIPIENT_TO) == EMAIL_SUCCESS &&
            Kvo_EmailSetSubject(message, "Report") == EMAIL_SUCCESS;
  if (ok && c.body64) {
    ok = Kvo_EmailSetBody(message, bodyText().c_str(), BODY_FORMAT_PLAIN, nullptr, "utf-8",
                          ENCODING_QUOTED_PRINTABLE) == EMAIL_SUCCESS;
  }
  if (ok && c.attach20) {
    ok = Kvo_EmailAddAttachment(message, workspace().attachment(20).c_str(), ENCODING_BASE64, nullptr,
                                nullptr) == EMAIL_SUCCESS;
  }
  if (ok && c.attach64) {
    ok = Kvo_EmailAddAttachment(message, workspace().attachment(64).c_str(), ENCODING_BASE64, nullptr,
                                nullptr) == EMAIL_SUCCESS;
  }
  ok = ok && Kvo_EmailSaveMessage(message, output.c_str(), SAVE_FLAG_OVERWRITE) == EMAIL_SUCCESS;
  Kvo_EmailFreeMessage(&message);
  return ok;
}

// Returns a part whose one reference belongs to the caller, or null if the file can't be opened.
// The wrapper and the part each take their own reference to what they are given, so the local ones
// are dropped right after.
GMimePart* gmimeAttachment(const std::string& path, const char* fileName) {
  GError* error = nullptr;
  GMimeStream* file = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, &error);
  if (file == nullptr) {
    g_error_free(error);
    return nullptr;
  }
  // The default encoding marks the stream as raw bytes; the base64 set on the part below is
  // applied when the message is written.
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(file, GMIME_CONTENT_ENCODING_DEFAULT);
  g_object_unref(file);
  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  g_mime_part_set_content(part, content);
  g_object_unref(content);
  g_mime_part_set_filename(part, fileName);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return part;
}

bool writeGMime(const Case& c, const std::string& output) {
  GMimeMessage* message = g_mime_message_new(TRUE);
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "Sales Desk", "sales@example.com");
  g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, nullptr, "r@example.org");
  g_mime_message_set_subject(message, "Report", nullptr);
  GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
  bool ok = true;
  if (c.body64) {
    GMimeTextPart* body = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_charset(body, "utf-8");
    g_mime_text_part_set_text(body, bodyText().c_str());
    g_mime_part_set_content_encoding(GMIME_PART(body), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_multipart_add(mixed, GMIME_OBJECT(body));
    g_object_unref(body);
  }
  for (const auto& [wanted, mebibytes] :
       {std::pair{c.attach20, size_t{20}}, std::pair{c.attach64, size_t{64}}}) {
    if (!wanted) continue;
    GMimePart* part =
        gmimeAttachment(workspace().attachment(mebibytes), mebibytes == 20 ? "attach20.bin" : "attach64.bin");
    // A failed attachment doesn't return early: the result is remembered so that the objects built
    // so far are still released at the end.
    ok = ok && part != nullptr;
    if (part != nullptr) {
      g_mime_multipart_add(mixed, GMIME_OBJECT(part));
      g_object_unref(part);
    }
  }
  g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
  g_object_unref(mixed);

  GError* error = nullptr;
  GMimeStream* out = g_mime_stream_fs_open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644, &error);
  if (out == nullptr) {
    g_error_free(error);
    ok = false;
  } else {
    // The write returns a byte count, or -1 on error, hence the test for more than zero. The flush
    // is checked too, so a late error makes the write count as failed.
    ok = ok && g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out) > 0;
    ok = ok && g_mime_stream_flush(out) == 0;
    g_object_unref(out);
  }
  g_object_unref(message);
  return ok;
}

using Writer = bool (*)(const Case&, const std::string&);

// Inputs and the output path are made before the loop and stay out of the timing. Each iteration
// overwrites the same output file.
void run(benchmark::State& state, const Case& c, Writer writer, const char* output) {
  prepare(c);
  const std::string path = workspace().path(output);
  for (auto _ : state) {
    if (!writer(c, path)) {
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError("the write failed");
      break;
    }
  }
  // Three iterations of attach20, for example, count as 60 MiB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(contentBytes(c)));
}

void BM_Ours(benchmark::State& state, const Case* c) { run(state, *c, writeOurs, "ours.eml"); }
void BM_GMime(benchmark::State& state, const Case* c) { run(state, *c, writeGMime, "gmime.eml"); }

// The peak covers the whole life of the process and never falls, which is why one process measures
// just one writer.
double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

int reportPeakRss(std::string_view which) {
  const size_t comma = which.find(',');
  const std::string_view caseName = which.substr(0, comma);
  // Without a comma the case name is the whole argument and the writer is empty, which leads to
  // the usage message and exit code 2.
  const std::string_view writerName = comma == std::string_view::npos ? "" : which.substr(comma + 1);
  const Case* chosen = nullptr;
  for (const Case& c : kCases) {
    if (caseName == c.name) chosen = &c;
  }
  if (chosen == nullptr || (writerName != "ours" && writerName != "gmime")) {
    std::fprintf(stderr, "usage: --peak-rss=attach20|attach64|body64|all,ours|gmime\n");
    return 2;
  }
  prepare(*chosen);
  // Has to be read between prepare and the write. If the write stays below the peak already
  // reached, the difference printed is 0.
  const double inputs = peakMiB();
  const bool ours = writerName == "ours";
  const std::string output = workspace().path(ours ? "ours.eml" : "gmime.eml");
  if (!(ours ? writeOurs : writeGMime)(*chosen, output)) {
    std::fprintf(stderr, "the write failed\n");
    return 1;
  }
  const double after = peakMiB();
  std::printf(
      "%-8s %-5s content %6.1f MiB  peak RSS %7.1f MiB  (inputs held %6.1f MiB, write added %7.1f MiB)\n",
      chosen->name, ours ? "ours" : "gmime", static_cast<double>(contentBytes(*chosen)) / kMiB, after, inputs,
      after - inputs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  constexpr std::string_view flag = "--peak-rss=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Handled before benchmark::Initialize, since Google Benchmark doesn't know this flag and the
    // check for unrecognized arguments would end the program.
    if (argument.substr(0, flag.size()) == flag) return reportPeakRss(argument.substr(flag.size()));
  }
  // The benchmarks keep a pointer to the case until they run, which works because kCases has
  // static storage.
  for (const Case& c : kCases) {
    // Wall time: the writes end in the file system, not on the CPU alone.
    benchmark::RegisterBenchmark((std::string("Ours/") + c.name).c_str(), BM_Ours, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string("GMime/") + c.name).c_str(), BM_GMime, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
