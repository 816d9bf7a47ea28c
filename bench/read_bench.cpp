// Reading whole messages through the C interface, beside GMime doing the same
// job: load the file, read every top-level header, walk every entity down to
// the leaves, and decode every leaf into memory.
//
// The messages are generated on first use into a private temporary
// directory: 2 KB of plain text, 6 KB of headers, 20 MB of multipart/mixed
// (a quoted-printable text/html alternative and three base64 attachments),
// a 100 MB single base64 attachment, and 2,000 small messages.
//
//   read_bench                    Google Benchmark runs of every case (MB/s)
//   read_bench --table            each case once per reader in a child
//                                 process of its own: MB/s and peak RSS
//
// GMime reads each case twice: from the file, and from a memory stream of
// the file read whole first (the read is part of the timed job, as the
// load is of ours); the faster of the two is the peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "core/quoted_printable.h"
#include "kvo_email.h"

namespace {

namespace fs = std::filesystem;

// ---- generated messages ----

enum class Case { Plain2K, Headers6K, Mixed20M, Single100M, Small2000 };
constexpr Case kCases[] = {Case::Plain2K, Case::Headers6K, Case::Mixed20M, Case::Single100M, Case::Small2000};

const char* caseName(Case c) {
  switch (c) {
    case Case::Plain2K:
      return "plain_2KB";
    case Case::Headers6K:
      return "headers_6KB";
    case Case::Mixed20M:
      return "mixed_20MB";
    case Case::Single100M:
      return "base64_100MB";
    case Case::Small2000:
      return "small_x2000";
  }
  return "?";
}

// Deterministic bytes and words, so every run reads the same messages.
class Noise {
 public:
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::string bytes(size_t count) {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; i += 8) {
      const uint64_t word = next();
      for (size_t k = 0; k < 8 && i + k < count; ++k)
        out[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return out;
  }
  // Lines of words (some of them not ASCII), each ending in CR LF.
  std::string prose(size_t size, bool html) {
    static const char* const words[] = {
        "the",    "quarterly",    "figures", "caf\xC3\xA9", "m\xC3\xBCnchen", "report", "a=b", "50%", "net",
        "growth", "na\xC3\xAFve", "of",      "and",         "margin"};
    std::string out;
    out.reserve(size + 100);
    while (out.size() < size) {
      if (html) out += "<p>";
      for (int w = 0; w < 10; ++w) {
        if (w > 0) out += ' ';
        out += words[next() % (sizeof words / sizeof words[0])];
      }
      if (html) out += "</p>";
      out += "\r\n";
    }
    return out;
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

class Writer {
 public:
  explicit Writer(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(EXIT_FAILURE);
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { std::fclose(file_); }
  Writer& operator<<(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) std::exit(EXIT_FAILURE);
    return *this;
  }

 private:
  std::FILE* file_;
};

void writeHeaders(Writer& out, std::string_view subject) {
  out << "From: \"Doe, John\" <john@example.com>\r\n"
      << "To: Team: ann@example.org, \"Bob B.\" <bob@example.org>;, carol@example.org\r\n"
      << "Subject: " << subject << "\r\n"
      << "Date: Sun, 5 Jan 2003 10:20:30 +0100\r\n"
      << "Message-ID: <20030105102030.4711@example.com>\r\n"
      << "MIME-Version: 1.0\r\n";
}

// Base64 of count random bytes, written in full lines a piece at a time so
// that making a large message needs little memory.
void writeBase64(Writer& out, Noise& noise, size_t count) {
  constexpr size_t kPiece = size_t{57} * 4096;  // whole lines of 76 characters
  for (size_t done = 0; done < count; done += kPiece) {
    out << kvo::encodeBase64(noise.bytes(std::min(kPiece, count - done))) << "\r\n";
  }
}

void writeQuotedPrintable(Writer& out, Noise& noise, size_t size, bool html) {
  constexpr size_t kPiece = size_t{256} << 10;
  for (size_t done = 0; done < size;) {
    const std::string text = noise.prose(std::min(kPiece, size - done), html);
    out << kvo::encodeQuotedPrintable(text, true);  // pieces end in CR LF
    done += text.size();
  }
}

void writePlain(const fs::path& path, Noise& noise, size_t bodySize) {
  Writer out(path);
  writeHeaders(out, "Plain text");
  out << "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      << noise.prose(bodySize, false);
}

void writeManyHeaders(const fs::path& path, Noise& noise) {
  Writer out(path);
  writeHeaders(out, "=?utf-8?q?Caf=C3=A9?= with a long trace");
  size_t size = 0;
  for (int hop = 0; size < 5600; ++hop) {
    const std::string line = "Received: from relay" + std::to_string(hop) + ".example.net (relay" +
                             std::to_string(hop) + ".example.net [192.0.2." + std::to_string(hop % 250) +
                             "])\r\n\tby mx.example.org with ESMTP id " +
                             std::to_string(noise.next() % 1000000) +
                             ";\r\n\tSun, 5 Jan 2003 10:20:" + std::to_string(10 + hop % 50) + " +0100\r\n";
    const std::string extra = "X-Trace-" + std::to_string(hop) + ": " + std::to_string(noise.next()) + "\r\n";
    out << line << extra;
    size += line.size() + extra.size();
  }
  out << "Content-Type: text/plain; charset=us-ascii\r\n\r\nShort body.\r\n";
}

void writeMixed(const fs::path& path, Noise& noise) {
  Writer out(path);
  writeHeaders(out, "Quarterly figures");
  out << "Content-Type: multipart/mixed; boundary=\"=_mixed_0001\"\r\n\r\n"
      << "This is a multi-part message in MIME format.\r\n\r\n"
      << "--=_mixed_0001\r\nContent-Type: multipart/alternative; boundary=\"=_alt_0002\"\r\n\r\n"
      << "--=_alt_0002\r\nContent-Type: text/plain; charset=utf-8\r\n"
      << "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  writeQuotedPrintable(out, noise, size_t{256} << 10, false);
  out << "\r\n--=_alt_0002\r\nContent-Type: text/html; charset=utf-8\r\n"
      << "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  writeQuotedPrintable(out, noise, size_t{3} << 20, true);
  out << "\r\n--=_alt_0002--\r\n";
  for (int i = 1; i <= 3; ++i) {
    out << "\r\n--=_mixed_0001\r\nContent-Type: application/octet-stream; name=\"part" << std::to_string(i)
        << ".bin\"\r\nContent-Disposition: attachment; filename=\"part" << std::to_string(i)
        << ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    writeBase64(out, noise, size_t{4} << 20);
  }
  out << "\r\n--=_mixed_0001--\r\n";
}

void writeSingle(const fs::path& path, Noise& noise) {
  Writer out(path);
  writeHeaders(out, "One large file");
  out << "Content-Type: application/octet-stream\r\n"
      << "Content-Disposition: attachment; filename=\"archive.bin\"\r\n"
      << "Content-Transfer-Encoding: base64\r\n\r\n";
  writeBase64(out, noise, size_t{75} << 20);
}

void writeSmall(const fs::path& path, Noise& noise, int number) {
  Writer out(path);
  writeHeaders(out, "Note " + std::to_string(number));
  if (number % 3 != 0) {
    out << "Content-Type: text/plain; charset=utf-8\r\n\r\n"
        << noise.prose(static_cast<size_t>(800 + number % 1200), false);
    return;
  }
  out << "Content-Type: multipart/mixed; boundary=\"b" << std::to_string(number) << "\"\r\n\r\n"
      << "--b" << std::to_string(number) << "\r\nContent-Type: text/plain\r\n\r\n"
      << noise.prose(600, false) << "--b" << std::to_string(number)
      << "\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  writeBase64(out, noise, 1500);
  out << "--b" << std::to_string(number) << "--\r\n";
}

class Corpus {
 public:
  Corpus() {
    std::string pattern = (fs::temp_directory_path() / "kvo-read-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(EXIT_FAILURE);
    }
    directory_ = pattern;
  }
  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  // The files of a case, made the first time they are asked for.
  const std::vector<std::string>& files(Case c) {
    std::vector<std::string>& list = files_[static_cast<size_t>(c)];
    if (!list.empty()) return list;
    Noise noise;
    const fs::path base = directory_ / caseName(c);
    switch (c) {
      case Case::Plain2K:
        writePlain(base, noise, 1700);
        list.push_back(base);
        break;
      case Case::Headers6K:
        writeManyHeaders(base, noise);
        list.push_back(base);
        break;
      case Case::Mixed20M:
        writeMixed(base, noise);
        list.push_back(base);
        break;
      case Case::Single100M:
        writeSingle(base, noise);
        list.push_back(base);
        break;
      case Case::Small2000:
        fs::create_directory(base);
        for (int i = 0; i < 2000; ++i) {
          const fs::path file = base / (std::to_string(i) + ".eml");
          writeSmall(file, noise, i);
          list.push_back(file);
        }
        break;
    }
    return list;
  }

  int64_t bytes(Case c) {
    int64_t total = 0;
    for (const std::string& file : files(c)) total += static_cast<int64_t>(fs::file_size(file));
    return total;
  }

 private:
  fs::path directory_;
  std::vector<std::string> files_[std::size(kCases)];
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

// ---- the job, through the C interface ----

// What the job saw, so that neither side can skip work unnoticed.
struct Tally {
  int64_t headers = 0;
  int64_t leaves = 0;
  int64_t decoded = 0;
};

// A caller's reusable text buffer, grown when a value does not fit.
struct ValueBuffer {
  std::vector<char> data = std::vector<char>(256);
  int32_t size() const { return static_cast<int32_t>(data.size()); }
};

int32_t headerValue(MessageHandle* message, int32_t index, int32_t occurrence, ValueBuffer& name,
                    ValueBuffer& value) {
  for (;;) {
    int32_t nameLength = name.size();
    int32_t valueLength = value.size();
    Kvo_EmailGetHeaderByIndex(message, index, name.data.data(), &nameLength, value.data.data(), &valueLength,
                              occurrence);
    if (nameLength < name.size() && valueLength < value.size()) return valueLength;
    if (nameLength >= name.size()) name.data.resize(static_cast<size_t>(nameLength));
    if (valueLength >= value.size()) value.data.resize(static_cast<size_t>(valueLength));
  }
}

void readLeaf(MessageHandle* entity, Tally& tally) {
  int32_t length = 0;
  Kvo_EmailGetDecodedMimeEntityBody(entity, nullptr, &length);
  // The caller's own block for the bytes, as a C program would allocate it.
  void* bytes = std::malloc(static_cast<size_t>(std::max(length, 1)));
  Kvo_EmailGetDecodedMimeEntityBody(entity, bytes, &length);
  benchmark::DoNotOptimize(bytes);
  std::free(bytes);
  ++tally.leaves;
  tally.decoded += length;
}

void walk(MessageHandle* entity, Tally& tally) {
  int32_t count = 0;
  Kvo_EmailGetMimeEntitiesCount(entity, &count);
  if (count == 0 && entity->kind == HANDLE_KIND_ENTITY) {
    readLeaf(entity, tally);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    MessageHandle* part = nullptr;
    if (Kvo_EmailGetMimeEntity(entity, &part, i) != EMAIL_SUCCESS) std::abort();
    walk(part, tally);
    Kvo_EmailFreeMessage(&part);
  }
}

void kvoRead(const std::string& path, Tally& tally) {
  MessageHandle* message = nullptr;
  if (Kvo_EmailLoadMessage(&message, path.c_str()) != EMAIL_SUCCESS) std::abort();
  ValueBuffer name, value;
  int32_t names = 0;
  Kvo_EmailGetHeadersCount(message, &names);
  for (int32_t i = 0; i < names; ++i) {
    // Every occurrence of the name, until one is not there.
    for (int32_t occurrence = 0; headerValue(message, i, occurrence, name, value) > 0; ++occurrence) {
      ++tally.headers;
    }
  }
  walk(message, tally);
  Kvo_EmailFreeMessage(&message);
}

// ---- the same job with GMime ----

void gmimeLeaf(GMimeObject* object, Tally& tally) {
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (content == nullptr) return;
  GMimeStream* memory = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, memory);  // decodes by the transfer encoding
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
  benchmark::DoNotOptimize(bytes->data);
  ++tally.leaves;
  tally.decoded += bytes->len;
  g_object_unref(memory);
}

void gmimeVisit(GMimeObject*, GMimeObject* part, gpointer data) {
  if (GMIME_IS_PART(part)) gmimeLeaf(part, *static_cast<Tally*>(data));
}

// Parses the message in stream (taking the stream over) and does the job.
void gmimeParse(GMimeStream* stream, Tally& tally) {
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message == nullptr) std::abort();
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    benchmark::DoNotOptimize(g_mime_header_get_name(header));
    benchmark::DoNotOptimize(g_mime_header_get_value(header));
    ++tally.headers;
  }
  g_mime_message_foreach(message, gmimeVisit, &tally);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
}

void gmimeInit() {
  static const bool initialised = [] {
    g_mime_init();
    return true;
  }();
  (void)initialised;
}

void gmimeRead(const std::string& path, Tally& tally) {
  gmimeInit();
  GError* error = nullptr;
  GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, &error);
  if (stream == nullptr) std::abort();
  gmimeParse(stream, tally);
}

// The same, with the file read into memory first and parsed from there.
void gmimeReadFromMemory(const std::string& path, Tally& tally) {
  gmimeInit();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  struct stat info {};
  if (fstat(fd, &info) != 0) std::abort();
  // The stream takes the array over, so the bytes are read once and not copied.
  GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(info.st_size));
  g_byte_array_set_size(bytes, static_cast<guint>(info.st_size));
  for (size_t done = 0; done < bytes->len;) {
    const ssize_t got = read(fd, bytes->data + done, bytes->len - done);
    if (got <= 0) std::abort();
    done += static_cast<size_t>(got);
  }
  close(fd);
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
  gmimeParse(stream, tally);
}

using Reader = void (*)(const std::string&, Tally&);

Tally readAll(Case c, Reader reader) {
  Tally tally;
  for (const std::string& file : corpus().files(c)) reader(file, tally);
  return tally;
}

// ---- Google Benchmark runs ----

void run(benchmark::State& state, Case c, Reader reader) {
  const int64_t bytes = corpus().bytes(c);
  Tally tally;
  for (auto _ : state) tally = readAll(c, reader);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["leaves"] = static_cast<double>(tally.leaves);
  state.counters["decoded_MB"] = static_cast<double>(tally.decoded) / 1e6;
  state.counters["headers"] = static_cast<double>(tally.headers);
}

// ---- one case per child process: MB/s and peak RSS ----

struct Measured {
  double megabytesPerSecond = 0;
  double peakMegabytes = 0;
  Tally tally;
};

// Runs the job in a child of its own, so that its peak resident size is its
// own; the best of a few rounds gives the speed.
Measured measureInChild(Case c, Reader reader) {
  const int64_t bytes = corpus().bytes(c);  // made here, before the child starts
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Measured result;
    result.tally =
        readAll(c, reader);  // warm-up: the files in the page cache, the libraries' first-use set-up
    double best = 1e300;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
      const auto begin = std::chrono::steady_clock::now();
      result.tally = readAll(c, reader);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      best = std::min(best, took.count());
      if (round >= 2 && std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) break;
    }
    result.megabytesPerSecond = static_cast<double>(bytes) / 1e6 / best;
    if (write(channel[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  Measured result;
  if (read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) std::abort();
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return result;
}

int printTable() {
  std::printf(
      "| case | size MB | Kvo MB/s | GMime file MB/s | GMime memory MB/s | Kvo / best GMime | Kvo peak RSS "
      "MB | "
      "GMime file peak RSS MB | GMime memory peak RSS MB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (Case c : kCases) {
    const double size = static_cast<double>(corpus().bytes(c)) / 1e6;
    const Measured ours = measureInChild(c, kvoRead);
    const Measured file = measureInChild(c, gmimeRead);
    const Measured memory = measureInChild(c, gmimeReadFromMemory);
    const double best = std::max(file.megabytesPerSecond, memory.megabytesPerSecond);
    std::printf("| %s | %.3f | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f | %.1f |\n", caseName(c), size,
                ours.megabytesPerSecond, file.megabytesPerSecond, memory.megabytesPerSecond,
                ours.megabytesPerSecond / best, ours.peakMegabytes, file.peakMegabytes, memory.peakMegabytes);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: leaves %lld / %lld / %lld, decoded bytes %lld / %lld / %lld\n", caseName(c),
                 static_cast<long long>(ours.tally.leaves), static_cast<long long>(file.tally.leaves),
                 static_cast<long long>(memory.tally.leaves), static_cast<long long>(ours.tally.decoded),
                 static_cast<long long>(file.tally.decoded), static_cast<long long>(memory.tally.decoded));
  }
  return 0;
}

void registerBenchmarks() {
  for (Case c : kCases) {
    benchmark::RegisterBenchmark((std::string("Kvo/") + caseName(c)).c_str(), [c](benchmark::State& state) {
      run(state, c, kvoRead);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("GMime/") + caseName(c)).c_str(), [c](benchmark::State& state) {
      run(state, c, gmimeRead);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("GMimeMemory/") + caseName(c)).c_str(),
                                 [c](benchmark::State& state) { run(state, c, gmimeReadFromMemory); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--table") == 0) return printTable();
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
