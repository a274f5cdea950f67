/*
 * Lets the user pick exactly one user from the list inherited from CManageUsersDialog. OnLoaded
 * selects a preset user, CurrentUserId translates the current row into an id, and OnOK stores that
 * id in m_selectedUserId before closing. An id of -1 means no user, and OK cannot be completed
 * with it.
 */
#include "administration/program/SelectUserDialog.h"

#include <QPushButton>

#include "gui/GuiFunctions.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kButtonGap = 12;
constexpr int kListAboveButtons = 24;

QRect ButtonRect() { return CDialogUnits(CDialogUnits::TemplateFont()).Rect(0, 0, 50, 14); }

}  // namespace

CSelectUserDialog::CSelectUserDialog(CMainFrame* frame, QWidget* parent)
    : CManageUsersDialog(frame, parent,
                         CListSetup{kTemplateId, "Select User", 6193, kSelectUserLayoutKey, kSelectUserPlacement, 1060,
                                    ButtonRect().height() + kEdgeGap + kListAboveButtons}) {
  setObjectName(QStringLiteral("CSelectUserDialog"));
  m_ok = MakeDialogButton(this, "&OK", 1, ButtonRect());
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", 2, ButtonRect());
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // Places the buttons now that they exist; OnResized skips them while m_ok is null.
  OnResized();
}

CSelectUserDialog::~CSelectUserDialog() = default;

void CSelectUserDialog::OnResized() {
  if (m_ok != nullptr) {
    int offset = kButtonGap;
    for (QPushButton* button : {m_cancel, m_ok}) {
      (void)PlaceAtBottomRight(button, offset);
      offset += kButtonGap;
    }
  }
  CManageUsersDialog::OnResized();
}

void CSelectUserDialog::OnLoaded() {
  if (!m_preselected && m_selectedUserId != -1) {
    // The preset user is selected on the first load only, even if no row matches, so a later load
    // does not override what the user has chosen since.
    m_preselected = true;
    if (CManageUsersDisplayEntry* row = FindRow(m_selectedUserId)) {
      (void)List().SelectById(row->m_id);
      List().update();
    }
  }
  UpdateCommandStates();
}

int64_t CSelectUserDialog::CurrentUserId() const {
  const CManageUsersDisplayEntry* row = CurrentRow();
  return row != nullptr ? row->m_userId : -1;
}

void CSelectUserDialog::UpdateCommandStates() {
  CManageUsersDialog::UpdateCommandStates();
  if (m_ok != nullptr) {
    m_ok->setEnabled(HasRows() && CurrentUserId() != -1);
  }
}

void CSelectUserDialog::OnListDoubleClick() {
  if (HasRows() && CurrentUserId() != -1) {
    OnOK();
  }
}

void CSelectUserDialog::OnOK() {
  const int64_t id = CurrentUserId();
  // Repeats the condition that enables the button, so a call arriving by another route cannot
  // accept the dialog without a user.
  if (!HasRows() || id == -1) {
    return;
  }
  // The id is taken before SaveAndEmpty, while the current row can still be read.
  m_selectedUserId = id;
  SaveAndEmpty();
  CAdminResizableDialog::done(QDialog::Accepted);
}

void CSelectUserDialog::OnCancel() {
  SaveAndEmpty();
  // After a cancel the caller reads -1, even if it had preset a user.
  m_selectedUserId = -1;
  CAdminResizableDialog::done(QDialog::Rejected);
}
