// Reads arbitrary bytes as a user file payload. Beyond never reading outside
// the input, every user read must be stored and valid: the users must write
// back to a payload that reads whole (every record with an id and a name) to
// as many users, and writes again byte for byte.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dataserver/DataServerUserManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static CDataServerUserManager s_users;
  // An exact copy, so that a read past the input is a read past a block.
  const std::unique_ptr<uint8_t[]> input(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(input.get(), data, size);
  (void)s_users.ReadUsersFromPayload(input.get(), static_cast<int32_t>(size));
  const int32_t count = s_users.GetUserCount();
  std::vector<uint8_t> payload;
  Check(s_users.BuildUsersPayload(&payload));
  // Every user read is stored, so every one is written.
  Check(payload.size() >= 8 && payload[4] == static_cast<uint8_t>(count) && payload[5] == static_cast<uint8_t>(count >> 8));
  Check(s_users.ReadUsersFromPayload(payload.data(), static_cast<int32_t>(payload.size())));
  Check(s_users.GetUserCount() == count);
  std::vector<uint8_t> again;
  Check(s_users.BuildUsersPayload(&again));
  Check(again == payload);
  return 0;
}
