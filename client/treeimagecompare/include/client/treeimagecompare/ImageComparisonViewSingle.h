#pragma once
// CImageComparisonViewSingle (dialog 4085): one image shown alone, a file
// added (row kind 1) or deleted (2) in a project comparison, or a single
// version. No display modes, no slider; the statistics count the image's
// pixels as added or deleted.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/treeimagecompare/ImageComparisonViewBase.h"

class CImageComparisonViewSingle : public CImageComparisonViewBase {
  Q_OBJECT

 public:
  explicit CImageComparisonViewSingle(QWidget* parent);

  [[nodiscard]] int32_t GetRowKind() const { return m_nRowKind; }
  void SetRowKind(int32_t kind) { m_nRowKind = kind; }

  [[nodiscard]] bool CanComposite() const override { return false; }
  [[nodiscard]] bool CanImagesOnly() const override { return false; }
  [[nodiscard]] bool CanChangesOnly() const override { return false; }
  [[nodiscard]] bool CanShowSource() const override { return false; }
  [[nodiscard]] bool CanShowTarget() const override { return false; }
  bool Compare() override;
  void GetStatistics(CImageFileStatistics& statistics) override;
  void UpdateHeaderTexts() override;
  void UpdateTitle() override;
  bool LayoutPanes() override;
  bool OpenAdjacentFile(bool forward) override;

 protected:
  [[nodiscard]] int HelpTopic() const override { return 1112; }
  [[nodiscard]] int ContextMenuPosition() const override { return 26; }

 private:
  int32_t m_nRowKind = 1;
};
