/*
 * Edits the backup schedule of one database and can start a backup at once. OnInitDialog fetches
 * the stored settings into m_fetched and m_working; Fill shows m_working, ReadControls writes the
 * controls back into it, and Changed compares the two to see whether anything needs storing.
 * m_fetched keeps the original, so that OnCancel can restore it after Backup Now has stored
 * changes. OnOK and OnBackupNow run their request on a copy and, on failure, give the controls
 * back through UpdateControls. SetView and SetRecords belong before OnInitDialog.
 */
#include "administration/program/DatabaseBackupDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/program/DatabaseBackupTimePick.h"
#include "administration/program/DatabasePropertiesDialog.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/SystemView.h"
#include "foundation/CoreTime.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kCaptionString = 6063;
constexpr int32_t kBaseNameString = 6056;
constexpr int32_t kNoBackupString = 6060;
constexpr int32_t kSetFailedString = 6061;
constexpr int32_t kBackupFailedString = 6057;
const QColor kFailureColour(255, 0, 0);

// The weekday rows top-down, Sunday first as the dialog shows them: the
// record's index (Monday 0), label, box and time ids.
struct CDayRow {
  size_t day;
  const char* label;
  int boxId;
  int timeId;
};
constexpr std::array<CDayRow, 7> kDayRows = {{
    {6, "&Sunday", 2105, 2106},
    {0, "&Monday", 2096, 2097},
    {1, "&Tuesday", 2109, 2110},
    {2, "&Wednesday", 2112, 2113},
    {3, "T&hursday", 2107, 2108},
    {4, "&Friday", 2090, 2091},
    {5, "&Saturday", 2102, 2103},
}};
// The index whose time Fill shows as the daily time; the records count from Monday 0, so Sunday is
// last.
constexpr size_t kSunday = 6;

// What Backup Now's requests did.
enum class EBackupNow { kStarted, kStoreFailed, kStartFailed };

CCoreString Formatted(int32_t id, const CCoreString& value) {
  CCoreString format;
  (void)format.LoadString(id);
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(format, copy.GetBuffer());
  return text;
}

CGroupBox* MakeGroup(QWidget* parent, int id, const char* caption, const QRect& rect) {
  auto* box = new CGroupBox();
  box->setParent(parent);
  box->setObjectName(QString::number(id));
  box->setGeometry(rect);
  box->setWindowTitle(QString::fromUtf8(caption));
  (void)box->InitializeFromDialogItem(parent, nullptr);
  // The group goes to the bottom of the sibling stack, so it cannot cover the controls inside its
  // rectangle.
  box->lower();
  return box;
}

QCheckBox* MakeBox(QWidget* parent, int id, const char* text, const QRect& rect) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::number(id));
  box->setGeometry(rect);
  return box;
}

}  // namespace

// Both records exist from the start, so Fill has something to show even when no fetch succeeded.
CDatabaseBackupDialog::CDatabaseBackupDialog(QWidget* parent)
    : CAdminNonResizableDialog(kTemplateId, parent),
      m_fetched(std::make_shared<CAdminDatabaseBackup>()),
      m_working(std::make_shared<CAdminDatabaseBackup>()) {
  setObjectName(QStringLiteral("CDatabaseBackupDialog"));
  m_enabled = MakeBox(this, kEnabledId, "&Enable Scheduled Backup", QRect(12, 10, 300, 20));
  (void)MakeGroup(this, 2100, "Backup Output", QRect(10, 36, 440, 104));
  auto* folderLabel = new QLabel(QStringLiteral("Output Folder:"), this);
  folderLabel->setGeometry(22, 58, 110, 20);
  m_folder = new QLineEdit(this);
  m_folder->setObjectName(QString::number(kFolderId));
  m_folder->setGeometry(134, 56, 270, 22);
  m_browse = MakeDialogButton(this, "...", kBrowseId, QRect(408, 56, 30, 22));
  auto* baseLabel = new QLabel(QStringLiteral("Base Filename:"), this);
  baseLabel->setGeometry(22, 86, 110, 20);
  m_baseName = new QLineEdit(this);
  m_baseName->setObjectName(QString::number(kBaseNameId));
  m_baseName->setGeometry(134, 84, 304, 22);
  m_timeStamp = MakeBox(this, kTimeStampId, "Include timestamp in filename", QRect(134, 112, 300, 20));
  (void)MakeGroup(this, 2104, "Scheduled Backup Times", QRect(10, 148, 440, 250));
  m_daily = MakeBox(this, kDailyId, "&Daily Backup", QRect(22, 170, 150, 20));
  m_dailyTime = new CDatabaseBackupTimePickDaily(this);
  m_dailyTime->setObjectName(QString::number(kDailyTimeId));
  m_dailyTime->setGeometry(190, 168, 100, 22);
  int y = 200;
  // Boxes and times are stored by record index and not by row: Sunday is drawn first, at y 200,
  // but lands in slot 6. The rows are 27 apart, which puts Saturday at 362.
  for (const CDayRow& row : kDayRows) {
    m_dayBoxes.at(row.day) = MakeBox(this, row.boxId, row.label, QRect(40, y, 130, 20));
    auto* time = new CDatabaseBackupTimePick(this);
    time->setObjectName(QString::number(row.timeId));
    time->setGeometry(190, y - 2, 100, 22);
    m_dayTimes.at(row.day) = time;
    y += 27;
  }
  (void)MakeGroup(this, 2094, "Last Backup Result", QRect(10, 406, 440, 96));
  const auto field = [this](int id, const char* label, int top) {
    auto* text = new QLabel(QString::fromUtf8(label), this);
    text->setGeometry(22, top, 110, 20);
    auto* value = new CStaticField(this);
    value->setObjectName(QString::number(id));
    value->setGeometry(134, top, 304, 20);
    return value;
  };
  m_backupTime = field(kBackupTimeId, "Backup Time:", 426);
  m_returnCode = field(kReturnCodeId, "Return Code:", 450);
  m_logText = field(kLogTextId, "Log Text:", 474);
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, QRect(462, 14, 96, 26));
  m_ok->setDefault(true);
  m_backupNow = MakeDialogButton(this, "&Backup Now", kBackupNowId, QRect(462, 46, 96, 26));
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, QRect(462, 78, 96, 26));
  m_help = MakeDialogButton(this, "&Help", kHelpId, QRect(462, 476, 96, 26));
  setFixedSize(570, 512);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_backupNow, &QPushButton::clicked, this, [this] { OnBackupNow(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // Fill raises m_filling while it sets the controls, so the change signals it causes do not run
  // UpdateControls on a half-filled dialog.
  const auto update = [this] {
    if (!m_filling) {
      UpdateControls();
    }
  };
  // Qt emits clicked for the user's actions and not for setChecked, so Fill and ApplyDaily can
  // tick boxes without coming back here.
  for (QCheckBox* box : {m_enabled, m_timeStamp}) {
    connect(box, &QCheckBox::clicked, this, update);
  }
  for (QCheckBox* box : m_dayBoxes) {
    connect(box, &QCheckBox::clicked, this, update);
  }
  // Ticking Daily overwrites the times of the single days and ticks them all. Unticking it leaves
  // the days as they are and only makes them editable again.
  connect(m_daily, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) {
      ApplyDaily();
    }
    UpdateControls();
  });
  connect(m_folder, &QLineEdit::textChanged, this, update);
  connect(m_baseName, &QLineEdit::textChanged, this, update);
  m_dailyTime->SetListener([this] {
    ApplyDaily();
    UpdateControls();
  });
  for (CDatabaseBackupTimePick* time : m_dayTimes) {
    time->SetListener(update);
  }
}

CDatabaseBackupDialog::~CDatabaseBackupDialog() = default;

void CDatabaseBackupDialog::SetView(CSystemView* view) {
  m_view = view;
  SetFrame(view != nullptr ? view->GetFrame() : nullptr);
}

// Keeps the ids and the name but no record pointers. The requests need only the ids, and OnBrowse
// looks the records up again.
void CDatabaseBackupDialog::SetRecords(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer,
                                       CAdminDataDatabase* database) {
  m_ids = CSystemRecordIds(cpServer, dataServer, database);
  m_databaseName = database != nullptr ? database->name : CCoreString();
}

// Gives access to the three result fields by id; any other id gives null.
CStaticField* CDatabaseBackupDialog::Field(int id) const {
  switch (id) {
    case kBackupTimeId:
      return m_backupTime;
    case kReturnCodeId:
      return m_returnCode;
    case kLogTextId:
      return m_logText;
    default:
      return nullptr;
  }
}

bool CDatabaseBackupDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_ids.HasDatabase()) {
    setWindowTitle(ToQString(Formatted(kCaptionString, m_databaseName)));
  }
  CMainFrame* frame = GetFrame();
  // With no frame or no database there is nothing to fetch, and Fill shows the record made in the
  // constructor.
  if (frame == nullptr || !m_ids.HasDatabase()) {
    Fill();
    return true;
  }
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const int64_t db = m_ids.db;
  // The request writes into a record of its own, and only a success is copied to m_fetched and
  // m_working, so a failed fetch cannot leave them half written.
  auto fetched = std::make_shared<CAdminDatabaseBackup>();
  CRequestRunner& runner = GuiEnvironment().Requests();
  const bool started = !runner.IsBusy() &&
                       runner.Run<bool>(
                           this, [frame, cp, ds, db, fetched] { return frame->GetBackupSettings(cp, ds, db, fetched.get()); },
                           [this, fetched](bool ok) {
                             m_fetchedOk = ok;
                             if (ok) {
                               *m_fetched = *fetched;
                               *m_working = *fetched;
                             }
                             Fill();
                           });
  if (!started) {
    Fill();
  } else {
    // Nothing is editable before the settings are known.
    DisableForAction();
    // DisableForAction has disabled Cancel as well, but the user must be able to leave during the
    // fetch.
    m_cancel->setEnabled(true);
  }
  return true;
}

void CDatabaseBackupDialog::Fill() {
  m_filling = true;
  const CAdminDatabaseBackup& b = *m_working;
  m_enabled->setChecked(b.scheduled != 0);
  m_folder->setText(ToQString(b.outputFolder));
  m_baseName->setText(ToQString(b.baseFileName));
  m_timeStamp->setChecked(b.timeStampInFileName != 0);
  m_daily->setChecked(b.daily != 0);
  m_dailyTime->SetUtcTime(b.weekdays.at(kSunday).time);
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    m_dayBoxes.at(day)->setChecked(b.weekdays.at(day).enabled != 0);
    m_dayTimes.at(day)->SetUtcTime(b.weekdays.at(day).time);
  }
  // An empty base name is replaced by a default built from the database name. It goes into the
  // edit only; the next ReadControls takes it into m_working, which then differs from m_fetched
  // and counts as changed.
  if (m_baseName->text().isEmpty() && m_ids.HasDatabase()) {
    m_baseName->setText(ToQString(Formatted(kBaseNameString, m_databaseName)));
  }
  // A last backup time equal to the epoch counts as no backup, even if hasLastResult is set. The
  // time field then carries the message, and the other two result fields are left alone.
  if (m_fetchedOk && b.hasLastResult != 0 && b.lastBackupTime != GetEpochFileTime()) {
    m_backupTime->SetText(FormatFileTimeText(b.lastBackupTime, true, false));
    // Return code 0 is shown in black, any other in red.
    m_returnCode->SetTextColour(b.lastReturnCode == 0 ? QColor(Qt::black) : kFailureColour);
    m_returnCode->SetText(BackupReturnCodeText(b.lastReturnCode));
    ShowWholeText(*m_logText, b.lastLogText);
  } else {
    CCoreString none;
    (void)none.LoadString(kNoBackupString);
    m_backupTime->SetText(none);
  }
  // The flag is dropped first, and the controls are then evaluated once for the finished contents.
  m_filling = false;
  UpdateControls();
  update();
}

// Works out the states from the check boxes and edits alone, so it can run after any change and
// also ends the disabled state left by DisableForAction.
void CDatabaseBackupDialog::UpdateControls() {
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  const bool on = m_enabled->isChecked();
  m_enabled->setEnabled(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{m_folder, m_browse, m_baseName, m_timeStamp, m_daily}) {
    widget->setEnabled(on);
  }
  const bool daily = m_daily->isChecked();
  m_dailyTime->setEnabled(on && daily);
  bool anyDay = false;
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    // Daily locks the single days, since ApplyDaily sets them. Otherwise a day's time can be
    // edited only while its box is ticked.
    const bool boxEnabled = on && !daily;
    m_dayBoxes.at(day)->setEnabled(boxEnabled);
    m_dayTimes.at(day)->setEnabled(boxEnabled && m_dayBoxes.at(day)->isChecked());
    anyDay = anyDay || m_dayBoxes.at(day)->isChecked();
  }
  // With the schedule switched off, OK needs neither folder nor name, so a schedule can be turned
  // off at any time, but Backup Now is not offered. Switched on, both buttons need a folder, a
  // base name and either Daily or at least one day: with folder and name filled but no day ticked,
  // both stay disabled.
  bool ok = true;
  bool now = false;
  if (on) {
    ok = !m_folder->text().isEmpty() && !m_baseName->text().isEmpty() && (daily || anyDay);
    now = ok;
  }
  // Without the fetched settings nothing may be stored over them.
  m_ok->setEnabled(ok && m_fetchedOk);
  m_backupNow->setEnabled(now && m_fetchedOk);
}

// Spreads the daily time over the single days, because ReadControls stores only their times and
// not the one in m_dailyTime.
void CDatabaseBackupDialog::ApplyDaily() {
  const QVFileTime time = m_dailyTime->GetUtcTime();
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    m_dayTimes.at(day)->SetUtcTime(time);
    m_dayBoxes.at(day)->setChecked(true);
  }
}

// Disabled controls are read too, so the record receives everything the dialog holds and not just
// the part that can be edited at the moment.
void CDatabaseBackupDialog::ReadControls() {
  CAdminDatabaseBackup& b = *m_working;
  b.scheduled = m_enabled->isChecked() ? 1 : 0;
  b.outputFolder = FromQString(m_folder->text(), false);
  b.baseFileName = FromQString(m_baseName->text(), false);
  b.timeStampInFileName = m_timeStamp->isChecked() ? 1 : 0;
  b.daily = m_daily->isChecked() ? 1 : 0;
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    b.weekdays.at(day).enabled = m_dayBoxes.at(day)->isChecked() ? 1 : 0;
    b.weekdays.at(day).time = m_dayTimes.at(day)->GetUtcTime();
  }
}

// Meaningful only after ReadControls, because the controls do not write to m_working by
// themselves.
bool CDatabaseBackupDialog::Changed() { return *m_working != *m_fetched; }

// Disabling OK and Backup Now also makes the isEnabled tests in their handlers turn away a second
// action.
void CDatabaseBackupDialog::DisableForAction() {
  for (QWidget* widget : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_backupNow, m_daily, m_dailyTime}) {
    widget->setEnabled(false);
  }
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    m_dayBoxes.at(day)->setEnabled(false);
    m_dayTimes.at(day)->setEnabled(false);
  }
}

void CDatabaseBackupDialog::OnBrowse() {
  CSelectDataServerFolderBackupDialog dialog(this);
  dialog.SetView(m_view);
  dialog.SetServers(m_ids.FindCPServer(m_view), m_ids.FindDataServer(m_view));
  dialog.SetChosenFolder(FromQString(m_folder->text(), false));
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId && !dialog.GetChosenFolder().IsEmpty()) {
    m_folder->setText(ToQString(dialog.GetChosenFolder()));
  }
  UpdateControls();
}

void CDatabaseBackupDialog::OnOK() {
  if (!m_ok->isEnabled()) {
    return;
  }
  // Typed times are taken over first. This has to come before DisableForAction, because only
  // enabled pickers are asked, and before ReadControls, which reads the times of the days.
  for (CDatabaseBackupTimePick* time : m_dayTimes) {
    if (time->isEnabled()) {
      (void)time->ApplyText();
    }
  }
  if (m_dailyTime->isEnabled()) {
    (void)m_dailyTime->ApplyText();
  }
  DisableForAction();
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || !m_ids.HasDatabase()) {
    CAdminNonResizableDialog::OnOK();
    return;
  }
  ReadControls();
  // Nothing differs from the fetched settings, so the dialog closes without a request.
  if (!Changed()) {
    CAdminNonResizableDialog::OnOK();
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const int64_t db = m_ids.db;
  const CCoreString name = m_databaseName;
  // The request gets its own copy, so later changes to m_working cannot alter what is being
  // stored.
  auto working = std::make_shared<CAdminDatabaseBackup>();
  *working = *m_working;
  // Shared by a store that failed and a request that never started, for instance because the
  // runner was busy; the user sees the same message for both.
  const auto failed = [this, frame, name] {
    (void)ShowServerDialogMessage(frame, this, kSetFailedString, name, kMbIconError);
    UpdateControls();
  };
  const bool started =
      !runner.IsBusy() &&
      runner.Run<bool>(
          this, [frame, cp, ds, db, working] { return frame->SetBackupSettings(cp, ds, db, *working); },
          [this, failed](bool stored) {
            if (!stored) {
              failed();
              return;
            }
            m_saved = true;
            CAdminNonResizableDialog::OnOK();
          });
  if (!started) {
    failed();
  }
}

void CDatabaseBackupDialog::OnBackupNow() {
  if (!m_backupNow->isEnabled()) {
    return;
  }
  DisableForAction();
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || !m_ids.HasDatabase()) {
    UpdateControls();
    return;
  }
  ReadControls();
  // StartBackup is given only ids and no settings, so changes have to be stored before it.
  // Unchanged settings skip that step.
  const bool store = Changed();
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const int64_t db = m_ids.db;
  const CCoreString name = m_databaseName;
  auto working = std::make_shared<CAdminDatabaseBackup>();
  *working = *m_working;
  const auto failed = [this, frame, name] {
    (void)ShowServerDialogMessage(frame, this, kBackupFailedString, name, kMbIconError);
    UpdateControls();
  };
  CRequestRunner& runner = GuiEnvironment().Requests();
  const bool started =
      !runner.IsBusy() && runner.Run<EBackupNow>(
                              this,
                              [frame, cp, ds, db, working, store] {
                                // If storing fails no backup is started, as it would not follow
                                // the settings on the screen.
                                if (store && !frame->SetBackupSettings(cp, ds, db, *working)) {
                                  return EBackupNow::kStoreFailed;
                                }
                                return frame->StartBackup(cp, ds, db) ? EBackupNow::kStarted
                                                                      : EBackupNow::kStartFailed;
                              },
                              [this, failed, store](EBackupNow result) {
                                // Any result but kStoreFailed means that the changes did get
                                // stored, even if the backup then failed to start. In that case
                                // the dialog stays open, and m_saved tells OnCancel to put the old
                                // settings back.
                                if (store && result != EBackupNow::kStoreFailed) {
                                  m_saved = true;
                                }
                                if (result == EBackupNow::kStarted) {
                                  CAdminNonResizableDialog::OnOK();
                                  return;
                                }
                                failed();
                              });
  if (!started) {
    failed();
  }
}

void CDatabaseBackupDialog::OnCancel() {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // A restore is needed only if this dialog stored something, and it takes the fetched original, a
  // frame, a database and a free runner. In all other cases Cancel just closes.
  if (!m_saved || !m_fetchedOk || frame == nullptr || !m_ids.HasDatabase() || runner.IsBusy()) {
    CAdminNonResizableDialog::OnCancel();
    return;
  }
  // What this dialog stored goes back to what the data server had.
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const int64_t db = m_ids.db;
  // The request shares ownership of the original settings, so they stay alive until it has used
  // them.
  auto fetched = m_fetched;
  DisableForAction();
  // The result is ignored: the dialog closes whether or not the restore worked.
  const bool started = runner.Run<bool>(
      this, [frame, cp, ds, db, fetched] { return frame->SetBackupSettings(cp, ds, db, *fetched); },
      [this](bool) { CAdminNonResizableDialog::OnCancel(); });
  if (!started) {
    CAdminNonResizableDialog::OnCancel();
  }
}
