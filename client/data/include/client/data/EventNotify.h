#pragma once
// CEventNotify: the progress and question callback that long data-layer
// operations receive from their caller; the graphical client's progress
// dialogs and the command-line client derive from it. A sender sets the
// items and the text, calls Notify and then reads the status (and, for a
// question, the answer byte the receiver set).
//
// Codes sent by the data layer: 1 a project is being processed; 2, 5, 6,
// 7, 8 and 12 by the project-tree operations; 3 a folder of a folder tree
// is being added; 4 a file of it; 11 a project merge starts its tree
// merge; 13 a project merge completes.
//
// Thread safety: used on the thread of the operation that received it,
// except the status, which a progress box's Cancel sets from the GUI
// thread while the operation runs (its cancel word).

#include <atomic>
#include <cstdint>

#include "foundation/CoreString.h"

class CEventNotify {
 public:
  static constexpr int32_t kStatusContinue = 0;
  static constexpr int32_t kStatusCancel = 1;

  CEventNotify() { Reset(); }
  virtual ~CEventNotify();

  CEventNotify(const CEventNotify&) = delete;
  CEventNotify& operator=(const CEventNotify&) = delete;

  // Stores code, then hands it to OnNotify.
  virtual void Notify(int32_t code);
  // Empty in the base.
  virtual void OnNotify(int32_t code);

  // Items 0, text empty, code, status and answer 0.
  void Reset();
  [[nodiscard]] bool IsCancelled() const { return status == kStatusCancel; }
  [[nodiscard]] bool CanContinue() const { return status == kStatusContinue; }

  int32_t lastCode = 0;
  // Usually the project being worked on; borrowed.
  void* item = nullptr;
  // A second value when the code needs one; 0 otherwise.
  intptr_t secondItem = 0;
  CCoreString text;
  // The cancel word: kStatusCancel asks the operation to stop.
  std::atomic<int32_t> status{kStatusContinue};
  uint8_t answer = 0;
};
