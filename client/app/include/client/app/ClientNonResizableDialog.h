#pragma once
// The base of every fixed-size dialog of the client (log-in, options,
// label, rename, find, report, About ...): a CNonResizableDialog that knows
// the client's main frame (the owner frame its creator sets before it is
// shown) and is registered with it from OnInitDialog to its destruction, so
// that a lost connection closes it. Every query answers false or null while
// no frame is set.
//
// Thread safety: GUI thread only.

#include "gui/NonResizableDialog.h"

class CClientDataManager;
class CMainFrame;

class CClientNonResizableDialog : public CNonResizableDialog {
  Q_OBJECT

 public:
  CClientNonResizableDialog(int templateId, QWidget* parent);
  ~CClientNonResizableDialog() override;

  // The base's start, then registered with the frame.
  bool OnInitDialog() override;
  [[nodiscard]] virtual CClientDataManager* GetDataManager() const;
  [[nodiscard]] CMainFrame* GetMainFrame() const;
  // Logged in to the connection point server.
  [[nodiscard]] bool IsConnected() const;
  // A current database is selected and on line.
  [[nodiscard]] bool IsCurrentDatabaseOpen() const;
};

// Makes every dialog with an owner frame register with it from its
// OnInitDialog to its destruction; the program calls it at start.
void InstallClientDialogRegistration();
