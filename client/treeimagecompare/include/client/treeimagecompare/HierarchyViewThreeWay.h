#pragma once
// CHierarchyViewThreeWay: the "Project Comparison to Base View" window
// (dialog 4083): a branch (left), the common base (middle) and the target
// (right) side by side, every entity on one line in all three panes, with
// the merge's conflicts on their rows and conflict navigation (F5, F4). The
// rows come from a CHierarchyThreeWayDisplayManager built as the work of a
// request; the panes are filled when it is done.
//
// Before OnInitDialog the caller sets the main frame, Project (the source),
// BaseProject, TargetProject and the three captions.
//
// Thread safety: GUI thread only.

#include "client/treeimagecompare/HierarchyThreeWayDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewBase.h"

class CHierarchyViewThreeWay : public CHierarchyViewBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4083;
  static constexpr int kBaseCaptionId = 3319;
  static constexpr int kCommandNextConflict = 6127;
  static constexpr int kCommandPreviousConflict = 6130;
  static constexpr int kHelpTopic = 1066;
  static constexpr int kToolBarId = 7018;
  static constexpr int kToolBarTitle = 8493;
  static constexpr int kToolBarLayoutKey = 14;
  static constexpr int kMenuId = 7028;
  static constexpr int kMenuPosition = 17;
  static constexpr int kPaneGap = 12;

  explicit CHierarchyViewThreeWay(QWidget* parent, int templateId = kTemplateId);
  ~CHierarchyViewThreeWay() override;

  void SetBaseCaption(CCoreString caption) { m_baseCaption = std::move(caption); }
  [[nodiscard]] const CCoreString& GetBaseCaption() const { return m_baseCaption; }
  [[nodiscard]] CHierarchyThreeWayDisplayManager& GetRows() { return m_rows; }
  [[nodiscard]] CHierarchyViewControl& GetMiddlePane() { return m_middlePane; }
  [[nodiscard]] CStaticField& BaseCaptionField() { return m_baseCaptionField; }

  CProjectEntity* m_baseProject = nullptr;
  CProjectEntity* m_targetProject = nullptr;
  bool m_warnReadded = true;

  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void UpdateTitle() override;
  void OnHelp() override;
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;

  void ExpandAll() override;
  void CollapseAll() override;
  void RedrawPanes() override;
  void RevealRow(CHierarchyViewControlEntry* entry) override;
  bool ScrollToRow(int32_t visibleIndex) override;
  void SetHorizontalOffset(int32_t pixels) override;
  void SelectRowAt(int32_t visibleIndex) override;
  [[nodiscard]] CHierarchyViewControlEntry* GetSelectedRow() const override;
  [[nodiscard]] bool CanShowDifferences() const override;
  [[nodiscard]] int32_t GetResultCount() const override;
  [[nodiscard]] int32_t GetSelectedRowKind() override;
  [[nodiscard]] bool IsSelectedChangedOnBothSides() override;
  // The changed file after (next) or before the selection in the base
  // pane with its three versions and titles; the selection moves there.
  [[nodiscard]] bool GetAdjacentChangedFile(bool next, CAdjacentChangedFile* out) override;
  [[nodiscard]] CHierarchyViewControlEntry* FindNextChangedFile() const override;
  [[nodiscard]] CHierarchyViewControlEntry* FindPreviousChangedFile() const override;
  [[nodiscard]] CHierarchyViewControlEntry* GetCounterpartAtSameIndex(
      const CHierarchyViewControlEntry* entry) const override;
  void UpdateStatisticsAndCaptions() override;
  void ComputeStatistics(CHierarchyViewStatistics& statistics) const override;
  void PaintStatistics() override;
  bool ShowDifferences(CHierarchyViewControlEntry* entry) override;
  bool ViewFile() override;
  void OnRowSelected(CHierarchyViewControl& pane, CHierarchyViewControlEntry* entry) override;
  void OnPaneScrolled(CHierarchyViewControl& pane, CHierarchyViewControlEntry* topEntry) override;

  [[nodiscard]] bool CanGoToNextConflict() const;
  [[nodiscard]] bool CanGoToPreviousConflict() const;
  void GoToNextConflict();
  void GoToPreviousConflict();

 protected:
  int32_t ComputeComparison() override;
  void OnComparisonComputed(int32_t state) override;
  void ShowNoDifferences(int32_t state) override;
  void LayoutCaptions() override;
  void LayoutPanes() override;
  void OnCloseWindow() override;
  bool CreateToolBar() override;
  bool ShowContextMenu(const QPoint& screenPoint) override;

 private:
  [[nodiscard]] CHierarchyDisplayEntry* BaseRowOf(const CHierarchyViewControlEntry* entry) const;
  bool ShowBaseDifferences(const CHierarchyDisplayEntry* row);
  void ShowReaddedWarning();

  CHierarchyThreeWayDisplayManager m_rows;
  CHierarchyViewControl m_middlePane;
  CStaticField m_baseCaptionField;
  CCoreString m_baseCaption;
};
