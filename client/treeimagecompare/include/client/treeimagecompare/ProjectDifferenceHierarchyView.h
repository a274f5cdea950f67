#pragma once
// CProjectDifferenceHierarchyView: the two-way project comparison window of
// a period: the project at the period's start against its end, titled
// "Project Comparison View [%s for Period %s to %s]" with dates only.
//
// Thread safety: GUI thread only.

#include "client/treeimagecompare/HierarchyViewTwoWay.h"

class CProjectDifferenceHierarchyView : public CHierarchyViewTwoWay {
  Q_OBJECT

 public:
  explicit CProjectDifferenceHierarchyView(QWidget* parent);
  ~CProjectDifferenceHierarchyView() override;

  void UpdateTitle() override;
};
