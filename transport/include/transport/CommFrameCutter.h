#pragma once
// CCommFrameCutter: turns the byte stream of a connection, queued in a
// CCommSocketBlockManager, back into frames. It checks each header as soon
// as its 66 bytes are queued, and cuts the frame once all of its carried
// bytes have arrived. A header that fails the check, or announces a frame
// past the maximum frame size, means the stream has lost its frame
// boundary: the cutter drops everything queued and reports it, and the
// owner closes the connection, since nothing later on it can be trusted.
// Used by the incoming-data processor of every connection; holds no thread
// and no stream state of its own, so tests and the fuzz target drive it
// with blocks.
//
// Thread safety: Cut is called by one thread at a time, which also
// serialises the queue; SetMaxFrameSize may be called on any thread.

#include <atomic>
#include <cstdint>

#include "transport/CommFrameHeader.h"
#include "transport/CommSocketBlockManager.h"

enum class ECommCutResult {
  kFrame,          // a whole frame was cut
  kIncomplete,     // fewer bytes queued than the next frame needs (none queued included)
  kBadHeader,      // the next header fails ValidateFrameHeader; queue dropped
  kOversizedFrame, // the next header's carried length is negative or past the maximum; queue dropped
  kNoMemory,       // no buffer for the frame; queue dropped
};

class CCommFrameCutter {
 public:
  // An incomplete frame of at least this many bytes, header included, has
  // the rest of its bytes read in place (CCommSocketBlockManager::
  // OpenFrameBlock), so that it is not copied when cut.
  static constexpr int32_t kInPlaceFrameBytes = 64 * 1024;
  // ... once at least 1/kInPlaceMaxGrowth of it is queued: a header alone
  // must not make the connection hold the frame size it announces.
  static constexpr int64_t kInPlaceMaxGrowth = 8;

  CCommFrameCutter();

  // The largest frame, header included, that is cut; clamped to 66 at
  // least. kCommDefaultMaxFrameSize unless set.
  void SetMaxFrameSize(int32_t bytes);
  [[nodiscard]] int32_t GetMaxFrameSize() const;

  // Cuts the next frame off the front of queue. On kFrame *frame (a block
  // of the queue's cache, owned by the caller) holds *length = 66 + its
  // carried length bytes, with a header that passed ValidateFrameHeader.
  // Otherwise both are null/0; on the failures the queue is empty. On
  // kIncomplete a large frame's block may be opened in the queue.
  [[nodiscard]] ECommCutResult Cut(CCommSocketBlockManager& queue, uint8_t** frame, int32_t* length) const;

 private:
  std::atomic<int32_t> m_maxFrameSize{kCommDefaultMaxFrameSize};
};
