#pragma once
// The change-set selection of the check-in style dialogs: whether the
// current database has a change set to choose, the selection dialog and the
// text of the chosen set. The change-set views fill it in through the
// window factory; without it no association is available.
//
// Thread safety: GUI thread only.

#include "foundation/CoreString.h"

class CChangeSet;
class QWidget;

class CChangeSetSelection {
 public:
  virtual ~CChangeSetSelection() = default;
  [[nodiscard]] virtual bool HasChangeSets() = 0;
  // Runs the selection dialog over owner; the chosen set (owned by the
  // database interface), null when nothing was chosen.
  virtual CChangeSet* RunSelection(QWidget* owner) = 0;
  // The chosen set's name; empty when none was chosen.
  [[nodiscard]] virtual CCoreString GetSelectionName() = 0;
};
