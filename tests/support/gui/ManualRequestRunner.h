#pragma once
// The tests' request runner: Run queues the work, and RunPending runs it on
// the calling thread and delivers done before it returns. Ask runs its
// function directly. Busy from Run until the delivery, as the real runner.
//
// Thread safety: GUI thread only.

#include <vector>

#include "platform/gui/RequestRunner.h"

class CManualRequestRunner final : public CRequestRunner {
 public:
  void Shutdown() override;
  // Runs every queued request and delivers its done; the number run.
  size_t RunPending();
  [[nodiscard]] size_t PendingCount() const { return m_pending.size(); }

 protected:
  bool Submit(Job job, std::function<void(std::function<void()>)> finished) override;
  bool RunOnGui(const std::function<void()>& fn) override;

 private:
  struct Pending {
    Job job;
    std::function<void(std::function<void()>)> finished;
  };
  std::vector<Pending> m_pending;
};
