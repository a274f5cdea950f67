// Loads arbitrary bytes as packed rights. Beyond never reading outside the
// input, every level kept must be a known one, and whatever the matrix holds
// must pack into a form that loads whole and packs again to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dataserver/rights/UserRightsManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // An exact copy, so that a read past the input is a read past a block.
  const std::unique_ptr<uint8_t[]> input(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(input.get(), data, size);
  CUserRightsManager rights;
  const bool whole = rights.Load(input.get(), static_cast<int32_t>(size));
  Check(rights.GetPackedSize() <= static_cast<int64_t>(size));
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  if (!rights.Pack(&packed, &length)) {
    Check(!whole && rights.GetDatabaseCount() == 0);
    return 0;
  }
  CUserRightsManager again;
  Check(again.Load(packed.get(), length));
  std::unique_ptr<uint8_t[]> repacked;
  int32_t repackedLength = 0;
  Check(again.Pack(&repacked, &repackedLength));
  Check(repackedLength == length && std::memcmp(packed.get(), repacked.get(), static_cast<size_t>(length)) == 0);
  // Levels are the int32 at +12 of a head and +8 of a project record.
  for (int32_t offset = 0; offset < length;) {
    const uint8_t* head = packed.get() + offset;
    const int32_t count = GetInt32(head + 8);
    const int32_t level = GetInt32(head + 12);
    Check(level >= 0 && level <= 3 && count >= 0);
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t projectLevel = GetInt32(head + 16 * i + 8);
      Check(projectLevel >= 0 && projectLevel <= 3);
    }
    offset += 16 * (count + 1);
  }
  return 0;
}
