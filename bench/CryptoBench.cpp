// Throughput of the system's AES-256-CBC (the engine on the AES
// instructions and on its tables, and CEncrypt as callers use it) beside
// OpenSSL's EVP aes-256-cbc, all over the same 16 MiB of random bytes.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/AESEncrypt.h"
#include "foundation/Encrypt.h"

namespace {

// 16 << 20 is 16,777,216 bytes, a whole number of 16-byte AES blocks, as the unpadded OpenSSL run
// needs. The engine takes its length in bits as an int32_t: 134,217,728 fits, but a buffer of 256
// MiB would reach 2^31 and overflow.
constexpr size_t kBufferSize = size_t{16} << 20;

// A fixed seed yields the same bytes in every run, so seed 2 gives the engine and OpenSSL
// identical input.
std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937_64 rng(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

const std::vector<uint8_t>& Key() {
  static const std::vector<uint8_t> s_key = RandomBytes(32, 1);
  return s_key;
}

// Call this after the timing loop, when the iteration count is final.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBufferSize));
}

void BM_OurAesCbc(benchmark::State& state, int32_t direction, bool hardware) {
  if (hardware && !CAESEncrypt::IsHardwareAvailable()) {
    state.SkipWithError("no AES instructions");
    return;
  }
  // The switch is static and outlives this benchmark, so it is turned back on below for those that
  // run later and do not set it.
  CAESEncrypt::SetHardwareAllowed(hardware);
  std::vector<uint8_t> buffer = RandomBytes(kBufferSize, 2);
  CAESEncrypt aes;
  for (auto _ : state) {
    // Key setup is timed here in each iteration, as EVP_CipherInit_ex is in the OpenSSL loop.
    if (aes.Init(kAESModeCBC, direction, Key().data(), kAESKeyLength256, nullptr) != kAESSuccess) std::abort();
    const auto bits = static_cast<int32_t>(buffer.size() * 8);
    // Works in place, so each iteration takes the previous one's output as its input.
    const int32_t r = direction == kAESDirectionEncrypt ? aes.BlockEncrypt(buffer.data(), bits, buffer.data())
                                                        : aes.BlockDecrypt(buffer.data(), bits, buffer.data());
    if (r != kAESSuccess) std::abort();
    benchmark::ClobberMemory();
  }
  CAESEncrypt::SetHardwareAllowed(true);
  SetBytes(state);
}

void BM_CEncryptWithNumber(benchmark::State& state) {
  std::vector<uint8_t> buffer = RandomBytes(kBufferSize, 3);
  CEncrypt cipher;
  int32_t number = 0;
  for (auto _ : state) {
    // A new number each time, as the transport's send times are.
    if (!cipher.EncryptWithNumber(buffer.data(), static_cast<int64_t>(buffer.size()), ++number)) std::abort();
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_OpenSSLAesCbc(benchmark::State& state, bool encrypt) {
  std::vector<uint8_t> buffer = RandomBytes(kBufferSize, 2);
  // EVP_CipherUpdate may write up to one block more than its input length, hence the 16 spare
  // bytes.
  std::vector<uint8_t> out(kBufferSize + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[16] = {};
  for (auto _ : state) {
    int n = 0;
    if (EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, Key().data(), iv, encrypt ? 1 : 0) != 1) std::abort();
    // With padding on, decryption would hold back the last block for a final call; with it off,
    // the single update handles the whole buffer.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (EVP_CipherUpdate(ctx, out.data(), &n, buffer.data(), static_cast<int>(buffer.size())) != 1) std::abort();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  SetBytes(state);
}

// The second argument becomes the name's suffix, as in BM_OurAesCbc/encrypt_hardware.
BENCHMARK_CAPTURE(BM_OurAesCbc, encrypt_hardware, kAESDirectionEncrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurAesCbc, encrypt_tables, kAESDirectionEncrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSSLAesCbc, encrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurAesCbc, decrypt_hardware, kAESDirectionDecrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OurAesCbc, decrypt_tables, kAESDirectionDecrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSSLAesCbc, decrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CEncryptWithNumber)->Unit(benchmark::kMillisecond);

}  // namespace
