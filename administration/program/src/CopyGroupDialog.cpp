/*
 * Copies an existing group under a new name. OnOk takes what it needs from m_source and the name
 * edit and hands the copy to the request runner; the completion function closes the dialog on
 * success, or reports the error and lets the user try again. m_running marks the time in between,
 * and UpdateOk combines it with the name edit to decide whether OK is available. m_source has to
 * be set before OnInitDialog for the group's name to show.
 */
#include "administration/program/CopyGroupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "administration/library/AdminDataBase.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kSourceId = 2043;
constexpr int kNewNameId = 2042;
constexpr int32_t kCopyingString = 6207;
constexpr int32_t kNameExistsString = 6041;
constexpr int32_t kFailedString = 6040;
constexpr int32_t kHelpTopic = 1011;

// The argument goes in by plain text replacement, so a percent sign inside a group name is not
// taken as a format code.
CCoreString Formatted(int32_t id, const CCoreString& argument) {
  CCoreString format;
  (void)format.LoadString(id);
  return FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(argument)), false);
}

}  // namespace

CCopyGroupDialog::CCopyGroupDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CCopyGroupDialog"));
  setWindowTitle(QStringLiteral("Copy Group"));
  SetTemplateSize(230, 60);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* sourceLabel = new QLabel(QStringLiteral("Group to Copy:"), this);
  sourceLabel->setGeometry(units.Rect(7, 9, 60, 8));
  m_sourceField = new CStaticField(this);
  m_sourceField->setObjectName(QString::number(kSourceId));
  m_sourceField->setGeometry(units.Rect(70, 7, 153, 13));
  auto* nameLabel = new QLabel(QStringLiteral("New Group Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 26, 60, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNewNameId));
  m_nameEdit->setGeometry(units.Rect(70, 24, 153, 13));
  m_ok = MakeDialogButton(this, "&OK", 1, units.Rect(65, 41, 50, 14));
  m_ok->setDefault(true);
  auto* cancel = MakeDialogButton(this, "Cancel", 2, units.Rect(119, 41, 50, 14));
  auto* help = MakeDialogButton(this, "&Help", 9, units.Rect(173, 41, 50, 14));
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
}

CCopyGroupDialog::~CCopyGroupDialog() = default;

bool CCopyGroupDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_source != nullptr) {
    m_sourceField->SetText(m_source->name);
  }
  m_initialised = true;
  UpdateOk();
  return true;
}

// The button is left alone until OnInitDialog has set m_initialised.
void CCopyGroupDialog::UpdateOk() {
  if (m_initialised) {
    m_ok->setEnabled(!m_running && !m_nameEdit->text().isEmpty());
  }
}

void CCopyGroupDialog::OnOk() {
  CMainFrame* frame = GetFrame();
  // m_running stops a second copy from starting while one is still out.
  if (frame == nullptr || m_source == nullptr || m_running || !m_ok->isEnabled()) {
    return;
  }
  // The request and its completion work on these copies and read neither m_source nor the edit
  // later.
  const CCoreString newName = FromQString(m_nameEdit->text(), false);
  const CCoreString sourceName = m_source->name;
  const int32_t sourceId = m_source->groupId;
  m_running = true;
  m_ok->setEnabled(false);
  (void)frame->SetMessagePaneTextById(kCopyingString);
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this, [frame, sourceId, newName] { return frame->CopyGroup(sourceId, newName); },
      [this, frame, newName, sourceName](int32_t result) {
        (void)frame->ClearMessagePane();
        m_running = false;
        // 0 is success and 1 means the new name is taken, so that message shows the new name. Any
        // other result is a general failure and shows the name of the source group.
        if (result == 0) {
          accept();
          return;
        }
        (void)frame->ShowMessage(
            this, result == 1 ? Formatted(kNameExistsString, newName) : Formatted(kFailedString, sourceName),
            kMbIconError);
        UpdateOk();
        m_nameEdit->setFocus();
      });
  // If nothing was started, the state set above is undone here, without a message.
  if (!started) {
    m_running = false;
    (void)frame->ClearMessagePane();
    UpdateOk();
  }
}
