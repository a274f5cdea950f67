/*
 * Asks for a source folder, a file pattern and an association, and leaves the answers in members
 * for the caller. The constructor builds and wires the controls, and OnInitDialog fills them from
 * the saved client options. Pattern edits, radio clicks and the association button all lead to
 * UpdateControls, which decides whether OK is available. OnOK saves the options, checks the folder
 * and closes the dialog only if the folder is accepted. Include and exclude each have their own
 * saved pattern, and m_lastExclude remembers which of the two the edit holds.
 */
#include "client/browser/AddProjectTreeDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "AssociationControls.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringImportInto = 8026;
constexpr int32_t kStringChooseFolder = 8089;
constexpr int32_t kStringFolderMissing = 8363;

bool IsTrimmed(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Moves both ends inward over blanks: for " * " begin stops at 1 and end at 2, leaving "*". In an
// all-blank text begin meets end and the result is empty.
QString Trimmed(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// True for codes below 0x20 and for 0x7F, so a tab (0x09) counts and a space (0x20) does not. OnOK
// refuses such a text before it asks the file system about it.
bool HasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

// The folder with links, "." and ".." resolved; the cleaned text when it
// does not exist.
QString Resolved(const QString& folder) {
  // canonicalFilePath returns an empty string for a path that does not exist; cleanPath then
  // tidies the text without following links.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

}  // namespace

CAddProjectTreeDialog::CAddProjectTreeDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_association(std::make_unique<CAssociationControls>()) {
  setObjectName(QStringLiteral("CAddProjectTreeDialog"));
  setWindowTitle(QStringLiteral("Add Project Tree"));
  SetTemplateSize(283, 218);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  (void)m_outer.CreateInParent(this, kOuterGroupId);
  m_outer.setObjectName(QString::number(kOuterGroupId));
  m_outer.SetCaption(QStringLiteral("Project Import"));
  m_outer.setGeometry(units.Rect(7, 7, 269, 124));
  m_targetField.setParent(this);
  m_targetField.setObjectName(QString::number(kTargetFieldId));
  m_targetField.setGeometry(units.Rect(14, 20, 255, 12));
  auto* folderLabel = new QLabel(QStringLiteral("Source Folder:"), this);
  folderLabel->setGeometry(units.Rect(14, 37, 80, 8));
  m_folderEdit = new QLineEdit(this);
  m_folderEdit->setObjectName(QString::number(kFolderId));
  m_folderEdit->setGeometry(units.Rect(14, 47, 233, 13));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(251, 47, 18, 13));
  // Placed where the template has it; OnInitDialog moves it into 3027.
  (void)m_patternGroup.CreateInParent(this, kPatternGroupId);
  m_patternGroup.setObjectName(QString::number(kPatternGroupId));
  m_patternGroup.SetCaption(QStringLiteral("File Pattern"));
  m_patternGroup.setGeometry(units.Rect(28, 72, 255, 55));
  auto* patternLabel = new QLabel(QStringLiteral("File Pattern:"), this);
  patternLabel->setGeometry(units.Rect(21, 80, 60, 8));
  m_patternEdit = new QLineEdit(this);
  m_patternEdit->setObjectName(QString::number(kPatternId));
  m_patternEdit->setGeometry(units.Rect(84, 78, 178, 13));
  m_include = new QRadioButton(QStringLiteral("Include (import all files matching pattern)"), this);
  m_include->setObjectName(QString::number(kIncludeId));
  m_include->setGeometry(units.Rect(21, 95, 240, 10));
  m_exclude = new QRadioButton(QStringLiteral("Exclude (import all files except those matching pattern)"), this);
  m_exclude->setObjectName(QString::number(kExcludeId));
  m_exclude->setGeometry(units.Rect(21, 107, 240, 10));
  m_emptyFolders = new QCheckBox(QStringLiteral("Include Empty Folders"), this);
  m_emptyFolders->setObjectName(QString::number(kEmptyFoldersId));
  m_emptyFolders->setGeometry(units.Rect(7, 136, 150, 10));
  m_association->Create(this, units.Rect(7, 150, 269, 42), units.Rect(15, 167, 80, 14), units.Rect(101, 167, 167, 14));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(116, 198, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(171, 198, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(226, 198, 50, 14));
  // The folder and pattern controls are siblings of the group, not its children, so the group must
  // lie beneath them or it would cover them.
  m_outer.lower();
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_include, &QRadioButton::clicked, this, [this] { OnIncludeClicked(); });
  connect(m_exclude, &QRadioButton::clicked, this, [this] { OnExcludeClicked(); });
  // textChanged also fires when code changes the text, so a setText in LoadPattern can run
  // UpdateControls and overwrite m_lastExclude.
  connect(m_patternEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    // The controls stay off while Choose runs. UpdateControls then turns them on again, if there
    // is still a connection, and takes the new choice into account.
    SetAllEnabled(false);
    m_association->Choose(GetMainFrame(), this);
    UpdateControls();
  });
}

// Defined here, where CAssociationControls is a complete type, because destroying the unique_ptr
// needs its destructor.
CAddProjectTreeDialog::~CAddProjectTreeDialog() = default;

CChangeSet* CAddProjectTreeDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CAddProjectTreeDialog::SelectButton() const { return m_association->Button(); }

// Ends both paths in a slash so that whole folder names are compared: with the program in
// /opt/app, both /opt/app and /opt/app/data match, but /opt/application does not. Both sides are
// resolved first, so an existing link that leads into the program folder matches too.
bool CAddProjectTreeDialog::IsInInstallationFolder(const QString& folder) {
  const QString program = Resolved(ToQString(GetModuleFolder()));
  if (program.isEmpty()) return false;
  const QString checked = Resolved(folder);
  const QString programSlash = program.endsWith('/') ? program : program + '/';
  const QString checkedSlash = checked.endsWith('/') ? checked : checked + '/';
  return checkedSlash.startsWith(programSlash, Qt::CaseSensitive);
}

bool CAddProjectTreeDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return started;
  bool include = true;
  if (const CClientInterfaceOptions* options = frame->GetClientOptions();
      options == nullptr || !options->GetAddProjectTreeInclude(include)) {
    include = true;
  }
  // setChecked does not emit clicked, so no pattern is stored here. The buttons must be set before
  // LoadPattern, which reads m_include to choose the saved pattern.
  m_include->setChecked(include);
  m_exclude->setChecked(!include);
  LoadPattern();
  m_association->Prepare(this, frame);
  for (CGroupBox* box : {&m_outer, &m_patternGroup}) (void)box->InitializeFromDialogItem(this, frame);
  // The position is converted before the parent changes, because setParent places the widget at
  // (0, 0) in its new parent and hides it; the move and show calls make up for that. Both groups
  // are members, so m_patternGroup has to be destroyed before m_outer, which deletes any children
  // it still has.
  const QPoint at = m_outer.mapFromParent(m_patternGroup.pos());
  m_patternGroup.setParent(&m_outer);
  m_patternGroup.move(at);
  (void)m_patternGroup.MoveBy(-14, -8);
  m_patternGroup.show();
  m_outer.lower();
  m_targetField.SetText(FromQString(BrowserFormat(kStringImportInto, {ToQString(m_targetName)}), false));
  m_folderEdit->setText(ToQString(m_defaultFolder));
  m_emptyFolders->setChecked(false);
  UpdateControls();
  m_folderEdit->setFocus();
  return started;
}

void CAddProjectTreeDialog::SetAllEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_browse, m_folderEdit, m_patternEdit,
                                                          m_include, m_exclude, m_emptyFolders, SelectButton()}) {
    control->setEnabled(enabled);
  }
}

// Shows the saved pattern of the checked mode, or "*.*" when there are no options or that pattern
// is empty. The edit's text is replaced, so a pattern worth keeping must be stored first.
void CAddProjectTreeDialog::LoadPattern() {
  CCoreString pattern("*.*");
  if (const CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr) {
    const CCoreString stored =
        m_include->isChecked() ? options->GetAddProjectTreeIncludeSpec() : options->GetAddProjectTreeExcludeSpec();
    if (!stored.IsEmpty()) pattern = stored;
  }
  m_patternEdit->setText(ToQString(pattern));
}

// The mode is passed in rather than read from the buttons, because after a switch the text still
// belongs to the mode just left.
void CAddProjectTreeDialog::StorePattern(bool include, const QString& pattern) {
  CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr;
  if (options == nullptr) return;
  const CCoreString text = FromQString(pattern, true);
  (void)(include ? options->SetAddProjectTreeIncludeSpec(text) : options->SetAddProjectTreeExcludeSpec(text));
}

// Starts with everything on and OK off; OK comes back only when the association is complete and
// the pattern is allowed. It also records the current mode for the next radio click. In include
// mode m_pattern is not touched here; OnOK and OnCancel read it from the edit.
void CAddProjectTreeDialog::UpdateControls() {
  if (!IsConnected()) {
    SetAllEnabled(false);
    return;
  }
  SetAllEnabled(true);
  m_ok->setEnabled(false);
  const bool complete = m_association->Update(GetMainFrame(), m_targetProject, true);
  bool allowed = complete;
  if (m_include->isChecked()) {
    m_excludeMode = false;
    m_lastExclude = false;
  } else {
    m_excludeMode = true;
    m_pattern = FromQString(m_patternEdit->text(), true);
    // Excluding everything would import nothing.
    if (Trimmed(m_patternEdit->text()) == QStringLiteral("*")) allowed = false;
    m_lastExclude = true;
  }
  m_ok->setEnabled(allowed);
}

// Qt has already moved the check mark when clicked arrives, so only m_lastExclude tells which mode
// the text belongs to. Storing must come before LoadPattern, which replaces the text and can reset
// that flag. Clicking the button that is already checked stores nothing and brings back the saved
// pattern.
void CAddProjectTreeDialog::OnIncludeClicked() {
  if (m_lastExclude) StorePattern(false, m_patternEdit->text());
  LoadPattern();
  UpdateControls();
}

// The reverse of OnIncludeClicked: if "*.cpp" was typed under Include, it is saved as the include
// pattern, and the edit then shows the exclude pattern.
void CAddProjectTreeDialog::OnExcludeClicked() {
  if (!m_lastExclude) StorePattern(true, m_patternEdit->text());
  LoadPattern();
  UpdateControls();
}

void CAddProjectTreeDialog::OnBrowse() {
  if (!IsConnected()) return;
  CCoreString start = FromQString(m_folderEdit->text(), true);
  if (start.IsEmpty()) start = m_defaultFolder;
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitle(FromQString(BrowserFormat(kStringChooseFolder, {ToQString(m_targetName)}), true));
  chooser.SetInitialFolder(start);
  // The fallback: if nothing is chosen or the choice is refused, the edit gets this folder back,
  // which is m_defaultFolder when the edit was empty.
  m_sourceFolder = start;
  const CCoreString chosen = chooser.Browse();
  if (!chosen.IsEmpty()) {
    if (IsInInstallationFolder(ToQString(chosen))) {
      if (GetMainFrame() != nullptr) {
        (void)GetMainFrame()->ShowMessage(
            this, FromQString(ClientFormat(kStringInstallationFolder, {ToQString(chosen)}), true), kMbIconError);
      }
    } else {
      m_sourceFolder = chosen;
    }
  }
  m_folderEdit->setText(ToQString(m_sourceFolder));
}

void CAddProjectTreeDialog::OnOK() {
  // The button state is tested as well, so a call that does not come from a click still has to
  // meet the conditions set by UpdateControls.
  if (!IsConnected() || !m_ok->isEnabled()) return;
  SetAllEnabled(false);
  const QString folder = m_folderEdit->text();
  int32_t refusal = 0;
  if (folder.isEmpty() || HasControlCharacter(folder) || !QFileInfo(folder).isDir()) {
    refusal = kStringFolderMissing;
  } else if (IsInInstallationFolder(folder)) {
    refusal = kStringInstallationFolder;
  }
  const bool include = m_include->isChecked();
  m_pattern = FromQString(m_patternEdit->text(), true);
  // Pattern and mode are saved before the refusal is handled, so they are kept even when the
  // folder is turned down.
  StorePattern(include, m_patternEdit->text());
  if (CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr) {
    (void)options->SetAddProjectTreeInclude(include);
  }
  m_includeEmptyFolders = m_emptyFolders->isChecked();
  m_excludeMode = !include;
  if (refusal != 0) {
    const QString text = refusal == kStringFolderMissing ? BrowserFormat(refusal, {folder})
                                                         : ClientFormat(refusal, {folder});
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowMessage(this, FromQString(text, true), kMbIconError);
    // Turns the controls back on so that the user can correct the folder; m_sourceFolder is not
    // set on this path.
    UpdateControls();
    return;
  }
  m_sourceFolder = FromQString(folder, true);
  CClientNonResizableDialog::OnOK();
}

// Takes over the pattern and the empty-folder choice but, unlike OnOK, saves no options and leaves
// m_sourceFolder as it was.
void CAddProjectTreeDialog::OnCancel() {
  m_pattern = FromQString(m_patternEdit->text(), true);
  m_includeEmptyFolders = m_emptyFolders->isChecked();
  SetAllEnabled(false);
  CClientNonResizableDialog::OnCancel();
}
