/*
 * Shows the form for a group's name and description and sends it to the main frame as an add or an
 * edit. OnInitDialog fills the fields from m_record when there is one, UpdateOk then decides on
 * text changes whether OK is enabled, and OnOk starts the request. The frame is called in a
 * separate request function, whose result a completion function turns into an accepted dialog or
 * an error message. m_running is set for the length of that request and keeps OK disabled.
 */
#include "administration/program/AddGroupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "administration/library/AdminDataBase.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kNameId = 2035;
constexpr int kDescriptionId = 2034;
constexpr int32_t kAddingString = 6205;
constexpr int32_t kUpdatingString = 6212;
constexpr int32_t kNameExistsString = 6022;
constexpr int32_t kFailedString = 6021;
constexpr int32_t kAddHelpTopic = 1006;
constexpr int32_t kEditHelpTopic = 1013;

}  // namespace

// Shared by UpdateOk and OnOk, so that the name which enables OK is the same trimmed name that is
// sent.
CCoreString TrimmedDialogText(const QString& text) {
  CCoreString trimmed = FromQString(text, false);
  (void)trimmed.TrimLeft();
  (void)trimmed.TrimRight();
  return trimmed;
}

CAddGroupDialog::CAddGroupDialog(QWidget* parent, int32_t captionId)
    : CAdminNonResizableDialog(kTemplateId, parent), m_captionId(captionId) {
  setObjectName(QStringLiteral("CAddGroupDialog"));
  CCoreString caption;
  (void)caption.LoadString(m_captionId);
  setWindowTitle(ToQString(caption));
  // Sizes are in dialog units: the edits end at 60 + 163 = 223, as does the Help button at 173 +
  // 50, which leaves a right margin of 7.
  SetTemplateSize(230, 112);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("Group Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 50, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(60, 7, 163, 13));
  auto* descriptionLabel = new QLabel(QStringLiteral("Description:"), this);
  descriptionLabel->setGeometry(units.Rect(7, 26, 50, 8));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  // Without this, Tab would type a tab character into the description instead of moving on to OK.
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(60, 24, 163, 62));
  m_ok = MakeDialogButton(this, "&OK", 1, units.Rect(65, 92, 50, 14));
  m_ok->setDefault(true);
  auto* cancel = MakeDialogButton(this, "Cancel", 2, units.Rect(119, 92, 50, 14));
  auto* help = MakeDialogButton(this, "&Help", 9, units.Rect(173, 92, 50, 14));
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this, [this] { UpdateOk(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // Help follows the caption, while OnOk follows m_adding, so the two have to agree on the mode.
  connect(help, &QPushButton::clicked, this,
          [this] { (void)ShowHelp(m_captionId == kEditCaption ? kEditHelpTopic : kAddHelpTopic); });
}

CAddGroupDialog::~CAddGroupDialog() = default;

bool CAddGroupDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_record != nullptr) {
    m_nameEdit->setText(ToQString(m_record->name));
    m_descriptionEdit->setPlainText(ToQString(m_record->description));
  }
  // Set only after the fields are filled: the setText calls above fire textChanged, and UpdateOk
  // ignores those until now.
  m_initialised = true;
  UpdateOk();
  return true;
}

void CAddGroupDialog::UpdateOk() {
  if (!m_initialised) {
    return;
  }
  m_ok->setEnabled(!m_running && !TrimmedDialogText(m_nameEdit->text()).IsEmpty());
  // A lone blank is removed from the field. clear() fires textChanged and enters UpdateOk again,
  // but the text is empty by then, so it goes no deeper.
  if (m_nameEdit->text() == QStringLiteral(" ")) {
    m_nameEdit->clear();
  }
  if (m_descriptionEdit->toPlainText() == QStringLiteral(" ")) {
    m_descriptionEdit->clear();
  }
}

void CAddGroupDialog::OnOk() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_running || !m_ok->isEnabled()) {
    return;
  }
  const CCoreString name = TrimmedDialogText(m_nameEdit->text());
  const CCoreString description = TrimmedDialogText(m_descriptionEdit->toPlainText());
  const bool adding = m_adding;
  const int32_t groupId = m_record != nullptr ? m_record->groupId : -1;
  const bool hasRecord = m_record != nullptr;
  m_running = true;
  m_ok->setEnabled(false);
  (void)frame->SetMessagePaneTextById(adding ? kAddingString : kUpdatingString);
  struct CResult {
    // 0 means done and 1 a name in use; other codes give the general failure message. An edit
    // without a record calls nothing and so keeps the 2.
    int32_t code = 2;
    int32_t id = -1;
  };
  // The request function works on copies of the field values and touches neither the widgets nor
  // m_record; those are left to the completion.
  const bool started = GuiEnvironment().Requests().Run<CResult>(
      this,
      [frame, adding, hasRecord, groupId, name, description] {
        CResult result;
        if (adding) {
          result.code = frame->AddGroup(name, description, &result.id);
        } else if (hasRecord) {
          // Any failed edit reads as a name in use.
          result.code = frame->EditGroup(groupId, name, description) ? 0 : 1;
        }
        return result;
      },
      [this, frame, name, description](CResult result) {
        (void)frame->ClearMessagePane();
        m_running = false;
        if (result.code == 0) {
          m_name = name;
          m_description = description;
          m_newGroupId = result.id;
          // An edit reaches the caller's record only after it has succeeded, so a failed one
          // leaves the record as it was.
          if (m_record != nullptr && !m_adding) {
            m_record->name = name;
            m_record->description = description;
          }
          accept();
          return;
        }
        if (result.code == 1) {
          CCoreString format;
          (void)format.LoadString(kNameExistsString);
          (void)frame->ShowMessage(
              this, FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(name)), false),
              kMbIconError);
        } else {
          (void)frame->ShowMessageResource(this, kFailedString, kMbIconError);
        }
        // m_running is already false here; otherwise UpdateOk would leave OK disabled and the user
        // could not try again.
        UpdateOk();
        m_nameEdit->setFocus();
      });
  // With no request under way no completion will follow, so the busy state set above is undone
  // here.
  if (!started) {
    m_running = false;
    (void)frame->ClearMessagePane();
    UpdateOk();
  }
}
