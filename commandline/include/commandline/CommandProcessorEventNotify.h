#pragma once
// CCommandProcessorEventNotify: the processor's answer to the questions of
// the data layer's long operations. It answers no to "may this writable
// local file be overwritten?" (event 5), so that a get never destroys a
// local edit, and remembers that it was asked, so that the command fails
// and a script sees it. It never asks to cancel.
//
// Thread safety: used on the thread of the operation.

#include <cstdint>

#include "client/data/EventNotify.h"

class CCommandProcessorEventNotify : public CEventNotify {
 public:
  // The data layer's question before it overwrites a writable local file.
  static constexpr int32_t kEventOverwriteWritableFile = 5;

  CCommandProcessorEventNotify() = default;
  ~CCommandProcessorEventNotify() override = default;

  void OnNotify(int32_t code) override;

  // Forgets the questions of the last command.
  void BeginCommand() { m_overwriteRefused = false; }
  // A writable local file was left as it was during this command.
  [[nodiscard]] bool WasOverwriteRefused() const { return m_overwriteRefused; }

 private:
  bool m_overwriteRefused = false;
};
