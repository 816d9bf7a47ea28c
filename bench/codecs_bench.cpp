// Throughput of the four content-transfer codecs on 64 MB of input: random
// bytes for the encoders, their encoded forms for the decoders.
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
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      const uint64_t word = generator();
      for (size_t k = 0; k < 8; ++k) data[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return data;
  }();
  return bytes;
}

void run(benchmark::State& state, const std::string& input, std::string (*codec)(std::string_view)) {
  for (auto _ : state) {
    std::string out = codec(input);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

std::string encodeBinaryQuotedPrintable(std::string_view bytes) {
  return kvo::encodeQuotedPrintable(bytes, false);
}

void BM_EncodeBase64(benchmark::State& state) { run(state, randomInput(), kvo::encodeBase64); }

void BM_DecodeBase64(benchmark::State& state) {
  static const std::string encoded = kvo::encodeBase64(randomInput());
  run(state, encoded, kvo::decodeBase64);
}

void BM_EncodeQuotedPrintable(benchmark::State& state) {
  run(state, randomInput(), encodeBinaryQuotedPrintable);
}

void BM_DecodeQuotedPrintable(benchmark::State& state) {
  static const std::string encoded = kvo::encodeQuotedPrintable(randomInput(), false);
  run(state, encoded, kvo::decodeQuotedPrintable);
}

}  // namespace

BENCHMARK(BM_EncodeBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeQuotedPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeQuotedPrintable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
