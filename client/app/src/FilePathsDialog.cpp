/*
 * Lets the user edit two folder paths and stores them in the client's interface options.
 * OnInitDialog fills the edits from the options, each text change runs UpdateControls to decide
 * whether OK is available, and OnOK writes both folders back and has the data manager reload its
 * merge data. FolderText gives checking, browsing and storing the same slash-terminated form of
 * the text. The options are reached through the main frame; without one the edits start empty and
 * nothing is stored.
 */
#include "client/app/FilePathsDialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"

namespace {

// Appends a '/' only where one is missing: "/data/merge" becomes "/data/merge/", and
// "/data/merge/" stays as it is. Empty text stays empty, because "/" would pass IsValidFolder as
// the root folder.
QString WithSlash(const CCoreString& folder) {
  QString text = ToQString(folder);
  if (!text.isEmpty() && !text.endsWith('/')) text += '/';
  return text;
}

}  // namespace

CFilePathsDialog::CFilePathsDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CFilePathsDialog"));
  setWindowTitle(QStringLiteral("File Paths"));
  SetTemplateSize(287, 102);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* mergeLabel = new QLabel(QStringLiteral("Merge Control Data:"), this);
  mergeLabel->setGeometry(units.Rect(7, 7, 200, 8));
  m_merge = new QLineEdit(this);
  m_merge->setObjectName(QString::number(kMergeEditId));
  m_merge->setGeometry(units.Rect(7, 17, 252, 14));
  mergeLabel->setBuddy(m_merge);
  m_mergeBrowse = MakeDialogButton(this, "...", kMergeBrowseId, units.Rect(263, 17, 17, 14));
  auto* stagingLabel = new QLabel(QStringLiteral("File View Staging Folder:"), this);
  stagingLabel->setGeometry(units.Rect(7, 39, 200, 8));
  m_staging = new QLineEdit(this);
  m_staging->setObjectName(QString::number(kStagingEditId));
  m_staging->setGeometry(units.Rect(7, 49, 252, 14));
  stagingLabel->setBuddy(m_staging);
  m_stagingBrowse = MakeDialogButton(this, "...", kStagingBrowseId, units.Rect(263, 49, 17, 14));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(118, 79, 50, 16));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(174, 79, 50, 16));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(230, 79, 50, 16));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  connect(m_mergeBrowse, &QPushButton::clicked, this, [this] { OnBrowse(m_merge, kStringMergeChooserTitle); });
  connect(m_stagingBrowse, &QPushButton::clicked, this, [this] { OnBrowse(m_staging, kStringStagingChooserTitle); });
  // textChanged fires for setText as well as for typing, so folders set by OnInitDialog and
  // OnBrowse also refresh OK. UpdateControls reads both edits, so both must exist before the first
  // change.
  connect(m_merge, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_staging, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
}

CFilePathsDialog::~CFilePathsDialog() = default;

CCoreString CFilePathsDialog::FolderText(const QLineEdit& edit) {
  CCoreString folder = FromQString(edit.text(), false);
  return FromQString(WithSlash(folder), false);
}

// Checks the form of the path, not the disk: a folder that does not exist yet passes, and OnOK
// tries to create the staging one. A relative path such as "merge/" fails.
bool CFilePathsDialog::IsValidFolder(const CCoreString& folder) {
  const QString text = ToQString(folder);
  return !text.isEmpty() && QDir::isAbsolutePath(text);
}

bool CFilePathsDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  if (CMainFrame* frame = GetMainFrame()) {
    const CClientInterfaceOptions* options = frame->GetClientOptions();
    m_merge->setText(WithSlash(options->GetMergeControlDataFolder()));
    m_staging->setText(WithSlash(options->GetFileViewStagingFolder()));
  }
  UpdateControls();
  return started;
}

// Also undoes DisableAll, except that OK comes back only when both folders are valid.
void CFilePathsDialog::UpdateControls() {
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_cancel, m_help, m_merge, m_mergeBrowse, m_staging, m_stagingBrowse}) {
    control->setEnabled(true);
  }
  m_ok->setEnabled(IsValidFolder(FolderText(*m_merge)) && IsValidFolder(FolderText(*m_staging)));
}

void CFilePathsDialog::DisableAll() {
  for (QWidget* control : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_merge, m_mergeBrowse, m_staging,
                                                          m_stagingBrowse}) {
    control->setEnabled(false);
  }
}

void CFilePathsDialog::OnBrowse(QLineEdit* edit, int32_t titleId) {
  // The chooser opens only while there is a main frame.
  if (GetMainFrame() == nullptr) return;
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitleId(titleId);
  chooser.SetInitialFolder(FolderText(*edit));
  const CCoreString chosen = chooser.Browse();
  // An empty result leaves the edit as it was.
  if (!chosen.IsEmpty()) edit->setText(ToQString(chosen));
}

void CFilePathsDialog::OnOK() {
  const CCoreString merge = FolderText(*m_merge);
  const CCoreString staging = FolderText(*m_staging);
  // Repeats the test behind the OK button, so a call that does not come from the button cannot
  // store an invalid folder.
  if (!IsValidFolder(merge) || !IsValidFolder(staging)) return;
  DisableAll();
  if (CMainFrame* frame = GetMainFrame()) {
    // The merge folder is stored before UpdateMergeDataFolder, which is given no folder itself,
    // and the merge index is loaded last. The results are dropped, so a failed step does not keep
    // the dialog open.
    CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->SetMergeControlDataFolder(merge);
    (void)frame->GetDataManager().UpdateMergeDataFolder();
    (void)options->SetFileViewStagingFolder(staging);
    // Stored even when it cannot be made: a later view reports it.
    if (!PathExists(staging)) (void)CreateFolderPath(staging);
    // The unfinished merges of the new folder.
    (void)frame->GetDataManager().LoadMergeIndex();
  }
  CClientNonResizableDialog::OnOK();
}

void CFilePathsDialog::OnCancel() {
  DisableAll();
  CClientNonResizableDialog::OnCancel();
}
