// The compression manager beside zlib (levels 1 and 6) and libdynamite's
// explode, on the same inputs: English-like text, structured binary records
// and already-compressed bytes (zlib output), 4 MiB each. Throughput counts
// uncompressed bytes in both directions; "ratio" is uncompressed / compressed.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/CompressionManager.h"
#include "support/CompressionSamples.h"
#include "support/DynamiteOracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Measures compression and expansion speed of several codecs over the same three cached inputs.
// Each benchmark picks its input by the range argument, prepares streams and buffers before the
// timed loop, and hands the compressed size to Report, which sets label, throughput and ratio. The
// expanding benchmarks also compare their last output with the input after the loop. A codec
// failure aborts the whole program, so no figure comes from a failed call.
constexpr size_t kInputSize = size_t{4} << 20;

// The values index the arrays in Sample and Name and are the bounds of each DenseRange below, so
// all of them must keep this order.
enum Input { kText, kBinary, kCompressed };

Bytes ZlibCompress(const Bytes& data, int level) {
  // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
  // replaces size with the real length.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

const Bytes& Sample(int input) {
  // All three inputs are built on the first call, which each benchmark makes before its loop. They
  // live until the program ends, so the returned reference stays valid.
  static const Bytes s_samples[] = {
      SampleText(kInputSize),
      SampleBinary(kInputSize),
      [] {
        // zlib output of distinct text until the input size is reached.
        Bytes out;
        // A new seed for each 1 MiB of text keeps the parts from being copies of each other, which
        // would make the input compressible again.
        for (uint32_t seed = 10; out.size() < kInputSize; ++seed) {
          const Bytes part = ZlibCompress(SampleText(1 << 20, seed), 6);
          out.insert(out.end(), part.begin(), part.end());
        }
        // May cut the last zlib stream in the middle, which does no harm because these bytes are
        // only used as input and never inflated.
        out.resize(kInputSize);
        return out;
      }(),
  };
  return s_samples[input];
}

const char* Name(int input) {
  static const char* const kNames[] = {"text", "binary", "compressed"};
  return kNames[input];
}

void Report(benchmark::State& state, size_t compressedSize) {
  const size_t size = Sample(static_cast<int>(state.range(0))).size();
  state.SetLabel(Name(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  // 4,194,304 bytes packed into 1,048,576 give 4.0; a value below 1 means the output grew.
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(compressedSize);
}

Bytes OurCompress(const Bytes& data, int32_t kind) {
  static CCompressionManager s_manager;
  // Room for twice the input plus 64 bytes, 8,388,672 for 4 MiB, as input that is already
  // compressed can grow.
  Bytes out(2 * data.size() + 64);
  int32_t size = static_cast<int32_t>(out.size());
  if (!s_manager.Compress(data.data(), static_cast<int32_t>(data.size()), out.data(), &size, kind)) std::abort();
  out.resize(static_cast<size_t>(size));
  return out;
}

void BM_Compress(benchmark::State& state, int32_t kind) {
  const Bytes& data = Sample(static_cast<int>(state.range(0)));
  CCompressionManager manager;
  Bytes out(2 * data.size() + 64);
  int32_t size = 0;
  for (auto _ : state) {
    // Compress overwrites size with the compressed length, so the full capacity is set again on
    // each pass; otherwise the second pass would be offered only the length of the first result.
    size = static_cast<int32_t>(out.size());
    if (!manager.Compress(data.data(), static_cast<int32_t>(data.size()), out.data(), &size, kind)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, static_cast<size_t>(size));
}

void BM_Expand(benchmark::State& state, int32_t kind) {
  const Bytes& data = Sample(static_cast<int>(state.range(0)));
  const Bytes stream = OurCompress(data, kind);
  CCompressionManager manager;
  Bytes out(data.size());
  for (auto _ : state) {
    int32_t size = static_cast<int32_t>(out.size());
    if (!manager.Expand(stream.data(), static_cast<int32_t>(stream.size()), out.data(), &size)) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once, after the loop, so the comparison costs no measured time.
  if (out != data) std::abort();
  Report(state, stream.size());
}

void BM_DynamiteExplode(benchmark::State& state) {
  const Bytes& data = Sample(static_cast<int>(state.range(0)));
  // Expands a stream made by the compression manager, so this also checks that another decoder can
  // read its format. Compare it with the binary variant of BM_Expand, which uses the same kind.
  const Bytes stream = OurCompress(data, CCompressionManager::kBinaryDataKind);
  Bytes out;
  out.reserve(data.size());
  for (auto _ : state) {
    if (DynamiteExpand(stream.data(), stream.size(), &out) != DynamiteOutcome::kExpanded) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) std::abort();
  Report(state, stream.size());
}

void BM_ZlibCompress(benchmark::State& state, int level) {
  const Bytes& data = Sample(static_cast<int>(state.range(0)));
  Bytes out(compressBound(static_cast<uLong>(data.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

// level only shapes the stream prepared before the loop; inflating takes no level itself.
void BM_ZlibInflate(benchmark::State& state, int level) {
  const Bytes& data = Sample(static_cast<int>(state.range(0)));
  const Bytes stream = ZlibCompress(data, level);
  Bytes out(data.size());
  for (auto _ : state) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data) std::abort();
  Report(state, stream.size());
}

}  // namespace

// DenseRange includes both ends, so each registration runs for inputs 0, 1 and 2. The word after
// the function becomes part of the benchmark's name, and the last argument is passed on as kind or
// level.
BENCHMARK_CAPTURE(BM_Compress, binary, CCompressionManager::kBinaryDataKind)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compress, ascii, 0)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibCompress, level1, 1)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibCompress, level6, 6)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expand, binary, CCompressionManager::kBinaryDataKind)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expand, ascii, 0)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamiteExplode)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, level1, 1)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, level6, 6)->DenseRange(kText, kCompressed)->Unit(benchmark::kMillisecond);
