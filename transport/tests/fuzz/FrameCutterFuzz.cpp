// Feeds arbitrary bytes through the frame cutter and the frame decoder, as
// a connection receives them. The first byte chooses how the stream is cut
// into received blocks (bits 0-5), whether the connection has
// authenticated (bit 6), and whether the headers in the stream get their
// CRCs fixed up first (bit 7), so that lying lengths and flags get past the
// header check. Beyond not crashing: every cut frame is as long as its
// header says, a broken stream leaves nothing queued, every accepted frame
// holds the plain bytes its header claims, with their CRC, and every
// buffer goes back to the block cache.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzConnection.h"
#include "foundation/Checksum.h"
#include "transport/CommFrameCoder.h"
#include "transport/CommFrameCutter.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int32_t kMaxFrameSize = 1 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckDecoded(const uint8_t* frame, int32_t length, bool encoded) {
  Check(length >= kCommFrameHeaderSize);
  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  Check(carried == length - kCommFrameHeaderSize);
  if (!encoded) return;
  const int32_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  Check(plain >= 0 && plain <= carried);
  Check(UpdateCRC32(frame + kCommFrameHeaderSize, static_cast<size_t>(plain), kCRC32Start, false) ==
        GetFrameUInt32(frame, kFrameOffsetPayloadCRC));
}

void Run(CCacheMemoryManager& cache, const uint8_t* data, size_t size) {
  CCommFrameCoder coder(cache);
  coder.SetMaxFrameSize(kMaxFrameSize);
  CCommFrameCutter cutter;
  cutter.SetMaxFrameSize(kMaxFrameSize);
  CCommSocketBlockManager queue(cache);

  const uint8_t control = data[0];
  const size_t blockSize = 1 + static_cast<size_t>(control & 0x3F) * 17;
  const bool authenticated = (control & 0x40) != 0;
  std::vector<uint8_t> stream(data + 1, data + size);
  if ((control & 0x80) != 0) SealStreamHeaders(&stream);

  for (size_t position = 0; position < stream.size();) {
    const size_t count = std::min(blockSize, stream.size() - position);
    auto* block = static_cast<uint8_t*>(cache.Allocate(static_cast<int64_t>(count)));
    Check(block != nullptr);
    std::memcpy(block, stream.data() + position, count);
    Check(queue.Append(block, static_cast<int32_t>(count)));
    position += count;

    for (;;) {
      uint8_t* frame = nullptr;
      int32_t length = 0;
      const ECommCutResult result = cutter.Cut(queue, &frame, &length);
      if (result == ECommCutResult::kIncomplete) break;
      if (result != ECommCutResult::kFrame) {
        Check(frame == nullptr && queue.GetQueuedBytes() == 0);
        return;
      }
      Check(length >= kCommFrameHeaderSize && ValidateFrameHeader(frame));
      Check(GetFrameInt32(frame, kFrameOffsetCarriedLength) == length - kCommFrameHeaderSize);
      const bool encoded = frame[kFrameOffsetEncrypt] != 0;
      uint8_t* decoded = nullptr;
      int32_t decodedLength = 0;
      const ECommDecodeResult decode =
          coder.DecodeFrame(frame, length, encoded, authenticated, &decoded, &decodedLength);
      if (decode == ECommDecodeResult::kAccepted) {
        CheckDecoded(decoded, decodedLength, encoded);
        Check(cache.Free(decoded));
      } else {
        Check(decoded == nullptr && decodedLength == 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  // Caching nothing, the cache holds exactly the blocks still in use.
  CCacheMemoryManager cache;
  cache.SetCeiling(0);
  Run(cache, data, size);
  Check(cache.GetHeldTotal() == 0);
  return 0;
}
