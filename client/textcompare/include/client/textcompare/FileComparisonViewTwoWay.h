#pragma once
// CFileComparisonViewTwoWay: two texts side by side (two disk files, a
// version against its working copy, two versions). Built on the stack by
// the comparison launcher and run modally, or built for a report without
// being shown (BuildForReport).
//
// Thread safety: GUI thread only.

#include "client/textcompare/FileComparisonViewBase.h"

class CFileComparisonViewTwoWay : public CFileComparisonViewBase {
 public:
  explicit CFileComparisonViewTwoWay(QWidget* parent);

 protected:
  void ShowContextMenu(const QPoint& global) override;
  [[nodiscard]] int HelpTopic() const override { return 1034; }
};
