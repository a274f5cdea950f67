/*
 * Shows and changes the options that the central store keeps for its users: five switches and the
 * order of day and month in dates. OnInitDialog requests the current options and returns with the
 * controls disabled; the completion fills and enables them. OnOK reads the controls into
 * m_options, applies the date order to this program and sends the options, closing the dialog once
 * they are stored. m_fetched ties the two halves together, since options that were never read must
 * not be written back.
 */
#include "administration/program/GlobalOptionsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "administration/library/AdminInterface.h"
#include "administration/program/MainFrame.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kCommandGlobalOptions = 4062;
constexpr int32_t kStoreFailedString = 6194;

// The order is shared with kFlagIds, the array in Fill and the indices in ReadControls; a change
// in one place has to be made in all four. An ampersand marks the letter that works as keyboard
// shortcut.
constexpr std::array<const char*, 5> kFlagTexts = {
    "Require User &Workspaces", "Require &Explicit User Log In", "Require Check In &Comments",
    "Require &Change Set / Work Item Association", "Allow Users to Change Their &Passwords"};

// Carries success and options together, as a request hands a single value to its completion. When
// ok is false the options are ignored.
struct CFetched {
  bool ok = false;
  CGlobalOptions options;
};

}  // namespace

CGlobalOptionsDialog::CGlobalOptionsDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CGlobalOptionsDialog"));
  setWindowTitle(QStringLiteral("Global Options"));
  SetTemplateSize(246, 156);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // The groups first, so that the controls inside lie over them.
  m_userGroup.CreateWithCaption(this, kUserOptionsGroupId, 0);
  m_userGroup.SetCaption(QStringLiteral("User Options"));
  m_userGroup.setGeometry(units.Rect(7, 7, 175, 84));
  m_dateGroup.CreateWithCaption(this, kDateFormatGroupId, 0);
  m_dateGroup.SetCaption(QStringLiteral("Date Format"));
  m_dateGroup.setGeometry(units.Rect(7, 97, 175, 52));
  for (size_t i = 0; i < m_flags.size(); ++i) {
    m_flags[i] = new QCheckBox(QString::fromUtf8(kFlagTexts[i]), this);
    m_flags[i]->setObjectName(QString::number(kFlagIds[i]));
    // The boxes stand 14 units apart: the first at 20, the fifth at 20 + 14 * 4 = 76, ending at
    // 86, inside the group that ends at 7 + 84 = 91.
    m_flags[i]->setGeometry(units.Rect(15, 20 + 14 * static_cast<int>(i), 162, 10));
  }
  m_monthFirst = new QRadioButton(QStringLiteral("United States (MM-DD-YYYY)"), this);
  m_monthFirst->setObjectName(QString::number(kMonthFirstId));
  m_monthFirst->setGeometry(units.Rect(15, 111, 162, 10));
  m_dayFirst = new QRadioButton(QStringLiteral("Canada / United Kingdom (DD-MM-YYYY)"), this);
  m_dayFirst->setObjectName(QString::number(kDayFirstId));
  m_dayFirst->setGeometry(units.Rect(15, 127, 162, 10));
  // Exclusive by hand: a value other than 0 or 1 checks neither.
  for (QRadioButton* radio : {m_monthFirst, m_dayFirst}) {
    radio->setAutoExclusive(false);
    // Acts only on switching on. Unchecking the other button fires its handler with on == false,
    // which does nothing, so the two don't call each other in turn.
    connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
      if (on) {
        (radio == m_monthFirst ? m_dayFirst : m_monthFirst)->setChecked(false);
      }
    });
  }
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, units.Rect(189, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(189, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(189, 135, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  // Nothing can be edited until OnInitDialog has an answer or gives up on getting one.
  SetControlsEnabled(false);
}

CGlobalOptionsDialog::~CGlobalOptionsDialog() = default;

bool CGlobalOptionsDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Without a usable connection the dialog still opens. The controls become active, but OK stays
  // disabled because m_fetched is not set.
  if (frame == nullptr || !frame->IsConnected() || runner.IsBusy()) {
    SetControlsEnabled(true);
    return true;
  }
  const bool started = runner.Run<CFetched>(
      this,
      [frame] {
        CFetched fetched;
        fetched.ok = frame->GetGlobalOptions(&fetched.options);
        return fetched;
      },
      [this](CFetched fetched) {
        m_fetched = fetched.ok;
        if (fetched.ok) {
          m_options = fetched.options;
          Fill();
        }
        SetControlsEnabled(true);
        update();
      });
  // No completion follows a request that did not start, so the controls are released here.
  if (!started) {
    SetControlsEnabled(true);
  }
  return true;
}

void CGlobalOptionsDialog::Fill() {
  const std::array<bool, 5> flags = {m_options.GetRequireUserWorkspaces(), m_options.GetRequireExplicitLogIn(),
                                     m_options.GetRequireCheckInComments(),
                                     m_options.GetRequireChangeSetAssociation(), m_options.GetAllowPasswordChange()};
  for (size_t i = 0; i < m_flags.size(); ++i) {
    m_flags[i]->setChecked(flags[i]);
  }
  // Two separate tests instead of an if and else, so that a date order such as 2 leaves both
  // buttons unchecked.
  m_monthFirst->setChecked(m_options.GetDateOrder() == 0);
  m_dayFirst->setChecked(m_options.GetDateOrder() == 1);
}

// Writes into the fetched m_options instead of a new object, so anything it holds beyond these six
// settings goes back as it came.
void CGlobalOptionsDialog::ReadControls() {
  m_options.SetRequireUserWorkspaces(m_flags[0]->isChecked());
  m_options.SetRequireExplicitLogIn(m_flags[1]->isChecked());
  m_options.SetRequireCheckInComments(m_flags[2]->isChecked());
  m_options.SetRequireChangeSetAssociation(m_flags[3]->isChecked());
  m_options.SetAllowPasswordChange(m_flags[4]->isChecked());
  m_options.SetDateOrder(m_monthFirst->isChecked() ? 0 : 1);
}

void CGlobalOptionsDialog::SetControlsEnabled(bool enabled) {
  for (QCheckBox* box : m_flags) {
    box->setEnabled(enabled);
  }
  m_monthFirst->setEnabled(enabled);
  m_dayFirst->setEnabled(enabled);
  // OK needs more than the other controls: it stays off as long as no options were fetched, even
  // when the rest is enabled.
  m_ok->setEnabled(enabled && m_fetched);
}

void CGlobalOptionsDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || !m_fetched || runner.IsBusy()) {
    return;
  }
  // Locks the dialog for the length of the request. It is unlocked only on failure, since success
  // closes it.
  SetControlsEnabled(false);
  ReadControls();
  // The program's own dates follow at once, whatever the store answers.
  SetDateOrder(m_options.GetDateOrder());
  const CGlobalOptions options = m_options;
  // The connection is tested inside the request, so a lost one arrives as stored == false and
  // takes the same path as a refusal. Unlike in the edit dialogs, a nonzero answer is the success
  // here.
  const bool started = runner.Run<bool>(
      this, [frame, options] { return frame->IsConnected() && frame->GetCommunications().SetGlobalOptions(options) != 0; },
      [this, frame](bool stored) {
        if (stored) {
          CAdminNonResizableDialog::OnOK();
          return;
        }
        (void)frame->ShowMessageResource(kStoreFailedString, kMbIconError);
        SetControlsEnabled(true);
      });
  if (!started) {
    SetControlsEnabled(true);
  }
}

// The handler builds a new dialog for each run of the command, so each one fetches the options
// afresh. SetFrame has to precede RunDialog because OnInitDialog gets its connection from
// GetFrame(). The frame is held by pointer and must outlive the handler.
void InstallGlobalOptionsCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandGlobalOptions, [owner] {
    CGlobalOptionsDialog dialog(owner);
    dialog.SetFrame(owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
