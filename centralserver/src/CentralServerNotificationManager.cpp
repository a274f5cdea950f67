/*
 * Turns a notification entry into a frame of 32-bit values and sends a copy to the connection of
 * each session that ForEachSession visits. DeliverNotification hands the entry to the sink, then
 * picks the transaction type and fills the values; SendToSession builds and sends the frame.
 * Without an administrator manager or a context manager the entry goes to the sink alone.
 */
#include "centralserver/CentralServerNotificationManager.h"

#include <array>

#include "centralserver/CentralServerAdminManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommTransactionContextManager.h"

CCentralServerNotificationManager::~CCentralServerNotificationManager() { Shutdown(); }

void CCentralServerNotificationManager::DeliverNotification(const CCommNotificationEntry& entry) {
  if (m_sink) m_sink(entry);
  if (m_administrators == nullptr || m_contexts == nullptr) return;
  std::array<int32_t, 6> values{};
  int32_t count = 0;
  ETransactionType type = ETransactionType::kSystemChangedNotification;
  // The 64-bit database id travels as two 32-bit values, low half first: 0x100000002 gives
  // values[1] = 2 and values[2] = 1.
  const auto split = [&values](int32_t linkId, int64_t databaseId) {
    values[0] = linkId;
    values[1] = static_cast<int32_t>(static_cast<uint64_t>(databaseId) & 0xFFFFFFFFu);
    values[2] = static_cast<int32_t>(static_cast<uint64_t>(databaseId) >> 32);
  };
  if (entry.GetKind() == 0) {
    type = ETransactionType::kSystemChangedNotification;
  } else if (const auto* check = dynamic_cast<const CCommIntegrityCheckNotificationEntry*>(&entry)) {
    type = ETransactionType::kIntegrityCheckNotification;
    split(check->GetValue(), check->GetDatabaseId());
    values[3] = check->GetErrorCount();
    values[4] = check->GetPercent();
    values[5] = check->GetPhase();
    count = 6;
  } else if (const auto* backup = dynamic_cast<const CCommBackupCompletedNotificationEntry*>(&entry)) {
    type = ETransactionType::kBackupCompletedNotification;
    split(backup->GetValue(), backup->GetDatabaseId());
    count = 3;
  } else {
    // An entry of another class has no frame layout here, so no session hears of it.
    return;
  }
  // A system change is worth no wait: the next one tells the same.
  m_administrators->ForEachSession(entry.GetKind() != 0, [&](int32_t sessionId) {
    SendToSession(sessionId, type, values.data(), count);
  });
}

void CCentralServerNotificationManager::SendToSession(int32_t sessionId, ETransactionType type, const int32_t* values,
                                                      int32_t count) const {
  const CCommSocketRef socket = m_contexts->FindSocket(sessionId);
  if (!socket || !socket->IsConnected()) return;
  // Each session gets a frame of its own, because a frame that SendRequest takes is no longer
  // freed here. With count 0 the frame is the header alone.
  uint8_t* frame = m_contexts->AllocateEmptyFrame(kCommFrameHeaderSize + 4 * count);
  if (frame == nullptr) return;
  SetFrameType(frame, type);
  frame[kFrameOffsetEncrypt] = 1;
  for (int32_t i = 0; i < count; ++i) SetFrameInt32(frame + kCommFrameHeaderSize, 4 * i, values[i]);
  // A refused frame still belongs to this method and must go back to the context manager.
  if (!socket->SendRequest(frame)) m_contexts->FreeBlock(frame);
}
