/*
 * Shows the properties of one database and the outcome of its last backup. OnInitDialog copies the
 * ids of the chosen records and hands RunFetch two closures: the first asks the frame for the
 * data, the second puts it into the fields. Both share one CDatabaseFetch, which carries the
 * results between them. The records and the frame have to be set before the dialog opens, since
 * without them no data is fetched.
 */
#include "administration/program/DatabasePropertiesDialog.h"

#include <QColor>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "foundation/CoreTime.h"
#include "gui/StaticField.h"

namespace {

constexpr int32_t kNoBackupString = 6060;
const QColor kFailureColour(255, 0, 0);

// What one fetch brought: the properties, and the backup record when its
// own fetch succeeded.
struct CDatabaseFetch {
  std::shared_ptr<CAdminDataDatabaseProperties> properties = std::make_shared<CAdminDataDatabaseProperties>();
  std::shared_ptr<CAdminDatabaseBackup> backup = std::make_shared<CAdminDatabaseBackup>();
  bool backupFetched = false;
};

}  // namespace

// Turns a backup return code into its resource text. Codes 0, 1 and 2 have strings of their own;
// every other value keeps the id set at the start, so 1 loads 6059 and 7 loads 6058.
CCoreString BackupReturnCodeText(int32_t code) {
  int32_t id = 6058;
  switch (code) {
    case 0:
      id = 6062;
      break;
    case 1:
      id = 6059;
      break;
    case 2:
      id = 6064;
      break;
    default:
      break;
  }
  CCoreString text;
  (void)text.LoadString(id);
  return text;
}

CDatabasePropertiesDialog::CDatabasePropertiesDialog(QWidget* parent)
    : CServerPropertiesDialog(parent, kTemplateId, "Database Properties", 1041,
                              {{kInformationGroup,
                                "Database Information",
                                {{2117, "Name:"},
                                 {2115, "Description:"},
                                 {2118, "Path:"},
                                 {2114, "Creation Time:"},
                                 {2119, "Database Size:"},
                                 {2124, "Original File Version Size:"},
                                 {2123, "Compressed File Version Size:"},
                                 {2127, "Total Projects:"},
                                 {2126, "Total Files:"},
                                 {2125, "Total File Versions:"}}},
                               {kLastBackupGroup,
                                "Last Backup",
                                {{kBackupTimeId, "Backup Time:"}, {kReturnCodeId, "Return Code:"}}}},
                              0) {
  setObjectName(QStringLiteral("CDatabasePropertiesDialog"));
  NestGroup(kLastBackupGroup, kInformationGroup, -14, -12);
}

bool CDatabasePropertiesDialog::OnInitDialog() {
  if (!CServerPropertiesDialog::OnInitDialog()) {
    return false;
  }
  CMainFrame* frame = GetFrame();
  // A missing record or frame does not stop the dialog: true lets it open, with nothing fetched.
  if (m_cpServer == nullptr || m_dataServer == nullptr || m_database == nullptr || frame == nullptr) {
    return true;
  }
  const auto cp = static_cast<int32_t>(m_cpServer->id);
  const auto ds = static_cast<int32_t>(m_dataServer->id);
  const int64_t db = m_database->id;
  // Both closures capture this pointer by value, so the results live until the last of them is
  // gone.
  auto fetch = std::make_shared<CDatabaseFetch>();
  RunFetch(
      [frame, cp, ds, db, fetch] {
        // Without the properties the whole fetch counts as failed. A failed backup call below
        // still returns true, so the properties are shown even then.
        if (!frame->GetCommunications().GetDatabaseProperties(cp, ds, db, fetch->properties.get())) {
          return false;
        }
        fetch->backupFetched = frame->GetBackupSettings(cp, ds, db, fetch->backup.get());
        return true;
      },
      [this, fetch](bool fetched) {
        if (!fetched) {
          return;
        }
        const CAdminDataDatabaseProperties& p = *fetch->properties;
        SetField(2117, p.name);
        ShowWholeText(*Field(2115), p.description);
        SetField(2118, p.path);
        // A zero creation time gives an empty field instead of a formatted date.
        SetField(2114, p.creationTime == 0 ? CCoreString() : FormatFileTimeText(p.creationTime, true, true));
        SetField(2119, FormatNumberWithSeparators(p.databaseSize));
        SetField(2124, FormatNumberWithSeparators(p.originalVersionSize));
        SetField(2123, FormatNumberWithSeparators(p.compressedVersionSize));
        SetField(2127, FormatNumberWithSeparators(p.totalProjects));
        SetField(2126, FormatNumberWithSeparators(p.totalFiles));
        SetField(2125, FormatNumberWithSeparators(p.totalFileVersions));
        ShowLastBackup(fetch->backupFetched ? fetch->backup.get() : nullptr);
      });
  return true;
}

void CDatabasePropertiesDialog::ShowLastBackup(const CAdminDatabaseBackup* backup) {
  // Three cases count as no backup: no record was fetched, no result is recorded, or the time
  // equals the epoch value. The text then goes into the time field, and the return code field is
  // not touched.
  if (backup == nullptr || backup->hasLastResult == 0 || backup->lastBackupTime == GetEpochFileTime()) {
    CCoreString none;
    (void)none.LoadString(kNoBackupString);
    SetField(kBackupTimeId, none);
    return;
  }
  SetField(kBackupTimeId, FormatFileTimeText(backup->lastBackupTime, true, false));
  // Only code 0 is drawn in black; 1, 2 and unknown codes appear in red.
  Field(kReturnCodeId)->SetTextColour(backup->lastReturnCode == 0 ? QColor(Qt::black) : kFailureColour);
  SetField(kReturnCodeId, BackupReturnCodeText(backup->lastReturnCode));
}
