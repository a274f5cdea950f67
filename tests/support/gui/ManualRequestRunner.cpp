/*
 * Holds submitted jobs in order until RunPending runs each one and passes its delivery function to
 * finished.
 */
#include "support/gui/ManualRequestRunner.h"

void CManualRequestRunner::Shutdown() {
  m_shutdown = true;
  m_cancel = true;
}

size_t CManualRequestRunner::RunPending() {
  size_t count = 0;
  while (!m_pending.empty()) {
    Pending pending = std::move(m_pending.front());
    // Taken off the queue before it runs, so a job or delivery may submit another request, which
    // this same loop then runs.
    m_pending.erase(m_pending.begin());
    std::function<void()> deliver = pending.job();
    pending.finished(deliver);
    ++count;
  }
  return count;
}

bool CManualRequestRunner::Submit(Job job, std::function<void(std::function<void()>)> finished) {
  m_pending.push_back(Pending{std::move(job), std::move(finished)});
  return true;
}

bool CManualRequestRunner::RunOnGui(const std::function<void()>& fn) {
  if (m_shutdown.load()) {
    return false;
  }
  fn();
  return true;
}
