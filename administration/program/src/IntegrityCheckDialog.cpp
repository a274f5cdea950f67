/*
 * Starts an integrity analysis of one database, follows its progress and reports the outcome.
 * SetDatabase names the database, and OnPerformAnalysis sends a request whose answer says only
 * whether the analysis was accepted. The progress and the end arrive later through
 * OnIntegrityCheckProgress, and a timer turns a long silence into a failure. Success, failure and
 * lost connection all end in Finish, which closes the dialog; m_running tells whether a late
 * answer, notification or timer still matters.
 */
#include "administration/program/IntegrityCheckDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "administration/program/ServerDialogCommands.h"
#include "gui/GuiFunctions.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kFailedString = 6106;
constexpr int32_t kFixedManyString = 6107;
constexpr int32_t kFixedOneString = 6108;
constexpr int32_t kNoErrorsString = 6109;
constexpr int32_t kFinishedState = 1;
constexpr int32_t kFirstProgress = 5;

}  // namespace

CIntegrityCheckDialog::CIntegrityCheckDialog(QWidget* parent)
    : CAdminNonResizableDialog(kTemplateId, parent), m_silence(this, [this] {
        if (m_running) {
          Finish(EOutcome::kFailed);
        }
      }) {
  setObjectName(QStringLiteral("CIntegrityCheckDialog"));
  setWindowTitle(QStringLiteral("Database Integrity Analysis"));
  SetTemplateSize(262, 86);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("Database:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 40, 8));
  m_nameField = new CStaticField(this);
  m_nameField->setObjectName(QString::number(kNameId));
  m_nameField->setGeometry(units.Rect(48, 8, 136, 10));
  auto* progressLabel = new QLabel(QStringLiteral("Database Analysis Progress"), this);
  progressLabel->setGeometry(units.Rect(7, 26, 177, 8));
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QString::number(kProgressId));
  m_progress->setGeometry(units.Rect(7, 37, 177, 12));
  m_progress->setRange(1, 100);
  m_progress->setValue(1);
  m_progress->setTextVisible(false);
  m_fix = new QCheckBox(QStringLiteral("Fix Errors"), this);
  m_fix->setObjectName(QString::number(kFixId));
  m_fix->setGeometry(units.Rect(7, 56, 80, 10));
  m_perform = MakeDialogButton(this, "&Perform Analysis", kPerformId, units.Rect(191, 7, 64, 14));
  m_perform->setDefault(true);
  m_close = MakeDialogButton(this, "&Close", kDialogCancelId, units.Rect(191, 24, 64, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(191, 65, 64, 14));
  connect(m_perform, &QPushButton::clicked, this, [this] { OnPerformAnalysis(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  m_silence.SetPeriod(kSilenceLimitMs);
}

// Stops the timer first, so that its callback can't run on a dialog being destroyed.
CIntegrityCheckDialog::~CIntegrityCheckDialog() { m_silence.Disable(); }

void CIntegrityCheckDialog::SetDatabase(int32_t cp, int32_t ds, int64_t db, const CCoreString& name) {
  m_cp = cp;
  m_ds = ds;
  m_db = db;
  m_name = name;
}

bool CIntegrityCheckDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (!m_name.IsEmpty()) {
    m_nameField->SetText(m_name);
  }
  return true;
}

// Moves the bar forward only and caps it at 100. After the starting 5, a report of 3 is ignored,
// 40 moves the bar to 40, and 130 shows as 100.
void CIntegrityCheckDialog::ShowProgress(int32_t progress) {
  if (progress > m_highest) {
    m_highest = progress;
    m_progress->setValue(std::min(progress, 100));
  }
}

void CIntegrityCheckDialog::OnPerformAnalysis() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_running) {
    return;
  }
  m_repaired = 0;
  m_perform->setEnabled(false);
  m_help->setEnabled(false);
  m_progress->setRange(1, 100);
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Goes through Finish like other failures, so the message appears and the dialog closes although
  // no analysis began.
  if (!frame->IsConnected() || runner.IsBusy()) {
    Finish(EOutcome::kFailed);
    return;
  }
  // Set before the request starts, because progress for this database may come in before the
  // answer does, and it would be dropped while m_running is false.
  m_running = true;
  ShowProgress(kFirstProgress);
  const uint8_t fix = m_fix->isChecked() ? 1 : 0;
  const int32_t cp = m_cp;
  const int32_t ds = m_ds;
  const int64_t db = m_db;
  const bool started = runner.Run<uint8_t>(
      this, [frame, cp, ds, db, fix] { return frame->GetCommunications().AnalyzeDatabaseIntegrity(cp, ds, db, fix); },
      [this](uint8_t accepted) {
        // The user may have closed the dialog, or the analysis may have ended, before this answer
        // came. Starting the timer then would watch a run that is over.
        if (!m_running) {
          return;
        }
        if (accepted == 0) {
          Finish(EOutcome::kFailed);
          return;
        }
        // Acceptance is not the end, so the wait for the first notification is bounded from here.
        m_silence.SingleShot(kSilenceLimitMs);
      });
  if (!started) {
    Finish(EOutcome::kFailed);
  }
}

// The slots used are 0 for the state, 1 for the progress, 2 for the number of repairs, 3 for the
// server and 4 and 5 for the low and high halves of the database id. Notifications about other
// databases are ignored.
void CIntegrityCheckDialog::OnIntegrityCheckProgress(const std::array<int32_t, 6>& values) {
  // Both halves pass through uint32_t, or a negative low half would spread its sign over the high
  // one. With values[5] = 1 and values[4] = -1 the id is 4294967296 + 4294967295 = 8589934591.
  const int64_t db = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(values[5])) << 32) |
                                          static_cast<uint32_t>(values[4]));
  if (!m_running || values[3] != m_ds || db != m_db) {
    return;
  }
  // Each notification for this database restarts the silence bound.
  m_silence.SingleShot(kSilenceLimitMs);
  ShowProgress(values[1]);
  if (values[0] == kFinishedState) {
    // Stored before Finish, which chooses between its messages by this count.
    m_repaired = values[2];
    Finish(EOutcome::kFinished);
  }
}

void CIntegrityCheckDialog::OnIntegrityConnectionLost() {
  if (m_running) {
    Finish(EOutcome::kLost);
  }
}

// Clears m_running before any message is shown, so notifications or a lost connection that arrive
// while the box is open don't enter here again. The dialog is hidden first, and the messages
// therefore belong to the frame. A lost connection gets no message here and leaves m_done as it
// was.
void CIntegrityCheckDialog::Finish(EOutcome outcome) {
  m_running = false;
  m_silence.Disable();
  hide();
  CMainFrame* frame = GetFrame();
  if (outcome != EOutcome::kLost && frame != nullptr) {
    if (outcome == EOutcome::kFailed) {
      (void)ShowServerDialogMessage(frame, frame, kFailedString, m_name, kMbIconError);
    } else if (m_repaired == 0) {
      (void)ShowServerDialogMessage(frame, frame, kNoErrorsString, m_name, kMbIconInformation);
    } else if (m_repaired == 1) {
      (void)ShowServerDialogMessage(frame, frame, kFixedOneString, m_name, kMbIconWarning);
    } else {
      CCoreString format;
      (void)format.LoadString(kFixedManyString);
      CCoreString name(m_name);
      CCoreString text;
      (void)text.FormatWithString(format, name.GetBuffer(), static_cast<long>(m_repaired));
      (void)frame->ShowMessage(frame, text, kMbIconWarning);
    }
    m_done = true;
  }
  m_help->setEnabled(true);
  m_close->setEnabled(true);
  m_perform->setEnabled(false);
  // Calls the base class directly: this class's OnCancel would disable the buttons just set. The
  // dialog thus ends as cancelled even after a good run, and m_done carries the difference.
  CAdminNonResizableDialog::OnCancel();
}

void CIntegrityCheckDialog::OnCancel() {
  if (m_running) {
    // Close while the analysis runs stops following it; it goes on on
    // the data server, so the tree is rebuilt to show its state.
    m_running = false;
    m_silence.Disable();
    m_done = true;
  }
  m_close->setEnabled(false);
  m_perform->setEnabled(false);
  m_help->setEnabled(false);
  CAdminNonResizableDialog::OnCancel();
}
