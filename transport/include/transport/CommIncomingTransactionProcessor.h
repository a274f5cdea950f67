#pragma once
// CCommIncomingTransactionProcessor: the incoming-data thread of every
// transport connection. It cuts the received stream into frames with a
// CCommFrameCutter and delivers them one by one; a stream whose header
// fails its check or announces a frame past the maximum frame size has its
// connection closed (see CCommIncomingDataProcessor).
//
// Thread safety: as CCommIncomingDataProcessor; SetMaxFrameSize may be
// called on any thread.

#include <cstdint>

#include "transport/CommFrameCutter.h"
#include "transport/CommIncomingDataProcessor.h"

class CCommIncomingTransactionProcessor : public CCommIncomingDataProcessor {
 public:
  explicit CCommIncomingTransactionProcessor(CCacheMemoryManager& cache);
  ~CCommIncomingTransactionProcessor() override;

  // The largest frame, header included, that is accepted.
  void SetMaxFrameSize(int32_t bytes);
  [[nodiscard]] int32_t GetMaxFrameSize() const;

 protected:
  [[nodiscard]] ECommCutResult CutQueuedData(CCommSocketBlockManager& queue, uint8_t** buffer,
                                             int32_t* length) override;

 private:
  CCommFrameCutter m_cutter;
};
