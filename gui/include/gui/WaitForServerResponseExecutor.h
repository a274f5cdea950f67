#pragma once
// The owner of one wait box, made by CWaitForServerResponsePolicy on the
// thread that waits for a reply. The box lives on the GUI thread: the
// executor only posts its creation, its bar's progress and its closing, and
// reads the cancel flag that the box's Cancel raises, so the waiting thread
// never waits for the GUI thread and the GUI thread never runs a nested
// loop for the box.
//
// Thread safety: any.

#include <cstdint>
#include <memory>

#include "gui/WaitForServerResponseDialog.h"

class QWidget;

class CWaitForServerResponseExecutor {
 public:
  // The bar is full, and the wait given up, after this long.
  static constexpr uint64_t kFullBarMs = 600000;

  // Posts the box's creation over owner (null: no owner).
  // REQUIRES: owner, when given, is alive during the call.
  CWaitForServerResponseExecutor(QWidget* owner, const CWaitForServerResponseResources& resources);
  // Close.
  ~CWaitForServerResponseExecutor();

  CWaitForServerResponseExecutor(const CWaitForServerResponseExecutor&) = delete;
  CWaitForServerResponseExecutor& operator=(const CWaitForServerResponseExecutor&) = delete;

  // The bar at trunc(elapsedMs / kFullBarMs * 100), posted only when it
  // grew; from kFullBarMs on the cancel flag is raised as well.
  void SetElapsedTime(uint64_t elapsedMs);
  // Cancel, Escape or the full bar raised the flag.
  [[nodiscard]] bool IsCancelled() const;
  // Posts the box's closing and returns at once; later calls do nothing.
  void Close();

  // What the box of the latest SetElapsedTime shows.
  [[nodiscard]] static int PercentOf(uint64_t elapsedMs);

 private:
  struct State;
  std::shared_ptr<State> m_state;
};
