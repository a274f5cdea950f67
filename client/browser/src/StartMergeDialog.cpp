/*
 * Lets the user choose a merge direction, a label of the source project and a staging folder, and
 * keeps the choice in its members when it closes with success. The projects and the manager must
 * be set before use. OnInitDialog fetches both projects' labels in a request, OnLoaded settles
 * which directions are open, and LoadLabels fills the list. OnOK has ValidateChoice check the
 * folder in a second request, which ends in closing or in ResumeAfterRefusal. m_direction is 1 for
 * branch to base and 0 for base to branch, and m_idle is false while a request runs.
 */
#include "client/browser/StartMergeDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "IdleRequest.h"
#include "MergeStrings.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/MergeStagingFolder.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFolder.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kEdgeGap = 12;
constexpr uint32_t kBoxStop = kMbIconError;
// No is the default button, so pressing Enter alone neither agrees to a rebase nor to deleting a
// folder.
constexpr uint32_t kBoxYesNoStopNo = kMbYesNo | kMbIconError | kMbDefButton2;

// "/work/m" becomes "/work/m/", and a folder that ends in a slash stays as it is. An empty text
// stays empty, which UpdateButtons relies on to see that no folder was given.
QString WithSeparator(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString NameOf(const CProjectEntity* project) { return project != nullptr ? ToQString(project->name) : QString(); }

// Whether the project's contents are at hand, loading them when they are
// not: a project loaded before counts as well as one loaded now.
bool HasContents(CProjectEntity* project) {
  (void)project->EnsureLoaded();
  // Both flags count: a project can be loaded while the loading of its contents failed.
  return project->loaded != 0 && project->contentsLoadFailed == 0;
}

// What the opening fetched (request thread).
struct CFetched {
  // Stays false when either project's contents cannot be had, and the dialog then closes through
  // OnLoaded(false).
  bool loaded = false;
  std::vector<CLabelEntity*> sourceLabels;
  std::vector<CLabelEntity*> targetLabels;
  // -1 stands for a project without a branch label.
  int64_t sourceCreationLabel = -1;
  int64_t targetCreationLabel = -1;
  QVFileTime sourceSince = 0;
  QVFileTime targetSince = 0;
};

// What the folder check found of another merge (request thread).
struct CFolderUse {
  bool used = false;
  // Names of the two projects of the other merge. They are filled together or not at all; when
  // empty, the message names only the folder.
  QString first;
  QString second;
};

}  // namespace

CStartMergeHistoryViewControl::~CStartMergeHistoryViewControl() = default;

// Builds and connects the controls at their template places, given in dialog units. What depends
// on the projects, such as texts, list rows and open directions, waits for OnInitDialog.
CStartMergeDialog::CStartMergeDialog(QWidget* parent) : CClientResizableDialog(parent, kTemplateId) {
  RegisterMergeStrings();
  setObjectName(QStringLiteral("CStartMergeDialog"));
  setWindowTitle(QStringLiteral("Start Merge"));
  SetTemplateSize(283, 302);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto group = [&](int id, const char* caption, const QRect& rect) {
    auto* made = new CGroupBox();
    (void)made->CreateInParent(this, id);
    made->setObjectName(QString::number(id));
    made->SetCaption(QString::fromLatin1(caption));
    made->setGeometry(rect);
    // The box is a sibling of the controls inside its frame, so it goes to the bottom of the
    // stacking order to keep from covering them.
    made->lower();
    return made;
  };
  const auto field = [&](int id, const QRect& rect) {
    auto* made = new CStaticField(this);
    made->setObjectName(QString::number(id));
    made->setGeometry(rect);
    return made;
  };
  m_informationGroup = group(kInformationGroupId, "Merge Information", units.Rect(7, 7, 269, 48));
  (new QLabel(QStringLiteral("Branch Project:"), this))->setGeometry(units.Rect(15, 21, 60, 8));
  m_branchField = field(kBranchFieldId, units.Rect(78, 19, 190, 12));
  (new QLabel(QStringLiteral("Base Project:"), this))->setGeometry(units.Rect(15, 37, 60, 8));
  m_baseField = field(kBaseFieldId, units.Rect(78, 35, 190, 12));
  m_directionGroup = group(kDirectionGroupId, "Merge Direction", units.Rect(7, 59, 269, 40));
  m_commit = new QRadioButton(QStringLiteral("Commit Feature Branch To Base"), this);
  m_commit->setObjectName(QString::number(kCommitId));
  m_commit->setGeometry(units.Rect(15, 71, 250, 10));
  m_rebase = new QRadioButton(QStringLiteral("Merge Base Changes Into Branch"), this);
  m_rebase->setObjectName(QString::number(kRebaseId));
  m_rebase->setGeometry(units.Rect(15, 84, 250, 10));
  m_listCaption = field(kListCaptionId, units.Rect(7, 104, 269, 12));
  m_listHost = new QWidget(this);
  m_listHost->setObjectName(QString::number(kPlaceholderId));
  m_listHost->setGeometry(units.Rect(7, 119, 269, 100));
  m_stagingGroup = group(kStagingGroupId, "Staging Folder", units.Rect(7, 224, 269, 34));
  m_stagingLabel = new QLabel(QStringLiteral("Staging Folder:"), this);
  m_stagingLabel->setGeometry(units.Rect(15, 239, 55, 8));
  m_folderEdit = new QLineEdit(this);
  m_folderEdit->setObjectName(QString::number(kStagingEditId));
  m_folderEdit->setGeometry(units.Rect(72, 237, 170, 13));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(246, 237, 22, 13));
  m_merge = MakeDialogButton(this, "&Merge", kMergeId, units.Rect(117, 281, 50, 14));
  m_merge->setDefault(true);
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(171, 281, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(226, 281, 50, 14));
  resize(units.Rect(0, 0, 283, 302).size());
  connect(m_merge, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // The clicked signal, unlike toggled, is not sent by setChecked. OnLoaded and OnDirectionClicked
  // can therefore set a radio button without coming back here.
  connect(m_commit, &QRadioButton::clicked, this, [this] { OnDirectionClicked(); });
  connect(m_rebase, &QRadioButton::clicked, this, [this] { OnDirectionClicked(); });
  // textChanged also follows setText, so a folder taken from the options or the chooser reaches
  // UpdateButtons like a typed one.
  connect(m_folderEdit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  ResetMergeChoice();
}

// The list holds plain pointers to the objects in m_elements, so it is emptied before they are
// freed.
CStartMergeDialog::~CStartMergeDialog() {
  (void)m_list.ResetContents();
  m_elements.clear();
}

// Clears the manager, the view and the projects too. The constructor calls it, so they have to be
// set after construction and again after each further call.
void CStartMergeDialog::ResetMergeChoice() {
  m_manager = nullptr;
  m_view = nullptr;
  m_source = m_displayBase = m_target = nullptr;
  m_label = nullptr;
  m_folder.clear();
  m_onlyRebase = m_onlyCommit = false;
  m_direction = 1;
  m_sourceSide = {};
  m_targetSide = {};
  // With the current time as limit, no label made earlier counts as new until the request of
  // OnInitDialog brings the real times.
  m_sourceSide.since = m_targetSide.since = GetCurrentUtcFileTime();
}

void CStartMergeDialog::SetProjects(CProjectEntity* branch, CProjectEntity* base) {
  m_source = branch;
  // Kept apart from m_target, because SwapSides exchanges m_source and m_target while the base
  // shown to the user remains the same.
  m_displayBase = base;
  m_target = base;
}

QString CStartMergeDialog::ListCaption() const { return m_listCaption->FullText(); }

// Returns the button pressed, or 0 without a main frame. Callers that ask a question go on only
// for kIdYes.
int CStartMergeDialog::Say(int32_t id, std::initializer_list<QString> arguments, uint32_t type) {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr ? frame->ShowMessage(this, FromQString(ClientFormat(id, arguments), false), type) : 0;
}

bool CStartMergeDialog::OnInitDialog() {
  const bool started = CClientResizableDialog::OnInitDialog();
  CMainFrame* frame = GetMainFrame();
  for (CGroupBox* box : {m_informationGroup, m_directionGroup, m_stagingGroup}) {
    (void)box->InitializeFromDialogItem(this, frame);
  }
  for (CStaticField* made : {m_branchField, m_baseField, m_listCaption}) made->SetFocusColouring(false);
  // Without both projects and a frame there is nothing to fetch, so no request is started and
  // Close is the one button left enabled.
  if (m_source == nullptr || m_displayBase == nullptr || m_target == nullptr || frame == nullptr) {
    SetControlsEnabled(false);
    m_close->setEnabled(true);
    return started;
  }
  SetOptions(frame->GetOptions());
  (void)SetIcon(1000);
  // The template's size becomes the minimum before the stored placement is applied; a smaller
  // stored size is raised to it further down.
  SetMinimumSize(width(), height());
  m_branchField->SetText(m_source->name);
  m_baseField->SetText(m_displayBase->name);
  m_list.SetOwnerFrame(frame);
  m_list.SetNotify([this] { UpdateButtons(); });
  (void)m_list.CreateInParentDefault(m_listHost);
  m_listHost->show();
  if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
    CCoreString last;
    if (options->GetString(kOptionMergeDataFolder, last)) m_folderEdit->setText(ToQString(last));
  }
  // Either project may carry the type, so the wording does not depend on which one is the source.
  const auto isType = [this](int32_t type) {
    return m_source->projectType == type || m_target->projectType == type;
  };
  const bool workspace = isType(kProjectTypeWorkspace);
  if (workspace) {
    m_commit->setText(ToQString(ClientText(kStringCommitWorkspace)));
    m_rebase->setText(ToQString(ClientText(kStringMergeParentToWorkspace)));
  } else if (isType(kProjectTypeFeature)) {
    m_commit->setText(ToQString(ClientText(kStringCommitFeature)));
  } else {
    m_commit->setText(ToQString(ClientText(kStringDeliverBranch)));
  }
  // A maintenance project only delivers to its base, unless a workspace is on one of the two
  // sides. OnLoaded may add further limits once the labels are known.
  m_onlyCommit = isType(kProjectTypeMaintenance) && !workspace;
  for (QWidget* control : std::initializer_list<QWidget*>{m_informationGroup, m_branchField, m_baseField,
                                                          m_directionGroup, m_commit, m_rebase, m_listCaption,
                                                          m_listHost, m_stagingGroup, m_stagingLabel, m_folderEdit,
                                                          m_browse, m_merge, m_close, m_help}) {
    (void)RegisterControl(control);
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (frame->GetClientWindowPosition(kPlacementOption, left, top, w, h) && w > 0 && h > 0) {
    setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  } else {
    resize(width() + 1, height());
  }
  OnResized();

  // Until the request is back the dialog can be neither accepted nor cancelled: its buttons are
  // disabled, and OnOK and OnCancel return while m_idle is false.
  m_idle = false;
  SetControlsEnabled(false);
  // The request captures these copies and not the dialog, so it reads no member from another
  // thread and does not need the dialog to stay alive.
  CProjectEntity* source = m_source;
  CProjectEntity* target = m_target;
  QPointer<CStartMergeDialog> self(this);
  RunWhenIdle<std::shared_ptr<CFetched>>(
      this,
      [source, target] {
        auto got = std::make_shared<CFetched>();
        if (!HasContents(source) || !HasContents(target)) return got;
        // False only says a side has no labels: the other side may still
        // offer some.
        (void)source->GetLabels(&got->sourceLabels);
        (void)target->GetLabels(&got->targetLabels);
        // The name is dropped on purpose: asking for it here lets any loading it needs happen in
        // the request and not when the list shows its rows. The target's labels get the same,
        // since a change of direction lists them.
        for (CLabelEntity* label : got->sourceLabels) {
          CFileHistoryElementLabel probe;
          probe.entity = label;
          (void)probe.GetUserName();
        }
        for (CLabelEntity* label : got->targetLabels) {
          CFileHistoryElementLabel probe;
          probe.entity = label;
          (void)probe.GetUserName();
        }
        const CLabelEntity* sourceLabel = source->GetBranchLabel();
        const CLabelEntity* targetLabel = target->GetBranchLabel();
        got->sourceCreationLabel = sourceLabel != nullptr ? sourceLabel->GetEntityId() : -1;
        got->targetCreationLabel = targetLabel != nullptr ? targetLabel->GetEntityId() : -1;
        // The current time is the fallback: where GetLastMergeTimes leaves a time alone, no
        // earlier label is newer than it, and that side offers nothing.
        QVFileTime rebaseSince = GetCurrentUtcFileTime();
        QVFileTime deliverySince = rebaseSince;
        (void)source->GetLastMergeTimes(target, &rebaseSince, &deliverySince);
        // The delivery time belongs to the branch, the rebase time to its base.
        const bool sourceIsBase = source->FindBranchSource(target) == source;
        // Each side gets the time its own labels are measured against. If the source is the base,
        // it takes the rebase time and the target the delivery time; otherwise the two are the
        // other way round.
        got->sourceSince = sourceIsBase ? rebaseSince : deliverySince;
        got->targetSince = sourceIsBase ? deliverySince : rebaseSince;
        got->loaded = true;
        return got;
      },
      [self](std::shared_ptr<CFetched> got) {
        if (self == nullptr) return;
        self->m_idle = true;
        if (got == nullptr || !got->loaded) {
          self->OnLoaded(false);
          return;
        }
        // m_source and m_target are still the projects the request started with, because the
        // direction buttons are disabled until OnLoaded and SwapSides has not run.
        self->m_sourceSide = {self->m_source, got->sourceLabels, got->sourceCreationLabel, got->sourceSince};
        self->m_targetSide = {self->m_target, got->targetLabels, got->targetCreationLabel, got->targetSince};
        self->OnLoaded(true);
      });
  return started;
}

// New means strictly later than since: with since at 100, labels at 90, 100 and 120 count as 1, or
// as 0 if the last one is the creation label. LoadLabels must use the same test, so that a count
// above 0 means there are labels to offer.
int32_t CStartMergeDialog::CountNewLabels(const CSide& side) const {
  int32_t count = 0;
  for (const CLabelEntity* label : side.labels) {
    if (label->time > side.since && label->GetEntityId() != side.creationLabelId) ++count;
  }
  return count;
}

// A project and its side data must move together, or LoadLabels would list one project's labels
// under the other's name. A second call restores the first state.
void CStartMergeDialog::SwapSides() {
  std::swap(m_source, m_target);
  std::swap(m_sourceSide, m_targetSide);
}

void CStartMergeDialog::OnLoaded(bool loaded) {
  if (!loaded) {
    // Calls the base directly, so unlike this class's own OnCancel it saves no placement.
    CClientResizableDialog::OnCancel();
    return;
  }
  const int32_t sourceCount = CountNewLabels(m_sourceSide);
  const int32_t targetCount = CountNewLabels(m_targetSide);
  // New labels on one side alone fix the direction: counts of 3 and 0 leave only the commit, while
  // 0 and 2 switch to the rebase and swap the sides. With 2 and 3 nothing is added to the limits
  // set so far. With 0 and 0 LoadLabels finds no rows, tells the user, and the dialog closes.
  if (sourceCount > 0 && targetCount == 0) {
    m_onlyCommit = true;
  } else if (sourceCount == 0 && targetCount > 0) {
    m_direction = 0;
    SwapSides();
    m_onlyRebase = true;
  }
  // Both flags together mean that OnInitDialog allowed only the commit and the counts only the
  // rebase. The sides are swapped by now, so m_target is the branch and m_source its base.
  if (m_onlyCommit && m_onlyRebase) {
    // A maintenance branch whose only new labels are its base's.
    (void)Say(kStringMaintenanceNoRebase, {NameOf(m_target), NameOf(m_source), NameOf(m_target)}, kBoxStop);
    CClientResizableDialog::OnCancel();
    return;
  }
  if (!LoadLabels()) {
    CClientResizableDialog::OnCancel();
    return;
  }
  (m_direction == 0 ? m_rebase : m_commit)->setChecked(true);
  SetControlsEnabled(true);
  UpdateButtons();
}

// Lists the new labels of the current source side. With none it tells the user and returns false,
// leaving the list empty. The list is cleared before m_elements, since its rows point to those
// objects.
bool CStartMergeDialog::LoadLabels() {
  (void)m_list.ResetContents();
  m_elements.clear();
  m_listCaption->SetText(ClientText(m_direction == 0 ? kStringSelectBaseLabel : kStringSelectBranchLabel));
  for (CLabelEntity* label : m_sourceSide.labels) {
    if (label->time <= m_sourceSide.since || label->GetEntityId() == m_sourceSide.creationLabelId) continue;
    auto element = std::make_unique<CFileHistoryElementLabel>();
    element->entity = label;
    // Only elements the list accepted are kept; a refused one is freed at the end of the pass.
    // Moving the unique_ptr does not move the element, so the pointer given to the list stays
    // valid.
    if (m_list.AddHistoryElement(element.get())) m_elements.push_back(std::move(element));
  }
  if (m_elements.empty()) {
    (void)Say(kStringNoMergeLabels, {NameOf(m_source), NameOf(m_target)}, kBoxStop);
    return false;
  }
  // Sorting comes before the selection of the first row, so the row chosen is the first one in
  // sorted order. UpdateButtons then finds the one selected entry it asks for.
  m_list.ResetSortAscending();
  (void)m_list.AutoSizeAllColumns();
  (void)m_list.SelectFirstRow();
  return true;
}

void CStartMergeDialog::OnDirectionClicked() {
  const int32_t direction = m_rebase->isChecked() ? 0 : 1;
  // A click on the button already chosen changes nothing, and the list keeps its rows and
  // selection.
  if (direction != m_direction) {
    m_direction = direction;
    SwapSides();
    // A failed load has already shown its message and emptied the list, so going back takes all
    // steps in reverse: direction, sides, radio button and a fresh load. Going from 1 to 0 and
    // failing gives 1 - 0 = 1 again.
    if (!LoadLabels()) {
      // The other side has nothing to offer: back to where it was.
      m_direction = 1 - direction;
      SwapSides();
      (m_direction == 0 ? m_rebase : m_commit)->setChecked(true);
      (void)LoadLabels();
    }
  }
  UpdateButtons();
}

// Treats the controls alike, so passing true also enables Merge and a direction that is barred.
// Callers must follow it with UpdateButtons, which applies the real conditions.
void CStartMergeDialog::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_commit, m_rebase, m_folderEdit, m_browse, m_merge,
                                                          m_close, m_help, &m_list}) {
    control->setEnabled(enabled);
  }
}

void CStartMergeDialog::UpdateButtons() {
  // While a request runs Merge stays disabled, even if the list or the folder field reports a
  // change.
  if (!m_idle || m_source == nullptr || m_target == nullptr) {
    m_merge->setEnabled(false);
    return;
  }
  m_browse->setEnabled(true);
  // m_folder follows the edit field here, trimmed and ending in a slash, so a text of blanks alone
  // counts as no folder.
  m_folder = WithSeparator(m_folderEdit->text().trimmed());
  m_merge->setEnabled(m_list.GetSelectedHistoryEntries().size() == 1 && !m_folder.isEmpty());
  // A direction is barred when only the opposite flag is set: m_onlyCommit alone disables the
  // rebase button. Both flags set would enable both buttons, but OnLoaded closes the dialog in
  // that case.
  m_rebase->setEnabled(!m_onlyCommit || m_onlyRebase);
  m_commit->setEnabled(!m_onlyRebase || m_onlyCommit);
}

void CStartMergeDialog::OnBrowse() {
  const QString current = m_folderEdit->text().trimmed();
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitle(FromQString(ClientFormat(kStringSelectStagingFolder, {NameOf(m_source)}), false));
  // The chooser starts at the typed folder, or at the user data folder when nothing is typed.
  chooser.SetInitialFolder(current.isEmpty() ? GetUserDataFolder() : FromQString(current, false));
  chooser.SetAllowNewFolder(true);
  const CCoreString chosen = chooser.Browse();
  // An empty result leaves the typed folder as it was.
  if (!chosen.IsEmpty()) m_folderEdit->setText(ToQString(chosen));
  UpdateButtons();
}

void CStartMergeDialog::OnOK() {
  // The button's state stands for all the conditions of UpdateButtons, so a call that does not
  // come from a click is held to them too.
  if (!m_merge->isEnabled() || !m_idle) return;
  SetControlsEnabled(false);
  ValidateChoice();
}

// Common way back for each refusal in ValidateChoice. m_idle must be true before UpdateButtons
// runs, or Merge would stay disabled.
void CStartMergeDialog::ResumeAfterRefusal() {
  m_idle = true;
  SetControlsEnabled(true);
  UpdateButtons();
}

// Looks for another merge on the folder in a request and does the remaining checks in its
// completion. Plain refusals come before the questions, so the user is not asked about a folder
// that cannot be used. Each way out either resumes the dialog or closes it.
void CStartMergeDialog::ValidateChoice() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_manager == nullptr || m_source == nullptr || m_target == nullptr) {
    ResumeAfterRefusal();
    return;
  }
  m_folder = WithSeparator(m_folderEdit->text().trimmed());
  const QString folder = m_folder;
  CClientDataManager* manager = m_manager;
  m_idle = false;
  QPointer<CStartMergeDialog> self(this);
  RunWhenIdle<std::shared_ptr<CFolderUse>>(
      this,
      [manager, folder] {
        auto use = std::make_shared<CFolderUse>();
        int64_t databaseId = -1;
        int64_t sourceId = -1;
        int64_t targetId = -1;
        // The folder ends in a slash after WithSeparator, and chop(1) removes just that:
        // "/work/m/" is also looked up as "/work/m", in case the other merge is recorded without
        // the slash.
        QString bare = folder;
        bare.chop(1);
        CMergeController& controller = manager->GetMergeController();
        // The second lookup runs only if the first finds nothing, so the three ids come from the
        // lookup that succeeded.
        use->used = controller.FindMergeByStagingFolder(FromQString(folder, false), &databaseId, &sourceId,
                                                        &targetId) ||
                    controller.FindMergeByStagingFolder(FromQString(bare, false), &databaseId, &sourceId,
                                                        &targetId);
        if (use->used) {
          CDatabaseInterface* database = manager->FindDatabaseInterface(databaseId);
          const CProjectEntity* first = database != nullptr ? database->FindProject(sourceId) : nullptr;
          const CProjectEntity* second = database != nullptr ? database->FindProject(targetId) : nullptr;
          if (first != nullptr && second != nullptr) {
            use->first = ToQString(first->name);
            use->second = ToQString(second->name);
          }
        }
        return use;
      },
      [self, folder](std::shared_ptr<CFolderUse> use) {
        // The dialog may have been destroyed while the request ran; nothing of it may be touched
        // then.
        if (self == nullptr) return;
        self->m_idle = true;
        if (use == nullptr) {
          self->ResumeAfterRefusal();
          return;
        }
        if (use->used) {
          if (!use->first.isEmpty()) {
            (void)self->Say(kStringStagingInMergeOf, {folder, use->first, use->second}, kBoxStop);
          } else {
            (void)self->Say(kStringStagingInMerge, {folder}, kBoxStop);
          }
          self->ResumeAfterRefusal();
          return;
        }
        const EStagingFolderCheck check = CheckStagingFolder(
            folder, StagingProtectedFolders(self->m_manager,
                                            ToQString(self->GetMainFrame()->GetFileVersionCacheFolder())));
        if (check == EStagingFolderCheck::kRefused) {
          (void)self->Say(kStringStagingFolderRefused, {folder}, kBoxStop);
          self->ResumeAfterRefusal();
          return;
        }
        // Only a merge from base to branch asks this. m_target is the branch in that direction, so
        // the question names the project that will receive the changes.
        if (self->m_direction == 0 &&
            self->Say(kStringRebaseAsk, {NameOf(self->m_target)}, kBoxYesNoStopNo) != kIdYes) {
          self->ResumeAfterRefusal();
          return;
        }
        // The old contents are deleted only after a yes; any other answer returns to the dialog
        // with the folder untouched.
        if (check == EStagingFolderCheck::kMarkedNotEmpty) {
          if (self->Say(kStringStagingNotEmpty, {folder}, kBoxYesNoStopNo) != kIdYes) {
            self->ResumeAfterRefusal();
            return;
          }
          (void)DeleteFolderTree(FromQString(folder, false));
        }
        // The selection is read only now. The list has been disabled since OnOK, so the user
        // cannot have changed it while the request ran.
        const std::vector<CHistoryViewEntry*> rows = self->m_list.GetSelectedHistoryEntries();
        const auto* element =
            rows.empty() ? nullptr : dynamic_cast<const CFileHistoryElementLabel*>(rows.front()->element);
        self->m_label = element != nullptr ? element->GetLabel() : nullptr;
        if (self->m_label == nullptr) {
          self->ResumeAfterRefusal();
          return;
        }
        self->SaveWindowPlacement();
        self->AcceptAndClose();
      });
}

// Ignored while a request runs, so the dialog does not close under a fetch or a folder check.
void CStartMergeDialog::OnCancel() {
  if (!m_idle) return;
  SaveWindowPlacement();
  SetControlsEnabled(false);
  CClientResizableDialog::OnCancel();
}

void CStartMergeDialog::SaveWindowPlacement() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_source == nullptr) return;
  const QRect placed = geometry();
  (void)frame->SetClientWindowPosition(kPlacementOption, placed.x(), placed.y(), placed.width(), placed.height());
}

void CStartMergeDialog::OnResized() {
  // Resizes that come before the projects are set, or while the list host is not visible, are
  // ignored.
  if (m_source == nullptr || !m_listHost->isVisible()) return;
  const int right = width() - kEdgeGap;
  int offset = kEdgeGap;
  // Placed from the right edge leftwards, so Help comes first and Merge ends up left-most. This
  // has to precede the staging group, whose top is measured from Merge.
  for (QPushButton* button : {m_help, m_close, m_merge}) {
    (void)PlaceAtBottomRight(button, offset);
    offset += kEdgeGap;
  }
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_informationGroup, m_directionGroup, m_listCaption}) {
    (void)SetControlRight(control, right);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{m_branchField, m_baseField}) {
    (void)SetControlRight(control, right - kEdgeGap);
  }
  const int groupHeight = m_stagingGroup->height();
  // With Merge at 400 and a group 60 high the top is 400 - 30 + 12 - 60 = 322. The group then ends
  // at 382, 18 above the button.
  const int groupTop = m_merge->geometry().top() - 30 + kEdgeGap - groupHeight;
  // The width leaves the same gap on both sides: a dialog 500 wide has right at 488, and the group
  // runs from 12 for 476 pixels to 488.
  m_stagingGroup->setGeometry(kEdgeGap, groupTop, right - kEdgeGap, groupHeight);
  m_stagingLabel->move(m_stagingGroup->x() + kEdgeGap, groupTop + 26 - 12);
  m_browse->move(right - kEdgeGap - m_browse->width(), groupTop + 24 - 12);
  // QRect::right() is the last pixel inside the label, so the added 1 gives the first one past it.
  // The same holds for bottom() below.
  const int fieldLeft = m_stagingLabel->geometry().right() + 1 + kEdgeGap;
  // The field takes the room between label and browse button but keeps at least 10 pixels in a
  // narrow dialog.
  m_folderEdit->setGeometry(fieldLeft, m_browse->y(), std::max(10, m_browse->x() - kEdgeGap - fieldLeft),
                            m_folderEdit->height());
  const int top = m_listCaption->geometry().bottom() + 1 + 3;
  // The list gets the height left between its caption and the staging group, which is why it is
  // laid out last.
  const int bottom = groupTop - kEdgeGap;
  m_listHost->setGeometry(kEdgeGap, top, std::max(0, right - kEdgeGap), std::max(0, bottom - top));
  // Positions are relative to the host, so the list starts at 0, 0 and fills it.
  m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}
