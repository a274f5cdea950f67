#pragma once
// CColorProfileCopyProfileDialog (dialog 4035, "Copy Colorization
// Profile"): makes a new colour profile from an existing one, with a new
// name and new file extensions. A name any profile has (in any case) and
// extensions any profile uses (the source's included) are refused with a
// message and the dialog stays; a good copy is added to the manager and the
// list saved to option 91 at once. The management dialog runs it modally.
//
// Thread safety: GUI thread only.

#include <QLineEdit>
#include <QPushButton>

#include "client/app/ClientNonResizableDialog.h"
#include "gui/StaticField.h"

class CFileColorProfileEntry;
class CFileColorProfileManager;

class CColorProfileCopyProfileDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4035;
  static constexpr int kHelpTopic = 1103;

  // Both borrowed. REQUIRES: source belongs to manager when both are set.
  CColorProfileCopyProfileDialog(CFileColorProfileManager* manager, const CFileColorProfileEntry* source,
                                 QWidget* parent);
  ~CColorProfileCopyProfileDialog() override;

  bool OnInitDialog() override;
  // Checks, copies, adds and saves; stays open on every refusal.
  void OnOK() override;

  CStaticField m_source;
  QLineEdit m_name;
  QLineEdit m_extensions;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;

 private:
  void UpdateControlStates();

  CFileColorProfileManager* m_manager;
  const CFileColorProfileEntry* m_pSource;
};
