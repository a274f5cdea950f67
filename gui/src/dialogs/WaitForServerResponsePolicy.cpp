/*
 * Decides on each poll of a server wait whether to go on, and brings up the progress box once the
 * wait reaches kShowBoxAfterMs. One lock guards the executor across polling, ending and querying.
 */
#include "gui/WaitForServerResponsePolicy.h"

#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

CWaitForServerResponsePolicy::CWaitForServerResponsePolicy(const CWaitForServerResponseResources& resources)
    : m_resources(resources) {}

CWaitForServerResponsePolicy::~CWaitForServerResponsePolicy() = default;

bool CWaitForServerResponsePolicy::ContinueWaiting(bool hasContext, uint64_t elapsedMs, QWidget* owner) {
  CCoreLockGuard guard(m_lock);
  bool answer = true;
  // A runner that shuts down must not wait for the full bar.
  if (!hasContext || GuiEnvironment().Requests().IsCancelRequested()) {
    answer = false;
  } else if (elapsedMs < kShowBoxAfterMs) {
    return true;
  } else if (m_executor == nullptr) {
    m_executor = std::make_unique<CWaitForServerResponseExecutor>(owner, m_resources);
  } else {
    // The flag is read before this call's SetElapsedTime, so a bar that fills now makes the next
    // call answer false.
    answer = !m_executor->IsCancelled();
  }
  if (m_executor != nullptr) {
    m_executor->SetElapsedTime(elapsedMs);
  }
  if (!answer) {
    m_executor.reset();
  }
  return answer;
}

void CWaitForServerResponsePolicy::WaitEnded() {
  CCoreLockGuard guard(m_lock);
  m_executor.reset();
}

bool CWaitForServerResponsePolicy::HasExecutor() const {
  CCoreLockGuard guard(m_lock);
  return m_executor != nullptr;
}
