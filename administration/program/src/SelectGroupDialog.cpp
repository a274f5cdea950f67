/*
 * Lets the user pick one group, or explicitly none, from the list inherited from
 * CManageGroupsDialog. The result is left in m_selectedGroupId, where -1 stands for no group.
 * m_cleared records that the user pressed Clear; it keeps OK available without a current row and
 * is reset by any later action on the list. UpdateCommandStates derives the state of OK and Clear
 * from that flag, the rows and the current row.
 */
#include "administration/program/SelectGroupDialog.h"

#include <QPushButton>

#include "gui/GuiFunctions.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kButtonGap = 12;
constexpr int kListAboveButtons = 24;

QRect ButtonRect() { return CDialogUnits(CDialogUnits::TemplateFont()).Rect(0, 0, 50, 14); }

}  // namespace

CSelectGroupDialog::CSelectGroupDialog(CMainFrame* frame, QWidget* parent)
    : CManageGroupsDialog(frame, parent,
                          CListSetup{kTemplateId, "Select Group", 6192, kSelectGroupLayoutKey, kSelectGroupPlacement,
                                     1027, ButtonRect().height() + kListAboveButtons}) {
  setObjectName(QStringLiteral("CSelectGroupDialog"));
  m_ok = MakeDialogButton(this, "&OK", 1, ButtonRect());
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", 2, ButtonRect());
  m_clear = MakeDialogButton(this, "Clear", kClearId, ButtonRect());
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
}

CSelectGroupDialog::~CSelectGroupDialog() = default;

bool CSelectGroupDialog::OnInitDialog() {
  if (!CManageGroupsDialog::OnInitDialog()) {
    return false;
  }
  LayoutList();
  UpdateCommandStates();
  return true;
}

void CSelectGroupDialog::OnLoaded() {
  // An id set beforehand is selected once the rows are there to be found.
  if (m_selectedGroupId != -1) {
    SelectGroupRow(m_selectedGroupId);
  }
  UpdateCommandStates();
}

void CSelectGroupDialog::LayoutList() {
  // Without the buttons only the base layout runs. Cancel is placed first, with the starting
  // offset of 12.
  if (m_ok != nullptr) {
    int offset = kButtonGap;
    for (QPushButton* button : {m_cancel, m_clear, m_ok}) {
      (void)PlaceAtBottomRight(button, offset);
      offset += kButtonGap;
    }
  }
  CManageGroupsDialog::LayoutList();
}

void CSelectGroupDialog::UpdateCommandStates() {
  CManageGroupsDialog::UpdateCommandStates();
  if (m_ok == nullptr) {
    return;
  }
  if (!HasRows()) {
    // An empty list drops the cleared state, which also leaves OK disabled.
    m_cleared = false;
    m_clear->setEnabled(false);
  } else {
    m_clear->setEnabled(!m_cleared);
  }
  m_ok->setEnabled(HasRows() && (CurrentRow() != nullptr || m_cleared));
}

void CSelectGroupDialog::OnClear() {
  m_selectedGroupId = -1;
  (void)List().ClearSelection();
  List().update();
  // Set after ClearSelection, since a selection change reported during that call would reset the
  // flag through OnListSelectionChanged.
  m_cleared = true;
  UpdateCommandStates();
}

void CSelectGroupDialog::OnListSelectionChanged() {
  m_cleared = false;
  UpdateCommandStates();
}

void CSelectGroupDialog::OnListDoubleClick() {
  m_cleared = false;
  OnOK();
}

void CSelectGroupDialog::OnListRightClick(const QPoint& global) {
  m_cleared = false;
  CManageGroupsDialog::OnListRightClick(global);
}

void CSelectGroupDialog::OnOK() {
  // After Clear the id is already -1. Otherwise it is read from the current row before
  // SaveAndEmpty runs.
  if (!m_cleared) {
    const CManageGroupsDisplayEntry* row = CurrentRow();
    m_selectedGroupId = row != nullptr ? row->m_groupId : -1;
  }
  SaveAndEmpty();
  CAdminResizableDialog::done(QDialog::Accepted);
}

void CSelectGroupDialog::OnCancel() {
  SaveAndEmpty();
  // Cancelling discards an id that was preset by the caller as well.
  m_selectedGroupId = -1;
  CAdminResizableDialog::done(QDialog::Rejected);
}
