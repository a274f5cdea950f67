#pragma once
// CDataServerReplyFrame: the reply of a database handler while it is built,
// and the way it goes back. The frame comes zero-filled from the request's
// context manager (CCommTransactionContextManager::AllocateResponseFrame:
// the request's transaction, database and user ids, the reply flag), so
// every byte a handler does not write stays zero; the handler writes the
// reply type's fields through a bounded cursor over the payload and hands
// the frame to the request's context, which sends it on the request's
// connection. A frame that was never handed over is given back when the
// object goes.
//
// Texts are CVLStringManager records: int32 count n, width flag, the
// characters, a terminator. A text written at the cursor moves it by its
// record span (8 + n narrow, 8 + 2n wide), where the next text of a run of
// texts starts; a reply's length and the place of what follows a group of
// texts count each text with its reserved size T (GetTextSize): n + 9
// narrow, 2n + 10 wide, 9 for an empty narrow text.
//
// The generic replies that only carry a status or a 64-bit value, and "not
// handled", are sent through the context's own
// builders (SendStatus, SendValue, SendNotHandled).
//
// A handler whose change must reach the disk before it is acknowledged
// keeps the reply's failure form (KeepFailureReply) once the failure
// fields are written and before the success fields are, and hands both to
// the database interface (CDataServerDatabaseInterface::SendChangeReply),
// which sends one of them after the durable flush.
//
// Thread safety: a reply frame is a short-lived object of one handler.

#include <cstdint>

#include "foundation/CoreString.h"
#include "transport/TransactionTypes.h"

class CCommTransactionContext;
class CCommTransactionContextManager;

class CDataServerReplyFrame {
 public:
  CDataServerReplyFrame() = default;
  // Gives back a frame that was not handed to a context.
  ~CDataServerReplyFrame();

  CDataServerReplyFrame(const CDataServerReplyFrame&) = delete;
  CDataServerReplyFrame& operator=(const CDataServerReplyFrame&) = delete;

  // Takes a zero-filled frame of 66 + payloadLength bytes answering the
  // request of context, from the context's manager, writes replyType into
  // its header and puts the cursor at payload byte 0. A frame held before
  // is given back first. False, holding none, for a null context, one
  // without manager or request, a payloadLength below 0 or above what a
  // frame can carry, or when no block can be had.
  [[nodiscard]] bool Allocate(CCommTransactionContext* context, int32_t replyType, int64_t payloadLength);
  [[nodiscard]] bool Allocate(CCommTransactionContext* context, ETransactionType replyType, int64_t payloadLength) {
    return Allocate(context, ToWire(replyType), payloadLength);
  }

  [[nodiscard]] bool IsAllocated() const { return m_frame != nullptr; }
  // The frame and its payload while held; null otherwise.
  [[nodiscard]] uint8_t* GetFrame() const { return m_frame; }
  [[nodiscard]] uint8_t* GetPayload() const;
  [[nodiscard]] int64_t GetPayloadLength() const { return m_payloadLength; }

  [[nodiscard]] int64_t GetPosition() const { return m_position; }
  // Moves to position (0 to the payload length) or by count (>= 0) bytes,
  // which stay as they are; false, unmoved, when that leaves the payload.
  [[nodiscard]] bool Seek(int64_t position);
  [[nodiscard]] bool Skip(int64_t count);

  // Each write fails, writing nothing and leaving the cursor, without a
  // frame or when its bytes do not fit before the end of the payload; on
  // success the cursor moves past them.
  [[nodiscard]] bool WriteInt32(int32_t value);
  // The low 32-bit half, then the high one.
  [[nodiscard]] bool WriteInt64(int64_t value);
  [[nodiscard]] bool WriteByte(uint8_t value);
  // REQUIRES: source holds count bytes.
  [[nodiscard]] bool WriteBytes(const uint8_t* source, int64_t count);
  // Writes s in its own width; the room it needs is its reserved size T,
  // the cursor moves by its record span.
  [[nodiscard]] bool WriteText(const CCoreString& s);

  // The reserved size T of s (CVLStringManager::GetStoredSize).
  [[nodiscard]] static int64_t GetTextSize(const CCoreString& s);

  // Keeps a copy of the frame as it stands now, replacing one kept before:
  // the reply sent instead, should the change this reply reports not reach
  // the disk. False without frame or when no block can be had.
  [[nodiscard]] bool KeepFailureReply();
  [[nodiscard]] bool HasFailureReply() const { return m_failure != nullptr; }
  // The manager whose cache holds the frames; null without frame.
  [[nodiscard]] CCommTransactionContextManager* GetManager() const { return m_manager; }
  // Hands the frame and its failure form over (null where there is none):
  // the caller gives them to a context of GetManager() or back to its
  // cache. Nothing is held afterwards.
  void Detach(uint8_t** frame, uint8_t** failure);

  // Hands the frame to context (CCommTransactionContext::SetReply), which
  // sends it on the request's connection; a kept failure form is given
  // back. A context of the manager the frame came from keeps it whatever
  // the send gives; any other context leaves it here. False without frame or context, for a context of
  // another manager, or when the send fails.
  [[nodiscard]] bool Send(CCommTransactionContext* context);

  // Generic replies to context's request: status 7 (payload byte 0 is 1 for
  // done, 0 otherwise), value 8 (the int64 as its two halves), not handled
  // 6. False for a null context or as the context's builders.
  [[nodiscard]] static bool SendStatus(CCommTransactionContext* context, bool done);
  [[nodiscard]] static bool SendValue(CCommTransactionContext* context, int64_t value);
  [[nodiscard]] static bool SendNotHandled(CCommTransactionContext* context);

 private:
  [[nodiscard]] bool Fits(int64_t count) const {
    return m_frame != nullptr && count >= 0 && count <= m_payloadLength - m_position;
  }
  void Release();

  CCommTransactionContextManager* m_manager = nullptr;
  uint8_t* m_frame = nullptr;
  uint8_t* m_failure = nullptr;
  int64_t m_payloadLength = 0;
  int64_t m_position = 0;
};
