#pragma once
// CCentralServerReplyFrame: one reply of the central server's handlers to a
// received request: a zero-filled frame of the size the layout states
// (header included), made for the request (its transaction, database and
// user ids), written field by field at payload offsets and then sent. A
// frame that is never sent goes back to the cache with the object.
//
// Texts are CVLStringManager records; Text returns the offset after the
// record's span (8 + n, 8 + 2n wide), where a text written back to back
// with it starts. StoredSize is G(text): the span plus the terminator.
//
// Thread safety: a short-lived object of the handler's thread.

#include <cstdint>
#include <string>

#include "transport/TransactionTypes.h"

class CCommTransactionContext;
class CCommTransactionContextManager;

class CCentralServerReplyFrame {
 public:
  // REQUIRES: totalLength >= 66.
  CCentralServerReplyFrame(CCommTransactionContext* context, ETransactionType type, int64_t totalLength);
  ~CCentralServerReplyFrame();

  CCentralServerReplyFrame(const CCentralServerReplyFrame&) = delete;
  CCentralServerReplyFrame& operator=(const CCentralServerReplyFrame&) = delete;

  // False when no frame could be had (the request then gets no reply).
  [[nodiscard]] bool IsReady() const { return m_frame != nullptr; }
  [[nodiscard]] int32_t GetPayloadLength() const { return m_payloadLength; }

  // Each writes only inside the payload; a field that would not fit is
  // left out and the frame marked spoilt (Send then refuses).
  void Byte(int64_t offset, uint8_t value);
  void Int32(int64_t offset, int32_t value);
  void Int64(int64_t offset, int64_t value);
  void Bytes(int64_t offset, const uint8_t* bytes, int64_t count);
  int64_t Text(int64_t offset, const std::string& text);

  // Sends the frame as the request's reply; false when it was not ready or
  // spoilt, or the send failed.
  [[nodiscard]] bool Send();

  // G(text) of a UTF-8 text as the replies write it.
  [[nodiscard]] static int64_t StoredSize(const std::string& text);

 private:
  [[nodiscard]] bool Fits(int64_t offset, int64_t count);

  CCommTransactionContext* m_context = nullptr;
  CCommTransactionContextManager* m_manager = nullptr;
  uint8_t* m_frame = nullptr;
  int32_t m_payloadLength = 0;
  bool m_spoilt = false;
};
