#pragma once
// CHierarchyViewTwoWay: the "Project Comparison View" window (dialog 4084):
// one project at two times, its latest version against the working folder
// (LocalMode), or a ready set of results filled into the engine (the
// changes of a change set). It adds the computation, the title, toolbar
// 7019, the context menu, the "no changes" message, help and the placement
// in option 88. Build failures other than "no differences" report 8283
// with the project's name; both close the window.
//
// Thread safety: GUI thread only.

#include "client/treeimagecompare/HierarchyViewBase.h"

class CHierarchyViewTwoWay : public CHierarchyViewBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4084;
  static constexpr int kToolBarId = 7019;
  static constexpr int kToolBarTitle = 8495;
  static constexpr int kToolBarLayoutKey = 13;
  static constexpr int kMenuId = 7028;
  static constexpr int kMenuPosition = 16;
  static constexpr int kHelpTopic = 1048;
  static constexpr int kAlternateHelpTopic = 1078;

  explicit CHierarchyViewTwoWay(QWidget* parent, int templateId = kTemplateId);
  ~CHierarchyViewTwoWay() override;

  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void UpdateTitle() override;
  void OnHelp() override;

 protected:
  int32_t ComputeComparison() override;
  bool CreateToolBar() override;
  void ShowNoDifferences(int32_t state) override;
  bool ShowContextMenu(const QPoint& screenPoint) override;
};
