/*
 * Shows a project with its working folder and asks for the file pattern of a check-out. m_project
 * has to be set before the dialog opens, because OnInitDialog reads it, and OnOK leaves the answer
 * in m_pattern.
 */
#include "client/browser/CheckoutProjectDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/MainFrame.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

CCheckoutProjectDialog::CCheckoutProjectDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CCheckoutProjectDialog"));
  setWindowTitle(QStringLiteral("Check Out Project"));
  SetTemplateSize(283, 95);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // A label is 8 units high beside a field of 12, so it starts 2 units lower to sit in the middle
  // of the row.
  const auto label = [&](const char* text, int top) {
    auto* made = new QLabel(QString::fromLatin1(text), this);
    made->setGeometry(units.Rect(7, top + 2, 70, 8));
  };
  label("Project:", 7);
  m_projectField = new CStaticField(this);
  m_projectField->setObjectName(QString::number(kProjectId));
  m_projectField->setGeometry(units.Rect(80, 7, 196, 12));
  label("Working Folder:", 24);
  m_folderField = new CStaticField(this);
  m_folderField->setObjectName(QString::number(kWorkingFolderId));
  m_folderField->setGeometry(units.Rect(80, 24, 196, 12));
  label("File Pattern:", 41);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kPatternId));
  m_edit->setGeometry(units.Rect(80, 41, 196, 13));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(112, 74, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(168, 74, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(226, 74, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpContext);
  });
}

CCheckoutProjectDialog::~CCheckoutProjectDialog() = default;

bool CCheckoutProjectDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_edit->setText(QStringLiteral("*.*"));
  m_projectField->SetFocusColouring(false);
  m_folderField->SetFocusColouring(false);
  // Without a project the two fields get no text here, and the pattern can still be edited.
  if (m_project != nullptr) {
    m_projectField->SetText(m_project->name);
    m_folderField->SetText(m_project->effectiveWorkingFolder);
  }
  m_edit->setFocus();
  // The preset pattern is selected, so typing replaces it at once and OK accepts it unchanged.
  m_edit->selectAll();
  return started;
}

void CCheckoutProjectDialog::DisableControls() {
  // The casts give the list one element type, which cannot be deduced from a mix of QPushButton
  // and QLineEdit pointers.
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_edit)}) {
    control->setEnabled(false);
  }
}

void CCheckoutProjectDialog::OnOK() {
  DisableControls();
  // A disabled line edit still returns its text. The pattern is taken as typed, so an emptied
  // field gives an empty m_pattern.
  m_pattern = FromQString(m_edit->text(), false);
  CClientNonResizableDialog::OnOK();
}

// Leaves m_pattern as it was, so a caller has to look at the dialog's result before using it.
void CCheckoutProjectDialog::OnCancel() {
  DisableControls();
  CClientNonResizableDialog::OnCancel();
}
