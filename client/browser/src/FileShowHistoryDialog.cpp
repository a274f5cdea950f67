/*
 * Shows the version and label history of one file and runs commands on its rows. OnInitDialog
 * builds the list, the commands and the tool bar, then LoadHistory fills m_history on the request
 * runner and FillList makes the rows in the completion. The rows and the keys of m_labelVersions
 * point to elements of m_history, so they must be dropped before the history is cleared. The flag
 * m_idle is false while a load or a get runs; the enabling tests read it through IsReady, which
 * keeps the GUI away from data that a request is using. The file and the frame must be set before
 * OnInitDialog.
 */
#include "client/browser/FileShowHistoryDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileVersionPropertiesDialog.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/Options.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/Clock.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using D = CFileShowHistoryDialog;

// The ids of the message texts; BrowserFormat puts the file's resolved name into each of them.
constexpr int32_t kStringCaption = 8307;
constexpr int32_t kStringGetVersionFailed = 8304;
constexpr int32_t kStringOverwriteCheckedOut = 8382;
constexpr int32_t kStringOverwriteWritable = 8383;
// The second button, No, is the default, so a plain Enter in the question does not overwrite the
// local file.
constexpr uint32_t kTypeYesNoStopNo = kMbYesNo | kMbIconError | kMbDefButton2;  // 276

// The command captions the toolbar and the menus read from the program's
// table.
constexpr PlatformStringEntry kCommandStrings[] = {
    {D::kCommandShowDifferences, "Show Differences\nShow the differences between two versions"},
    {D::kCommandGetVersion, "Get Version\nGet the selected version of the file"},
    {D::kCommandProperties, "Properties\nShow version properties"},
    {D::kCommandVersionsOnly, "Versions Only\nToggle the showing of versions only"},
    {D::kCommandViewFile, "View File\nView the contents of the selected file version"},
    {D::kToolBarTitle, "File History Toolbar"},
};

// Does its work once per process, guarded by a plain static flag without a lock, so it must stay
// on the GUI thread, where the dialogs are constructed.
void RegisterResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  AddClientStrings(kCommandStrings);
  RegisterClientStrings();
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  CCommandResources::RegisterToolBar(D::kToolBar, {D::kCommandGetVersion, 0, D::kCommandShowDifferences, 0,
                                                   D::kCommandViewFile, 0, D::kCommandVersionsOnly, 0,
                                                   D::kCommandProperties, 0, kHelpCommandId});
  // The Ctrl keys after the tab are carried out by OnListCtrlKey, so a key changed here must be
  // changed there too.
  CCommandResources::RegisterSubMenu(
      D::kMenu, D::kPopup,
      CMenuItem::SubMenu(QStringLiteral("FileHistoryPopup"),
                         {CMenuItem::Command(D::kCommandGetVersion, QStringLiteral("&Get Version...\tCtrl+G")),
                          CMenuItem::Command(D::kCommandShowDifferences, QStringLiteral("&Show Differences...\tCtrl+D")),
                          CMenuItem::Command(D::kCommandViewFile, QStringLiteral("&View File...\tCtrl+V")),
                          CMenuItem::Command(D::kCommandVersionsOnly, QStringLiteral("Show Versions &Only")),
                          CMenuItem::Separator(),
                          CMenuItem::Command(D::kCommandProperties, QStringLiteral("Properties..."))}));
}

// Tests each link from the row down to the entity, so that a caller may cast the element and ask
// for its version after a true result.
bool IsVersionRow(const CHistoryViewEntry* row) {
  return row != nullptr && row->element != nullptr && row->element->kind == kFileHistoryKindVersion &&
         row->element->entity != nullptr;
}

// Gives null for a version row, which lets GetVersion and ViewFile tell the two kinds of row apart
// by the result alone.
const CLabelEntity* LabelOf(const CHistoryViewEntry* row) {
  if (row == nullptr || row->element == nullptr || row->element->kind != kFileHistoryKindLabel) return nullptr;
  return static_cast<const CFileHistoryElementLabel*>(row->element)->GetLabel();
}

}  // namespace

// --- the list ------------------------------------------------------------------------------

CFileHistoryViewControl::~CFileHistoryViewControl() = default;

// True means that the owner was told, even if ShowProperties then does nothing because the row is
// a label.
bool CFileHistoryViewControl::OnActivate() {
  if (m_owner == nullptr) return false;
  m_owner->OnListDoubleClick();
  return true;
}

// Without a selected row the event counts as unhandled and no popup opens.
bool CFileHistoryViewControl::OnContextMenu() {
  if (m_owner == nullptr || m_selectedCount < 1) return false;
  m_owner->OnListContextMenu();
  return true;
}

// The modifiers are dropped: the owner decides by the key alone, and true comes back only if it
// ran a command.
bool CFileHistoryViewControl::OnCtrlKey(int key, Qt::KeyboardModifiers /*modifiers*/) {
  return m_owner != nullptr && m_owner->OnListCtrlKey(key);
}

// --- the window -------------------------------------------------------------------------------

CFileShowHistoryDialog::CFileShowHistoryDialog(QWidget* parent) : CClientResizableDialog(parent, kTemplateId) {
  // The captions, pictures and menus must be registered before OnInitDialog builds the tool bar
  // from them.
  RegisterResources();
  setObjectName(QStringLiteral("CFileShowHistoryDialog"));
  setWindowTitle(QStringLiteral("File History"));
  SetTemplateSize(365, 195);
}

// The rows point to elements of m_history, so the list lets go of them before the history is
// cleared.
CFileShowHistoryDialog::~CFileShowHistoryDialog() {
  (void)m_list.ResetContents();
  m_history.Clear();
}

// Keeps the frame under its own type and also hands it to the base class as the owner. Call it
// before OnInitDialog, which takes the options from the frame and passes it on to the list.
void CFileShowHistoryDialog::SetMainFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

// Without a file the dialog still opens, but it stops after the base class's part: no list host,
// commands or tool bar are made. That is why LayoutList tests m_listHost and closeEvent tests
// m_file.
bool CFileShowHistoryDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  if (m_file == nullptr) return true;
  if (m_frame != nullptr) SetOptions(m_frame->GetOptions());
  (void)SetIcon(1000);
  // Taken before the stored placement is applied, so the size at opening stays the lower limit.
  SetMinimumSize(width(), height());
  m_list.SetOwner(this);
  m_list.SetOwnerFrame(m_frame);
  // The command states depend on the selected rows, so they are worked out again at each
  // notification from the list.
  m_list.SetNotify([this] { UpdateCommands(); });
  // The list fills its parent; the host keeps the margins.
  m_listHost = new QWidget(this);
  (void)m_list.CreateInParentDefault(m_listHost);
  m_listHost->show();
  setWindowTitle(BrowserFormat(kStringCaption, {ToQString(m_file->GetResolvedName())}));
  // Must come before LoadHistory, whose call of UpdateCommands turns the commands off through this
  // table while the history loads.
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kToolBar, kPictureFileHistoryToolBarNormal, kPictureFileHistoryToolBarHot,
                      kPictureFileHistoryToolBarDisabled, kBarPositionTop, 20);
  for (const int id : {kCommandGetVersion, kCommandShowDifferences, kCommandViewFile, kCommandVersionsOnly,
                       kCommandProperties, kHelpCommandId}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  (void)LoadHistory(false);
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  COptions* options = GetOptions();
  // A stored placement counts only if its width and height are both positive.
  if (options != nullptr && options->GetWindowPosition(kOptionPosition, left, top, w, h) && w > 0 && h > 0) {
    setGeometry(left, top, w, h);
  } else {
    // Qt ignores a resize to the size a widget already has; the extra pixel makes this a real
    // change of size.
    resize(width() + 1, height());
  }
  RepositionBars();
  LayoutList();
  return true;
}

// Binds each command to an action and a test. The actions repeat their test on entry, because some
// are also called past the table, as ShowProperties is by a double click.
void CFileShowHistoryDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  // Wraps a yes/no test into a command state. The second field stays false for each command that
  // uses this, Versions Only included.
  const auto rule = [](std::function<bool()> test) {
    return [test = std::move(test)] { return CCommandState{test(), false}; };
  };
  table->Add(kCommandGetVersion, [this] { GetVersion(); }, rule([this] { return CanGetVersion(); }),
             kCommandGetVersion);
  table->Add(kCommandShowDifferences, [this] { ShowDifferences(); }, rule([this] { return CanShowDifferences(); }),
             kCommandShowDifferences);
  table->Add(kCommandViewFile, [this] { ViewFile(); }, rule([this] { return CanViewFile(); }), kCommandViewFile);
  table->Add(kCommandVersionsOnly, [this] { ToggleVersionsOnly(); },
             rule([this] { return CanToggleVersionsOnly(); }), kCommandVersionsOnly);
  table->Add(kCommandProperties, [this] { ShowProperties(); }, rule([this] { return CanShowProperties(); }),
             kCommandProperties);
  // Help gets no test, so it does not depend on IsReady or on the selection.
  table->Add(kHelpCommandId, [this] {
    if (m_frame != nullptr) (void)m_frame->ShowHelpTopic(kHelpTopic);
  });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
}

// The table is null until AddCommands has run, hence the test.
void CFileShowHistoryDialog::UpdateCommands() {
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  RepositionBars();
}

// --- loading -------------------------------------------------------------------------------------

bool CFileShowHistoryDialog::LoadHistory(bool fresh) {
  // False means that no request was started: there is no file, or a load or a get is still under
  // way. Whether the reading itself succeeded is known only in the completion.
  if (m_file == nullptr || !m_idle) return false;
  // Set before UpdateCommands, so that the tests it runs already see the window as busy.
  m_idle = false;
  UpdateCommands();
  CFileEntity* file = m_file;
  // The work writes the history and the map through these pointers on the request thread. Until
  // the completion sets m_idle again, the commands on the GUI thread must not touch either of
  // them.
  CFileHistory* history = &m_history;
  auto* versions = &m_labelVersions;
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [file, history, versions, fresh] {
        // Only ToggleVersionsOnly asks for a fresh load; the load at opening takes the labels and
        // versions as they are.
        if (fresh && file->project != nullptr) {
          (void)file->project->ReloadLabels();
          (void)file->RefreshVersionsIfChanged();
        }
        const bool filled = file->FillHistory(history);
        // Finds the version behind each label now, since the lookup belongs on the request thread.
        // VersionOf later reads only the map.
        for (CFileHistoryElement* element = history->GetFirstElement(); element != nullptr;
             element = history->GetNextElement()) {
          // Version elements need no entry in the map, because VersionOf gets their version from
          // the element itself.
          if (element->kind != kFileHistoryKindLabel || element->entity == nullptr) continue;
          const CLabelEntity* label = static_cast<CFileHistoryElementLabel*>(element)->GetLabel();
          // A label at time 0 lies before every version: it gives none.
          (*versions)[element] = label->time == 0 ? nullptr : file->FindVersionAtLabel(label, true);
        }
        // The rows' user names come from the cache the works fill, so that
        // filling the list sends nothing.
        for (CFileHistoryElement* element = history->GetFirstElement(); element != nullptr;
             element = history->GetNextElement()) {
          (void)element->GetUserName();
        }
        history->EndIteration();
        return filled;
      },
      [this](bool filled) {
        // If the filling failed no rows are added, but the window still becomes idle, so the
        // commands come back.
        if (filled) FillList();
        m_idle = true;
        UpdateCommands();
        update();
      });
  // With no request started the flag is given back here; otherwise IsReady would stay false and
  // each command that relies on it would stay off.
  if (!started) m_idle = true;
  return started;
}

void CFileShowHistoryDialog::FillList() {
  bool any = false;
  for (CFileHistoryElement* element = m_history.GetFirstElement(); element != nullptr;
       element = m_history.GetNextElement()) {
    // The call stands to the left of the || so that it runs for each element. The other way round,
    // the first accepted element would keep the later ones out of the list.
    any = m_list.AddHistoryElement(element) || any;
  }
  m_history.EndIteration();
  // With no row accepted there is nothing to sort, to size or to draw.
  if (!any) return;
  m_list.ResetSortAscending();
  (void)m_list.AutoSizeAllColumns();
  m_list.Redraw();
}

// --- enabling ----------------------------------------------------------------------------------------

bool CFileShowHistoryDialog::IsReady() const {
  // The condition shared by the command tests. The order matters: m_frame is tested before its
  // data manager is asked about the login.
  return m_idle && m_file != nullptr && m_frame != nullptr && m_frame->GetDataManager().IsLoggedIn();
}

// A version row carries its version; a label row is looked up in m_labelVersions. The result is
// null for a label at time 0 and for an element that is not in the map, so callers have to test
// it.
CFileVersionEntity* CFileShowHistoryDialog::VersionOf(const CHistoryViewEntry* row) const {
  if (IsVersionRow(row)) return static_cast<CFileHistoryElementFileVersion*>(row->element)->GetVersion();
  if (row == nullptr || row->element == nullptr) return nullptr;
  const auto found = m_labelVersions.find(row->element);
  return found != m_labelVersions.end() ? found->second : nullptr;
}

// Does not look for the version: GetVersion does so itself and returns quietly when the label has
// none.
bool CFileShowHistoryDialog::CanGetVersion() const {
  return IsReady() && Selected().size() == 1 && m_file->project != nullptr && m_file->project->HasWorkingFolder();
}

bool CFileShowHistoryDialog::CanShowDifferences() const {
  const size_t count = Selected().size();
  return IsReady() && (count == 1 || count == 2);
}

bool CFileShowHistoryDialog::CanViewFile() const {
  const std::vector<CHistoryViewEntry*> rows = Selected();
  // The row count is tested before front(), which must not be called on an empty vector.
  return IsReady() && rows.size() == 1 && VersionOf(rows.front()) != nullptr && m_file->IsTextByExtension();
}

// A label row is refused even if a version lies behind it, unlike in CanViewFile.
bool CFileShowHistoryDialog::CanShowProperties() const {
  const std::vector<CHistoryViewEntry*> rows = Selected();
  return IsReady() && rows.size() == 1 && IsVersionRow(rows.front());
}

bool CFileShowHistoryDialog::CanToggleVersionsOnly() const { return IsReady() && m_list.GetRowCount() > 0; }

// --- commands ---------------------------------------------------------------------------------------

void CFileShowHistoryDialog::GetVersion() {
  if (!CanGetVersion()) return;
  CHistoryViewEntry* row = Selected().front();
  CFileVersionEntity* version = VersionOf(row);
  if (version == nullptr) return;
  // Stays false until the completion, so that neither a second get nor a reload starts in between;
  // LoadHistory refuses while it is false.
  m_idle = false;
  UpdateCommands();
  CFileEntity* file = m_file;
  CMainFrame* frame = m_frame;
  CClientDataManager* manager = &frame->GetDataManager();
  // Read here on the GUI thread, so that the work on the request thread does not touch the row.
  const CLabelEntity* label = LabelOf(row);
  const bool started = GuiEnvironment().Requests().Run<int>(
      this,
      [this, file, frame, manager, label, version] {
        CProjectEntity* project = file->project;
        // The name resolution time is set to the chosen label or version before the path and the
        // name are asked for. There is no early return below, so ResetNameResolutionTime at the
        // end undoes it whether the file was written, refused or failed.
        if (label != nullptr) {
          (void)manager->SetNameResolutionTimeToLabel(label, project);
        } else {
          (void)manager->SetNameResolutionTimeToVersion(version, project);
        }
        int outcome = 0;  // 0 not written, 1 written, 2 failed
        const CCoreString path = file->GetWorkingFilePath();
        bool write = true;
        // Without a local file there is nothing to overwrite, and the version is written unasked.
        if (!path.IsEmpty() && FileExists(path)) {
          int32_t question = 0;
          // A copy checked out by the current user gives question 8382, one that is not but is
          // writable gives 8383. A read-only copy leaves the question at 0 and is replaced without
          // asking.
          if (file->IsCheckedOutByCurrentUser()) {
            question = kStringOverwriteCheckedOut;
          } else if (!file->IsLocalCopyReadOnly()) {
            question = kStringOverwriteWritable;
          }
          if (question != 0) {
            const QString name = ToQString(file->GetResolvedName());
            // The message box belongs to the GUI thread while this work runs on the request
            // thread; Ask carries the question over and brings the answer back.
            write = GuiEnvironment().Requests().Ask<bool>(
                [this, frame, question, name] {
                  const QString text = BrowserFormat(question, {name});
                  return frame->ShowMessage(this, FromQString(text, false), kTypeYesNoStopNo) == kIdYes;
                },
                false);
          }
        }
        // After a No the outcome stays 0, so the completion shows no error and does not set
        // m_gotVersion.
        if (write) outcome = file->GetVersionIntoWorkingFolder(version, true) ? 1 : 2;
        (void)manager->ResetNameResolutionTime(project);
        return outcome;
      },
      [this, file, frame](int outcome) {
        m_idle = true;
        if (outcome == 1) m_gotVersion = true;
        if (outcome == 2) {
          const QString text = BrowserFormat(kStringGetVersionFailed, {ToQString(file->GetResolvedName())});
          (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
        }
        UpdateCommands();
      });
  // No completion will follow, so the busy state is taken back here.
  if (!started) {
    m_idle = true;
    UpdateCommands();
  }
}

void CFileShowHistoryDialog::ShowDifferences() {
  if (!CanShowDifferences()) return;
  const std::vector<CHistoryViewEntry*> rows = Selected();
  CFileVersionEntity* first = VersionOf(rows.front());
  // One selected row is compared with the file's current version; two rows are compared with each
  // other.
  CFileVersionEntity* second = rows.size() == 1 ? m_file->GetCurrentVersion(false) : VersionOf(rows.back());
  // A label row may have no version behind it, which CanShowDifferences does not check.
  if (first == nullptr || second == nullptr) return;
  (void)m_frame->CompareFileVersions(nullptr, this, m_file, first, second, CCoreString(), CCoreString());
}

void CFileShowHistoryDialog::ViewFile() {
  if (!CanViewFile()) return;
  CHistoryViewEntry* row = Selected().front();
  CFileVersionEntity* version = VersionOf(row);
  const CLabelEntity* label = LabelOf(row);
  // Only a starting value: a label row replaces it with the label's time, a version row with its
  // check-in time.
  QVFileTime time = GetCurrentUtcFileTime();
  if (label != nullptr) {
    time = label->time;
  } else if (IsVersionRow(row)) {
    // The version is not null here, as CanViewFile has already looked it up for the same row.
    time = version->checkInTime;
  }
  (void)m_frame->ViewFileVersion(m_file, version, time);
}

void CFileShowHistoryDialog::ShowProperties() {
  if (!CanShowProperties()) return;
  CHistoryViewEntry* row = Selected().front();
  CFileVersionPropertiesDialog sheet(this);
  sheet.SetMainFrame(m_frame);
  sheet.SetVersion(VersionOf(row));
  sheet.SetDataManager(&m_frame->GetDataManager());
  // The row's description is refreshed only when the sheet was closed with OK.
  if (GuiEnvironment().Prompts().RunDialog(sheet) == kIdOk) (void)m_list.RefreshDescription(row);
}

void CFileShowHistoryDialog::ToggleVersionsOnly() {
  if (!CanToggleVersionsOnly()) return;
  // The mode is switched first, because FillList makes the new rows under it after the reload.
  // Then the rows and the map go before the elements they point to.
  m_list.SetVersionsOnly(!m_list.IsVersionsOnly());
  (void)m_list.ResetContents();
  m_labelVersions.clear();
  m_history.Clear();
  (void)LoadHistory(true);
}

// --- the list's hooks ------------------------------------------------------------------------------

void CFileShowHistoryDialog::OnListDoubleClick() { ShowProperties(); }

void CFileShowHistoryDialog::OnListContextMenu() {
  if (m_frame == nullptr) return;
  // Brings the states up to date with the selection before the popup opens.
  UpdateCommands();
  const QPoint at = GuiEnvironment().Cursor().Pos();
  (void)m_frame->TrackPopupMenu(kMenu, kPopup, at.x(), at.y(), this, this, kTrackRightButton);
}

// Runs the command behind a Ctrl key. False leaves the key unhandled: it has no command here, the
// table is not made yet, or the command is off.
bool CFileShowHistoryDialog::OnListCtrlKey(int key) {
  int command = 0;
  if (key == Qt::Key_D) command = kCommandShowDifferences;
  if (key == Qt::Key_G) command = kCommandGetVersion;
  if (key == Qt::Key_V) command = kCommandViewFile;
  CCommandTable* table = GetCommandTarget();
  // Uses the same test as the button. With two rows selected Ctrl+D compares them, but Ctrl+V
  // gives false, as CanViewFile wants exactly one row.
  if (command == 0 || table == nullptr || !table->StateOf(command).enabled) return false;
  return table->Execute(command);
}

// --- layout and closing -------------------------------------------------------------------------------

bool CFileShowHistoryDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  // Enter never closes the window.
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return true;
  return CClientResizableDialog::HandleDialogKey(target, key);
}

void CFileShowHistoryDialog::OnResized() { LayoutList(); }

// Fits the host into the layout rectangle with a gap on each side and lets the list fill the host.
// A resize can come before OnInitDialog has made the host, hence the test.
void CFileShowHistoryDialog::LayoutList() {
  if (m_listHost == nullptr) return;
  const CPixelRect layout = GetLayoutRect();
  // The lower bound of 0 keeps the size from going negative when the window is narrower than two
  // gaps.
  m_listHost->setGeometry(layout.left + kEdgeGap, layout.top + kEdgeGap, std::max(0, layout.Width() - 2 * kEdgeGap),
                          std::max(0, layout.Height() - 2 * kEdgeGap));
  m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}

void CFileShowHistoryDialog::SaveWindowPlacement() {
  COptions* options = GetOptions();
  if (options == nullptr || m_file == nullptr) return;
  // Qt's geometry() leaves out the window frame and setGeometry, used by OnInitDialog, expects the
  // same, so the stored place fits when it is read back.
  const QRect rect = geometry();
  (void)options->SetWindowPosition(kOptionPosition, rect.x(), rect.y(), rect.width(), rect.height());
}

void CFileShowHistoryDialog::closeEvent(QCloseEvent* event) {
  // Keeps Qt from closing the window itself; the closing goes through AcceptAndClose instead. The
  // tool bar layout is saved only with a file, since without one no tool bar was made.
  event->ignore();
  if (m_file != nullptr) (void)SaveToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  AcceptAndClose();
}
