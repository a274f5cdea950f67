/*
 * Edits the settings of the file version cache and shows its statistics. A usable folder typed or
 * browsed to is applied to the running cache at once, so that its limit and statistics can be
 * shown; the active flag and the size limit wait for OnOK. OnInitDialog remembers the first active
 * flag and folder, and OnCancel puts them back. Text changes run UpdateControls, and for the
 * folder also ApplyTypedFolder, which m_initialized holds off while the dialog is being filled. A
 * folder change closes the cache, sets the folder and opens the cache again, in that order.
 */
#include "client/app/FileVersionCacheDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileVersionCacheManager.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFolder.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The wait cursor while the cache's files are read or written.
class CWaitCursorScope {
 public:
  // Qt stacks override cursors, so each one set needs one restore. The destructor gives it on
  // early returns too.
  CWaitCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursorScope() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time.
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;
};

// The canonical form of a folder, without a trailing '/'; empty when it
// does not exist.
QString Canonical(const CCoreString& folder) { return QFileInfo(ToQString(folder)).canonicalFilePath(); }

// The text may hold separators. In the maximum size field ReadMaximumSize strips them again.
QString Number(int64_t value) { return ToQString(FormatNumberWithSeparators(value)); }

// The total must not be zero; ShowStatistics tests that first. The number is padded to five
// characters: 3 of 4 gives "75.00%", 1 of 12 gives " 8.33%".
QString Percentage(int32_t part, int64_t total) {
  return QString::asprintf("%5.2f%%", static_cast<double>(part) / static_cast<double>(total) * 100.0);
}

}  // namespace

CFileVersionCacheDialog::CFileVersionCacheDialog() : CClientNonResizableDialog(kTemplateId, nullptr) {
  setObjectName(QStringLiteral("CFileVersionCacheDialog"));
  setWindowTitle(QStringLiteral("File Version Cache Options"));
  SetTemplateSize(268, 243);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int x, int y, int width) {
    auto* made = new QLabel(QString::fromUtf8(text), this);
    made->setGeometry(units.Rect(x, y, width, 8));
    return made;
  };
  const auto edit = [&](int id, int x, int y, int width) {
    auto* made = new QLineEdit(this);
    made->setObjectName(QString::number(id));
    made->setGeometry(units.Rect(x, y, width, 14));
    return made;
  };
  m_configurationGroup = new CGroupBox();
  m_statisticsGroup = new CGroupBox();
  const struct {
    CGroupBox* box;
    int id;
    const char* caption;
    QRect rect;
  } groups[] = {{m_configurationGroup, kConfigurationGroupId, "Cache Configuration", units.Rect(7, 7, 254, 80)},
                {m_statisticsGroup, kStatisticsGroupId, "Statistics", units.Rect(7, 93, 254, 122)}};
  for (const auto& group : groups) {
    (void)group.box->CreateInParent(this, group.id);
    group.box->setObjectName(QString::number(group.id));
    group.box->SetCaption(QString::fromUtf8(group.caption));
    group.box->setGeometry(group.rect);
    // Puts the box behind its sibling controls, so that it does not cover those placed inside its
    // frame.
    group.box->lower();
  }
  m_active = new QCheckBox(QStringLiteral("Cache &Active"), this);
  m_active->setObjectName(QString::number(kActiveId));
  m_active->setGeometry(units.Rect(16, 22, 100, 10));
  // The edit is made and stored in its member inside the setBuddy call, which ties the label to
  // it.
  label("Maximum Cache Size:", 16, 43, 82)->setBuddy(m_maximumSize = edit(kMaximumSizeId, 100, 40, 80));
  label("MB", 184, 43, 20);
  label("Cache File Path:", 16, 63, 82)->setBuddy(m_folder = edit(kFolderId, 100, 60, 134));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(237, 60, 17, 14));
  struct Statistic {
    QLineEdit** field;
    int id;
    const char* caption;
  };
  const Statistic statistics[] = {{&m_currentSize, kCurrentSizeId, "Current Cache Size:"},
                                  {&m_hits, kHitsId, "Number Hits:"},
                                  {&m_misses, kMissesId, "Number Misses:"},
                                  {&m_overflows, kOverflowsId, "Number Overflows:"},
                                  {&m_hitPercentage, kHitPercentageId, "Hit Percentage:"},
                                  {&m_missPercentage, kMissPercentageId, "Miss Percentage:"}};
  // The rows start at 108 and step by 17, so the last of the six is at 193. Labels sit 3 units
  // lower than their fields, which is why the "MB" beside the first row is at 111.
  int y = 108;
  for (const Statistic& statistic : statistics) {
    QLineEdit* field = edit(statistic.id, 100, y, 80);
    field->setReadOnly(true);
    label(statistic.caption, 16, y + 3, 82)->setBuddy(field);
    *statistic.field = field;
    y += 17;
  }
  label("MB", 184, 111, 20);
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(7, 222, 50, 14));
  m_ok->setDefault(true);
  m_clear = MakeDialogButton(this, "&Clear", kClearId, units.Rect(63, 222, 50, 14));
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(155, 222, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(211, 222, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_clear, &QPushButton::clicked, this, [this] { OnClear(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_active, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(m_maximumSize, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  // The order matters: UpdateControls may show the statistics of the folder still open, and
  // ApplyTypedFolder then replaces them with those of the new folder or with zeros.
  connect(m_folder, &QLineEdit::textChanged, this, [this] {
    UpdateControls();
    ApplyTypedFolder();
  });
}

CFileVersionCacheDialog::~CFileVersionCacheDialog() = default;

// Reads the digits as one decimal number and skips other characters; text without digits gives 0,
// not nullopt. "12" goes 1, then 1 * 10 + 2 = 12, and is then multiplied by kBytesPerMegabyte.
// Returns nullopt when the byte count would not fit in 64 bits.
std::optional<int64_t> CFileVersionCacheDialog::MegabytesToBytes(const QString& digits) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kBytesPerMegabyte;
  int64_t megabytes = 0;
  for (const QChar c : digits) {
    if (!c.isDigit()) continue;
    const int digit = c.digitValue();
    // Tests before multiplying, so nothing overflows. If kLimit were 125, then after 12 a digit 5
    // passes, as (125 - 5) / 10 is 12, but a 6 fails, as (125 - 6) / 10 is 11.
    if (megabytes > (kLimit - digit) / 10) return std::nullopt;
    megabytes = megabytes * 10 + digit;
  }
  return megabytes * kBytesPerMegabyte;
}

// Rounds down, except that a size above zero but below one megabyte shows as 1, so that it does
// not look empty. Zero stays 0.
int64_t CFileVersionCacheDialog::BytesToMegabytes(int64_t bytes) {
  if (bytes > 0 && bytes < kBytesPerMegabyte) return 1;
  return bytes / kBytesPerMegabyte;
}

// A usable folder exists and is not itself the user data, common data or module folder. Canonical
// paths are compared, so a symbolic link or a ".." cannot hide a match. Only equality counts: a
// folder below a reserved one is accepted.
bool CFileVersionCacheDialog::IsValidCacheFolder(const CCoreString& folder) {
  if (folder.IsEmpty() || !PathExists(folder)) return false;
  const QString canonical = Canonical(folder);
  if (canonical.isEmpty()) return false;
  for (const CCoreString& reserved : {GetUserDataFolder(), GetCommonDataFolder(), GetModuleFolder()}) {
    const QString other = Canonical(reserved);
    // A reserved folder that does not exist has an empty canonical path and rules nothing out.
    if (!other.isEmpty() && other == canonical) return false;
  }
  return true;
}

// Null when there is no main frame, so callers test the result before using it.
CFileVersionCacheManager* CFileVersionCacheDialog::Cache() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr ? &frame->GetDataManager().GetFileVersionCache() : nullptr;
}

// Adds the closing '/' to the returned text only. The field is not rewritten, so typing is not
// disturbed.
CCoreString CFileVersionCacheDialog::FolderText() const {
  QString text = m_folder->text();
  if (!text.isEmpty() && !text.endsWith('/')) text += '/';
  return FromQString(text, false);
}

// Keeps the field to the digits 0 to 9 and returns its value in bytes: "1,024" is rewritten as
// "1024".
std::optional<int64_t> CFileVersionCacheDialog::ReadMaximumSize() {
  const QString typed = m_maximumSize->text();
  QString digits;
  for (const QChar c : typed) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits != typed) {
    const int cursor = static_cast<int>(digits.size());
    // This setText fires textChanged and so runs UpdateControls and this method again. The nested
    // call finds digits only and does not rewrite, which ends the recursion.
    m_maximumSize->setText(digits);
    m_maximumSize->setCursorPosition(cursor);
  }
  return MegabytesToBytes(digits);
}

bool CFileVersionCacheDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  CMainFrame* frame = GetMainFrame();
  (void)m_configurationGroup->InitializeFromDialogItem(this, frame);
  (void)m_statisticsGroup->InitializeFromDialogItem(this, frame);
  if (CFileVersionCacheManager* cache = Cache()) {
    // Kept for OnCancel, since typing a folder changes the running cache before OK.
    m_firstActive = cache->IsEnabled();
    m_firstFolder = cache->GetFolder();
    m_active->setChecked(m_firstActive);
    // Fires textChanged while m_initialized is still false, so ApplyTypedFolder returns and the
    // cache is not closed and reopened for its own folder.
    m_folder->setText(ToQString(m_firstFolder));
    ShowMaximumSize();
  }
  UpdateControls();
  m_initialized = true;
  return started;
}

void CFileVersionCacheDialog::ShowMaximumSize() {
  if (CFileVersionCacheManager* cache = Cache()) {
    m_maximumSize->setText(Number(BytesToMegabytes(cache->GetSizeLimit())));
  }
}

void CFileVersionCacheDialog::ShowStatistics() {
  CFileVersionCacheManager* cache = Cache();
  if (cache == nullptr) return;
  const int32_t hits = cache->GetHits();
  const int32_t misses = cache->GetMisses();
  m_currentSize->setText(Number(BytesToMegabytes(cache->GetTotalSize())));
  m_hits->setText(Number(hits));
  m_misses->setText(Number(misses));
  m_overflows->setText(Number(cache->GetOverflows()));
  // Added in 64 bits, since the sum of two 32-bit counts may not fit in 32.
  const int64_t total = static_cast<int64_t>(hits) + misses;
  m_hitPercentage->setText(total == 0 ? QStringLiteral("0.0%") : Percentage(hits, total));
  m_missPercentage->setText(total == 0 ? QStringLiteral("0.0%") : Percentage(misses, total));
}

void CFileVersionCacheDialog::ShowClearedStatistics() {
  for (QLineEdit* field : {m_currentSize, m_hits, m_misses, m_overflows}) field->setText(QStringLiteral("0"));
  m_hitPercentage->setText(QStringLiteral("0.0%"));
  m_missPercentage->setText(QStringLiteral("0.0%"));
}

// Shows the statistics, then enables the controls to suit the active box, the size and the folder.
// It runs on every change and also brings the controls back after DisableAll.
void CFileVersionCacheDialog::UpdateControls() {
  // Once the dialog is filled, an unusable folder leaves the statistics fields alone, so the zeros
  // from ApplyTypedFolder are not overwritten with the figures of the cache still open.
  if (!m_initialized || IsValidCacheFolder(FolderText())) {
    ShowStatistics();
  }
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  const bool active = m_active->isChecked();
  const std::optional<int64_t> size = ReadMaximumSize();
  const bool hasFolder = !m_folder->text().isEmpty();
  m_active->setEnabled(true);
  m_clear->setEnabled(active && hasFolder);
  // An inactive cache needs no size or folder here. An active one needs a folder and a size above
  // zero: "0", an empty field and a number too large for 64 bits all turn OK off. Whether the
  // folder is usable is tested in OnOK, which may create it first.
  m_ok->setEnabled(!active || (hasFolder && size.has_value() && *size > 0));
  for (QWidget* control : std::initializer_list<QWidget*>{m_maximumSize, m_folder, m_browse, m_currentSize, m_hits,
                                                          m_misses, m_overflows, m_hitPercentage, m_missPercentage}) {
    control->setEnabled(active);
  }
  update();
}

// Moves the running cache to the typed folder. While the text names no usable folder, the cache
// keeps its present one and the fields show zeros.
void CFileVersionCacheDialog::ApplyTypedFolder() {
  if (!m_initialized) return;
  CFileVersionCacheManager* cache = Cache();
  const CCoreString folder = FolderText();
  if (cache == nullptr || !IsValidCacheFolder(folder)) {
    ShowClearedStatistics();
    return;
  }
  const CWaitCursorScope wait;
  cache->Close();
  cache->SetFolder(folder);
  (void)cache->Open();
  // The limit is read again after Open, so the field shows the one the cache now has in place of
  // what was typed.
  ShowMaximumSize();
  ShowStatistics();
}

void CFileVersionCacheDialog::OnBrowse() {
  if (GetMainFrame() == nullptr) return;
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitleId(kStringChooserTitle);
  chooser.SetInitialFolder(FolderText());
  const CCoreString chosen = chooser.Browse();
  // The edit's change applies the folder.
  if (!chosen.IsEmpty()) m_folder->setText(ToQString(chosen));
}

void CFileVersionCacheDialog::DisableAll() {
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_ok, m_cancel, m_clear, m_help, m_active, m_browse, m_folder, m_maximumSize, m_currentSize, m_hits,
           m_misses, m_overflows, m_hitPercentage, m_missPercentage}) {
    control->setEnabled(false);
  }
}

void CFileVersionCacheDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  CFileVersionCacheManager* cache = Cache();
  if (!m_ok->isEnabled()) return;
  if (frame == nullptr || cache == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  const std::optional<int64_t> size = ReadMaximumSize();
  DisableAll();
  const CWaitCursorScope wait;
  const CCoreString folder = FolderText();
  // Creation comes before the check, because IsValidCacheFolder rejects a folder that does not
  // exist. A failed creation is caught by that check.
  if (!folder.IsEmpty() && !PathExists(folder)) (void)CreateFolderPath(folder);
  if (!IsValidCacheFolder(folder)) {
    CCoreString text;
    CCoreString shown = folder;
    (void)text.FormatWithString(ClientText(kStringUnusableFolder), shown.GetBuffer());
    (void)frame->ShowMessage(this, text, kMbIconError);
    // Undoes DisableAll first, since a disabled field cannot take the focus. The dialog stays open
    // with nothing stored.
    UpdateControls();
    m_folder->setFocus();
    return;
  }
  const bool active = m_active->isChecked();
  CClientInterfaceOptions* options = frame->GetClientOptions();
  (void)options->SetFileVersionCacheActive(active);
  (void)options->SetCacheFilePath(folder);
  // The cache is closed while its active flag and folder change and is then opened with the new
  // ones. The size limit is set after Open and before Save.
  cache->Close();
  cache->SetEnabled(active);
  cache->SetFolder(folder);
  (void)cache->Open();
  // An inactive cache may leave the size empty: its limit stays.
  if (size.has_value() && *size > 0) cache->SetSizeLimit(*size);
  (void)cache->Save();
  CClientNonResizableDialog::OnOK();
}

// Returns the cache to the active flag and folder it had when the dialog opened. The size limit
// needs no undoing, as only OnOK sets it. A clear that was confirmed is not undone.
void CFileVersionCacheDialog::OnCancel() {
  DisableAll();
  if (CFileVersionCacheManager* cache = Cache()) {
    const CWaitCursorScope wait;
    cache->Close();
    cache->SetEnabled(m_firstActive);
    cache->SetFolder(m_firstFolder);
    (void)cache->Open();
  }
  CClientNonResizableDialog::OnCancel();
}

void CFileVersionCacheDialog::OnClear() {
  CMainFrame* frame = GetMainFrame();
  CFileVersionCacheManager* cache = Cache();
  if (frame == nullptr || cache == nullptr) return;
  // The second button, No, is the default, so pressing Enter does not clear the cache. A Yes acts
  // at once, without waiting for OK.
  if (frame->ShowMessageResource(this, kStringClearQuestion, kMbYesNo | kMbIconError | kMbDefButton2) != kIdYes) {
    return;
  }
  {
    // The block ends the wait cursor before UpdateControls enables the controls again.
    const CWaitCursorScope wait;
    DisableAll();
    (void)cache->ClearAll();
    ShowMaximumSize();
  }
  UpdateControls();
}
