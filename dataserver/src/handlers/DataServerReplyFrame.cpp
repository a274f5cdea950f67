/*
 * Builds one reply frame in memory taken from the context's manager and hands it over when it is
 * complete. Allocate fixes the payload length, the writers fill the payload from the current
 * position and return false rather than pass its end, and Send gives the frame away and leaves the
 * object empty. KeepFailureReply sets aside a copy of the frame as it stands, which Detach hands
 * out together with the frame. Blocks still held go back to the manager on release. The static
 * senders need no frame and answer through the context.
 */
#include "dataserver/DataServerReplyFrame.h"

#include <cstring>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

CDataServerReplyFrame::~CDataServerReplyFrame() { Release(); }

// The blocks are freed before m_manager is cleared, because it is the one they came from. With no
// blocks held the call just resets the fields, so it can be repeated.
void CDataServerReplyFrame::Release() {
  if (m_frame != nullptr) {
    m_manager->FreeBlock(m_frame);
  }
  if (m_failure != nullptr) {
    m_manager->FreeBlock(m_failure);
  }
  m_manager = nullptr;
  m_frame = nullptr;
  m_failure = nullptr;
  m_payloadLength = 0;
  m_position = 0;
}

// Drops an earlier frame first, so a failed call leaves the object empty and not with the old
// reply. The length is checked against the greatest frame size before header and payload are added
// and cast to int32.
bool CDataServerReplyFrame::Allocate(CCommTransactionContext* context, int32_t replyType, int64_t payloadLength) {
  Release();
  if (context == nullptr || context->GetManager() == nullptr || context->GetRequest() == nullptr ||
      payloadLength < 0 || payloadLength > kCommDefaultMaxFrameSize - kCommFrameHeaderSize) {
    return false;
  }
  // The frame comes from the cache of the manager that will own it once the
  // context takes it.
  CCommTransactionContextManager* manager = context->GetManager();
  uint8_t* frame = manager->AllocateResponseFrame(static_cast<int32_t>(kCommFrameHeaderSize + payloadLength),
                                                  context->GetRequest());
  if (frame == nullptr) {
    return false;
  }
  SetFrameInt32(frame, kFrameOffsetType, replyType);
  m_manager = manager;
  m_frame = frame;
  m_payloadLength = payloadLength;
  return true;
}

uint8_t* CDataServerReplyFrame::GetPayload() const {
  return m_frame != nullptr ? m_frame + kCommFrameHeaderSize : nullptr;
}

// The end itself is a valid position: in a payload of 12 bytes, 12 is accepted and 13 is not.
bool CDataServerReplyFrame::Seek(int64_t position) {
  if (m_frame == nullptr || position < 0 || position > m_payloadLength) return false;
  m_position = position;
  return true;
}

bool CDataServerReplyFrame::Skip(int64_t count) {
  if (!Fits(count)) return false;
  m_position += count;
  return true;
}

bool CDataServerReplyFrame::WriteInt32(int32_t value) {
  if (!Fits(4)) return false;
  SetFrameInt32(GetPayload() + m_position, 0, value);
  m_position += 4;
  return true;
}

bool CDataServerReplyFrame::WriteInt64(int64_t value) {
  if (!Fits(8)) return false;
  SetFrameInt64(GetPayload() + m_position, 0, value);
  m_position += 8;
  return true;
}

bool CDataServerReplyFrame::WriteByte(uint8_t value) {
  if (!Fits(1)) return false;
  GetPayload()[m_position] = value;
  m_position += 1;
  return true;
}

bool CDataServerReplyFrame::WriteBytes(const uint8_t* source, int64_t count) {
  if (!Fits(count) || (count > 0 && source == nullptr)) return false;
  if (count > 0) {
    std::memcpy(GetPayload() + m_position, source, static_cast<size_t>(count));
  }
  m_position += count;
  return true;
}

// Moves on by the bytes the record really takes, not by GetTextSize. A caller whose layout steps
// by the reserved size has to seek to the next field itself.
bool CDataServerReplyFrame::WriteText(const CCoreString& s) {
  // The record itself is shorter than T, so checking T keeps it inside.
  if (!Fits(GetTextSize(s))) return false;
  uint8_t* cursor = GetPayload() + m_position;
  CVLStringManager strings;
  if (!strings.SetBuffer(cursor) || !strings.WriteString(s)) return false;
  m_position += strings.GetCursor() - cursor;
  return true;
}

// Must be called after the values that a failure should report and before those of success. The
// new copy is made before an older one is freed, so when memory runs out the older copy stays.
bool CDataServerReplyFrame::KeepFailureReply() {
  if (m_frame == nullptr) return false;
  const int64_t length = kCommFrameHeaderSize + m_payloadLength;
  uint8_t* copy = m_manager->AllocateBlock(static_cast<int32_t>(length));
  if (copy == nullptr) return false;
  std::memcpy(copy, m_frame, static_cast<size_t>(length));
  if (m_failure != nullptr) {
    m_manager->FreeBlock(m_failure);
  }
  m_failure = copy;
  return true;
}

// Ownership of both blocks passes to the caller, and the failure pointer may be null. The fields
// are cleared so that a later Release does not free them again.
void CDataServerReplyFrame::Detach(uint8_t** frame, uint8_t** failure) {
  *frame = m_frame;
  *failure = m_failure;
  m_frame = nullptr;
  m_failure = nullptr;
  m_manager = nullptr;
  m_payloadLength = 0;
  m_position = 0;
}

int64_t CDataServerReplyFrame::GetTextSize(const CCoreString& s) { return CVLStringManager::GetStoredSize(s); }

// For replies that do not depend on a save, so a kept failure copy is freed. On a manager mismatch
// the frame stays with this object; once detached it is no longer freed here, even if SetReply
// returns false.
bool CDataServerReplyFrame::Send(CCommTransactionContext* context) {
  if (m_frame == nullptr || context == nullptr) return false;
  // Only the manager whose cache holds the frame may take it.
  if (context->GetManager() != m_manager) {
    return false;
  }
  uint8_t* frame = nullptr;
  uint8_t* failure = nullptr;
  Detach(&frame, &failure);
  if (failure != nullptr) {
    context->GetManager()->FreeBlock(failure);
  }
  return context->SetReply(frame);
}

bool CDataServerReplyFrame::SendStatus(CCommTransactionContext* context, bool done) {
  return context != nullptr && context->ReplyStatus(done ? 1 : 0);
}

// Splits the value into its low and high halves, in that order: 4294967301 goes out as 5 and 1.
// Shifting the unsigned form keeps the split plain for negative values too.
bool CDataServerReplyFrame::SendValue(CCommTransactionContext* context, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  return context != nullptr &&
         context->ReplyValue(static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(bits >> 32));
}

bool CDataServerReplyFrame::SendNotHandled(CCommTransactionContext* context) {
  return context != nullptr && context->ReplyNotHandled();
}
