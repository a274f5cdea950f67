/*
 * Lets the user pick two files on disk and starts a text comparison of them. The two path members
 * mirror the two edits: a text change copies both edits into the members and then recomputes
 * whether Compare is enabled, so Browse and Compare work from the members. Starting a comparison
 * disables the controls until its completion callback turns them back on. The command at the end
 * builds the dialog on the stack and runs it for a given main frame.
 */
#include "client/textcompare/ExternalFileComparisonDialog.h"

#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <initializer_list>
#include <string_view>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/ComparisonManager.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFile.h"
#include "gui/GuiText.h"
#include "platform/Folder.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// An empty path, a failed lookup and a directory all give false, so half-typed text simply counts
// as no file.
bool IsRegularFile(const CCoreString& path) {
  if (path.IsEmpty()) return false;
  PlatformPathInfo info;
  return PlatformGetPathInfo(ToQString(path).toStdString(), true, &info) == PlatformFileResult::kOk &&
         info.kind == PlatformPathKind::kFile;
}

}  // namespace

CExternalFileComparisonDialog::CExternalFileComparisonDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent),
      m_compare(QStringLiteral("&Compare..."), this),
      m_cancel(QStringLiteral("Cancel"), this),
      m_help(QStringLiteral("Help"), this),
      m_sourceEdit(this),
      m_sourceBrowse(QStringLiteral("..."), this),
      m_targetEdit(this),
      m_targetBrowse(QStringLiteral("..."), this) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("External File Comparison"));
  SetTemplateSize(250, 80);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* sourceLabel = new QLabel(QStringLiteral("Source File:"), this);
  sourceLabel->setGeometry(units.Rect(7, 12, 45, 8));
  auto* targetLabel = new QLabel(QStringLiteral("Target File:"), this);
  targetLabel->setGeometry(units.Rect(7, 32, 45, 8));
  // Positions are in dialog units, scaled by units.Rect. An edit spans 54 to 214, leaving 7 units
  // before its browse button at 221; the bottom buttons are 50 wide with gaps of 4, so 71 + 50 + 4
  // gives 125.
  const struct {
    QWidget* control;
    int id;
    QRect rect;
  } places[] = {
      {&m_sourceEdit, kSourceId, units.Rect(54, 9, 160, 14)},
      {&m_sourceBrowse, kSourceBrowseId, units.Rect(221, 9, 20, 14)},
      {&m_targetEdit, kTargetId, units.Rect(54, 29, 160, 14)},
      {&m_targetBrowse, kTargetBrowseId, units.Rect(221, 29, 20, 14)},
      {&m_compare, kCompareId, units.Rect(71, 57, 50, 14)},
      {&m_cancel, 2, units.Rect(125, 57, 50, 14)},
      {&m_help, 9, units.Rect(179, 57, 50, 14)},
  };
  for (const auto& place : places) {
    place.control->setObjectName(QString::number(place.id));
    place.control->setGeometry(place.rect);
  }
  m_compare.setDefault(true);
  setTabOrder(&m_sourceEdit, &m_sourceBrowse);
  setTabOrder(&m_sourceBrowse, &m_targetEdit);
  setTabOrder(&m_targetEdit, &m_targetBrowse);
  setTabOrder(&m_targetBrowse, &m_compare);
  setTabOrder(&m_compare, &m_cancel);
  setTabOrder(&m_cancel, &m_help);
  connect(&m_compare, &QPushButton::clicked, this, [this] { Compare(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  connect(&m_sourceBrowse, &QPushButton::clicked, this, [this] { Browse(true); });
  connect(&m_targetBrowse, &QPushButton::clicked, this, [this] { Browse(false); });
  connect(&m_sourceEdit, &QLineEdit::textChanged, this, [this] { OnEditChanged(); });
  connect(&m_targetEdit, &QLineEdit::textChanged, this, [this] { OnEditChanged(); });
}

CExternalFileComparisonDialog::~CExternalFileComparisonDialog() = default;

bool CExternalFileComparisonDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  ApplyCompareRule();
  {
    // The textChanged handlers are already connected, and OnEditChanged reads both edits. Without
    // the blockers, filling the source edit would copy the still unfilled target edit over
    // m_strTargetPath before the next line shows it.
    const QSignalBlocker sourceBlocker(m_sourceEdit);
    const QSignalBlocker targetBlocker(m_targetEdit);
    m_sourceEdit.setText(ToQString(m_strSourcePath));
    m_targetEdit.setText(ToQString(m_strTargetPath));
  }
  ApplyCompareRule();
  return result;
}

bool CExternalFileComparisonDialog::HaveBothFiles() const {
  return IsRegularFile(m_strSourcePath) && IsRegularFile(m_strTargetPath);
}

void CExternalFileComparisonDialog::DisableControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_compare, &m_cancel, &m_help, &m_sourceEdit,
                                                          &m_sourceBrowse, &m_targetEdit, &m_targetBrowse}) {
    control->setEnabled(false);
  }
}

void CExternalFileComparisonDialog::EnableControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_compare, &m_cancel, &m_help, &m_sourceEdit,
                                                          &m_sourceBrowse, &m_targetEdit, &m_targetBrowse}) {
    control->setEnabled(true);
  }
}

void CExternalFileComparisonDialog::ApplyCompareRule() {
  if (IsConnected()) m_compare.setEnabled(HaveBothFiles());
}

// Either edit's signal refreshes both paths, so they can't drift apart. Each text change can also
// cost two file lookups through ApplyCompareRule.
void CExternalFileComparisonDialog::OnEditChanged() {
  m_strSourcePath = FromQString(m_sourceEdit.text(), false);
  m_strTargetPath = FromQString(m_targetEdit.text(), false);
  ApplyCompareRule();
}

// The source flag selects which path is offered as the default name and which edit receives the
// choice. An empty result leaves the edit as it was.
void CExternalFileComparisonDialog::Browse(bool source) {
  OnEditChanged();
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr) {
    CBrowseForFile browse;
    browse.SetOwner(this);
    if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
      browse.SetInitialFolder(options->GetExternalComparisonFile());
    }
    browse.SetDefaultFileName(source ? m_strSourcePath : m_strTargetPath);
    // One filter; "*.*" would hide every name without a dot here.
    static constexpr char kFilter[] = "All Files\0*\0\0";
    // The filter contains embedded nulls, so its length is passed explicitly: 13 characters,
    // without the null the compiler appends. Built from the bare pointer, the view would stop
    // after "All Files".
    const CCoreString chosen = browse.Open(std::string_view(kFilter, sizeof(kFilter) - 1), false);
    if (!chosen.IsEmpty()) (source ? m_sourceEdit : m_targetEdit).setText(ToQString(chosen));
  }
  OnEditChanged();
}

void CExternalFileComparisonDialog::Compare() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  OnEditChanged();
  // Only the source file's folder is remembered, and Browse starts there for both source and
  // target.
  if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
    (void)options->SetExternalComparisonFile(GetParentFolder(m_strSourcePath));
  }
  CComparisonManager manager;
  manager.SetCaption1(GetFileNameWithExtension(m_strSourcePath));
  manager.SetCaption2(GetFileNameWithExtension(m_strTargetPath));
  manager.m_pOwner = frame;
  // Disabling comes before the call so that a callback arriving early still has the last word on
  // the controls.
  DisableControls();
  // The loads run on; a second Compare waits for the controls.
  (void)manager.CompareFiles(this, m_strSourcePath, m_strTargetPath, [guard = QPointer(this)](bool) {
    // The guard becomes null once the dialog is destroyed, which can happen before the loads
    // finish.
    if (guard == nullptr) return;
    // EnableControls switches on Compare too, whatever the paths hold, so the rule must be applied
    // after it.
    guard->EnableControls();
    guard->ApplyCompareRule();
  });
}

int CExternalFileComparisonCommand::Run(CMainFrame& frame) {
  CExternalFileComparisonDialog dialog(&frame);
  dialog.SetOwnerFrame(&frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}
