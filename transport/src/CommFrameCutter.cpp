/*
 * Cuts whole frames off the front of a queue of received bytes. Cut peeks at the header, checks
 * it, and removes the frame once its last byte has arrived; until then the bytes stay queued and
 * the caller tries again after more input. The other failures empty the queue, because the start
 * of the next frame can no longer be found.
 */
#include "transport/CommFrameCutter.h"

CCommFrameCutter::CCommFrameCutter() = default;

void CCommFrameCutter::SetMaxFrameSize(int32_t bytes) {
  m_maxFrameSize.store(bytes < kCommFrameHeaderSize ? kCommFrameHeaderSize : bytes);
}

int32_t CCommFrameCutter::GetMaxFrameSize() const { return m_maxFrameSize.load(); }

ECommCutResult CCommFrameCutter::Cut(CCommSocketBlockManager& queue, uint8_t** frame, int32_t* length) const {
  *frame = nullptr;
  *length = 0;
  uint8_t header[kCommFrameHeaderSize];
  if (!queue.Peek(header, kCommFrameHeaderSize)) {
    return ECommCutResult::kIncomplete;
  }
  if (!ValidateFrameHeader(header)) {
    queue.Clear();
    return ECommCutResult::kBadHeader;
  }
  const int64_t carried = GetFrameInt32(header, kFrameOffsetCarriedLength);
  // Tested before the total is narrowed to 32 bits and before a block is opened for it.
  if (carried < 0 || carried > int64_t{m_maxFrameSize.load()} - kCommFrameHeaderSize) {
    queue.Clear();
    return ECommCutResult::kOversizedFrame;
  }
  const auto total = static_cast<int32_t>(carried + kCommFrameHeaderSize);
  if (queue.GetQueuedBytes() < total) {
    // The rest of a large frame is read straight into its own block.
    if (total >= kInPlaceFrameBytes && queue.GetQueuedBytes() * kInPlaceMaxGrowth >= total) {
      queue.OpenFrameBlock(total);
    }
    return ECommCutResult::kIncomplete;
  }
  uint8_t* cut = queue.Cut(total);
  if (cut == nullptr) {
    queue.Clear();
    return ECommCutResult::kNoMemory;
  }
  *frame = cut;
  *length = total;
  return ECommCutResult::kFrame;
}
