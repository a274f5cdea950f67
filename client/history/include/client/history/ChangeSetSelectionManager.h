#pragma once
// CChangeSetSelectionManager: what the client's dialogs ask before they
// let the user associate an operation with a change set: whether choosing
// one is possible (the work-item integration is usable, or the current
// database has a change-set category) and required (the current
// database's association-required flag besides), the text of an empty
// association field, the selection dialog, and the text of the change set
// chosen. It is the client shell's CChangeSetSelection; QVClient's main
// hands one to the window factory.
//
// Use: construct, SetMainFrame, ask. The manager owns nothing; the chosen
// change set belongs to its database interface.
//
// Thread safety: GUI thread only.

#include "client/app/ChangeSetSelection.h"
#include "foundation/CoreString.h"

class CChangeSet;
class CMainFrame;
class QWidget;

class CChangeSetSelectionManager : public CChangeSetSelection {
 public:
  CChangeSetSelectionManager() = default;
  ~CChangeSetSelectionManager() override = default;

  // REQUIRES: frame outlives the manager or is cleared first.
  void SetMainFrame(CMainFrame* frame) { m_frame = frame; }

  // False without a frame.
  [[nodiscard]] bool IsSelectionAvailable() const;
  [[nodiscard]] bool IsSelectionRequired() const;
  // 8166 / 8165 with a usable work-item integration (required or not),
  // else 8139 when a selection is available and required, else 8138;
  // empty without a frame.
  [[nodiscard]] CCoreString GetPlaceholderText() const;
  // Clears the last choice and runs the selection dialog over parent (the
  // frame when null); true when a change set was chosen.
  bool SelectChangeSet(QWidget* parent);
  // "Change Set : name" of the chosen change set; empty when none.
  [[nodiscard]] CCoreString GetSelectionText() const;
  [[nodiscard]] CChangeSet* GetSelectedChangeSet() const { return m_selected; }

  // --- the client shell's view ------------------------------------------------
  [[nodiscard]] bool HasChangeSets() override { return IsSelectionAvailable(); }
  CChangeSet* RunSelection(QWidget* owner) override;
  [[nodiscard]] CCoreString GetSelectionName() override;

 private:
  CMainFrame* m_frame = nullptr;
  CChangeSet* m_selected = nullptr;
};
