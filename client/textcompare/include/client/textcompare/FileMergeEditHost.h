#pragma once
// CFileMergeEditHost: what the merge edit control (CFileMergeEditControl)
// asks of the text merge window that shows it: the records and the
// three-way model (CFileMergeEditModelHost), the main frame for messages,
// menus and options, and the window's reactions to the pane's edits, caret
// moves and markers. The text merge window implements it; tests implement
// it over a real three-way model.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/textcompare/model/FileMergeEditModel.h"

class CMainFrame;

class CFileMergeEditHost : public CFileMergeEditModelHost {
 public:
  // Null when none: messages, menus and options then do nothing.
  [[nodiscard]] virtual CMainFrame* GetMergeMainFrame() = 0;
  // The merge pane gets the focus.
  virtual void FocusMergePane() {}
  // A marker was pressed: side 0 source, 1 target.
  virtual void ShowContributionSource(int32_t /*side*/, int32_t /*contribution*/) {}
  // The mouse moved onto another marker: the caret goes to the row.
  virtual void MoveCaretToContribution(int32_t /*row*/) {}
  // A click (0) or double click (1) on a marker.
  virtual void OnContributionClick(int32_t /*side*/, int32_t /*row*/, int32_t /*contribution*/, int32_t /*kind*/) {}
  virtual void OnContributionHover(int32_t /*side*/, int32_t /*row*/, int32_t /*contribution*/) {}
  virtual void UpdateScrollBars() {}
  // After every edit and caret move: redraw, scroll bars, status line.
  virtual void RefreshMergePane() {}
  // Ctrl+S: the window's Save (6096).
  virtual void PostSave() {}
};
