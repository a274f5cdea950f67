// Reads arbitrary bytes as a database request, the way handlers read their
// payloads. The first byte gives the length n (0 to 15) of a script that
// follows it; each script byte picks one read (bits 0-2) and its argument
// (bits 3-7: a skip length or an entry size); the rest is the payload, in a
// heap block of exactly its size. The script runs over and over until a
// whole pass reads nothing more. Beyond not reading outside the payload:
// the cursor never leaves it, a failed read leaves it where it was, a
// successful one moves it by what it read; the same bytes taken as a whole
// frame give a reader no larger than the frame's payload.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dataserver/DataServerRequestReader.h"
#include "transport/CommFrameHeader.h"

namespace {

using ETextResult = CDataServerRequestReader::ETextResult;

void Check(bool condition) {
  if (!condition) std::abort();
}

// One read; true when the cursor moved.
bool RunStep(CDataServerRequestReader& reader, uint8_t step) {
  const int64_t before = reader.GetPosition();
  const int64_t argument = step >> 3;
  bool ok = false;
  int64_t expected = -1;
  switch (step & 7) {
    case 0: {
      int32_t value = 0;
      ok = reader.ReadInt32(&value);
      expected = 4;
      break;
    }
    case 1: {
      int64_t value = 0;
      ok = reader.ReadInt64(&value);
      expected = 8;
      break;
    }
    case 2: {
      uint8_t value = 0;
      ok = reader.ReadByte(&value);
      expected = 1;
      break;
    }
    case 3:
    case 4: {
      CCoreString text;
      const ETextResult result = reader.ReadText(&text);
      ok = result != ETextResult::kBad;
      Check(result != ETextResult::kEmpty || text.IsEmpty());
      Check(!ok || reader.GetPosition() > before);
      break;
    }
    case 5: {
      int32_t count = -1;
      ok = reader.ReadCount(argument + 1, &count);
      expected = 4;
      Check(!ok || (count >= 0 && count * (argument + 1) <= reader.GetRemaining()));
      break;
    }
    case 6: {
      std::vector<int64_t> values;
      ok = reader.ReadInt64Array(&values);
      expected = 4 + 8 * static_cast<int64_t>(values.size());
      Check(ok || values.empty());
      break;
    }
    default: {
      const uint8_t* bytes = nullptr;
      ok = reader.ReadBytes(argument, &bytes);
      expected = argument;
      Check(ok == (bytes != nullptr) || argument == 0);
      break;
    }
  }
  const int64_t moved = reader.GetPosition() - before;
  Check(reader.GetPosition() >= 0 && reader.GetPosition() <= reader.GetSize());
  Check(ok || moved == 0);
  Check(!ok || expected < 0 || moved == expected);
  return moved > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t scriptLength = std::min<size_t>(data[0] & 15, size - 1);
  const uint8_t* script = data + 1;
  const size_t payloadLength = size - 1 - scriptLength;
  std::unique_ptr<uint8_t[]> payload(new uint8_t[payloadLength == 0 ? 1 : payloadLength]);
  if (payloadLength > 0) std::memcpy(payload.get(), script + scriptLength, payloadLength);

  CDataServerRequestReader reader(payload.get(), static_cast<int64_t>(payloadLength));
  Check(reader.GetSize() == static_cast<int64_t>(payloadLength));
  bool progress = scriptLength > 0;
  while (progress) {
    progress = false;
    for (size_t i = 0; i < scriptLength; ++i) progress = RunStep(reader, script[i]) || progress;
  }

  std::unique_ptr<uint8_t[]> frame(new uint8_t[size]);
  std::memcpy(frame.get(), data, size);
  const CDataServerRequestReader whole =
      CDataServerRequestReader::ForRequest(frame.get(), static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
  Check(whole.GetSize() >= 0 && whole.GetSize() <= std::max<int64_t>(0, static_cast<int64_t>(size) - kCommFrameHeaderSize));
  return 0;
}
