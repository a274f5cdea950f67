// Expands arbitrary bytes as a compressed stream. Beyond not crashing, a
// stream that expands must expand the same way again into a buffer exactly
// its size, fail into one a byte short, and survive a round trip through
// both compression modes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CompressionManager.h"

namespace {

constexpr int32_t kCapacity = 1 << 20;
constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static CCompressionManager s_manager;
  static std::vector<uint8_t> s_output(kCapacity);
  static std::vector<uint8_t> s_again(kCapacity);
  // ASCII literals take up to 14 bits a byte.
  static std::vector<uint8_t> s_compressed(2 * kCapacity + 16);

  int32_t length = kCapacity;
  const bool expanded = s_manager.Expand(data, static_cast<int32_t>(size), s_output.data(), &length);
  Check(length >= 0 && length <= kCapacity);
  if (!expanded || length == 0) return 0;

  int32_t again = length;
  Check(s_manager.Expand(data, static_cast<int32_t>(size), s_again.data(), &again));
  Check(again == length && std::memcmp(s_again.data(), s_output.data(), static_cast<size_t>(length)) == 0);

  int32_t shorter = length - 1;
  Check(!s_manager.Expand(data, static_cast<int32_t>(size), s_again.data(), &shorter));
  Check(shorter < length);

  for (const int32_t kind : {CCompressionManager::kBinaryDataKind, 0}) {
    int32_t compressedLength = static_cast<int32_t>(s_compressed.size());
    Check(s_manager.Compress(s_output.data(), length, s_compressed.data(), &compressedLength, kind));
    int32_t roundTrip = length;
    Check(s_manager.Expand(s_compressed.data(), compressedLength, s_again.data(), &roundTrip));
    Check(roundTrip == length && std::memcmp(s_again.data(), s_output.data(), static_cast<size_t>(length)) == 0);
  }
  return 0;
}
