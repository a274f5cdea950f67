/*
 * Collects the name, description and change set association for a new project; it creates nothing
 * itself. m_name and m_description work in both directions: OnInitDialog shows them and OnOK
 * writes the edited text back. UpdateControls decides whether the create button is available, and
 * runs after each name change and after a choice in the association controls. While there is no
 * connection it switches all the buttons off.
 */
#include "client/browser/CreateProjectDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AssociationControls.h"
#include "client/app/MainFrame.h"
#include "foundation/EntityNameRule.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"

namespace {

// Narrower than QString::trimmed: other Unicode spaces, such as the no-break space, count as part
// of the name.
bool IsTrimmed(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// True for empty text. OnOK uses the negated answer as the second argument of FromQString, so a
// name with U+00E9 passes true and a plain ASCII name passes false.
bool IsAscii(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() > 0x7F) return false;
  }
  return true;
}

}  // namespace

CCreateProjectDialog::CCreateProjectDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_association(std::make_unique<CAssociationControls>()) {
  setObjectName(QStringLiteral("CCreateProjectDialog"));
  setWindowTitle(QStringLiteral("Create Project"));
  SetTemplateSize(259, 183);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("Project Name"), this);
  nameLabel->setGeometry(units.Rect(7, 7, 120, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(7, 17, 245, 13));
  auto* descriptionLabel = new QLabel(QStringLiteral("Description"), this);
  descriptionLabel->setGeometry(units.Rect(7, 36, 120, 8));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setGeometry(units.Rect(7, 46, 245, 50));
  m_association->Create(this, units.Rect(7, 102, 245, 50), units.Rect(15, 119, 80, 14), units.Rect(101, 119, 144, 14));
  m_ok = MakeDialogButton(this, "&Create", kDialogOkId, units.Rect(92, 162, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(147, 162, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(202, 162, 50, 14));
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    // The buttons stay off while the user chooses, so the dialog cannot be accepted or cancelled
    // underneath; UpdateControls sets them again afterwards.
    DisableButtons();
    m_association->Choose(GetMainFrame(), this);
    UpdateControls();
  });
}

// Defined here, where CAssociationControls is a complete type, as unique_ptr requires in order to
// delete it.
CCreateProjectDialog::~CCreateProjectDialog() = default;

CChangeSet* CCreateProjectDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CCreateProjectDialog::SelectButton() const { return m_association->Button(); }

// Narrows the half-open range from begin to end. For two spaces, "a b" and a newline, begin
// becomes 2 and end 5, so mid(2, 3) gives "a b"; inner spaces stay. Text made of blanks alone ends
// with begin equal to end and gives an empty string.
QString CCreateProjectDialog::TrimName(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Tests the trimmed form, the same one OnOK stores, so blanks around a name do not decide whether
// it is accepted.
bool CCreateProjectDialog::IsAcceptedName(const QString& text) {
  return CEntityNameRule::IsValidNewName(FromQString(TrimName(text), true));
}

bool CCreateProjectDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_association->Prepare(this, GetMainFrame());
  if (GetMainFrame() != nullptr) {
    m_nameEdit->setText(ToQString(m_name));
    m_descriptionEdit->setPlainText(ToQString(m_description));
    // setText emits textChanged only when the text differs, so an empty m_name would not bring the
    // buttons up to date without this call.
    UpdateControls();
  }
  m_nameEdit->setFocus();
  return started;
}

void CCreateProjectDialog::DisableButtons() {
  for (QPushButton* button : {m_ok, m_association->Button(), m_cancel, m_help}) button->setEnabled(false);
}

void CCreateProjectDialog::UpdateControls() {
  if (!IsConnected()) {
    DisableButtons();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  // Keeps the create button off while the association is brought up to date; it comes back only if
  // that is complete and the name is accepted.
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  const bool complete = m_association->Update(frame, m_parentProject, true);
  m_ok->setEnabled(complete && IsAcceptedName(m_nameEdit->text()));
}

void CCreateProjectDialog::OnOK() {
  // The button's state holds the latest verdict of UpdateControls, so testing it here stops an
  // accept that arrives by a way other than the button.
  if (!IsConnected() || !m_ok->isEnabled()) return;
  DisableButtons();
  const QString name = TrimName(m_nameEdit->text());
  m_name = FromQString(name, !IsAscii(name));
  const QString description = m_descriptionEdit->toPlainText();
  m_description = FromQString(description, !IsAscii(description));
  CClientNonResizableDialog::OnOK();
}

// Leaves m_name and m_description as they were, since only OnOK writes them.
void CCreateProjectDialog::OnCancel() {
  DisableButtons();
  CClientNonResizableDialog::OnCancel();
}
