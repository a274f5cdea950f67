/*
 * Asks for a folder name, either for a new folder or for renaming one; the two derived dialogs
 * differ only in the layout they pass to the shared base. Each text change is cleaned of
 * characters not allowed in a folder name, and the cleaned text is put back into the edit a moment
 * later. OK is enabled only for an acceptable name, and OnOK leaves the result in m_name before
 * closing.
 */
#include "administration/program/FolderNameDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include "administration/program/ServerFolderPaths.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kHelpId = 9;

}  // namespace

CFolderNameDialog::CFolderNameDialog(QWidget* parent, const CLayout& layout)
    : CAdminNonResizableDialog(layout.templateId, parent), m_layout(layout) {
  setWindowTitle(QString::fromUtf8(layout.caption));
  SetTemplateSize(250, 62);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* folderLabel = new QLabel(QString::fromUtf8(layout.folderLabel), this);
  folderLabel->setGeometry(units.Rect(7, 9, 52, 8));
  m_folderField = new CStaticField(this);
  m_folderField->setObjectName(QString::number(layout.folderId));
  m_folderField->setGeometry(units.Rect(62, 8, 124, 10));
  auto* nameLabel = new QLabel(QString::fromUtf8(layout.nameLabel), this);
  nameLabel->setGeometry(units.Rect(7, 27, 52, 8));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(layout.editId));
  m_edit->setGeometry(units.Rect(62, 25, 124, 13));
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, units.Rect(193, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(193, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(193, 41, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(m_layout.helpTopic); });
  connect(m_edit, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
  m_ok->setEnabled(false);
}

CFolderNameDialog::~CFolderNameDialog() = default;

bool CFolderNameDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (!m_folder.IsEmpty()) {
    m_folderField->SetText(m_folder);
  }
  // Renaming starts from the last part of the folder's path, creating from an empty edit.
  m_edit->setText(m_layout.startWithLastName ? ToQString(WirePathLastName(m_folder)) : QString());
  // Needed besides OnTextChanged: setting an empty text on an empty edit emits no textChanged, so
  // the button would not be judged.
  m_ok->setEnabled(IsAcceptableFolderName(FromQString(m_edit->text(), false)));
  m_edit->setFocus();
  return true;
}

void CFolderNameDialog::OnTextChanged() {
  const CCoreString typed = FromQString(m_edit->text(), false);
  const CCoreString cleaned = RemoveInvalidFolderNameChars(typed);
  if (cleaned != typed) {
    m_corrected = cleaned;
    // Several bad edits before the queued call runs share one correction, which uses the newest
    // cleaned text in m_corrected.
    if (!m_correctionPending) {
      m_correctionPending = true;
      // Queued so that the edit isn't given a new text while it is still reporting the last
      // change.
      QMetaObject::invokeMethod(this, [this] { PutBackCorrected(); }, Qt::QueuedConnection);
    }
  }
  m_ok->setEnabled(IsAcceptableFolderName(cleaned));
}

// The setText here runs OnTextChanged again, but a text already cleaned comes out equal to itself,
// so no further correction is queued. The cursor goes to the end: for a corrected "abc" it stands
// at 3.
void CFolderNameDialog::PutBackCorrected() {
  m_correctionPending = false;
  const QString text = ToQString(m_corrected);
  m_corrected = CCoreString();
  m_edit->setText(text);
  m_edit->setCursorPosition(static_cast<int>(text.size()));
}

void CFolderNameDialog::OnOK() {
  // Cleans once more, because OK can arrive before the queued correction has reached the edit.
  const CCoreString name = RemoveInvalidFolderNameChars(FromQString(m_edit->text(), false));
  if (!IsAcceptableFolderName(name)) {
    return;
  }
  m_name = name;
  CAdminNonResizableDialog::OnOK();
}

CNewFolderDialog::CNewFolderDialog(QWidget* parent)
    : CFolderNameDialog(parent, CLayout{3033, "Create New Folder", "Parent Folder:", 2207, "Folder Name:", 2206, 1050,
                                        false}) {
  setObjectName(QStringLiteral("CNewFolderDialog"));
}

CRenameFolderDialog::CRenameFolderDialog(QWidget* parent)
    : CFolderNameDialog(parent,
                        CLayout{3034, "Rename Folder", "Current Name:", 2209, "New Name:", 2208, 1052, true}) {
  setObjectName(QStringLiteral("CRenameFolderDialog"));
}
