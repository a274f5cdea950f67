#pragma once
// CFileViewControlThreeWay: one of the three panes of a
// CFileDisplayManagerThreeWay. Pane 0 is the base, read from the base pane
// and coloured by the base colours; panes 1 and 2 are those of the
// two-way pane.
//
// Thread safety: as CFileViewControl.

#include "client/textcompare/FileViewControl.h"

class CFileViewControlThreeWay : public CFileViewControl {
  Q_OBJECT

 public:
  using CFileViewControl::CFileViewControl;

  [[nodiscard]] CFileDisplayEntry* GetEntry(int32_t row) const override;
  [[nodiscard]] int32_t GetRowCount() const override;
  [[nodiscard]] CFileColorManager* GetColorManager() const override;
};
