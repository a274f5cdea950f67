/*
 * Searches below a target project for folders and files matching a pattern, shows the finds in a
 * check-box tree and adds the checked ones to the project. StartSearch snapshots the controls and
 * runs the search on the request runner; its batches reach OnSearchBatch on the GUI thread and
 * FinishSearch ends it. OnAdd copies the checks into the result entries, CAddRun walks them on the
 * request thread and FinishAdd updates the tree and reports the counts. m_results owns the
 * entries, which point to their tree rows through item. m_searching and m_adding lock the dialog,
 * and a close requested meanwhile waits in m_closePending for the completion.
 */
#include "client/browser/AddNewDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <utility>

#include "SearchDialogSupport.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientPictures.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectView.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using D = CAddNewDialog;

// The size in dialog units; the constructor converts it to pixels with the template font.
constexpr int kTemplateWidth = 282;
constexpr int kTemplateHeight = 303;
constexpr uint32_t kBoxOk = 0x00;
constexpr uint32_t kBoxInformation = 0x40;
constexpr int32_t kProgressNotifyFolder = 3;
constexpr int32_t kProgressNotifyFile = 4;

// text with each "%ld" in turn replaced by the next number.
QString WithNumbers(QString text, std::initializer_list<int32_t> numbers) {
  // The search position moves past each inserted number. "%ld of %ld" with {3, 12} becomes "3 of
  // %ld", then the next hit at 5 gives "3 of 12". Surplus numbers are dropped and surplus
  // placeholders stay in the text.
  qsizetype from = 0;
  for (const int32_t number : numbers) {
    const qsizetype at = text.indexOf(QStringLiteral("%ld"), from);
    if (at < 0) break;
    const QString shown = QString::number(number);
    text.replace(at, 3, shown);
    from = at + shown.size();
  }
  return text;
}

// Null without a main frame or without its options; callers then fall back to the defaults or skip
// saving.
CClientInterfaceOptions* OptionsOf(const CClientResizableDialog& dialog) {
  CMainFrame* frame = dialog.GetMainFrame();
  return frame != nullptr ? frame->GetClientOptions() : nullptr;
}

void RegisterAddNewResources() {
  // The resources belong to the process, not to one dialog, so later openings must not register
  // them again.
  static bool registered = false;
  if (registered) return;
  registered = true;
  CCommandResources::RegisterToolBar(
      D::kToolBarId, {D::kCommandSearch, 0, D::kCommandCancelSearch, 0, D::kCommandAdd, 0, kHelpCommandId});
  CCommandResources::RegisterSubMenu(
      D::kMenu, D::kPopupPosition,
      CMenuItem::SubMenu(QStringLiteral("AddNewPopup"),
                         {CMenuItem::Command(D::kCommandSelectAll), CMenuItem::Command(D::kCommandUnselectAll),
                          CMenuItem::Separator(), CMenuItem::Command(D::kCommandExpandAll),
                          CMenuItem::Command(D::kCommandCollapseAll)}));
}

// The Add's walk over the result entries on the request thread; it reads
// the checks copied into them and writes only the entries' own fields.
class CAddRun {
 public:
  CAddRun(CDataManager* manager, CChangeSet* changeSet, CProgressIndicatorEvent* event)
      : m_manager(manager), m_changeSet(changeSet), m_event(event) {}

  // Returns true when the entry or something below it was added, and marks it as added. CopyChecks
  // clears item for an entry without a tree row, so such an entry is skipped here together with
  // its whole subtree.
  bool AddEntry(CAddNewDialogResultEntryBase* entry) {
    if (entry == nullptr || m_event->IsCancelled() || entry->item == nullptr) return false;
    const bool added = entry->GetKind() == CAddNewDialogResultEntryBase::kFileEntry
                           ? AddFile(static_cast<CAddNewDialogFileResultEntry&>(*entry))
                           : AddProject(static_cast<CAddNewDialogProjectResultEntry&>(*entry));
    if (added) entry->added = true;
    return added;
  }

  // Filled on the request thread and read by FinishAdd in the completion, after the walk has
  // ended.
  D::CAddCounts counts;
  // The entries whose folder now has its project.
  std::vector<CAddNewDialogProjectResultEntry*> madeProjects;

 private:
  // Makes the chosen change set the active one around a single add. Each path after SetActive has
  // to reach ClearActive, or the change set would stay active for later work; without a change set
  // both do nothing.
  void SetActive() {
    if (m_changeSet != nullptr) (void)m_manager->SetActiveChangeSet(m_changeSet);
  }
  void ClearActive() {
    if (m_changeSet != nullptr) (void)m_manager->ClearActiveChangeSet();
  }
  void Notify(CProjectEntity* project, const CCoreString& name, int32_t code) {
    m_event->item = project;
    m_event->secondItem = 0;
    m_event->text = name;
    m_event->Notify(code);
  }

  bool AddFile(CAddNewDialogFileResultEntry& file) {
    // A file goes into its own folder's project only: never into one
    // further up when that folder has none.
    CProjectEntity* project = file.parent != nullptr ? file.parent->project : nullptr;
    if (!file.checkable || !file.checked || !file.offerable || project == nullptr) return false;
    // The name goes into the progress event before the add starts, so the user sees the item being
    // worked on.
    const CCoreString name = file.GetName();
    Notify(project, name, kProgressNotifyFile);
    SetActive();
    bool added = false;
    if (!project->HasFullAccess()) {
      // Missing rights on the project set the flag without counting a failure. A file the project
      // already holds is neither added nor counted as failed.
      counts.rights = true;
    } else if (project->FindFileByName(name, true) == nullptr) {
      int32_t result = 0;
      if (project->AddFile(name, file.path, CCoreString(), &result) != nullptr) {
        ++counts.filesAdded;
        (void)MakeFileReadOnly(file.path);
        added = true;
      } else {
        // Result 2 is reported as missing rights and still counts as a failed file.
        if (result == 2) counts.rights = true;
        ++counts.filesFailed;
      }
    }
    ClearActive();
    return added;
  }

  // Makes the folder's project when it has none, then descends. A folder that already has a
  // project is not added itself, but its files and subfolders are still visited.
  bool AddProject(CAddNewDialogProjectResultEntry& entry) {
    bool added = false;
    if (entry.project == nullptr) {
      // A new folder that is unchecked or not offerable ends the branch: nothing below it is
      // added, even if checked, as it would have no project to go into.
      if (!entry.checkable || !entry.checked || !entry.offerable) return false;
      // The walk goes from parent to child, so a parent folder made a moment ago already has its
      // project here.
      CProjectEntity* parent = entry.parent != nullptr ? entry.parent->project : nullptr;
      if (parent == nullptr || entry.name.IsEmpty()) return false;
      Notify(parent, entry.name, kProgressNotifyFolder);
      SetActive();
      int32_t result = 3;
      // Made by someone else since the search: its files go there all the
      // same.
      CProjectEntity* made = parent->FindSubprojectByName(entry.name);
      if (made == nullptr) {
        result = 3;
        made = parent->CreateSubproject(entry.name, CCoreString(), GetCurrentUtcFileTime(), &result);
        if (result == 1 || result == 2) counts.rights = true;
        if (made != nullptr) {
          ++counts.projectsAdded;
          added = true;
        } else {
          ++counts.projectsFailed;
        }
      } else {
        // The project was found, not created: 0 lets the walk go on into the folder, while
        // projectsAdded and the return value stay untouched.
        result = 0;
      }
      ClearActive();
      if (made != nullptr) {
        // Set before the descent, because AddFile and the nested AddProject read the parent
        // entry's project.
        entry.project = made;
        madeProjects.push_back(&entry);
      }
      // A creation that reports a nonzero result stops here even if it returned a project; in that
      // case the project is counted and kept, but its contents are not walked.
      if (result != 0 || made == nullptr) return added;
    }
    // AddEntry stands left of the || on purpose: with the operands swapped, the first success
    // would short-circuit and skip all later siblings.
    for (const auto& file : entry.files) added = AddEntry(file.get()) || added;
    for (const auto& subproject : entry.subprojects) added = AddEntry(subproject.get()) || added;
    return added;
  }

  CDataManager* m_manager;
  CChangeSet* m_changeSet;
  CProgressIndicatorEvent* m_event;
};

}  // namespace

// The stop flag starts lowered, as no search is running; StartSearch replaces it with a fresh one.
// The event is shared so that the request thread can keep it alive.
CAddNewDialog::CAddNewDialog(QWidget* parent)
    : CClientResizableDialog(parent, kTemplateId),
      m_keepRunning(std::make_shared<std::atomic<bool>>(false)),
      m_event(std::make_shared<CProgressIndicatorEvent>()) {
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  RegisterAddNewResources();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Add New Projects and Files"));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  resize(units.X(kTemplateWidth), units.Y(kTemplateHeight));
  // Cancel Search, Esc and the close box must reach the dialog while the
  // runner searches.
  CRequestRunner::MarkAsBox(this);
  CreateControls();
}

CAddNewDialog::~CAddNewDialog() {
  // The search holds its own flag: it stops at its next check.
  m_keepRunning->store(false);
  // Tree first, results second, as everywhere the results are cleared. The entries' item pointers
  // refer to rows of this tree, so after DestroyControl the entries must not be used again.
  m_tree.DestroyControl();
  FreeResults();
}

void CAddNewDialog::CreateControls() {
  const auto label = [this](const char* text) {
    auto* made = new QLabel(QString::fromUtf8(text), this);
    return made;
  };
  m_parentLabel = label("Parent Project:");
  m_folderLabel = label("Working Folder:");
  m_specLabel = label("File Pattern:");
  // These fields are members of the dialog, not heap objects. They are destroyed before the
  // QWidget base deletes its children and leave the child list by themselves, so Qt does not
  // delete them a second time.
  for (auto [field, id] : {std::pair{&m_parentField, kParentFieldId}, std::pair{&m_folderField, kFolderFieldId},
                           std::pair{&m_totalField, kTotalFieldId}}) {
    field->setParent(this);
    field->setObjectName(QString::number(id));
  }
  (void)m_specGroup.CreateInParent(this, kSpecGroupId);
  m_specGroup.setObjectName(QString::number(kSpecGroupId));
  m_specGroup.SetCaption(QStringLiteral("File Pattern"));
  m_specGroup.lower();
  (void)m_specField.CreateInParent(this, kSpecFieldId);
  m_specField.setObjectName(QString::number(kSpecFieldId));
  m_include = new QRadioButton(QStringLiteral("&Include (search for all files matching the file pattern)"), this);
  m_include->setObjectName(QString::number(kIncludeId));
  m_exclude =
      new QRadioButton(QStringLiteral("&Exclude (search for all files except those matching the file pattern)"),
                       this);
  m_exclude->setObjectName(QString::number(kExcludeId));
  m_subfolders = new QCheckBox(QStringLiteral("Include Sub&folders"), this);
  m_subfolders->setObjectName(QString::number(kSubfoldersId));
  m_includeAll = new QCheckBox(QStringLiteral("Include All"), this);
  m_includeAll->setObjectName(QString::number(kIncludeAllId));
  // The empty rectangles are placeholders; OnResized gives the group, button and field their
  // places.
  m_association.Create(this, QRect(), QRect(), QRect());
  m_tree.setParent(this);
  m_tree.SetDialog(this);
  m_tree.SetDragEnabled(false);
  // clicked, unlike toggled, is not emitted by setChecked, so loading the stored mode does not run
  // these handlers and save a pattern under the wrong mode.
  connect(m_include, &QRadioButton::clicked, this, [this] { OnIncludeClicked(); });
  connect(m_exclude, &QRadioButton::clicked, this, [this] { OnExcludeClicked(); });
  connect(m_includeAll, &QCheckBox::clicked, this, [this] { OnIncludeAllClicked(); });
  connect(&m_specField, &CEditField::changed, this, [this](int) { UpdateControls(); });
  connect(m_association.Button(), &QPushButton::clicked, this, [this] {
    // The change set is fixed while a search or an Add runs, because the Add takes m_changeSet
    // along when it starts.
    if (!IsConnected() || m_searching || m_adding) return;
    m_tree.setEnabled(false);
    m_association.Choose(GetMainFrame(), this);
    m_changeSet = m_association.GetChangeSet();
    UpdateControls();
  });
}

void CAddNewDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto add = [table](int id, CCommandTable::Handler handler, std::function<bool()> test) {
    (void)AddCaptionedCommand(*table, id, std::move(handler), std::move(test));
  };
  add(kCommandSearch, [this] { StartSearch(); }, [this] { return CanSearch(); });
  // The test fails as soon as the flag is lowered, so a cancel cannot be repeated while the search
  // is still winding down.
  add(kCommandCancelSearch, [this] { CancelSearch(); }, [this] { return m_searching && m_keepRunning->load(); });
  // The search itself keeps the runner busy; without this the command would be blocked exactly
  // when it is needed.
  table->AllowWhileBusy(kCommandCancelSearch);
  add(kCommandAdd, [this] { OnAdd(); }, [this] { return CanAdd(); });
  const auto idle = [this] { return !m_searching && !m_adding; };
  add(
      kCommandSelectAll,
      [this] {
        (void)m_tree.SetAllChecks(true);
        UpdateControls();
      },
      [this, idle] {
        // Enabled while something is left to check: with 5 checkable entries it is on at 3 checked
        // and off at 5.
        const int32_t checked = m_tree.GetCheckedCount();
        return idle() && m_tree.GetCheckableCount() > 0 && checked < m_tree.GetCheckableCount();
      });
  add(
      kCommandUnselectAll,
      [this] {
        (void)m_tree.SetAllChecks(false);
        UpdateControls();
      },
      [this, idle] { return idle() && m_tree.GetCheckedCount() > 0; });
  add(
      kCommandExpandAll,
      [this] {
        m_tree.ExpandAll();
        UpdateControls();
      },
      idle);
  add(
      kCommandCollapseAll,
      [this] {
        m_tree.CollapseAll();
        UpdateControls();
      },
      idle);
  table->Add(kHelpCommandId, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
  });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
}

bool CAddNewDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  m_specField.UseFontOf(this);
  // Taken before RestoreWindowPlacement, so the initial size and not the stored one becomes the
  // lower limit.
  SetMinimumSize(width(), height());
  CMainFrame* frame = GetMainFrame();
  // Without a frame the dialog opens with neither commands nor toolbar, which is why later code
  // tests GetCommandTarget for null.
  if (frame == nullptr) return true;
  if (frame->GetClientOptions() != nullptr) SetOptions(frame->GetClientOptions());
  (void)SetIcon(kIconClient);
  m_event->SetOwnerView(m_view);
  // Without a target project the tree is not created and the pattern is not loaded; CanSearch and
  // StartSearch then refuse.
  if (m_target != nullptr) {
    m_parentField.SetText(m_target->GetFullPath());
    m_folderField.SetText(m_target->effectiveWorkingFolder);
    m_tree.SetProjectView(m_view);
    (void)m_tree.CreateControl();
    (void)m_tree.SetCheckboxImages(CAddNewDialogDisplay::kCheckboxBitmap);
    LoadFileSpecMode();
  }
  (void)m_specGroup.InitializeFromDialogItem(this, frame);
  m_association.Prepare(this, frame);
  m_association.SetChangeSet(m_changeSet);
  AddCommands();
  (void)CreateToolBar(kStringToolBarTitle, kToolBarId, kPictureNormal, kPictureHot, kPictureDisabled, kBarPositionTop,
                      kIconSize);
  for (const int command : {kCommandSearch, kCommandCancelSearch, kCommandAdd}) (void)SetToolbarButtonCaption(command);
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  RestoreWindowPlacement();
  RepositionBars();
  OnResized();
  m_subfolders->setChecked(true);
  m_includeAll->setChecked(false);
  if (m_changeSet != nullptr) {
    m_association.Field()->SetText(
        FromQString(FillTextArguments(ToQString(ClientText(kStringChangeSetChosen)),
                                      {ToQString(m_changeSet->GetDisplayName())}),
                    false));
  }
  UpdateControls();
  // Comes last because StartSearch reads the pattern, mode and check boxes at once; any control
  // set after it would not reach the search.
  if (m_autoSearch) StartSearch();
  return true;
}

// --- file pattern and mode ---------------------------------------------------------------

void CAddNewDialog::LoadFileSpecMode() {
  // Include is the mode when there are no options or none is stored. m_includeMode has to match
  // the buttons before the first click, since the click handlers compare against it.
  bool include = true;
  if (CClientInterfaceOptions* options = OptionsOf(*this); options == nullptr || !options->GetAddNewInclude(include)) {
    include = true;
  }
  m_include->setChecked(include);
  m_exclude->setChecked(!include);
  m_includeMode = include;
  LoadFileSpec();
}

void CAddNewDialog::LoadFileSpec() {
  // Each mode has its own stored pattern; an empty one counts as not stored and gives "*.*". The
  // button must be set before this runs, as it selects which of the two is read.
  CCoreString spec("*.*");
  if (CClientInterfaceOptions* options = OptionsOf(*this)) {
    const CCoreString stored = m_include->isChecked() ? options->GetAddNewIncludeSpec() : options->GetAddNewExcludeSpec();
    if (!stored.IsEmpty()) spec = stored;
  }
  m_specField.SetText(spec);
}

void CAddNewDialog::SaveFileSpec() {
  CClientInterfaceOptions* options = OptionsOf(*this);
  if (options == nullptr) return;
  const CCoreString text = m_specField.GetText();
  if (m_include->isChecked()) {
    (void)options->SetAddNewIncludeSpec(text);
  } else {
    (void)options->SetAddNewExcludeSpec(text);
  }
  (void)options->SetAddNewInclude(m_include->isChecked());
}

void CAddNewDialog::OnIncludeClicked() {
  // By now the button has already switched, but m_includeMode still holds the mode before the
  // click. With "*.obj" typed under Exclude, clicking Include stores "*.obj" as the exclude
  // pattern and then loads the include pattern into the field. UpdateControls brings m_includeMode
  // up to date afterwards.
  if (!m_includeMode) {
    if (CClientInterfaceOptions* options = OptionsOf(*this)) (void)options->SetAddNewExcludeSpec(m_specField.GetText());
  }
  LoadFileSpec();
  UpdateControls();
}

void CAddNewDialog::OnExcludeClicked() {
  // The mirror case: the text still in the field belongs to Include and is stored there before the
  // exclude pattern replaces it.
  if (m_includeMode) {
    if (CClientInterfaceOptions* options = OptionsOf(*this)) (void)options->SetAddNewIncludeSpec(m_specField.GetText());
  }
  LoadFileSpec();
  UpdateControls();
}

void CAddNewDialog::OnIncludeAllClicked() {
  const bool all = m_includeAll->isChecked();
  // With everything included the pattern and its mode are locked, but the text stays in the field
  // and returns to use when the box is cleared.
  m_specField.setEnabled(!all);
  m_include->setEnabled(!all);
  m_exclude->setEnabled(!all);
  UpdateControls();
}

// --- rules --------------------------------------------------------------------------------------

bool CAddNewDialog::CanSearch() const {
  if (m_searching || m_adding || m_closePending || m_target == nullptr) return false;
  const QString& text = m_specField.Text();
  // Excluding "*" would leave nothing to find. The comparison is exact, so other patterns are
  // accepted in either mode.
  return !text.isEmpty() && !(m_exclude->isChecked() && text == QStringLiteral("*"));
}

bool CAddNewDialog::CanAdd() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_searching || m_adding || m_closePending || m_results.empty() ||
      m_tree.GetCheckedCount() <= 0) {
    return false;
  }
  // The change set association has the last word. Its Update call is also why this test is not
  // const.
  return m_association.Update(frame, m_target, true);
}

// Locks everything first and reopens the tree only when no search, Add or pending close is under
// way. Call it after each change of these flags, of the checks or of the mode; it also refreshes
// the commands' states.
void CAddNewDialog::UpdateControls() {
  m_tree.setEnabled(false);
  m_association.Button()->setEnabled(false);
  m_association.Field()->setEnabled(false);
  m_totalField.SetText(
      FromQString(WithNumbers(BrowserQText(kStringTotalSelected), {m_tree.GetCheckedCount()}), false));
  if (!m_searching && !m_adding && !m_closePending) {
    m_tree.setEnabled(true);
    if (!m_results.empty() && m_tree.GetCheckedCount() > 0) {
      (void)m_association.Update(GetMainFrame(), m_target, true);
    }
  }
  m_includeMode = m_include->isChecked();
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
}

// --- the search ---------------------------------------------------------------------------------

CAddNewSearchInput CAddNewDialog::TakeSnapshot() const {
  // Runs on the GUI thread, so the request thread works on copied values and never reads a widget.
  CAddNewSearchInput input;
  input.pattern = m_specField.GetText();
  input.include = m_include->isChecked();
  input.includeSubfolders = m_subfolders->isChecked();
  input.includeAll = m_includeAll->isChecked();
  return input;
}

void CAddNewDialog::StartSearch() {
  if (m_searching || m_adding || m_closePending || m_target == nullptr) return;
  m_searching = true;
  // Each search gets its own flag instead of reusing the last one: raising a shared flag again
  // could revive an earlier search that was told to stop.
  m_keepRunning = std::make_shared<std::atomic<bool>>(true);
  m_batchesReceived = 0;
  // -1 means that the completion has not yet said how many batches to expect.
  m_batchesAwaited = -1;
  m_tree.DestroyControl();
  FreeResults();
  UpdateControls();
  const CAddNewSearchInput input = TakeSnapshot();
  std::shared_ptr<const std::atomic<bool>> keep = m_keepRunning;
  CProjectEntity* target = m_target;
  QPointer<CAddNewDialog> self(this);
  // Batches are posted through the application object rather than the dialog, which may be gone by
  // then; self is tested when the posted call runs.
  QObject* relay = QCoreApplication::instance();
  GuiEnvironment().Requests().WhenIdle(this, [self, input, keep, target, relay] {
    if (self == nullptr) return;
    const bool started = GuiEnvironment().Requests().Run<int32_t>(
        self,
        [input, keep, target, self, relay] {
          CAddNewSearch search(input, keep);
          int32_t batches = 0;
          (void)search.Run(target, [&batches, self, relay](std::unique_ptr<CAddNewDialogProjectResultEntry> root) {
            ++batches;
            // A lambda holding a unique_ptr could not be copied. The shared wrapper keeps it
            // copyable and still frees the batch if the dialog no longer takes it.
            auto carried = std::make_shared<std::unique_ptr<CAddNewDialogProjectResultEntry>>(std::move(root));
            PostToGui(relay, [self, carried] {
              if (self != nullptr) self->OnSearchBatch(std::move(*carried));
            });
          });
          return batches;
        },
        [self](int32_t batches) {
          if (self != nullptr) self->FinishSearch(batches);
        });
    // When the runner refuses the request no completion follows, so the search is ended here;
    // otherwise the dialog would stay locked.
    if (!started) self->FinishSearch(0);
  });
}

void CAddNewDialog::OnSearchBatch(std::unique_ptr<CAddNewDialogProjectResultEntry> root) {
  // Counted even after a cancel, when the batch itself is dropped: FinishSearch waits for the full
  // number and would never end otherwise.
  ++m_batchesReceived;
  if (root != nullptr && m_keepRunning->load()) {
    (void)m_tree.DisplayResultEntry(root.get(), nullptr);
    // The move hands over ownership only; the entry keeps its address, so the pointer given to the
    // tree stays valid.
    m_results.push_back(std::move(root));
  }
  if (m_batchesAwaited >= 0 && m_batchesReceived >= m_batchesAwaited) FinishSearch(m_batchesAwaited);
}

void CAddNewDialog::FinishSearch(int32_t batches) {
  // The completion may overtake posted batches. With 3 sent and 2 received, 3 is noted and the
  // method returns; the third batch then calls FinishSearch(3), which passes this test.
  if (m_batchesReceived < batches) {
    m_batchesAwaited = batches;
    return;
  }
  m_batchesAwaited = -1;
  const bool cancelled = !m_keepRunning->load();
  bool found = false;
  // A cancelled search shows nothing: the partial finds are thrown away.
  if (cancelled) {
    m_tree.DestroyControl();
    FreeResults();
  } else if (!m_results.empty()) {
    found = true;
    (void)m_tree.UpdateLinesStyle();
    m_tree.ExpandRootEntries();
    (void)m_tree.SetAllChecks(true);
    // The pictures ask the project view about each project: only now,
    // with the runner idle.
    m_tree.RefreshAllEntries();
  }
  m_found = found;
  QPointer<CAddNewDialog> self(this);
  // Neither a cancelled search nor the automatic one reports an empty result; the automatic one
  // closes the dialog instead.
  if (!found && !cancelled && !m_autoSearch) {
    PostToGui(this, [self] {
      if (self != nullptr) self->ShowNoResults();
    });
  }
  if (!found && m_autoSearch) {
    m_keepRunning->store(false);
    PostToGui(this, [self] {
      if (self != nullptr) self->close();
    });
  }
  // Cleared after both tests above, so that only the first search is treated as automatic.
  m_autoSearch = false;
  m_searching = false;
  UpdateControls();
  RepositionBars();
  // A close requested during the search was put off until here; m_searching is already false, so
  // nothing holds it back any more.
  if (m_closePending) CompleteClose();
}

void CAddNewDialog::ShowNoResults() {
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowMessage(this, BrowserText(kStringNoResults), kBoxInformation);
}

void CAddNewDialog::CancelSearch() {
  // Lowers the flag and leaves m_searching set: the dialog stays locked until FinishSearch has
  // run.
  if (m_searching) m_keepRunning->store(false);
  UpdateControls();
}

void CAddNewDialog::FreeResults() { m_results.clear(); }

// --- the context menu ---------------------------------------------------------------------------

void CAddNewDialog::ShowContextMenu(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  // Brings the command states up to date before the menu is shown.
  UpdateControls();
  CMainFrame* frame = GetMainFrame();
  CCommandTable* table = GetCommandTarget();
  if (entry == nullptr || frame == nullptr || table == nullptr) return;
  const int command =
      frame->TrackPopupMenu(kMenu, kPopupPosition, globalPoint.x(), globalPoint.y(), this, this, kTrackReturnCommand);
  // 0 means that the menu was left without a choice.
  if (command != 0) table->Post(command);
}

// --- Add ----------------------------------------------------------------------------------------

void CAddNewDialog::CopyChecks(CAddNewDialogProjectResultEntry& entry) {
  // The request thread must not read the tree, so the checks are copied on the GUI thread before
  // the Add. An entry without a row becomes unchecked and loses its item, which makes CAddRun skip
  // it.
  const auto copy = [this](CAddNewDialogResultEntryBase& result) {
    const CAddNewDialogDisplayEntry* shown = m_tree.FindDisplayEntry(result.item);
    result.checkable = shown != nullptr && shown->IsCheckable();
    result.checked = shown != nullptr && shown->IsChecked();
    if (shown == nullptr) result.item = nullptr;
  };
  copy(entry);
  for (auto& file : entry.files) copy(*file);
  for (auto& subproject : entry.subprojects) CopyChecks(*subproject);
}

void CAddNewDialog::OnAdd() {
  m_tree.setEnabled(false);
  m_association.Button()->setEnabled(false);
  m_event->status = CEventNotify::kStatusContinue;
  m_counts = CAddCounts();
  SaveFileSpec();
  CClientDataManager* manager = GetDataManager();
  const int32_t checked = m_tree.GetCheckedCount();
  if (checked <= 0 || manager == nullptr || m_adding || m_searching) {
    UpdateControls();
    return;
  }
  // Has to finish before the request starts, as the walk decides by these copies alone.
  for (auto& root : m_results) CopyChecks(*root);
  m_adding = true;
  UpdateControls();
  if (m_view != nullptr) {
    (void)m_view->BeginProgress(kStringAddingTitle, m_event.get(), this);
    // The range is the number of checked rows.
    m_view->SetProgressRange(checked);
    m_view->SetProgressText(kStringAddingItem);
  }
  // Plain pointers into m_results. StartSearch and OnClose hold back while m_adding is set, so
  // neither frees the entries during the walk.
  std::vector<CAddNewDialogProjectResultEntry*> roots;
  for (auto& root : m_results) roots.push_back(root.get());
  auto run = std::make_shared<CAddRun>(manager, m_changeSet, m_event.get());
  // CAddRun holds the event as a plain pointer; this shared copy travels with the request and
  // keeps it alive.
  std::shared_ptr<CProgressIndicatorEvent> event = m_event;
  CProjectEntity* target = m_target;
  CProjectView* view = m_view;
  QPointer<CAddNewDialog> self(this);
  GuiEnvironment().Requests().WhenIdle(this, [self, roots, run, event, target, view] {
    if (self == nullptr) return;
    const bool started = GuiEnvironment().Requests().Run<bool>(
        self,
        [roots, run, event, target, view] {
          for (CAddNewDialogProjectResultEntry* root : roots) {
            // A cancel stops the walk but takes nothing back: what was added stays added and is
            // counted.
            if (event->IsCancelled()) break;
            (void)run->AddEntry(root);
          }
          if (view != nullptr) view->SetProgressPercent(100);
          if (target != nullptr) (void)target->RefreshBranchStateFlags();
          return true;
        },
        [self, run](bool) {
          if (self != nullptr) self->FinishAdd(run->counts, run->madeProjects);
        });
    // If the request is refused, FinishAdd still ends the progress display and unlocks the dialog.
    if (!started) self->FinishAdd(run->counts, run->madeProjects);
  });
}

void CAddNewDialog::FinishAdd(const CAddCounts& counts,
                              const std::vector<CAddNewDialogProjectResultEntry*>& madeProjects) {
  if (m_view != nullptr) (void)m_view->EndProgress();
  m_counts = counts;
  // Runs before PruneAddedItems, which may free the very entries these pointers refer to. The rows
  // of new projects turn plain and learn their project, so that the refresh below can use it.
  for (CAddNewDialogProjectResultEntry* entry : madeProjects) {
    if (entry->item == nullptr) continue;
    (void)m_tree.SetEntryKind(entry->item, CCheckboxTreeControlEntry::kPlain);
    if (CAddNewDialogDisplayEntry* shown = m_tree.FindDisplayEntry(entry->item)) shown->SetProject(entry->project);
  }
  PruneAddedItems();
  m_tree.RefreshAllEntries();
  // Lowered before the summary and UpdateControls, which would otherwise keep the tree locked.
  m_adding = false;
  m_addRan = true;
  ShowAddSummary();
  UpdateControls();
  if (m_closePending) CompleteClose();
}

void CAddNewDialog::PruneAddedItems() {
  for (auto& root : m_results) (void)root->PruneAdded();
  // Once nothing is left to check, the remaining rows go as well, and with m_results empty CanAdd
  // refuses until the next search.
  if (m_tree.GetCheckableCount() == 0) {
    m_tree.DestroyControl();
    FreeResults();
  }
}

void CAddNewDialog::ShowAddSummary() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  const CCoreString caption = BrowserText(kStringSummaryCaption);
  const auto show = [&](const QString& text, uint32_t style) {
    (void)frame->ShowMessageBox(this, FromQString(text, false), caption, style);
  };
  const CAddCounts& c = m_counts;
  // Missing rights take precedence over the failure counts. With 2 projects and 5 files added, the
  // rights message comes first and a second box reports the 2 and 5; with nothing added the first
  // stands alone.
  if (c.rights) {
    const QString name = m_target != nullptr ? ToQString(m_target->name) : QString();
    show(BrowserFormat(kStringNoRights, {name}), kBoxInformation);
    if (c.projectsAdded > 0 || c.filesAdded > 0) {
      show(WithNumbers(BrowserQText(kStringSomeAdded), {c.projectsAdded, c.filesAdded}), kBoxOk);
    }
    return;
  }
  // Also taken when both added counts are 0, as after an early cancel.
  if (c.projectsFailed == 0 && c.filesFailed == 0) {
    show(WithNumbers(BrowserQText(kStringAllAdded), {c.projectsAdded, c.filesAdded}), kBoxOk);
  } else if (c.projectsAdded > 0 || c.filesAdded > 0) {
    // The order of the numbers must match the placeholders: 2 projects and 5 files added with 1
    // file failed gives 2, 5, 0, 1.
    show(WithNumbers(BrowserQText(kStringSomeFailed), {c.projectsAdded, c.filesAdded, c.projectsFailed, c.filesFailed}),
         kBoxOk);
  } else {
    show(WithNumbers(BrowserQText(kStringAllFailed), {c.projectsFailed, c.filesFailed}), kBoxOk);
  }
}

// --- ending -------------------------------------------------------------------------------------

void CAddNewDialog::OnOK() {
  // Enter starts a search here and does not close the dialog.
  if (CanSearch()) StartSearch();
}

void CAddNewDialog::OnCancel() {
  // Ending the dialog can lead back into the closing methods; the flag lets the first call through
  // and stops the rest.
  if (m_closing) return;
  // The results cannot be freed under a running request, so this goes the deferred way of OnClose.
  if (m_searching || m_adding) {
    OnClose();
    return;
  }
  m_closing = true;
  m_tree.DestroyControl();
  FreeResults();
  hide();
  OnClosing();
  done(kDialogCancelId);
}

void CAddNewDialog::closeEvent(QCloseEvent* event) {
  // Ignored so that Qt does not hide the window itself; OnClose decides whether it can end now or
  // has to wait.
  event->ignore();
  OnClose();
}

void CAddNewDialog::OnClose() {
  if (m_closing) return;
  // Stops a running search at its next check. An Add does not look at this flag, so it runs to its
  // end and the close waits for it.
  m_keepRunning->store(false);
  if (m_searching || m_adding) {
    // Ends in the completion; the window keeps painting meanwhile.
    m_closePending = true;
    UpdateControls();
    return;
  }
  CompleteClose();
}

void CAddNewDialog::CompleteClose() {
  if (m_closing) return;
  // Set before any of the steps below, so that a nested close request returns at once.
  m_closing = true;
  m_closePending = false;
  (void)SaveToolBarLayout(kToolBarLayoutKey, kStringToolBarTitle);
  m_tree.setEnabled(false);
  m_association.Button()->setEnabled(false);
  // Reads the field and the buttons, so it runs while the dialog is still open.
  SaveFileSpec();
  m_tree.DestroyControl();
  FreeResults();
  AcceptAndClose();
}

// --- layout and placement -----------------------------------------------------------------------

void CAddNewDialog::OnResized() {
  const CDialogUnits u(CDialogUnits::TemplateFont());
  const CPixelRect layout = GetLayoutRect();
  const int top = layout.top + u.Y(4);
  const int left = layout.left + kEdgeGap;
  const int right = layout.right - kEdgeGap;
  // Takes dialog units relative to the top-left corner of the layout area, so the toolbar's space
  // is already left out.
  const auto place = [&](QWidget* control, int x, int y, int w, int h) {
    control->setGeometry(left + u.X(x), top + u.Y(y), w >= 0 ? u.X(w) : std::max(0, right - left - u.X(x)), u.Y(h));
  };
  // Runs from x to the right edge less inset. The pattern field at 75 with inset 7 thus ends 7
  // units inside its full-width group. The width is held at 0 or more in a narrow window.
  const auto stretch = [&](QWidget* control, int x, int y, int h, int inset) {
    const int from = left + u.X(x);
    control->setGeometry(from, top + u.Y(y), std::max(0, right - u.X(inset) - from), u.Y(h));
  };
  place(m_parentLabel, 0, 1, 58, 9);
  stretch(&m_parentField, 60, 0, 11, 0);
  place(m_folderLabel, 0, 15, 58, 9);
  stretch(&m_folderField, 60, 14, 11, 0);
  // The group covers 29 to 95 vertically, and the association group follows at 99; the labels,
  // field and buttons placed between share its area and must move along with it.
  stretch(&m_specGroup, 0, 29, 66, 0);
  place(m_specLabel, 7, 43, 66, 9);
  stretch(&m_specField, 75, 41, 13, 7);
  stretch(m_include, 7, 57, 10, 7);
  stretch(m_exclude, 7, 68, 10, 7);
  place(m_subfolders, 7, 80, 90, 10);
  place(m_includeAll, 110, 80, 80, 10);
  stretch(m_association.Group(), 0, 99, 34, 0);
  place(m_association.Button(), 7, 112, 80, 14);
  stretch(m_association.Field(), 93, 112, 14, 7);
  stretch(&m_totalField, 0, 138, 11, 0);
  // The total line ends at 149, and the tree takes all height left from 152 down, or none when the
  // window is too low.
  const int treeTop = top + u.Y(152);
  m_tree.setGeometry(left, treeTop, std::max(0, right - left), std::max(0, layout.bottom - kEdgeGap - treeTop));
  update();
}

void CAddNewDialog::RestoreWindowPlacement() {
  RestoreSearchDialogPlacement(*this, EClientWindow::kAddNewProjectsAndFilesDialog);
}

void CAddNewDialog::SaveWindowPlacement() {
  SaveSearchDialogPlacement(*this, EClientWindow::kAddNewProjectsAndFilesDialog);
}
