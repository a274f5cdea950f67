#pragma once
// CImageComparisonViewTwoWay (dialog 4085): two images (disk files, a
// version and the working copy, two versions) with their pixel
// differences, as the base window shows them.
//
// Thread safety: GUI thread only.

#include "client/treeimagecompare/ImageComparisonViewBase.h"

class CImageComparisonViewTwoWay : public CImageComparisonViewBase {
  Q_OBJECT

 public:
  explicit CImageComparisonViewTwoWay(QWidget* parent);

 protected:
  [[nodiscard]] int HelpTopic() const override { return 1107; }
  [[nodiscard]] int ContextMenuPosition() const override { return 27; }
};
