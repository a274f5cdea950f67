/*
 * Runs the file status search window: criteria at the top, found files in a list below, and
 * commands on those files. StartSearch takes a snapshot of the criteria and queues a
 * CFileStatusSearch on the request runner; its batches are posted to the GUI thread, gathered in
 * m_found and made into rows by FinishSearch once all have arrived. The shared flag m_keepRunning
 * stops the search, while m_searching, m_closePending and m_closing decide what is enabled and
 * when the window may close. The frame, the view and the parent project must be set between
 * construction and OnInitDialog.
 */
#include "client/browser/FileStatusSearchDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "SearchDialogSupport.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientPictures.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FileStatusSearch.h"
#include "client/browser/FileView.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientDataBase.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using D = CFileStatusSearchDialog;
using L = CFileListControl;

// In dialog units, which the constructor turns into pixels; the sizes of the grid below are pixels
// already.
constexpr int kTemplateWidth = 448;
constexpr int kTemplateHeight = 268;
// The grid of the criteria, in pixels from the group's left and top.
constexpr int kGridFirstRow = 24;
constexpr int kGridRowGap = 5;
constexpr int kUserFilterTop = 21;
constexpr int kCountFieldWidth = 175;
constexpr int kFieldHeight = 20;

// Runs once per process under a plain static flag without a lock, so it belongs on the GUI thread.
void RegisterSearchResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  CCommandResources::RegisterToolBar(D::kToolBarId, {D::kCommandSearch, 0, D::kCommandCancelSearch, 0, kHelpCommandId});
  CFileListControl::RegisterMenus();
}

// What the user filter's items carry: the user id, -1 for "All Users".
constexpr int kUserIdRole = Qt::UserRole;

}  // namespace

// The flag is a shared atomic because the search reads it on the request thread while the GUI
// thread writes it, and the search may outlive the dialog.
CFileStatusSearchDialog::CFileStatusSearchDialog(QWidget* parent)
    : CClientResizableDialog(parent, kTemplateId), m_keepRunning(std::make_shared<std::atomic<bool>>(true)) {
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  RegisterSearchResources();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("File Status Search"));
  // Measured in the template font, so the opening size follows the font.
  const CDialogUnits units(CDialogUnits::TemplateFont());
  resize(units.X(kTemplateWidth), units.Y(kTemplateHeight));
  // Cancel Search, Esc and the close box must reach the dialog while the
  // runner searches.
  CRequestRunner::MarkAsBox(this);
  CreateControls();
  ResetSearchState();
}

CFileStatusSearchDialog::~CFileStatusSearchDialog() {
  // The search holds its own flag: it stops at its next check.
  m_keepRunning->store(false);
  m_userRecords.clear();
  (void)m_list.ResetContents();
}

// Runs in the constructor and clears the view and the parent project, so both have to be set after
// construction.
void CFileStatusSearchDialog::ResetSearchState() {
  m_view = nullptr;
  m_parent = nullptr;
  m_searching = false;
  m_keepRunning->store(true);
  m_patternText = CCoreString();
}

// --- controls -----------------------------------------------------------------------------------

void CFileStatusSearchDialog::CreateControls() {
  // The id as text becomes the object name. OnInitDialog relies on it when it replaces the time
  // placeholder by name.
  const auto name = [](QWidget* control, int id) { control->setObjectName(QString::number(id)); };
  m_parentLabel = new QLabel(QStringLiteral("Parent Project:"), this);
  m_patternLabel = new QLabel(QStringLiteral("File Pattern:"), this);
  m_userLabel = new QLabel(QStringLiteral("User:"), this);
  // These fields are members, not heap objects: setParent puts them into the dialog, and they are
  // destroyed as members before the base class deletes its remaining children.
  for (auto [field, id] : {std::pair{&m_parentField, kParentFieldId}, std::pair{&m_statusField, kStatusFieldId},
                           std::pair{&m_countField, kCountFieldId}}) {
    field->setParent(this);
    name(field, id);
  }
  m_pattern = new QLineEdit(this);
  name(m_pattern, kPatternId);
  m_pattern->setMaxLength(kPatternLimit);
  (void)m_group.CreateInParent(this, kGroupId);
  name(&m_group, kGroupId);
  m_group.SetCaption(QStringLiteral("Search Criteria"));
  // The boxes are children of the dialog and not of the group, so the group goes to the bottom of
  // the stack and does not cover them.
  m_group.lower();
  const auto box = [&](const char* text, int id) {
    auto* made = new QCheckBox(QString::fromUtf8(text), this);
    name(made, id);
    return made;
  };
  m_checkedOut = box("Checked Out", kCheckedOutId);
  m_edited = box("Edited", kEditedId);
  m_notEdited = box("Not Edited", kNotEditedId);
  m_notCheckedOut = box("Not Checked Out", kNotCheckedOutId);
  m_missing = box("Missing", kMissingId);
  m_renegade = box("Renegade", kRenegadeId);
  m_stale = box("Stale", kStaleId);
  m_fileDate = box("File Date", kFileDateId);
  m_dateAdded = new QRadioButton(QStringLiteral("Date Added"), this);
  name(m_dateAdded, kDateAddedId);
  m_modificationDate = new QRadioButton(QStringLiteral("Modification Date"), this);
  name(m_modificationDate, kModificationDateId);
  m_timePlaceholder = new QLineEdit(this);
  name(m_timePlaceholder, kTimePlaceholderId);
  m_users = new QComboBox(this);
  name(m_users, kUserFilterId);
  m_listPlaceholder = new QListWidget(this);
  name(m_listPlaceholder, kListPlaceholderId);
  m_listHost = new QWidget(this);
  m_listHost->hide();

  // Qt sends clicked for a user's click but not for setChecked, so OnCheckedOutBoxClicked can set
  // the other boxes without being called again.
  connect(m_checkedOut, &QCheckBox::clicked, this, [this] { OnCheckedOutBoxClicked(0); });
  connect(m_edited, &QCheckBox::clicked, this, [this] { OnCheckedOutBoxClicked(1); });
  connect(m_notEdited, &QCheckBox::clicked, this, [this] { OnCheckedOutBoxClicked(2); });
  for (QAbstractButton* other : std::initializer_list<QAbstractButton*>{m_notCheckedOut, m_missing, m_renegade, m_stale,
                                                                        m_fileDate, m_dateAdded, m_modificationDate}) {
    connect(other, &QAbstractButton::clicked, this, [this] { UpdateControlStates(); });
  }
  connect(m_pattern, &QLineEdit::textChanged, this, [this] {
    UpdateControlStates();
    // UpdateControlStates disables the field for a moment, which takes the keyboard focus from it.
    // Without this line typing would stop after one character.
    m_pattern->setFocus();
  });
}

// The number names the clicked box: 0 Checked Out, 1 Edited, 2 Not Edited. The rules work on a
// plain copy of the three states, and only the last two are written back, because ApplyCheckRules
// does not change Checked Out.
void CFileStatusSearchDialog::OnCheckedOutBoxClicked(int which) {
  CCheckedOutBoxes boxes;
  boxes.checkedOut = m_checkedOut->isChecked();
  boxes.edited = m_edited->isChecked();
  boxes.notEdited = m_notEdited->isChecked();
  ApplyCheckRules(boxes, which == 0   ? ECheckedOutBox::kCheckedOut
                         : which == 1 ? ECheckedOutBox::kEdited
                                      : ECheckedOutBox::kNotEdited);
  m_edited->setChecked(boxes.edited);
  m_notEdited->setChecked(boxes.notEdited);
  UpdateControlStates();
}

void CFileStatusSearchDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto add = [table](int id, CCommandTable::Handler handler, std::function<bool()> test) {
    (void)AddCaptionedCommand(*table, id, std::move(handler), std::move(test));
  };
  add(
      kCommandSearch, [this] { StartSearch(); }, [this] { return CanSearch(); });
  // Turns off after the first press, since the flag is false from then on while m_searching lasts
  // until FinishSearch.
  add(
      kCommandCancelSearch, [this] { CancelSearch(); }, [this] { return m_searching && m_keepRunning->load(); });
  // The search itself keeps the runner busy, so without this the command could not be used at the
  // only time it is needed.
  table->AllowWhileBusy(kCommandCancelSearch);
  table->Add(kHelpCommandId, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);

  // The file commands share one test, selected by id, and their actions ask it again before they
  // do anything.
  const auto file = [&](int id, CCommandTable::Handler handler) {
    (void)table->Add(id, std::move(handler), [this, id] { return CCommandState{IsFileCommandEnabled(id), false}; });
  };
  file(L::kCommandGetLatest, [this] {
    if (IsFileCommandEnabled(L::kCommandGetLatest)) (void)m_list.GetLatestVersion();
  });
  file(L::kCommandViewFile, [this] { OnViewFile(); });
  file(L::kCommandEditFile, [this] { OnEditFile(); });
  file(L::kCommandCheckOut, [this] { OnCheckOut(); });
  file(L::kCommandCheckIn, [this] {
    if (!IsFileCommandEnabled(L::kCommandCheckIn)) return;
    // The answer may come after the dialog has been destroyed; the pointer is null then and the
    // states are left alone.
    QPointer<D> self(this);
    (void)m_list.CheckIn([self](bool) {
      if (self != nullptr) self->UpdateControlStates();
    });
  });
  file(L::kCommandUndoCheckOut, [this] {
    if (IsFileCommandEnabled(L::kCommandUndoCheckOut)) (void)m_list.UndoCheckOut();
  });
  file(L::kCommandDelete, [this] { OnDelete(); });
}

// --- opening ------------------------------------------------------------------------------------

bool CFileStatusSearchDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  // May be null: the options and the tool bar are then left out, and the rest of the window is
  // still built.
  CMainFrame* frame = GetMainFrame();
  (void)m_group.InitializeFromDialogItem(this, frame);
  m_timeField.SetHelpFrame(frame);
  (void)m_timeField.CreateWithProject(this, nullptr, kChildId);
  (void)m_timeField.SetTime(GetCurrentUtcFileTime());
  (void)m_timeField.ReplaceDialogItem(QString::number(kTimePlaceholderId));
  // Sends textChanged, so UpdateControlStates already runs here, before AddCommands; its test for
  // a missing command table is needed for this.
  m_pattern->setText(BrowserQText(kStringAllPattern));
  if (frame != nullptr && frame->GetClientOptions() != nullptr) SetOptions(frame->GetClientOptions());
  (void)SetIcon(kIconClient);
  // Without a parent project the search covers all root projects, so the field shows the name of
  // the database instead.
  if (m_parent != nullptr) {
    m_parentField.SetText(m_parent->name);
  } else if (CClientDataManager* manager = GetDataManager()) {
    m_parentField.SetText(manager->GetDatabaseName());
  }
  // The real list lives in m_listHost; the placeholder is only kept hidden at the same place.
  m_listPlaceholder->setEnabled(false);
  m_listPlaceholder->hide();
  // The list gets its frame, owner and display settings before it is created in the host, which
  // was hidden until now.
  m_list.SetMainFrame(frame);
  m_list.SetOwnerWindow(this);
  m_list.SetOwnerNotify(this);
  m_list.SetBorderDrawn(true);
  m_list.SetOwnerFlag(1);
  m_list.SetShowDateAdded(true);
  m_list.SetMenuIndex(CFileListControl::kFileSearchPopup);
  m_list.SetStatusOnSelect(false);
  (void)m_list.CreateInParentDefault(m_listHost);
  m_listHost->show();
  AddCommands();
  if (frame != nullptr) {
    (void)CreateToolBar(kStringToolBarTitle, kToolBarId, kPictureNormal, kPictureHot, kPictureDisabled, kBarPositionTop,
                        kIconSize);
    for (const int command : {kCommandSearch, kCommandCancelSearch}) (void)SetToolbarButtonCaption(command);
    (void)RestoreToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  }
  // The users arrive later. Until then the box is empty, and TakeSnapshot takes that as all users.
  FillUserList();
  // The start state finds all checked-out files, whether edited or not. Since setChecked sends no
  // clicked, the control states are worked out by the explicit call at the end.
  m_checkedOut->setChecked(true);
  m_edited->setChecked(true);
  m_notEdited->setChecked(true);
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{m_notCheckedOut, m_renegade, m_stale, m_missing,
                                                                      m_fileDate, m_dateAdded}) {
    box->setChecked(false);
  }
  m_modificationDate->setChecked(true);
  m_statusField.SetText(CCoreString());
  m_countField.SetText(CCoreString());
  // Set before the stored placement is restored, so the size at opening is the lower limit.
  SetMinimumSize(width(), height());
  RestoreWindowPlacement();
  RepositionBars();
  OnResized();
  m_list.RefreshDisplay();
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_parentLabel,      &m_parentField,  m_patternLabel, m_pattern,  &m_group,       m_checkedOut, m_edited,
           m_notEdited,        m_notCheckedOut, m_missing,      m_renegade, m_stale,        m_fileDate,   m_dateAdded,
           m_modificationDate, &m_timeField,    m_userLabel,    m_users,    &m_statusField, &m_countField}) {
    (void)RegisterControl(control);
  }
  UpdateControlStates();
  return true;
}

void CFileStatusSearchDialog::FillUserList() {
  m_users->clear();
  CClientDataManager* manager = GetDataManager();
  CMainFrame* frame = GetMainFrame();
  if (manager == nullptr || frame == nullptr) return;
  // The users come from the server: asked on the request runner, listed in
  // the completion.
  auto users = std::make_shared<std::vector<std::unique_ptr<CClientDataDBUser>>>();
  QPointer<D> self(this);
  // The runner may be busy while the window opens, so the request waits its turn; the dialog may
  // be gone by then, hence the guarded pointer.
  GuiEnvironment().Requests().WhenIdle(this, [self, manager, users] {
    if (self == nullptr) return;
    (void)GuiEnvironment().Requests().Run<bool>(
        self, [manager, users] { return manager->GetDatabaseUsers(users.get()); },
        [self, users](bool fetched) {
          // When the users could not be fetched the box stays empty, and a search runs for all
          // users.
          if (self == nullptr || !fetched) return;
          self->m_userRecords = std::move(*users);
          self->m_users->clear();
          // MatchesCriteria takes the id -1 as any user. The item comes first and is selected
          // below, so a search is not narrowed until the user chooses a name.
          self->m_users->addItem(BrowserQText(kStringAllUsers), QVariant::fromValue<qlonglong>(-1));
          for (const auto& user : self->m_userRecords) {
            const QString shown = ToQString(self->GetMainFrame()->FormatNameWithHost(user.get()));
            // A user without a name to show gets no item.
            if (shown.isEmpty()) continue;
            self->m_users->addItem(shown, QVariant::fromValue<qlonglong>(user->userId));
          }
          self->m_users->setCurrentIndex(0);
        });
  });
}

// --- states -------------------------------------------------------------------------------------

CFileStatusSearchCriteria CFileStatusSearchDialog::TakeSnapshot() const {
  // Copies the widgets into plain values on the GUI thread, so that the search on the request
  // thread touches no widget and later changes in the window do not affect it.
  CFileStatusSearchCriteria c;
  c.pattern = FromQString(m_pattern->text().left(kPatternLimit), false);
  c.checkedOut = m_checkedOut->isChecked();
  c.edited = m_edited->isChecked();
  c.notEdited = m_notEdited->isChecked();
  c.notCheckedOut = m_notCheckedOut->isChecked();
  c.renegade = m_renegade->isChecked();
  c.stale = m_stale->isChecked();
  c.missing = m_missing->isChecked();
  c.fileDate = m_fileDate->isChecked();
  c.dateAdded = m_dateAdded->isChecked();
  c.limit = m_timeField.GetTime();
  // The index is -1 while the user box is empty; the id then falls back to -1, any user.
  c.userId = m_users->currentIndex() >= 0 ? m_users->currentData(kUserIdRole).toLongLong() : -1;
  return c;
}

void CFileStatusSearchDialog::UpdateControlStates() {
  const std::initializer_list<QWidget*> criteria = {m_checkedOut, m_edited, m_notEdited, m_notCheckedOut, m_missing,
                                                    m_renegade,   m_stale,  m_fileDate,  m_pattern,       m_users};
  // Starts with all criteria off and then turns on what the state allows, so a running search or a
  // pending close needs no branch of its own.
  for (QWidget* control : criteria) control->setEnabled(false);
  m_parentField.setEnabled(true);
  if (!m_searching && !m_closePending) {
    for (QWidget* control :
         {static_cast<QWidget*>(m_checkedOut), static_cast<QWidget*>(m_notCheckedOut),
          static_cast<QWidget*>(m_renegade), static_cast<QWidget*>(m_stale), static_cast<QWidget*>(m_missing),
          static_cast<QWidget*>(m_fileDate), static_cast<QWidget*>(m_pattern), static_cast<QWidget*>(m_users)}) {
      control->setEnabled(true);
    }
    // Edited and Not Edited only refine Checked Out. Without it they are cleared as well as
    // disabled, so that the snapshot does not carry them alone.
    if (m_checkedOut->isChecked()) {
      m_edited->setEnabled(true);
      m_notEdited->setEnabled(true);
    } else {
      m_edited->setChecked(false);
      m_notEdited->setChecked(false);
    }
  }
  // Comes after the enabling above, because a missing connection overrides it.
  if (!IsConnected()) {
    for (QWidget* control : criteria) control->setEnabled(false);
    m_parentField.setEnabled(false);
  }
  const bool dated = m_fileDate->isChecked();
  m_dateAdded->setEnabled(dated);
  m_modificationDate->setEnabled(dated);
  m_timeField.setEnabled(dated);
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  update();
}

bool CFileStatusSearchDialog::CanSearch() const {
  // An empty pattern blocks the search. The field's textChanged handler updates the states, so the
  // button follows the typing.
  return IsConnected() && !m_searching && !m_closePending && !m_closing && !m_pattern->text().isEmpty();
}

bool CFileStatusSearchDialog::IsFileCommandEnabled(int id) const {
  CMainFrame* frame = GetMainFrame();
  // Without a parent project the file commands stay off even when files were found, because write
  // access and the working folder are judged by that one project.
  if (!IsConnected() || m_searching || m_closePending || m_parent == nullptr || frame == nullptr ||
      frame->GetFileView() == nullptr) {
    return false;
  }
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (files.empty()) return false;
  const auto any = [&files](auto test) { return std::any_of(files.begin(), files.end(), test); };
  const bool writable = CFileView::IsProjectWritable(m_parent, m_view);
  // Edit and Delete are refused as soon as one selected file is checked out by another user, while
  // the other commands need only one suitable file. With three files selected, one free and one
  // held by somebody else, Delete is off, but Check Out is on if the project is writable.
  const auto deletable = [&] {
    return writable && m_parent->HasFullAccess() &&
           !any([](const CFileEntity* f) { return f->checkedOut != 0 && !f->IsCheckedOutByCurrentUser(); });
  };
  switch (id) {
    case L::kCommandGetLatest:
      return m_parent->HasWorkingFolder() && m_list.CanGetLatestVersion();
    case L::kCommandViewFile:
      return any([](const CFileEntity* f) { return f->IsTextByExtension(); });
    case L::kCommandEditFile:
    case L::kCommandDelete:
      return deletable();
    case L::kCommandCheckOut:
      return writable && any([](const CFileEntity* f) { return f->checkedOut == 0; });
    case L::kCommandCheckIn:
      return writable && any([](const CFileEntity* f) {
               return f->IsCheckedOutByCurrentUser() && !f->GetWorkingFilePath().IsEmpty();
             });
    case L::kCommandUndoCheckOut:
      return writable && any([](const CFileEntity* f) { return f->IsCheckedOutByCurrentUser(); });
    default:
      return false;
  }
}

// --- the search ---------------------------------------------------------------------------------

void CFileStatusSearchDialog::OnOK() {
  if (CanSearch()) StartSearch();
}

bool CFileStatusSearchDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
  // Enter outside the list means Search. It is consumed even when no search can start, and within
  // the list it goes to the base class.
  if (enter && target != nullptr && target != m_listHost && !m_listHost->isAncestorOf(target)) {
    OnOK();
    return true;
  }
  return CClientResizableDialog::HandleDialogKey(target, key);
}

void CFileStatusSearchDialog::StartSearch() {
  if (!CanSearch()) return;
  CFileStatusSearchCriteria criteria = TakeSnapshot();
  m_limit = criteria.limit;
  // Keeps the pattern and the date limit that belong to the results about to be listed, as the
  // fields may change later.
  m_patternText = criteria.pattern;
  // A new flag for each search, not the old one raised again: a search that still holds the old
  // flag stays stopped.
  m_keepRunning = std::make_shared<std::atomic<bool>>(true);
  (void)m_list.ResetContents();
  m_list.RefreshDisplay();
  m_statusField.SetText(CCoreString());
  m_countField.SetText(CCoreString());
  m_batchesReceived = 0;
  // The value -1 means that the search has not yet reported how many batches it sent.
  m_batchesAwaited = -1;
  m_found.clear();
  // Set before the work is queued, so that a second Search cannot start
  // while this one waits for the runner.
  m_searching = true;
  UpdateControlStates();
  std::shared_ptr<const std::atomic<bool>> keep = m_keepRunning;
  CProjectEntity* parent = m_parent;
  CClientDataManager* manager = GetDataManager();
  QPointer<D> self(this);
  // The batches are posted to the application object, which outlives the dialog. The guarded
  // pointer to the dialog is then tested on the GUI thread, where the dialog would be destroyed.
  QObject* relay = QCoreApplication::instance();
  GuiEnvironment().Requests().WhenIdle(this, [self, criteria, keep, parent, manager, relay] {
    if (self == nullptr) return;
    const bool started = GuiEnvironment().Requests().Run<int32_t>(
        self,
        [criteria, keep, parent, manager, self, relay] {
          int32_t batches = 0;
          // Runs on the request thread: it counts each batch and posts it. The count becomes the
          // result of the request and tells FinishSearch how many batches to wait for.
          CFileStatusSearch search(criteria, keep, [&batches, self, relay](std::vector<CFileEntity*> files) {
            ++batches;
            PostToGui(relay, [self, files = std::move(files)] {
              if (self != nullptr) self->OnSearchBatch(files);
            });
          });
          (void)search.Run(parent, manager, GetCurrentUtcFileTime());
          return batches;
        },
        [self](int32_t batches) {
          if (self != nullptr) self->FinishSearch(batches);
        });
    // Without a started request no completion comes. Finishing with 0 batches clears m_searching,
    // as otherwise the criteria would stay disabled and the window could not close.
    if (!started) self->FinishSearch(0);
  });
}

void CFileStatusSearchDialog::OnSearchBatch(const std::vector<CFileEntity*>& files) {
  ++m_batchesReceived;
  // Filling a row reads the data layer (the holder's name, the resolved
  // name), which the search is using on the request thread: the rows are
  // made once the search has ended.
  m_found.insert(m_found.end(), files.begin(), files.end());
  // True only if the completion came before the last batch; this batch then finishes what
  // FinishSearch had put off.
  if (m_batchesAwaited >= 0 && m_batchesReceived >= m_batchesAwaited) FinishSearch(m_batchesAwaited);
}

void CFileStatusSearchDialog::FinishSearch(int32_t batches) {
  // The completion and the posted batches may arrive in either order. If it reports 3 batches
  // after 2 were received, 3 is stored and nothing else happens; the third batch makes 3 >= 3 in
  // OnSearchBatch, which calls this again with 3 and now gets past this test. A search without
  // matches reports 0 and passes at once.
  if (m_batchesReceived < batches) {
    m_batchesAwaited = batches;
    return;
  }
  m_batchesAwaited = -1;
  for (CFileEntity* file : m_found) (void)m_list.AddFileEntry(file);
  m_found.clear();
  m_list.RefreshDisplay();
  m_list.ResetView();
  m_statusField.SetText(CCoreString());
  ShowCount();
  // Cleared only after the rows are in the list, so the file commands stay off until then.
  m_searching = false;
  UpdateControlStates();
  RepositionBars();
  // Carries out a close that was asked for during the search. It comes last, since it ends the
  // dialog.
  if (m_closePending) CompleteClose();
}

void CFileStatusSearchDialog::ShowCount() {
  const int32_t rows = m_list.GetRowCount();
  // An empty list shows an empty field and not a count of zero.
  if (rows <= 0) {
    m_countField.SetText(CCoreString());
    return;
  }
  QString text = BrowserQText(kStringTotalFiles);
  // The text holds a printf-style mark that is replaced as plain text: with 12 rows, %ld becomes
  // 12.
  text.replace(QStringLiteral("%ld"), QString::number(rows));
  m_countField.SetText(FromQString(text, false));
}

void CFileStatusSearchDialog::CancelSearch() {
  // Only asks the search to stop. It ends through FinishSearch as usual, which still lists the
  // files found up to then.
  if (m_searching) m_keepRunning->store(false);
  UpdateControlStates();
}

// --- the results --------------------------------------------------------------------------------

void CFileStatusSearchDialog::OnFileFocusChanged(int32_t row) {
  if (!IsConnected()) return;
  CFileListControlEntry* entry = m_list.GetFileEntry(row);
  CFileEntity* file = entry != nullptr ? entry->GetFile() : nullptr;
  // A row without an entry, or one whose file was let go in OnDelete, leaves the field as it was.
  if (file == nullptr || file->project == nullptr) return;
  m_statusField.SetText(
      FromQString(BrowserFormat(kStringFileParent, {ToQString(file->project->GetFullPath())}), false));
}

void CFileStatusSearchDialog::OnViewFile() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || !IsFileCommandEnabled(L::kCommandViewFile)) return;
  // Taken once, so that all selected files are viewed for the same time.
  const QVFileTime now = GetCurrentUtcFileTime();
  // One request per file: each starts when the one before it ended.
  for (CFileEntity* file : m_list.GetSelectedFiles()) {
    // One text file in the selection is enough to enable the command, so the others are passed
    // over here.
    if (!file->IsTextByExtension()) continue;
    // No version given: the frame's request takes the current one.
    GuiEnvironment().Requests().WhenIdle(this,
                                         [frame, file, now] { (void)frame->ViewFileVersion(file, nullptr, now); });
  }
  UpdateControlStates();
}

void CFileStatusSearchDialog::OnEditFile() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || !IsFileCommandEnabled(L::kCommandEditFile)) return;
  for (CFileEntity* file : m_list.GetSelectedFiles()) {
    if (!file->CanEditAsText()) continue;
    GuiEnvironment().Requests().WhenIdle(this, [frame, file] { (void)frame->OpenFileInShell(file); });
  }
  QPointer<D> self(this);
  // Queued after the openings, so the rows are refreshed when those have run; the dialog may have
  // gone by then.
  GuiEnvironment().Requests().WhenIdle(this, [self] {
    if (self != nullptr) (void)self->m_list.RefreshAllEntries();
  });
}

void CFileStatusSearchDialog::OnCheckOut() {
  if (!IsFileCommandEnabled(L::kCommandCheckOut)) return;
  QPointer<D> self(this);
  (void)m_list.CheckOut([self](bool) {
    if (self == nullptr) return;
    // After the check-out the parent's working folder is checked before the rows are refreshed.
    if (self->m_parent != nullptr) (void)self->m_parent->CheckWorkingFolderExists();
    (void)self->m_list.RefreshAllEntries();
    self->UpdateControlStates();
  });
}

void CFileStatusSearchDialog::OnDelete() {
  if (!IsFileCommandEnabled(L::kCommandDelete)) return;
  QPointer<D> self(this);
  (void)m_list.DeleteFiles([self](bool changed) {
    if (self == nullptr) return;
    // When nothing changed, or there is no view or parent to read again, the rows keep their files
    // and only the commands are updated.
    if (!changed || self->m_view == nullptr || self->m_parent == nullptr) {
      self->UpdateControlStates();
      return;
    }
    // The re-read frees the parent's entities: the rows let go of theirs
    // first and keep the ids to find the fresh ones.
    std::vector<int64_t> ids;
    for (int32_t index = 0; index < self->m_list.GetRowCount(); ++index) {
      CFileListControlEntry* row = self->m_list.GetFileEntry(index);
      // A row without an entry still adds an id, -1, so that position i in the ids stays row i.
      // RebindAfterDelete matches the two by index.
      ids.push_back(row != nullptr ? row->GetFileId() : -1);
      if (row != nullptr) row->SetFile(nullptr);
    }
    self->m_view->RefreshProjectQuietly(self->m_parent);
    self->RebindAfterDelete(std::move(ids));
  });
}

void CFileStatusSearchDialog::RebindAfterDelete(std::vector<int64_t> ids) {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || m_view == nullptr) return;
  // Looked up on the request thread after the re-read: a file of a
  // subproject loads that project again.
  m_view->Request<std::shared_ptr<std::vector<CFileEntity*>>>(
      [manager, ids] {
        auto files = std::make_shared<std::vector<CFileEntity*>>();
        // The id -1 gives a null file in its place, so the result keeps the order of the rows.
        for (const int64_t id : ids) files->push_back(id != -1 ? manager->FindFileById(id) : nullptr);
        return files;
      },
      [self = QPointer<D>(this)](std::shared_ptr<std::vector<CFileEntity*>> files) {
        if (self == nullptr) return;
        for (int32_t index = 0; index < self->m_list.GetRowCount(); ++index) {
          CFileListControlEntry* row = self->m_list.GetFileEntry(index);
          const auto at = static_cast<size_t>(index);
          // The size test covers a list that has more rows now than when the ids were collected.
          if (row != nullptr && at < files->size()) row->SetFile((*files)[at]);
        }
        // Every id is in the cache now: the rebind reads no server.
        (void)self->m_list.RebindFileEntities();
        (void)self->m_list.RefreshAllEntries();
        // Counted again, since the list may have fewer rows after the deletion.
        self->ShowCount();
        self->UpdateControlStates();
      });
}

// --- ending -------------------------------------------------------------------------------------

void CFileStatusSearchDialog::OnCancel() { OnClose(); }

void CFileStatusSearchDialog::closeEvent(QCloseEvent* event) {
  // Keeps Qt from closing the window at once; during a search it has to stay until the completion.
  event->ignore();
  OnClose();
}

void CFileStatusSearchDialog::OnClose() {
  // The Cancel command of the dialog and the close box both end here. Once CompleteClose has
  // begun, further calls do nothing.
  if (m_closing) return;
  if (m_searching) {
    // Ends in the search's completion; the window stays and paints.
    m_keepRunning->store(false);
    // FinishSearch sees this flag and calls CompleteClose. Until then it also keeps a new search
    // and the file commands off.
    m_closePending = true;
    UpdateControlStates();
    return;
  }
  CompleteClose();
}

// Reached from OnClose when no search runs, or from FinishSearch when a close is pending.
void CFileStatusSearchDialog::CompleteClose() {
  if (m_closing) return;
  // Set before the steps below, so that a close request arriving during them is ignored.
  m_closing = true;
  m_closePending = false;
  m_patternText = FromQString(m_pattern->text().left(kPatternLimit), false);
  (void)SaveToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  // The tool bar layout and the placement are stored while the window is still shown.
  SaveWindowPlacement();
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_checkedOut, m_edited, m_notEdited, m_notCheckedOut, m_missing, m_renegade,
                                       m_stale, m_fileDate, m_pattern, m_users}) {
    control->setEnabled(false);
  }
  hide();
  OnClosing();
  // Ends the dialog with the cancel id in each case, so its result does not tell whether a search
  // was made.
  done(kDialogCancelId);
}

// --- layout and placement -----------------------------------------------------------------------

void CFileStatusSearchDialog::OnResized() {
  // Lays the window out from top to bottom: top holds the upper edge of the next row, and the list
  // takes what is left.
  const CPixelRect layout = GetLayoutRect();
  const int left = layout.left + kEdgeGap;
  const int right = layout.right - kEdgeGap;
  // Both labels get the width of the wider one plus 8, so the two fields start at the same x:
  // hints of 70 and 60 give 78.
  const int labelWidth = std::max(m_parentLabel->sizeHint().width(), m_patternLabel->sizeHint().width()) + 8;
  int top = layout.top + 8;
  m_parentLabel->setGeometry(left, top + 2, labelWidth, kFieldHeight - 4);
  m_parentField.setGeometry(left + labelWidth, top, std::max(0, right - left - labelWidth), kFieldHeight);
  top += kFieldHeight + 6;
  m_patternLabel->setGeometry(left, top + 2, labelWidth, kFieldHeight - 4);
  m_pattern->setGeometry(left + labelWidth, top, std::max(0, right - left - labelWidth), kFieldHeight + 2);
  top += kFieldHeight + 12;

  const int boxHeight = m_checkedOut->sizeHint().height();
  const int step = boxHeight + kGridRowGap;
  const int groupTop = top;
  // Holds four rows below the caption. With boxes 17 high the step is 17 + 5 = 22 and the group is
  // 24 + 4 * 22 + 4 = 116 high.
  const int groupHeight = kGridFirstRow + 4 * step + 4;
  m_group.setGeometry(left, groupTop, std::max(0, right - left), groupHeight);
  // Rows count from 1 and the column is an offset from the group's left edge. With a step of 22,
  // row 3 starts at 24 + 2 * 22 = 68 below the group's top.
  const auto cell = [&](QWidget* control, int column, int row, int width) {
    control->setGeometry(left + column, groupTop + kGridFirstRow + (row - 1) * step, width, boxHeight);
  };
  cell(m_checkedOut, 12, 1, 110);
  cell(m_edited, 32, 2, 95);
  cell(m_notEdited, 32, 3, 95);
  cell(m_notCheckedOut, 12, 4, 115);
  cell(m_missing, 132, 1, 85);
  cell(m_renegade, 132, 2, 85);
  cell(m_stale, 132, 3, 85);
  cell(m_fileDate, 222, 1, 110);
  cell(m_dateAdded, 242, 2, 165);
  cell(m_modificationDate, 242, 3, 165);
  // Placed by hand in the fourth row, hence 3 steps, because the field is 2 pixels higher than a
  // box.
  m_timeField.setGeometry(left + 242, groupTop + kGridFirstRow + 3 * step, 165, boxHeight + 2);
  cell(m_userLabel, 412, 1, 38);
  const int userLeft = left + 452;
  // Takes the rest of the group's width less 12, but keeps at least 120 pixels in a narrow window.
  m_users->setGeometry(userLeft, groupTop + kUserFilterTop, std::max(120, right - 12 - userLeft),
                       m_users->sizeHint().height());

  top = groupTop + groupHeight + 8;
  // The count field stands at the right edge. The gap of 6 comes out of its 175, which leaves 169,
  // and the status field gets the rest.
  const int statusRight = right - kCountFieldWidth;
  m_statusField.setGeometry(left, top, std::max(0, statusRight - left), kFieldHeight);
  m_countField.setGeometry(statusRight + 6, top, std::max(0, right - statusRight - 6), kFieldHeight);
  top += kFieldHeight + 8;
  // Becomes 0, not negative, when the criteria already fill the window.
  const int listHeight = std::max(0, layout.bottom - kEdgeGap - top);
  m_listHost->setGeometry(left, top, std::max(0, right - left), listHeight);
  // Placed relative to the host, so it starts at 0, 0.
  m_list.setGeometry(0, 0, m_listHost->width(), listHeight);
  m_listPlaceholder->setGeometry(m_listHost->geometry());
  update();
}

void CFileStatusSearchDialog::RestoreWindowPlacement() {
  RestoreSearchDialogPlacement(*this, EClientWindow::kFileStatusSearchDialog);
}

void CFileStatusSearchDialog::SaveWindowPlacement() {
  SaveSearchDialogPlacement(*this, EClientWindow::kFileStatusSearchDialog);
}

// --- the project view's command -----------------------------------------------------------------

bool RunFileStatusSearchDialog(CProjectView* view) {
  // False means that the dialog was not shown; true means only that it ran, whatever was searched
  // or found.
  if (view == nullptr || view->GetFrame() == nullptr) return false;
  CFileStatusSearchDialog dialog(view);
  // These follow the construction, because the constructor resets the view and the parent project.
  // With no project selected the parent is null, and the search covers the whole database.
  dialog.SetOwnerFrame(view->GetFrame());
  dialog.SetProjectView(view);
  dialog.SetParentProject(view->GetSelectedProject());
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  (void)view->RefreshFileViewStates();
  return true;
}
