// Throughput of the four content-transfer codecs on 64 MB of input: random
// bytes for the encoders, their encoded forms for the decoders. Rates count
// input bytes.
//
// Each codec runs twice: as callers meet it, with a new result string per
// call, and into one reused buffer. A new 64 MB block comes fresh from the
// kernel every time, and on a virtual machine its page faults can cost as
// much as the codec; the reused runs show the codec alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/base64.h"
#include "core/quoted_printable.h"

namespace {

constexpr size_t kInputSize = size_t{64} << 20;

const std::string& randomInput() {
  static const std::string bytes = [] {
    std::mt19937_64 generator(42);
    std::string data(kInputSize, '\0');
    for (size_t i = 0; i < data.size(); i += 8) {
      const uint64_t word = generator();
      for (size_t k = 0; k < 8; ++k) data[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return data;
  }();
  return bytes;
}

const std::string& base64Input() {
  static const std::string encoded = kvo::encodeBase64(randomInput());
  return encoded;
}

const std::string& quotedPrintableInput() {
  static const std::string encoded = kvo::encodeQuotedPrintable(randomInput(), false);
  return encoded;
}

void countBytes(benchmark::State& state, const std::string& input) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

template <class Codec>
void freshResult(benchmark::State& state, const std::string& input, Codec codec) {
  for (auto _ : state) {
    std::string out = codec(input);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  countBytes(state, input);
}

template <class Codec>
void reusedBuffer(benchmark::State& state, const std::string& input, Codec codec) {
  std::string out;
  codec(input, out);  // the buffer's pages are touched once, before timing
  for (auto _ : state) {
    codec(input, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  countBytes(state, input);
}

void BM_EncodeBase64(benchmark::State& state) {
  freshResult(state, randomInput(), [](std::string_view in) { return kvo::encodeBase64(in); });
}
void BM_EncodeBase64_Reused(benchmark::State& state) {
  reusedBuffer(state, randomInput(), [](std::string_view in, std::string& out) {
    out.clear();
    kvo::appendBase64(in, out);
  });
}

void BM_DecodeBase64(benchmark::State& state) {
  freshResult(state, base64Input(), [](std::string_view in) { return kvo::decodeBase64(in); });
}
void BM_DecodeBase64_Reused(benchmark::State& state) {
  reusedBuffer(state, base64Input(),
               [](std::string_view in, std::string& out) { kvo::decodeBase64(in, out); });
}

// Random bytes are binary data, so binary mode, as for attachments.
void BM_EncodeQuotedPrintable(benchmark::State& state) {
  freshResult(state, randomInput(),
              [](std::string_view in) { return kvo::encodeQuotedPrintable(in, false); });
}
void BM_EncodeQuotedPrintable_Reused(benchmark::State& state) {
  reusedBuffer(state, randomInput(), [](std::string_view in, std::string& out) {
    out.clear();
    kvo::appendQuotedPrintable(in, out, false);
  });
}

void BM_DecodeQuotedPrintable(benchmark::State& state) {
  freshResult(state, quotedPrintableInput(),
              [](std::string_view in) { return kvo::decodeQuotedPrintable(in); });
}
void BM_DecodeQuotedPrintable_Reused(benchmark::State& state) {
  reusedBuffer(state, quotedPrintableInput(),
               [](std::string_view in, std::string& out) { kvo::decodeQuotedPrintable(in, out); });
}

}  // namespace

BENCHMARK(BM_EncodeBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBase64_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQuotedPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQuotedPrintable_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuotedPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuotedPrintable_Reused)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
