/*
 * Runs the dialogs that create a label, create a label at a past time, and show or edit an
 * existing label. CLabelDialog builds the shared controls, fills them in OnInitDialog and reads
 * them back into m_name and m_description on OK, refusing a name the project already uses.
 * CBackLabelDialog adds a time field and forces the chosen time into the permitted range before
 * the base OK runs. CLabelInfoDialog writes the edits into the label, sends them as a request, and
 * puts the old texts back if that fails. The project, view and label members may be null, and the
 * code tests them before use.
 */
#include "client/browser/LabelDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/app/BaseView.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringFutureLabel = 8028;
constexpr int32_t kStringBeforeBranch = 8029;
constexpr int32_t kStringLabelExists = 8554;
constexpr int32_t kStringLabelInformation = 8556;
constexpr int32_t kStringUpdateFailed = 8557;
constexpr int32_t kStringNoUpdateRights = 8558;
constexpr int kTimeFieldId = 265;

}  // namespace

// --- CLabelDialog ----------------------------------------------------------------------------------

CLabelDialog::CLabelDialog(int templateId, QWidget* parent)
    : CClientNonResizableDialog(templateId, parent), m_labelTime(GetCurrentUtcFileTime()) {
  const bool back = templateId == kBackTemplate;
  setObjectName(back ? QStringLiteral("CBackLabelDialog") : QStringLiteral("CLabelDialog"));
  setWindowTitle(back ? QStringLiteral("Create Back Label") : QStringLiteral("Create Label"));
  SetTemplateSize(back ? 219 : 244, back ? 209 : 185);
  // Sizes are in dialog units with a margin of 7 on both sides. A field starts at 66 and is width
  // - 73 wide, so with the back template it is 146 wide and ends at 212, which is 7 short of 219.
  const int width = back ? 219 : 244;
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto field = [&](const char* text, int id, int top) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setGeometry(units.Rect(7, top + 2, 56, 8));
    auto* made = new CStaticField(this);
    made->setObjectName(QString::number(id));
    made->setGeometry(units.Rect(66, top, width - 73, 12));
    return made;
  };
  m_projectField = field(back ? "Project:" : "Parent Project:", kProjectId, 7);
  m_userField = field("User Name:", kUserId, 23);
  m_timestamp = field("Timestamp:", kTimestampId, 39);
  auto* nameLabel = new QLabel(QStringLiteral("Label Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 59, 56, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(66, 57, width - 73, 13));
  auto* descriptionLabel = new QLabel(QStringLiteral("Description"), this);
  descriptionLabel->setGeometry(units.Rect(7, 76, 80, 8));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setTabChangesFocus(true);
  // The back template has a shorter box to leave room for the time prompt: it ends at 87 + 60 =
  // 147 and the prompt starts at 152. In the other template it ends at 159, above the buttons at
  // 164.
  m_descriptionEdit->setGeometry(units.Rect(7, 87, width - 14, back ? 60 : 72));
  const int buttonsTop = back ? 188 : 164;
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(width - 172, buttonsTop, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(width - 115, buttonsTop, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(width - 57, buttonsTop, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = MessageFrame()) (void)frame->ShowHelpTopic(HelpContext());
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
}

CLabelDialog::~CLabelDialog() = default;

// Prefers the frame of the view the dialog was opened for and falls back to the main frame. The
// result can still be null, so callers test it.
CMainFrame* CLabelDialog::MessageFrame() const {
  if (m_view != nullptr && m_view->GetFrame() != nullptr) return m_view->GetFrame();
  return GetMainFrame();
}

void CLabelDialog::ShowTimestamp() { m_timestamp->SetText(FormatFileTimeText(m_labelTime, true, true)); }

bool CLabelDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  m_projectField->SetFocusColouring(false);
  m_userField->SetFocusColouring(false);
  if (m_project != nullptr) m_projectField->SetText(m_project->name);
  // A user name set before the dialog opens is kept; only an empty one is replaced by the data
  // manager's current user.
  if (m_userName.IsEmpty()) {
    if (CMainFrame* frame = MessageFrame()) m_userName = frame->GetDataManager().GetUserName();
  }
  m_userField->SetText(m_userName);
  ShowTimestamp();
  UpdateOkButton();
  m_nameEdit->setFocus();
  return started;
}

bool CLabelDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  return RunDialogKey(target, key, true, true);
}

void CLabelDialog::DisableControls() {
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_nameEdit),
                           static_cast<QWidget*>(m_descriptionEdit), static_cast<QWidget*>(m_projectField),
                           static_cast<QWidget*>(m_userField), static_cast<QWidget*>(m_timestamp)}) {
    control->setEnabled(false);
  }
}

// Switches the OK button on whatever the name holds, so callers follow it with UpdateOkButton,
// which switches it off again for an empty name.
void CLabelDialog::EnableControls() {
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_nameEdit),
                           static_cast<QWidget*>(m_descriptionEdit), static_cast<QWidget*>(m_projectField),
                           static_cast<QWidget*>(m_userField)}) {
    control->setEnabled(true);
  }
}

void CLabelDialog::UpdateOkButton() { m_ok->setEnabled(!m_nameEdit->text().isEmpty()); }

void CLabelDialog::ReadControls() {
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

// Returns true when the name is taken, after showing the message and making the dialog usable
// again, so the caller just returns. The edited label is passed on to the test; it is null for a
// new label. Without a project there is nothing to test against and the name passes.
bool CLabelDialog::RefuseTakenName(const CCoreString& name, const CLabelEntity* edited) {
  if (m_project == nullptr || !m_project->IsLabelNameTaken(name, edited)) return false;
  if (CMainFrame* frame = MessageFrame()) {
    const QString text = BrowserFormat(kStringLabelExists, {ToQString(name), ToQString(m_project->name)});
    (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
  }
  EnableControls();
  UpdateOkButton();
  m_nameEdit->setFocus();
  return true;
}

void CLabelDialog::OnOK() {
  // The controls go off before the texts are read, and come back on only if the name is refused;
  // otherwise the base class finishes the dialog.
  DisableControls();
  ReadControls();
  if (RefuseTakenName(m_name, nullptr)) return;
  CClientNonResizableDialog::OnOK();
}

// --- CBackLabelDialog --------------------------------------------------------------------------------

void CBackLabelTimeSelection::OnTimeChanged() { m_owner.OnTimeChanged(); }

CBackLabelDialog::CBackLabelDialog(QWidget* parent)
    : CLabelDialog(kBackTemplate, parent), m_field(std::make_unique<CBackLabelTimeSelection>(*this)) {
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* prompt = new QLabel(QStringLiteral("Select the date and time for the label"), this);
  prompt->setGeometry(units.Rect(7, 152, 205, 8));
  // This edit only marks the spot: OnInitDialog has the time field replace the item with this
  // object name, so the two uses of kPlaceholderId must match. Without a project it stays in
  // place.
  m_placeholder = new QLineEdit(this);
  m_placeholder->setObjectName(QString::number(kPlaceholderId));
  m_placeholder->setGeometry(units.Rect(7, 163, 205, 14));
}

CBackLabelDialog::~CBackLabelDialog() = default;

// Starts from the project's own creation time. A branch time replaces it only when the alternate
// flag is zero; a nonzero alternate flag wins over both. With both flags set, the result is
// alternateCreationTime.
QVFileTime CBackLabelDialog::EarliestLabelTime(CProjectEntity& project) {
  QVFileTime earliest = project.creationTime;
  if (project.branchTimeFlag != 0 && project.alternateCreationFlag == 0) earliest = project.GetBranchCreationTime();
  if (project.alternateCreationFlag != 0) earliest = project.alternateCreationTime;
  return earliest;
}

bool CBackLabelDialog::OnInitDialog() {
  const bool started = CLabelDialog::OnInitDialog();
  if (m_project != nullptr) {
    (void)m_field->SetTime(GetCurrentUtcFileTime());
    (void)m_field->CreateWithProject(this, m_project, kTimeFieldId);
    m_field->SetHelpFrame(MessageFrame());
    (void)m_field->ReplaceDialogItem(QString::number(kPlaceholderId));
    m_field->show();
  }
  return started;
}

void CBackLabelDialog::OnTimeChanged() {
  m_labelTime = m_field->GetTime();
  ShowTimestamp();
}

void CBackLabelDialog::OnOK() {
  CMainFrame* frame = MessageFrame();
  if (m_project != nullptr && frame != nullptr) {
    // Reads the field afresh on every OK, so a time adjusted by an earlier attempt that ended in a
    // refused name does not carry over.
    m_labelTime = m_field->GetTime();
    const QVFileTime now = GetCurrentUtcFileTime();
    // An out-of-range time is adjusted and reported, but OK carries on with the new value. At
    // 12:00, a chosen 13:00 becomes 12:00; with an earliest time of 10:00, a chosen 09:00 becomes
    // 10:00 plus kAfterCreation.
    if (m_labelTime > now) {
      m_labelTime = now;
      (void)frame->ShowMessage(this, BrowserText(kStringFutureLabel), kMbIconError);
    }
    const QVFileTime earliest = EarliestLabelTime(*m_project);
    if (m_labelTime < earliest) {
      m_labelTime = earliest + kAfterCreation;
      (void)frame->ShowMessage(this, BrowserText(kStringBeforeBranch), kMbIconError);
    }
    ShowTimestamp();
  }
  CLabelDialog::OnOK();
}

// --- CLabelInfoDialog -----------------------------------------------------------------------------------

CLabelInfoDialog::CLabelInfoDialog(QWidget* parent) : CLabelDialog(kCreateTemplate, parent) {
  setObjectName(QStringLiteral("CLabelInfoDialog"));
}

CLabelInfoDialog::~CLabelInfoDialog() = default;

bool CLabelInfoDialog::OnInitDialog() {
  // Must come before the base call, which shows m_labelTime as the timestamp; otherwise the time
  // of opening would appear instead of the label's time.
  if (m_label != nullptr) m_labelTime = m_label->time;
  const bool started = CLabelDialog::OnInitDialog();
  setWindowTitle(BrowserQText(kStringLabelInformation));
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  // The base call has just filled in the current user. That text is removed here, and the label's
  // creator is shown instead when there is a label.
  m_userField->SetText(CCoreString());
  if (m_label != nullptr) {
    m_nameEdit->setText(ToQString(m_label->name));
    m_descriptionEdit->setPlainText(ToQString(m_label->comment));
    if (CMainFrame* frame = MessageFrame()) {
      m_userName = frame->GetDataManager().GetUserDisplayName(m_label->creatorId);
    }
    m_userField->SetText(m_userName);
  }
  if (m_project != nullptr) m_projectField->SetText(m_project->name);
  // After the focus arrives (which selects the text), the caret goes home.
  QLineEdit* edit = m_nameEdit;
  PostToGui(edit, [edit] { edit->home(false); });
  UpdateOkButton();
  return started;
}

void CLabelInfoDialog::UpdateOkButton() {
  // Without a label the button keeps the state it has.
  if (m_label != nullptr) m_ok->setEnabled(!m_nameEdit->text().isEmpty());
}

void CLabelInfoDialog::OnOK() {
  DisableControls();
  ReadControls();
  CMainFrame* frame = MessageFrame();
  // With no label, frame or project there is nothing to send, so the dialog just closes as
  // accepted.
  if (m_label == nullptr || frame == nullptr || m_project == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  // Renaming a label to its own name needs no clash test.
  if (ToQString(m_name) != ToQString(m_label->name) && RefuseTakenName(m_name, m_label)) return;
  CLabelEntity* label = m_label;
  CClientDataManager* manager = &frame->GetDataManager();
  // Copies of the old texts, taken before the entity is changed, so that both failure paths can
  // restore it.
  const CCoreString oldName = label->name;
  const CCoreString oldComment = label->comment;
  // The request sends what the entity holds: the new texts only for it.
  label->name = m_name;
  label->comment = m_description;
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this, [manager, label] { return manager->EditLabel(label); },
      [this, label, oldName, oldComment](int32_t result) {
        // A result of 0 closes the dialog. Any other value restores the label and leaves the
        // dialog open with the typed texts: 1 reports missing rights, the rest a general failure.
        if (result == 0) {
          CClientNonResizableDialog::OnOK();
          return;
        }
        label->name = oldName;
        label->comment = oldComment;
        if (CMainFrame* owner = MessageFrame()) {
          const QString text = BrowserFormat(result == 1 ? kStringNoUpdateRights : kStringUpdateFailed, {ToQString(m_name)});
          (void)owner->ShowMessage(this, FromQString(text, false), kMbIconError);
        }
        EnableControls();
        UpdateOkButton();
        m_nameEdit->setFocus();
      });
  // The runner refused the request, so the callback above will not do the restoring and it has to
  // happen here.
  if (!started) {
    label->name = oldName;
    label->comment = oldComment;
    EnableControls();
    UpdateOkButton();
  }
}
