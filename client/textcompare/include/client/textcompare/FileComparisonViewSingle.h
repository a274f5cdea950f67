#pragma once
// CFileComparisonViewSingle: one version alone in the first pane, every
// line marked as added (the file exists only on the later side) or as
// deleted. The launcher sets m_nSingleKind after construction.
//
// Thread safety: GUI thread only.

#include "client/textcompare/FileComparisonViewBase.h"

class CFileComparisonViewSingle : public CFileComparisonViewBase {
 public:
  explicit CFileComparisonViewSingle(QWidget* parent);

  // 1 shown as added, 2 as deleted.
  int32_t m_nSingleKind = 1;

  // Every row of the pane takes the kind's row type.
  virtual void MarkAllRows();

  void ComputeStatistics(CFileViewStatistics& statistics) override;
  // The next one-sided file (added or deleted) shown in place; any other
  // kind is left to the calling pane.
  bool ShowAdjacentFile(bool next) override;
  void UpdatePositionTexts() override;
  bool ActivatePaneAt(const QPoint& point) override;
  void MarkActivePane() override;
  [[nodiscard]] int GetPaneWidth() const override;
  [[nodiscard]] bool CanShowBlockVersions() const override { return false; }
  [[nodiscard]] bool CanTogglePlaceholders() const override;
  [[nodiscard]] bool CanToggleLineChangeDetail() const override { return false; }
  [[nodiscard]] bool CanToggleChangesOnly() const override;
  // No change navigation in a text that is one change: the first press
  // marks it, the rules stay false.
  [[nodiscard]] bool CanGoToNextChange() const override { return false; }
  [[nodiscard]] bool CanGoToPreviousChange() const override { return false; }

 protected:
  void ShowContextMenu(const QPoint& global) override;
  [[nodiscard]] bool HasPanes() const override { return m_pFirstView != nullptr; }
  bool LayoutStatisticsPanel(bool layout) override;
  bool LayoutPanes() override;
  bool CompareAndBuild(bool create) override;
  [[nodiscard]] int HelpTopic() const override { return 1111; }
};
