/*
 * Reads and builds the payloads exchanged with data servers. The reader walks a received frame
 * behind its header, and its reads report failure when the data runs out. The builder collects
 * fields in a growing buffer through chained calls, then MakeRequest or MakeReply copies the whole
 * buffer behind the header of a newly allocated frame.
 */
#include "CPServerDataServerPayload.h"

#include <cstring>

#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"

// m_reader is built from m_payload, so m_payload must stay declared ahead of it.
CCPServerDataServerReader::CCPServerDataServerReader(const uint8_t* frame, int32_t length)
    : m_payload(frame == nullptr ? nullptr : frame + kCommFrameHeaderSize),
      m_reader(m_payload, GetFrameSentPayloadLength(frame, length)) {}

bool CCPServerDataServerReader::ReadText(CCoreString* text) {
  // Bounded by the record itself, not by its stored size: a peer's last text
  // may end with its terminator.
  const uint8_t* start = m_payload + m_reader.GetPosition();
  CVLStringManager reader;
  if (!reader.SetBuffer(start, m_payload + m_reader.GetSize())) return false;
  CCoreString read;
  // A false result counts as failure only if the cursor has not moved; a text that did advance it
  // is kept.
  if (!reader.ReadString(read) && reader.GetCursor() == start) return false;
  // Brings the main reader level with the text reader. *text is assigned only afterwards, so a
  // failure leaves it unchanged.
  if (!m_reader.Skip(reader.GetCursor() - start)) return false;
  *text = read;
  return true;
}

CCPServerPayloadBuilder& CCPServerPayloadBuilder::Int32(int32_t value) {
  uint8_t bytes[4];
  SetFrameInt32(bytes, 0, value);
  Put(bytes, sizeof bytes);
  return *this;
}

CCPServerPayloadBuilder& CCPServerPayloadBuilder::Int64(int64_t value) {
  uint8_t bytes[8];
  SetFrameInt64(bytes, 0, value);
  Put(bytes, sizeof bytes);
  return *this;
}

CCPServerPayloadBuilder& CCPServerPayloadBuilder::Byte(uint8_t value) {
  Put(&value, 1);
  return *this;
}

CCPServerPayloadBuilder& CCPServerPayloadBuilder::Bytes(const uint8_t* data, size_t count) {
  // An empty vector may have a null data pointer, which must not reach memcpy.
  if (count > 0) Put(data, count);
  return *this;
}

CCPServerPayloadBuilder& CCPServerPayloadBuilder::Text(CCoreString text) {
  const int64_t stored = CVLStringManager::GetStoredSize(text);
  // The writer gets a start but no end, so the room must exist before it writes.
  Reserve(m_position + stored);
  CVLStringManager writer;
  if (writer.SetBuffer(m_payload.data() + m_position) && writer.WriteString(text)) {
    m_position = writer.GetCursor() - m_payload.data();
  }
  return *this;
}

// Jumping ahead fills the gap with zeros: At(20) on a 12-byte payload makes bytes 12 to 19 zero.
// Jumping back overwrites and doesn't shrink the payload.
CCPServerPayloadBuilder& CCPServerPayloadBuilder::At(int64_t offset) {
  Reserve(offset);
  m_position = offset;
  return *this;
}

void CCPServerPayloadBuilder::Reserve(int64_t end) {
  if (end > static_cast<int64_t>(m_payload.size())) m_payload.resize(static_cast<size_t>(end), 0);
}

void CCPServerPayloadBuilder::Put(const uint8_t* data, size_t count) {
  // Must come before the buffer pointer is taken, since resize can move the buffer.
  Reserve(m_position + static_cast<int64_t>(count));
  std::memcpy(m_payload.data() + m_position, data, count);
  m_position += static_cast<int64_t>(count);
}

// Returns null if allocation fails. The builder itself is unchanged and can be used again.
uint8_t* CCPServerPayloadBuilder::MakeRequest(CCommTransactionContextManager& manager, int32_t type) const {
  const int32_t total = kCommFrameHeaderSize + static_cast<int32_t>(m_payload.size());
  uint8_t* frame = manager.AllocateFrame(total, -1, -1);
  if (frame == nullptr) return nullptr;
  SetFrameInt32(frame, kFrameOffsetType, type);
  if (!m_payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, m_payload.data(), m_payload.size());
  return frame;
}

uint8_t* CCPServerPayloadBuilder::MakeReply(CCommTransactionContextManager& manager, int32_t type,
                                            const uint8_t* request) const {
  const int32_t total = kCommFrameHeaderSize + static_cast<int32_t>(m_payload.size());
  // Unlike MakeRequest, this derives the new frame from the request it answers.
  uint8_t* frame = manager.AllocateResponseFrame(total, request);
  if (frame == nullptr) return nullptr;
  SetFrameInt32(frame, kFrameOffsetType, type);
  if (!m_payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, m_payload.data(), m_payload.size());
  return frame;
}
