// Reads arbitrary bytes as the payload of one of the central server's list
// files, chosen by the first byte: 0 the connection point servers, 1 the
// groups, 2 the users. Beyond never reading outside the input, a payload
// read whole must write back into one that reads whole to the same bytes,
// and one refused must leave nothing behind.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "centralserver/CentralServerUserManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads payload with reader; when whole, writes it back and reads that.
template <typename Read, typename Build, typename Count>
void RoundTrip(const uint8_t* payload, int32_t length, Read read, Build build, Count count) {
  if (!read(payload, length)) {
    Check(count() == 0);
    return;
  }
  std::vector<uint8_t> written;
  Check(build(&written));
  const int32_t before = count();
  Check(read(written.data(), static_cast<int32_t>(written.size())));
  Check(count() == before);
  std::vector<uint8_t> again;
  Check(build(&again));
  Check(again == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  // An exact copy, so that a read past the input is a read past a block.
  const size_t length = size - 1;
  const std::unique_ptr<uint8_t[]> input(new uint8_t[length == 0 ? 1 : length]);
  if (length > 0) std::memcpy(input.get(), data + 1, length);
  const auto payloadLength = static_cast<int32_t>(length);
  switch (data[0] % 3) {
    case 0: {
      CCentralServerCPInterfaceManager servers;
      CCentralServerCPInterfaceFile file;
      file.SetManager(&servers);
      RoundTrip(
          input.get(), payloadLength, [&](const uint8_t* p, int32_t n) { return file.ReadPayload(p, n); },
          [&](std::vector<uint8_t>* out) { return file.BuildPayload(out); }, [&] { return servers.GetCount(); });
      break;
    }
    case 1: {
      CCentralServerGroupManager groups;
      RoundTrip(
          input.get(), payloadLength, [&](const uint8_t* p, int32_t n) { return groups.ReadPayload(p, n); },
          [&](std::vector<uint8_t>* out) { return groups.BuildPayload(out); },
          [&] { return groups.GetGroupCount(); });
      break;
    }
    default: {
      CCentralServerUserManager users;
      RoundTrip(
          input.get(), payloadLength, [&](const uint8_t* p, int32_t n) { return users.ReadPayload(p, n); },
          [&](std::vector<uint8_t>* out) { return users.BuildPayload(out); }, [&] { return users.GetUserCount(); });
      break;
    }
  }
  return 0;
}
