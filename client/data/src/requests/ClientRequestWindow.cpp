#include "client/data/ClientRequestWindow.h"

#include <utility>

#include "client/data/ClientReplyReader.h"
#include "client/data/ClientRequestTypes.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

CClientRequestWindow::CClientRequestWindow(CClientInterface& client, size_t size)
    : m_client(client), m_size(size > 0 ? size : 1) {}

CClientRequestWindow::~CClientRequestWindow() { Drain(); }

void CClientRequestWindow::Submit(uint8_t* request, Handler handler) {
  // A handler's own submit goes out at once: collecting here would run the
  // next handler inside this one.
  const int64_t bytes = request != nullptr ? kCommFrameHeaderSize + GetFrameInt32(request, kFrameOffsetCarriedLength) : 0;
  while (!m_inHandler && !m_inFlight.empty() &&
         (m_inFlight.size() >= m_size || m_inFlightBytes + bytes > kMaxInFlightBytes)) {
    HandleOldest();
  }
  SEntry entry;
  entry.handler = std::move(handler);
  entry.bytes = bytes;
  if (request != nullptr) entry.known = FindClientReplyType(GetFrameType(request), &entry.expected);
  m_client.SendRequestForReply(request, &entry.pending);
  m_inFlightBytes += bytes;
  m_inFlight.push_back(std::move(entry));
}

void CClientRequestWindow::Defer(std::function<void()> work) {
  if (m_deferred.size() >= kMaxDeferred) RunOldestDeferred();
  m_deferred.push_back(std::move(work));
}

void CClientRequestWindow::Drain() {
  while (!m_inFlight.empty()) HandleOldest();
  while (!m_deferred.empty()) RunOldestDeferred();
}

bool CClientRequestWindow::HasArrived(const SEntry& entry) {
  // Nothing to wait for when nothing went out.
  return entry.pending.context == nullptr || entry.pending.context->GetState() != ECommContextState::kOutgoing;
}

void CClientRequestWindow::RunOldestDeferred() {
  std::function<void()> work = std::move(m_deferred.front());
  m_deferred.pop_front();
  if (work) work();
}

void CClientRequestWindow::HandleOldest() {
  while (!m_deferred.empty() && !HasArrived(m_inFlight.front())) RunOldestDeferred();
  SEntry entry = std::move(m_inFlight.front());
  m_inFlight.pop_front();
  m_inFlightBytes -= entry.bytes;
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = m_client.CollectReply(&entry.pending, &context);
  const bool usable = entry.known && reply != nullptr && GetFrameType(reply) == entry.expected;
  m_inHandler = true;
  if (entry.handler) {
    if (usable) {
      const CClientReplyReader reader = CClientReplyReader::ForFrame(reply, context->GetReplyLength());
      entry.handler(&reader);
    } else {
      entry.handler(nullptr);
    }
  }
  m_inHandler = false;
  (void)m_client.ReleaseReply(context);
}
