// Throughput of the system's CRC-32 and MD5 beside zlib's crc32 and
// OpenSSL's MD5, all over the same 64 MiB of random bytes.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "../foundation/src/crypto/ChecksumKernels.h"
#include "foundation/Checksum.h"
#include "foundation/MD5Checksum.h"

namespace {

// 64 << 20 is 67,108,864 bytes. It has to stay a multiple of 8, because the fill loop in Buffer
// writes eight bytes per step and checks only the first index.
constexpr size_t kBufferSize = size_t{64} << 20;

// Filled once, on the first call, which Run makes before its timed loop, so the fill is not
// measured. The fixed seed gives the same bytes in each run.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> s_buffer = [] {
    std::vector<uint8_t> bytes(kBufferSize);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t r = rng();
      // Lowest byte first, whatever the machine's byte order: 0x0102030405060708 is stored as 08
      // 07 06 ... 01.
      for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    return bytes;
  }();
  return s_buffer;
}

template <typename Digest>
void Run(benchmark::State& state, Digest digest) {
  const std::vector<uint8_t>& buffer = Buffer();
  // One iteration digests the whole buffer. DoNotOptimize keeps the compiler from dropping a
  // result that nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(digest(buffer.data(), buffer.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

void BM_CRC32(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return UpdateCRC32(p, n, kCRC32Start, false); });
}

void BM_CRC32_Table(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return CRC32ByTable(p, n, kCRC32Start); });
}

void BM_CRC32_Zlib(benchmark::State& state) {
  // 0 is zlib's start value for a new CRC.
  Run(state, [](const uint8_t* p, size_t n) { return crc32_z(0, p, n); });
}

void BM_CRC64(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) { return UpdateCRC64(p, n, kCRC64Start, false); });
}

void BM_MD5(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) {
    // A new object for each pass, so no state carries over from the previous digest.
    CMD5Checksum md5;
    uint8_t digest[kMD5DigestSize];
    md5.Update(p, n);
    md5.Final(digest);
    return digest[0];
  });
}

void BM_MD5_OpenSSL(benchmark::State& state) {
  Run(state, [](const uint8_t* p, size_t n) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Initialises, updates and finishes in one call; MD5 fills 16 bytes of the larger buffer.
    EVP_Digest(p, n, digest, &size, EVP_md5(), nullptr);
    return digest[0];
  });
}

}  // namespace

BENCHMARK(BM_CRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32_Table)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5_OpenSSL)->Unit(benchmark::kMillisecond);
