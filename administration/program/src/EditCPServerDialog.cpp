/*
 * Lets the user edit a server name and a description. SetTexts stores the starting values before
 * the dialog is run, OnInitDialog puts them into the edits, and later changes are copied back into
 * the same two members. The m_filled flag keeps the two directions apart, so that filling the
 * edits is not taken for typing.
 */
#include "administration/program/EditCPServerDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "administration/program/ServerDialogCommands.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"

CEditCPServerDialog::CEditCPServerDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CEditCPServerDialog"));
  setWindowTitle(QStringLiteral("Edit Connection Point Server"));
  SetTemplateSize(246, 92);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("Server Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 48, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(58, 7, 124, 13));
  auto* descriptionLabel = new QLabel(QStringLiteral("Description:"), this);
  descriptionLabel->setGeometry(units.Rect(7, 27, 48, 8));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  // Tab moves on to the next control instead of putting a tab character into the description.
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(58, 25, 124, 60));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(189, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(189, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(189, 71, 50, 14));
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { OnChanged(); });
  connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this, [this] { OnChanged(); });
}

CEditCPServerDialog::~CEditCPServerDialog() = default;

void CEditCPServerDialog::SetTexts(const CCoreString& name, const CCoreString& description) {
  m_name = name;
  m_description = description;
}

bool CEditCPServerDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  m_nameEdit->setText(ToQString(m_name));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  // Set only after both edits are filled. Setting the name fires textChanged; with the flag
  // already true, ReadControls would copy the still empty description edit over m_description, and
  // the stored description would be lost before it was shown.
  m_filled = true;
  m_ok->setEnabled(!m_name.IsEmpty());
  m_nameEdit->setFocus();
  return true;
}

void CEditCPServerDialog::ReadControls() {
  // Until the edits are filled, the stored texts stay as SetTexts left them.
  if (!m_filled) {
    return;
  }
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

void CEditCPServerDialog::OnChanged() {
  if (!m_filled) {
    return;
  }
  ReadControls();
  // A name is required, while the description may be empty.
  m_ok->setEnabled(!m_name.IsEmpty());
}

void CEditCPServerDialog::OnOK() {
  // The members have to match the edits before the base class ends the dialog.
  ReadControls();
  CAdminNonResizableDialog::OnOK();
}
