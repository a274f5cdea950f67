/*
 * Replaces the plain cut of the base processor with a frame cutter that has a size limit, so that
 * the owner is handed frames.
 */
#include "transport/CommIncomingTransactionProcessor.h"

CCommIncomingTransactionProcessor::CCommIncomingTransactionProcessor(CCacheMemoryManager& cache)
    : CCommIncomingDataProcessor(cache) {}

// Stops the thread while m_cutter and the override of CutQueuedData still exist; the base
// destructor would come too late.
CCommIncomingTransactionProcessor::~CCommIncomingTransactionProcessor() { StopProcessing(); }

void CCommIncomingTransactionProcessor::SetMaxFrameSize(int32_t bytes) { m_cutter.SetMaxFrameSize(bytes); }

int32_t CCommIncomingTransactionProcessor::GetMaxFrameSize() const { return m_cutter.GetMaxFrameSize(); }

ECommCutResult CCommIncomingTransactionProcessor::CutQueuedData(CCommSocketBlockManager& queue, uint8_t** buffer,
                                                                int32_t* length) {
  return m_cutter.Cut(queue, buffer, length);
}
