/*
 * Lets the view control serve the base pane of a three-way comparison: for that pane each getter
 * asks the three-way display manager, and for other panes it defers to the base class.
 */
#include "client/textcompare/FileViewControlThreeWay.h"

#include "client/textcompare/model/FileDisplayManagerThreeWay.h"

namespace {

// Gives null for a null manager or one of another type, so callers must check the result.
CFileDisplayManagerThreeWay* ThreeWay(CFileDisplayManager* manager) {
  return dynamic_cast<CFileDisplayManagerThreeWay*>(manager);
}

}  // namespace

CFileDisplayEntry* CFileViewControlThreeWay::GetEntry(int32_t row) const {
  if (GetPane() != kBasePane) return CFileViewControl::GetEntry(row);
  CFileDisplayManagerThreeWay* manager = ThreeWay(GetDisplayManager());
  return manager != nullptr ? manager->GetBasePaneEntry(row) : nullptr;
}

int32_t CFileViewControlThreeWay::GetRowCount() const {
  if (GetPane() != kBasePane) return CFileViewControl::GetRowCount();
  CFileDisplayManagerThreeWay* manager = ThreeWay(GetDisplayManager());
  return manager != nullptr ? manager->GetBasePane().GetCount() : 0;
}

CFileColorManager* CFileViewControlThreeWay::GetColorManager() const {
  if (GetPane() != kBasePane) return CFileViewControl::GetColorManager();
  CFileDisplayManagerThreeWay* manager = ThreeWay(GetDisplayManager());
  return manager != nullptr ? &manager->GetBaseColors() : nullptr;
}
