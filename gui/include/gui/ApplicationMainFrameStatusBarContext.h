#pragma once
// The four status pane texts of one frame with their shown flags, carried
// to another frame, which shows them in its own status bar.
//
// Thread safety: none; GUI thread only.

#include <array>

#include "foundation/CoreString.h"

class CApplicationMainFrameStatusBarContext {
 public:
  static constexpr int kPaneCount = 4;

  struct Pane {
    CCoreString text;
    bool shown = false;
  };

  CApplicationMainFrameStatusBarContext() = default;
  virtual ~CApplicationMainFrameStatusBarContext() = default;

  // Every text empty, every flag false.
  void ResetContext() { m_panes = {}; }

  // REQUIRES: 0 <= index < kPaneCount.
  [[nodiscard]] Pane& At(int index) { return m_panes[static_cast<size_t>(index)]; }
  [[nodiscard]] const Pane& At(int index) const { return m_panes[static_cast<size_t>(index)]; }

 private:
  std::array<Pane, kPaneCount> m_panes{};
};
