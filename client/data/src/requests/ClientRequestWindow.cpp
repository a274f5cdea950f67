/*
 * Keeps a queue of requests in flight and passes their replies to the handlers in the order of
 * submission. Submit and Then append to the same queue, so local work keeps its place between the
 * replies around it, and HandleOldest takes entries from the front. Work given to Defer sits in a
 * second queue and fills the time while the oldest reply is still outstanding. MakeRoom holds the
 * first queue to a number of entries and of bytes by handling the oldest ones first.
 */
#include "client/data/ClientRequestWindow.h"

#include <utility>

#include "client/data/ClientReplyReader.h"
#include "client/data/ClientRequestTypes.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

CClientRequestWindow::CClientRequestWindow(CClientInterface& client, size_t size)
    : m_client(client), m_size(size > 0 ? size : 1) {}

// Draining still runs handlers and deferred work, so whatever these capture must outlive the
// window.
CClientRequestWindow::~CClientRequestWindow() { Drain(); }

void CClientRequestWindow::MakeRoom(int64_t bytes) {
  // A handler's own submit goes out at once: collecting here would run the
  // next handler inside this one.
  while (!m_inHandler && !m_inFlight.empty() &&
         (m_inFlight.size() >= m_size || m_inFlightBytes + bytes > kMaxInFlightBytes)) {
    HandleOldest();
  }
}

void CClientRequestWindow::Submit(uint8_t* request, Handler handler, int64_t replyBytes) {
  // Both directions count: a request carrying 100 bytes with 4000 expected back takes 4100 plus
  // the header size. An entry above the byte limit still goes out, once the queue is empty.
  const int64_t bytes =
      (request != nullptr ? kCommFrameHeaderSize + GetFrameInt32(request, kFrameOffsetCarriedLength) : 0) +
      (replyBytes > 0 ? replyBytes : 0);
  MakeRoom(bytes);
  SEntry entry;
  entry.handler = std::move(handler);
  entry.bytes = bytes;
  if (request != nullptr) entry.known = FindClientReplyType(GetFrameType(request), &entry.expected);
  m_client.SendRequestForReply(request, &entry.pending);
  m_inFlightBytes += bytes;
  m_inFlight.push_back(std::move(entry));
}

void CClientRequestWindow::Then(std::function<void()> work, int64_t bytes) {
  if (!work) return;
  if (m_inFlight.empty() && !m_inHandler) {
    work();
    return;
  }
  bytes = bytes > 0 ? bytes : 0;
  MakeRoom(bytes);
  // MakeRoom may have emptied the queue; with nothing ahead of it the work need not wait.
  if (m_inFlight.empty() && !m_inHandler) {
    work();
    return;
  }
  SEntry entry;
  entry.local = std::move(work);
  entry.bytes = bytes;
  m_inFlightBytes += bytes;
  m_inFlight.push_back(std::move(entry));
}

void CClientRequestWindow::Defer(std::function<void()> work, int64_t bytes) {
  bytes = bytes > 0 ? bytes : 0;
  while (!m_deferred.empty() && (m_deferred.size() >= kMaxDeferred || m_deferredBytes + bytes > kMaxInFlightBytes)) {
    RunOldestDeferred();
  }
  m_deferredBytes += bytes;
  m_deferred.emplace_back(std::move(work), bytes);
}

void CClientRequestWindow::Drain() {
  while (!m_inFlight.empty()) HandleOldest();
  while (!m_deferred.empty()) RunOldestDeferred();
}

bool CClientRequestWindow::HasArrived(const SEntry& entry) {
  // Nothing to wait for when nothing went out.
  return entry.local || entry.pending.context == nullptr || entry.pending.context->GetState() != ECommContextState::kOutgoing;
}

void CClientRequestWindow::RunOldestDeferred() {
  // Taken off the queue before it runs, so that the work may itself call Defer.
  std::function<void()> work = std::move(m_deferred.front().first);
  m_deferredBytes -= m_deferred.front().second;
  m_deferred.pop_front();
  if (work) work();
}

void CClientRequestWindow::HandleOldest() {
  while (!m_deferred.empty() && !HasArrived(m_inFlight.front())) RunOldestDeferred();
  SEntry entry = std::move(m_inFlight.front());
  m_inFlight.pop_front();
  m_inFlightBytes -= entry.bytes;
  if (entry.local) {
    m_inHandler = true;
    entry.local();
    m_inHandler = false;
    return;
  }
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = m_client.CollectReply(&entry.pending, &context);
  const bool usable = entry.known && reply != nullptr && GetFrameType(reply) == entry.expected;
  m_inHandler = true;
  if (entry.handler) {
    if (usable) {
      // The reader lives for this call and the reply is released right after it, so a handler must
      // not keep the pointer.
      const CClientReplyReader reader = CClientReplyReader::ForFrame(reply, context->GetReplyLength());
      entry.handler(&reader);
    } else {
      entry.handler(nullptr);
    }
  }
  m_inHandler = false;
  (void)m_client.ReleaseReply(context);
}
