// Reads arbitrary bytes as an options payload. Beyond never reading outside
// the input, whatever the store keeps must write back to a payload that
// loads again to the same store, byte for byte.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Options.h"
#include "foundation/OptionsPayloadWriter.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> PayloadOf(const COptions& store) {
  std::vector<uint8_t> payload(static_cast<size_t>(store.ComputePayloadSize()));
  COptionsPayloadWriter writer(payload.data(), static_cast<int64_t>(payload.size()));
  Check(writer.WriteInt32(1));
  for (int32_t i = 0; i < store.GetUserCount(); ++i) Check(store.GetUser(i)->Write(writer));
  Check(writer.GetPosition() == static_cast<int64_t>(payload.size()));
  return payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static COptions s_store;
  // An exact copy, so that a read past the input is a read past a block.
  const std::unique_ptr<uint8_t[]> input(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(input.get(), data, size);
  const EOptionsLoadResult result = s_store.LoadPayload(input.get(), static_cast<int32_t>(size));
  if (result == EOptionsLoadResult::kWrongFormatVersion) {
    Check(s_store.GetUserCount() == 0 && s_store.GetCurrentUser() == nullptr);
    return 0;
  }
  if (s_store.GetUserCount() == 0) return 0;
  const std::vector<uint8_t> payload = PayloadOf(s_store);
  const int32_t sections = s_store.GetUserCount();
  Check(s_store.LoadPayload(payload.data(), static_cast<int32_t>(payload.size())) == EOptionsLoadResult::kLoaded);
  Check(s_store.GetUserCount() == sections);
  Check(PayloadOf(s_store) == payload);
  return 0;
}
