/*
 * Builds one reply frame of a length fixed at the start and hands it to the transaction context.
 * Writes go through Fits, and one that does not fit marks the whole reply as spoilt, so callers
 * can write field after field and look only at the result of Send. The object owns the frame until
 * Send passes it on; a frame not sent is freed by the destructor.
 */
#include "centralserver/CentralServerReplyFrame.h"

#include <cstring>
#include <limits>

#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

// totalLength counts the frame header too, while the offsets of the write methods count from the
// start of the payload. After an early return there is no frame, so writes fail in Fits and Send
// returns false.
CCentralServerReplyFrame::CCentralServerReplyFrame(CCommTransactionContext* context, ETransactionType type,
                                                   int64_t totalLength)
    : m_context(context) {
  if (context == nullptr || context->GetRequest() == nullptr || totalLength < kCommFrameHeaderSize ||
      totalLength > std::numeric_limits<int32_t>::max()) {
    return;
  }
  m_manager = context->GetManager();
  if (m_manager == nullptr) return;
  const auto length = static_cast<int32_t>(totalLength);
  m_frame = m_manager->AllocateResponseFrame(length, context->GetRequest());
  if (m_frame == nullptr) return;
  m_payloadLength = length - kCommFrameHeaderSize;
  // Zeroed so that gaps between fields and bytes that no write reaches go out as 0.
  std::memset(m_frame + kCommFrameHeaderSize, 0, static_cast<size_t>(m_payloadLength));
  SetFrameType(m_frame, type);
}

CCentralServerReplyFrame::~CCentralServerReplyFrame() {
  if (m_frame != nullptr) m_manager->FreeBlock(m_frame);
}

bool CCentralServerReplyFrame::Fits(int64_t offset, int64_t count) {
  if (m_frame != nullptr && offset >= 0 && count >= 0 && offset + count <= m_payloadLength) return true;
  m_spoilt = true;
  return false;
}

void CCentralServerReplyFrame::Byte(int64_t offset, uint8_t value) {
  if (Fits(offset, 1)) m_frame[kCommFrameHeaderSize + offset] = value;
}

void CCentralServerReplyFrame::Int32(int64_t offset, int32_t value) {
  if (Fits(offset, 4)) SetFrameInt32(m_frame + kCommFrameHeaderSize, static_cast<int32_t>(offset), value);
}

void CCentralServerReplyFrame::Int64(int64_t offset, int64_t value) {
  if (Fits(offset, 8)) SetFrameInt64(m_frame + kCommFrameHeaderSize, static_cast<int32_t>(offset), value);
}

void CCentralServerReplyFrame::Bytes(int64_t offset, const uint8_t* bytes, int64_t count) {
  if (count > 0 && Fits(offset, count)) {
    std::memcpy(m_frame + kCommFrameHeaderSize + offset, bytes, static_cast<size_t>(count));
  }
}

// Returns where the next text goes, which is on the terminator of this one: at offset 34 with a
// stored size of 12 the result is 45. On failure the offset comes back unchanged and the reply is
// spoilt, so chained calls need no check of their own.
int64_t CCentralServerReplyFrame::Text(int64_t offset, const std::string& text) {
  const CCoreString record = CoreStringFromUtf8(text);
  const int64_t stored = CVLStringManager::GetStoredSize(record);
  if (!Fits(offset, stored)) return offset;
  CVLStringManager strings;
  if (!strings.SetBuffer(m_frame + kCommFrameHeaderSize + offset) || !strings.WriteString(record)) {
    m_spoilt = true;
    return offset;
  }
  // The span: the stored size less the terminator.
  return offset + stored - 1;
}

bool CCentralServerReplyFrame::Send() {
  if (m_frame == nullptr || m_spoilt) return false;
  uint8_t* frame = m_frame;
  // Cleared before the hand-over, so that the destructor does not free a frame the context was
  // given. A second Send returns false.
  m_frame = nullptr;
  return m_context->SetReply(frame);
}

int64_t CCentralServerReplyFrame::StoredSize(const std::string& text) {
  return CVLStringManager::GetStoredSize(CoreStringFromUtf8(text));
}
