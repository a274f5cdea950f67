#pragma once
// What both programs do while a request waits for a late reply: the wait
// box from 60 s on, its bar ticked at each consultation, the wait given up
// when the box was cancelled or the bar is full, and the box closed when
// the wait ends. Each program's continue-waiting and wait-ended hooks are
// one call each into its policy; the host chooses the box's owner (its
// frame while that is the active window, else the frame's first child).
//
// Thread safety: ContinueWaiting and WaitEnded on the waiting (request)
// thread; a lock keeps two waiting threads apart.

#include <cstdint>
#include <memory>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "gui/WaitForServerResponseExecutor.h"

class QWidget;

class CWaitForServerResponsePolicy {
 public:
  static constexpr uint64_t kShowBoxAfterMs = 60000;

  explicit CWaitForServerResponsePolicy(
      const CWaitForServerResponseResources& resources = ClientWaitForServerResponseResources());
  ~CWaitForServerResponsePolicy();

  CWaitForServerResponsePolicy(const CWaitForServerResponsePolicy&) = delete;
  CWaitForServerResponsePolicy& operator=(const CWaitForServerResponsePolicy&) = delete;

  // True: go on waiting. False without a context, once the request runner
  // asks its request to stop, or when the box was cancelled or its bar is
  // full; the box is then closed. From kShowBoxAfterMs on a box is shown
  // over owner.
  // REQUIRES: owner, when given, is alive during the call.
  [[nodiscard]] bool ContinueWaiting(bool hasContext, uint64_t elapsedMs, QWidget* owner);
  // Closes the box when there is one.
  void WaitEnded();

  [[nodiscard]] bool HasExecutor() const;

 private:
  const CWaitForServerResponseResources m_resources;
  mutable CCoreLock m_lock;
  std::unique_ptr<CWaitForServerResponseExecutor> m_executor QV_GUARDED_BY(m_lock);
};
