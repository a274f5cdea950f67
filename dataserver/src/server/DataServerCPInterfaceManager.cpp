/*
 * Keeps one link id per socket number and sends notifications to every registered link. Each
 * public Send method lays out a payload whose first four bytes are left for the receiver's link
 * id; SendToEveryLink fills them in for each link and copies the payload behind a frame header.
 * The lock guards the link list and both pointers, but is released before anything is sent.
 * SetContextManager must come before the first send, which otherwise returns false.
 */
#include "dataserver/DataServerCPInterfaceManager.h"

#include <algorithm>
#include <utility>

#include "dataserver/DataServerStatistics.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommSocketManager.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Only a raw pointer is passed on, so the vector must already reach past the written value.
void PutInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  SetFrameInt32(bytes.data(), static_cast<int32_t>(offset), value);
}

void PutInt64(std::vector<uint8_t>& bytes, size_t offset, int64_t value) {
  SetFrameInt64(bytes.data(), static_cast<int32_t>(offset), value);
}

}  // namespace

CDataServerCPInterfaceManager::CDataServerCPInterfaceManager() = default;

CDataServerCPInterfaceManager::~CDataServerCPInterfaceManager() = default;

// Sends go on using this pointer after releasing the lock, so the manager must outlive any send
// still running.
void CDataServerCPInterfaceManager::SetContextManager(CCommTransactionContextManager* manager) {
  CCoreLockGuard guard(m_lock);
  m_contextManager = manager;
}

// Links registered earlier are not added to the count, so set this before the first RegisterLink.
void CDataServerCPInterfaceManager::SetStatistics(CDataServerStatistics* statistics) {
  CCoreLockGuard guard(m_lock);
  m_statistics = statistics;
}

bool CDataServerCPInterfaceManager::RegisterLink(int32_t socketNumber, int32_t linkId) {
  if (socketNumber < 0) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  for (CDataServerCPInterface& link : m_links) {
    if (link.GetSocketNumber() == socketNumber) {
      // A socket number registered again replaces its old entry. The number of links stays the
      // same, so the statistics are not raised.
      link = CDataServerCPInterface(socketNumber, linkId);
      return true;
    }
  }
  m_links.emplace_back(socketNumber, linkId);
  if (m_statistics != nullptr) {
    m_statistics->RaiseLinkCount();
  }
  return true;
}

bool CDataServerCPInterfaceManager::RemoveLink(int32_t socketNumber) {
  CCoreLockGuard guard(m_lock);
  const auto found = std::find_if(m_links.begin(), m_links.end(), [socketNumber](const CDataServerCPInterface& link) {
    return link.GetSocketNumber() == socketNumber;
  });
  if (found == m_links.end()) {
    return false;
  }
  m_links.erase(found);
  if (m_statistics != nullptr) {
    m_statistics->LowerLinkCount();
  }
  return true;
}

// An empty result means the socket is not registered, which keeps it distinct from any link id
// value.
std::optional<int32_t> CDataServerCPInterfaceManager::FindLink(int32_t socketNumber) const {
  CCoreLockGuard guard(m_lock);
  for (const CDataServerCPInterface& link : m_links) {
    if (link.GetSocketNumber() == socketNumber) {
      return link.GetLinkId();
    }
  }
  return std::nullopt;
}

int32_t CDataServerCPInterfaceManager::GetLinkCount() const {
  CCoreLockGuard guard(m_lock);
  return static_cast<int32_t>(m_links.size());
}

// Returns true when at least one link accepted the frame, so true does not mean that all were
// reached. The payload must hold at least four bytes for the link id.
bool CDataServerCPInterfaceManager::SendToEveryLink(ETransactionType type, std::vector<uint8_t> payload) {
  struct Target {
    CCommSocketRef socket;
    int32_t linkId;
  };
  std::vector<Target> targets;
  CCommTransactionContextManager* manager = nullptr;
  {
    // Sockets are collected under the lock and used after it, so a slow send does not hold up
    // registering or removing links.
    CCoreLockGuard guard(m_lock);
    manager = m_contextManager;
    if (manager == nullptr) {
      return false;
    }
    for (const CDataServerCPInterface& link : m_links) {
      CCommSocketRef socket = manager->FindSocket(link.GetSocketNumber());
      if (socket) {
        targets.push_back(Target{std::move(socket), link.GetLinkId()});
      }
    }
  }
  bool sent = false;
  for (Target& target : targets) {
    const auto total = static_cast<int32_t>(kCommFrameHeaderSize + payload.size());
    // Each link needs its own frame, because an accepted frame is given up to the socket. A failed
    // allocation skips just this link.
    uint8_t* frame = manager->AllocateEmptyFrame(total);
    if (frame == nullptr) {
      continue;
    }
    // The same payload is reused, with the previous link's id overwritten each time.
    PutInt32(payload, 0, target.linkId);
    SetFrameType(frame, type);
    std::copy(payload.begin(), payload.end(), frame + kCommFrameHeaderSize);
    if (target.socket->SendRequest(frame)) {
      sent = true;
    } else {
      // A refused frame still belongs to this method and must be given back here.
      manager->FreeBlock(frame);
    }
  }
  return sent;
}

bool CDataServerCPInterfaceManager::SendDatabaseListChanged() {
  return SendToEveryLink(ETransactionType::kDatabaseListChangedNotification, std::vector<uint8_t>(4, 0));
}

// Layout: link id at 0, database id at 4, error count at 12, percent at 16 and phase at 20, 24
// bytes in all.
bool CDataServerCPInterfaceManager::SendIntegrityCheck(int64_t databaseId, int32_t errorCount, int32_t percent,
                                                       int32_t phase) {
  std::vector<uint8_t> payload(24, 0);
  PutInt64(payload, 4, databaseId);
  PutInt32(payload, 12, errorCount);
  PutInt32(payload, 16, percent);
  PutInt32(payload, 20, phase);
  return SendToEveryLink(ETransactionType::kIntegrityCheckNotification, std::move(payload));
}

bool CDataServerCPInterfaceManager::SendBackupCompleted(int64_t databaseId) {
  std::vector<uint8_t> payload(12, 0);
  PutInt64(payload, 4, databaseId);
  return SendToEveryLink(ETransactionType::kBackupCompletedNotification, std::move(payload));
}

bool CDataServerCPInterfaceManager::SendProjectsDeleted(int64_t databaseId, const std::vector<int64_t>& projectIds) {
  if (projectIds.empty()) {
    return false;
  }
  // The ids follow a 16-byte head: three projects make 40 bytes, with the last id at 32.
  std::vector<uint8_t> payload(16 + 8 * projectIds.size(), 0);
  PutInt64(payload, 4, databaseId);
  PutInt32(payload, 12, static_cast<int32_t>(projectIds.size()));
  for (size_t i = 0; i < projectIds.size(); ++i) {
    PutInt64(payload, 16 + 8 * i, projectIds[i]);
  }
  return SendToEveryLink(ETransactionType::kUserRightsProjectsDeletedNotification, std::move(payload));
}

bool CDataServerCPInterfaceManager::SendProjectsAdded(int64_t databaseId, int64_t userId,
                                                      const std::vector<int64_t>& projectIds,
                                                      const std::vector<int32_t>& rights) {
  // Each right belongs to the project at the same index, so lists of different lengths are refused
  // before the loop indexes both.
  if (projectIds.empty() || projectIds.size() != rights.size()) {
    return false;
  }
  const size_t n = projectIds.size();
  // All ids come first, then all rights. For two projects the ids are at 24 and 32 and the rights
  // at 40 and 44, giving 48 bytes.
  std::vector<uint8_t> payload(24 + 12 * n, 0);
  PutInt64(payload, 4, databaseId);
  PutInt64(payload, 12, userId);
  PutInt32(payload, 20, static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    PutInt64(payload, 24 + 8 * i, projectIds[i]);
    PutInt32(payload, 24 + 8 * n + 4 * i, rights[i]);
  }
  return SendToEveryLink(ETransactionType::kUserRightsProjectsAddedNotification, std::move(payload));
}
