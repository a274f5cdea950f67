/*
 * Runs the project merge window, in which the user resolves conflicts, stages the merged tree into
 * a folder, edits merged files and hands the completion to the project view. ComputeComparison
 * builds the rows, and OnComparisonComputed loads or creates the control file and restores earlier
 * answers. An answer goes into the conflict, then the control file, then the rows, and is then
 * saved. The control file's staged flag divides the work: dialogs settle the tree before staging,
 * editing settles file content after it. StageMerge starts a request that ends in OnStagingDone.
 */
#include "client/treeimagecompare/HierarchyMergeView.h"

#include <QGuiApplication>
#include <QMenu>
#include <algorithm>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/MergeControlFile.h"
#include "client/engines/StagingFolderPath.h"
#include "client/treeimagecompare/HierarchyMergeConflictDialogs.h"
#include "client/treeimagecompare/HierarchyViewPictures.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "gui/ProgressIndicatorExecutor.h"
#include "platform/File.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Entry = CHierarchyViewControlEntry;
using Result = CHierarchyComparisonResultEntry;
using Conflict = CHierarchyComparisonResultsConflict;

constexpr int32_t kPlacementOption = static_cast<int32_t>(EClientWindow::kProjectTreeMergeWindow);
constexpr int kProjectGroupWidth = 360;
constexpr uint32_t kAskYesNo = kMbYesNo | kMbIconQuestion;
// For the two questions whose Yes changes much at once, resolving all conflicts and remerging a
// file: Enter alone answers No.
constexpr uint32_t kAskYesNoDefaultNo = kMbYesNo | kMbIconQuestion | kMbDefButton2;

QString Number(int64_t value) { return QString::number(value); }

// Turns the merge's progress into the box's: each staged entry one step,
// its text the detail line; Cancel is read from the stop word.
class CMergeStagingProgress final : public CEngineProgressInterface {
 public:
  // Neither pointer is owned. The box belongs to the view's m_progress, and the word is the view's
  // m_cancelWord.
  CMergeStagingProgress(CProgressIndicatorExecutor* box, std::atomic<int32_t>* cancelWord)
      : m_box(box), m_cancelWord(cancelWord) {}
  void SetText(const CCoreString& text) override {
    if (m_box != nullptr) m_box->SetDetailText(ToQString(text));
  }
  void Notify(int32_t code) override {
    // Other notification codes leave the bar where it is, so the range set in StageMerge counts
    // staging steps only.
    if (m_box != nullptr && code == CHierarchyMergeManager::kStagingProgressCode) m_box->Step();
  }
  // Any value other than 0 asks staging to stop. The load is atomic, so the work can poll the word
  // while the window changes it.
  bool IsCancelled() override { return m_cancelWord != nullptr && m_cancelWord->load() != 0; }

 private:
  CProgressIndicatorExecutor* m_box;
  std::atomic<int32_t>* m_cancelWord;
};

// Copies the pointers and ends the iteration before anything is done with them. The manager keeps
// the iteration's position itself, so a loop body that walked the conflicts again would otherwise
// disturb it. The conflicts still belong to the manager.
std::vector<Conflict*> ConflictsOf(CHierarchyMergeManager& merge) {
  std::vector<Conflict*> conflicts;
  for (Conflict* c = merge.GetFirstConflict(); c != nullptr; c = merge.GetNextConflict()) conflicts.push_back(c);
  merge.EndConflictIteration();
  return conflicts;
}

bool IsImageVersion(CFileVersionEntity* version) { return version != nullptr && version->IsImage(); }

void RegisterMergePopup() {
  using Item = CMenuItem;
  using Base = CHierarchyViewBase;
  using Three = CHierarchyViewThreeWay;
  using View = CHierarchyMergeView;
  // The text after a tab only displays a shortcut. The keys of this view's own commands, Ctrl+D
  // and F6, are bound in RegisterMergeCommands and also handled in HandleKey, so a change has to
  // be made in all of these places.
  CCommandResources::RegisterSubMenu(
      View::kMenuId, View::kMenuPosition,
      Item::SubMenu(
          QStringLiteral("HierarchyMergeViewPopup"),
          {Item::Command(Base::kCommandNextChange, QStringLiteral("&Next Change\tF8")),
           Item::Command(Base::kCommandPreviousChange, QStringLiteral("&Previous Change\tF7")),
           Item::Command(View::kCommandNextUnresolved, QStringLiteral("Next &Unresolved Conflict\tF6")),
           Item::Command(Three::kCommandNextConflict, QStringLiteral("Next &Conflict\tF5")),
           Item::Command(Three::kCommandPreviousConflict, QStringLiteral("Previous C&onflict\tF4")),
           Item::Command(Base::kCommandFind, QStringLiteral("&Find Project/File...\tCtrl+F")),
           Item::Separator(),
           Item::Command(Base::kCommandViewFile, QStringLiteral("&View File...")),
           Item::Command(View::kCommandEditMergedFile, QStringLiteral("&Edit Merged File...\tCtrl+D")),
           Item::Command(View::kCommandResolveConflict, QStringLiteral("&Resolve Conflict...")),
           Item::Separator(),
           Item::Command(View::kCommandStageMerge, QStringLiteral("&Stage Merge")),
           Item::Command(View::kCommandCompleteMerge, QStringLiteral("Co&mplete Merge")),
           Item::Command(View::kCommandRemergeFile, QStringLiteral("Re&merge File")),
           Item::Separator(),
           Item::Command(Base::kCommandExpandAll, QStringLiteral("&Expand All")),
           Item::Command(Base::kCommandCollapseAll, QStringLiteral("&Collapse All")),
           Item::Separator(),
           Item::Command(View::kCommandResolveAllSource, QStringLiteral("Resolve All Conflicts With &Source Version")),
           Item::Command(View::kCommandResolveAllTarget,
                         QStringLiteral("Resolve All Conflicts With &Target Version"))}));
}

}  // namespace

CHierarchyMergeView::CHierarchyMergeView(QWidget* parent) : CHierarchyViewThreeWay(parent, kTemplateId) {
  setWindowTitle(QStringLiteral("Project Merge"));
  // Re-added entities are handled by this view's own question in OnComparisonComputed.
  m_warnReadded = false;
  m_showProjectStatistics = false;
  m_windowMode = 2;
  m_toolBarLayoutKey = kToolBarLayoutKey;
  m_toolBarTitle = kToolBarTitle;
}

// The box holds a pointer to m_cancelWord, so it is dropped here while that member still exists.
CHierarchyMergeView::~CHierarchyMergeView() { m_progress.reset(); }

// --- the merge record -------------------------------------------------------------------------

CMergeDataEntity* CHierarchyMergeView::GetMergeRecord() const {
  // Looked up on each call and not kept, so callers have to test for null each time.
  return m_project != nullptr ? m_project->GetFirstMergeData(true) : nullptr;
}

// Points into the merge record, which owns the control file. The result is null without a project,
// without a merge record or when the record reports no control file, and the commands then do
// nothing.
CMergeControlFile* CHierarchyMergeView::GetControlFile() const {
  CMergeDataEntity* merge = GetMergeRecord();
  return merge != nullptr && merge->ControlFileExists() ? &merge->controlFile : nullptr;
}

// Also false without a control file. This flag decides whether commands open conflict dialogs or
// the merged file.
bool CHierarchyMergeView::IsContentStaged() const {
  const CMergeControlFile* file = GetControlFile();
  return file != nullptr && file->IsContentStaged();
}

bool CHierarchyMergeView::IsMergeOwnedByCurrentUser() const {
  return m_project != nullptr && m_project->IsMergeOwnedByCurrentUser();
}

// False both for a missing control file and for a failed save, but only the failed save is
// reported to the user.
bool CHierarchyMergeView::SaveControlFile() {
  CMergeControlFile* file = GetControlFile();
  if (file == nullptr) return false;
  if (file->Save()) return true;
  Say(8323, {ToQString(file->GetFilePath())}, kMbIconError);
  return false;
}

// Returns the id of the pressed button, or 0 without a main frame. Callers compare with kIdYes, so
// a question that could not be asked counts as refused.
int CHierarchyMergeView::Ask(int32_t id, std::initializer_list<QString> arguments, uint32_t style) {
  if (m_mainFrame == nullptr) return 0;
  return m_mainFrame->ShowMessage(this, FromQString(HierarchyViewFormat(id, arguments), false), style);
}

void CHierarchyMergeView::Say(int32_t id, std::initializer_list<QString> arguments, uint32_t style) {
  (void)Ask(id, arguments, style);
}

// --- computation and opening --------------------------------------------------------------------

int32_t CHierarchyMergeView::ComputeComparison() {
  // The comparison needs source, base and target together. A missing one is reported as a failed
  // merge and not as an empty one, so ShowNoDifferences does not close the window quietly.
  if (m_mainFrame == nullptr || m_project == nullptr || m_baseProject == nullptr || m_targetProject == nullptr) {
    return CHierarchyThreeWayDisplayManager::kMergeFailed;
  }
  // Build takes its input from these members, so the data manager, options, project ids and source
  // time all have to be set before it is called. The view's own data manager has priority over the
  // main frame's.
  Rows().SetDataManager(m_dataManager != nullptr ? m_dataManager : &m_mainFrame->GetDataManager());
  Rows().m_mainFrame = m_mainFrame;
  Rows().m_sourceRows.m_options = m_mainFrame->GetClientOptions();
  Rows().m_targetRows.m_options = m_mainFrame->GetClientOptions();
  Rows().m_merge.m_sourceProject = m_project->GetEntityId();
  Rows().m_merge.m_branchBaseProject = m_baseProject->GetEntityId();
  Rows().m_merge.m_targetProject = m_targetProject->GetEntityId();
  // The source as it was when the merge started.
  Rows().m_merge.m_sourceTime = m_secondTime != 0 ? m_secondTime : GetCurrentUtcFileTime();
  // Any state but kBuilt goes straight back to the caller, before the results are walked.
  const int32_t state = Rows().Build();
  if (state != CHierarchyThreeWayDisplayManager::kBuilt) return state;
  // Both comparisons feed the rows, so the results of both are marked as showable or not. Each
  // iteration is ended before the next engine is started.
  for (CHierarchyComparisonManager* engine : {&Rows().m_merge.m_sourceComparison, &Rows().m_merge.m_targetComparison}) {
    for (Result* result = engine->GetFirstResult(); result != nullptr; result = engine->GetNextResult()) {
      DetermineShowable(*result);
    }
    engine->EndResultIteration();
  }
  return state;
}

void CHierarchyMergeView::ShowNoDifferences(int32_t state) {
  // Nothing to merge closes quietly; a merge that could not be shown says so.
  if (state == CHierarchyThreeWayDisplayManager::kNothingToMerge) {
    CHierarchyViewBase::ShowNoDifferences(state);
    return;
  }
  CHierarchyViewThreeWay::ShowNoDifferences(state);
}

// Completes the opening once the rows are built: control file, stored answers, the question about
// re-added deletions, the summary of blocking conflicts and finally the staging offer. m_opened
// stays false until the control file is loaded, which holds back the offer if a paint event comes
// earlier.
void CHierarchyMergeView::OnComparisonComputed(int32_t state) {
  m_opened = false;
  CHierarchyViewThreeWay::OnComparisonComputed(state);
  if (m_mainFrame == nullptr || state != CHierarchyThreeWayDisplayManager::kBuilt) return;
  m_initialised = false;
  CMergeDataEntity* merge = GetMergeRecord();
  bool loaded = false;
  if (merge != nullptr) {
    // A merge that was opened before brings its control file with it; otherwise one is created
    // from the comparison that was just built. If neither works, no answer could be recorded, so
    // the window closes.
    loaded = merge->ControlFileExists() ? merge->EnsureControlFileLoaded() : merge->CreateControlFile(Rows().m_merge);
  }
  if (!loaded) {
    hide();
    // Posted and not called, so that the window closes only after this method and its callers have
    // returned.
    PostToGui(this, [this] { OnCloseWindow(); });
    return;
  }
  // The merge manager only borrows the file, which lives in the merge record.
  Rows().m_merge.m_controlFile = &merge->controlFile;
  RestoreResolutions();
  UpdateStatisticsAndCaptions();
  m_initialised = true;
  m_opened = true;
  if (Rows().m_merge.HasOpenReaddedDeletion()) {
    // Anything but Yes gives up the merge window. m_opened is reset as well, so no staging offer
    // follows while the close is pending.
    if (Ask(8425, {}, kMbYesNo | kMbIconWarning) != kIdYes) {
      m_opened = false;
      hide();
      PostToGui(this, [this] { OnCloseWindow(); });
      return;
    }
    SettleReaddedConflicts();
  }
  ShowBlockingConflicts();
  // The offer follows the first paint, which may have come before the rows.
  if (m_painted) QueueFirstPaintOffer();
}

// The manager first settles the conflicts in memory. They must then be written to the control file
// before RestoreResolutions, because that reads the stored values back into the conflicts and
// refreshes the rows from them.
void CHierarchyMergeView::SettleReaddedConflicts() {
  (void)Rows().m_merge.ResolveReaddedDeletions();
  for (Conflict* conflict : ConflictsOf(Rows().m_merge)) {
    if (conflict->m_readded != 0) WriteResolution(conflict);
  }
  (void)SaveControlFile();
  RestoreResolutions();
}

void CHierarchyMergeView::ShowBlockingConflicts() {
  // Blocking conflicts are those that prevent staging, a subset of the total. With 5 conflicts of
  // which 2 block, the message gets 5, 2 and the staging folder; with none blocking it is left
  // out.
  const int32_t blocking = Rows().m_merge.CountBlockingConflicts();
  if (blocking <= 0) return;
  Say(8589, {Number(Rows().m_merge.GetConflictCount()), Number(blocking), ToQString(GetStagingFolder())},
      kMbIconInformation);
}

// A stored value goes through the conflict's setter: what the setter
// refuses (a name that is no entity name) leaves the conflict unresolved.
bool CHierarchyMergeView::ApplyResolution(Conflict* conflict, int32_t value, const CCoreString& name) {
  if (conflict == nullptr) return false;
  switch (conflict->m_kind) {
    case Conflict::kRename:
      // A rename is stored as kUseResolvedName together with the name, and any other value is
      // refused. The remaining kinds take the value alone and ignore the name.
      return value == Conflict::kUseResolvedName && conflict->SetRenameResolution(name);
    case Conflict::kDeletion:
      return conflict->SetDeletionResolution(value);
    case Conflict::kAdd:
      return conflict->SetAddResolution(value);
    // This kind takes no stored value, and ResolveConflict opens no dialog for it either.
    case Conflict::kDeleteAndReadd:
      return false;
    case Conflict::kUnbasedFile:
      return conflict->SetUnbasedResolution(value);
    case Conflict::kCounterpartContent:
      return conflict->SetContentResolution(value);
    default:
      return false;
  }
}

// Does not save. Callers follow it with SaveControlFile, once for a whole batch, so that resolving
// many conflicts writes the file a single time.
void CHierarchyMergeView::WriteResolution(Conflict* conflict) {
  CMergeControlFile* file = GetControlFile();
  if (file != nullptr && conflict != nullptr) (void)file->SetHierarchyConflictResolution(conflict);
}

void CHierarchyMergeView::RefreshConflict(Conflict* conflict) {
  if (conflict != nullptr) Rows().RefreshConflictRows(conflict);
}

// Works in two passes. The first puts stored answers back into the conflicts; the second finds
// files whose own records are all resolved and marks their file conflict as merged, which covers
// files finished in the editor while the hierarchy conflict still stood open. The outcome is saved
// once at the end.
void CHierarchyMergeView::RestoreResolutions() {
  CMergeControlFile* file = GetControlFile();
  if (file == nullptr) return;
  for (Conflict* conflict : ConflictsOf(Rows().m_merge)) {
    const CMergeControlEntryHierarchyConflict* stored = file->FindHierarchyConflict(conflict->GetEntityId());
    // A stored 0 stands for no answer yet, so there is nothing to restore.
    if (stored == nullptr || stored->m_resolution == 0) continue;
    if (ApplyResolution(conflict, stored->m_resolution, stored->m_resolvedName)) RefreshConflict(conflict);
  }
  std::vector<Row*> bases;
  // A lambda cannot call itself by name, so it is passed to itself as the first argument in order
  // to descend through the children.
  const auto collect = [&](auto& self, const std::vector<std::unique_ptr<Row>>& rows) -> void {
    for (const auto& row : rows) {
      // Only collects the rows. Marking happens in the loop afterwards, because it refreshes rows
      // and should not do so in the middle of the walk.
      if (!row->IsProject()) bases.push_back(row.get());
      self(self, row->m_children);
    }
  };
  collect(collect, Rows().m_sourceRows.GetFirstRoots());
  for (Row* base : bases) {
    const CMergeControlFileEntry* entry = FileEntryOf(base);
    if (entry != nullptr && entry->AreAllConflictsResolved()) MarkFileConflictResolved(base);
  }
  (void)SaveControlFile();
  UpdateStatisticsAndCaptions();
}

// Records that the answer is the merged content and not one of the sides. Without a control file,
// without such a conflict or after a refusal by the setter nothing changes. Saving is left to the
// caller.
void CHierarchyMergeView::MarkFileConflictResolved(Row* row) {
  if (row == nullptr || GetControlFile() == nullptr) return;
  Conflict* conflict = row->FindConflictOfKind(Conflict::kUnbasedFile);
  if (conflict == nullptr || !conflict->SetUnbasedResolution(Conflict::kMergeContents)) return;
  WriteResolution(conflict);
  RefreshConflict(conflict);
}

// --- rows -------------------------------------------------------------------------------------

CHierarchyDisplayEntry* CHierarchyMergeView::BaseRowOfEntry(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return nullptr;
  // An entity without a base row, such as one added on one side, falls back to the entry's own
  // row. The result is therefore null only if the entry or its row is.
  Row* base = Rows().FindBaseRow(entry->m_row->m_entityId);
  return base != nullptr ? base : entry->m_row;
}

// Takes the result of the entry's own row if there is one. Otherwise the base, source and target
// rows with the same entity id are asked in that order, so a row without a result can still lead
// to its counterpart's.
Result* CHierarchyMergeView::ResultOf(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return nullptr;
  if (entry->m_row->m_result != nullptr) return entry->m_row->m_result;
  const int64_t id = entry->m_row->m_entityId;
  for (const Row* row : {Rows().FindBaseRow(id), Rows().FindSourceRow(id), Rows().FindTargetRow(id)}) {
    if (row != nullptr && row->m_result != nullptr) return row->m_result;
  }
  return nullptr;
}

// Records may be filed under the origin id or the entity id. With origin 12 and entity 40, 12 is
// tried first and 40 only if that finds nothing. An id of -1 means none and is skipped.
CMergeControlFileEntry* CHierarchyMergeView::FileEntryOf(const Row* row) const {
  CMergeControlFile* file = GetControlFile();
  if (file == nullptr || row == nullptr) return nullptr;
  for (const int64_t key : {row->m_originId, row->m_entityId}) {
    if (key == -1) continue;
    if (CMergeControlFileEntry* entry = file->FindFileEntry(key); entry != nullptr) return entry;
  }
  return nullptr;
}

// A missing side is ignored, while one present version that is no image decides against. A source
// and a base image without a target give true; a row with no version at all gives false.
bool CHierarchyMergeView::AllPresentImages(const Row* row) const {
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (!Rows().GetFileVersions(row, &versions)) return false;
  bool any = false;
  for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) {
    if (version == nullptr) continue;
    if (!IsImageVersion(version)) return false;
    any = true;
  }
  return any;
}

// One version that is not text makes the row binary, unless all present versions are images, which
// can be merged as such. An image beside another binary format therefore still counts as binary,
// and the user has to pick a side.
bool CHierarchyMergeView::IsBinaryNotImage(const Row* row) const {
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (!Rows().GetFileVersions(row, &versions)) return false;
  bool binary = false;
  for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) {
    if (version != nullptr && !version->IsText()) binary = true;
  }
  return binary && !AllPresentImages(row);
}

CCoreString CHierarchyMergeView::GetMergedFilePath(const Entry* entry) {
  Result* result = ResultOf(entry);
  // ResultOf returns null for a null entry or row, so from here on both can be used without
  // another test.
  if (result == nullptr) return CCoreString();
  CCoreString path = Rows().m_merge.GetWorkingPath(result);
  if (path.IsEmpty()) path = Rows().m_merge.GetSourceWorkingPath(result);
  const Conflict* first = entry->m_row->GetFirstConflict();
  // While a rename is still open, the last part of the path is replaced by the name the conflict
  // holds: src/a.txt with the name b.txt becomes src/b.txt. The name is appended without a
  // separator, so GetParentFolder has to return the folder with its trailing one.
  if (!path.IsEmpty() && entry->HasConflict() && first != nullptr && first->m_kind == Conflict::kRename &&
      first->m_resolution == Conflict::kUnresolved) {
    CCoreString renamed = GetParentFolder(path);
    renamed += first->m_resolvedName;
    path = renamed;
  }
  return path;
}

bool CHierarchyMergeView::IsComparableFileRow(const Entry* entry) const {
  if (entry == nullptr || entry->m_row == nullptr) return false;
  // Absent and renamed rows are accepted here, unlike in CanEditMergedFile, which takes only added
  // and changed rows.
  const int32_t kind = entry->m_row->m_rowKind;
  return entry->m_row->IsShowable() && !entry->m_row->IsProject() &&
         (kind == Row::RowAdded || kind == Row::RowChanged || kind == Row::RowRenamed || kind == Row::RowAbsent);
}

// --- command states ---------------------------------------------------------------------------

bool CHierarchyMergeView::CanEditMergedFile() const {
  // Editing needs a staged file row that was added or changed. Binary conflicts, kept deletions
  // and versions that are neither text nor image rule it out.
  const Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr || selected->m_row->IsProject()) return false;
  const Result* result = ResultOf(selected);
  // A binary conflict is answered by choosing a side, so there is no content to edit.
  if (result != nullptr && result->m_binaryConflict != 0) return false;
  // GetSelectedRowKind is not const, and the cast exists only to call it from this const method.
  auto* self = const_cast<CHierarchyMergeView*>(this);
  const int32_t kind = self->GetSelectedRowKind();
  if ((kind != Row::RowAdded && kind != Row::RowChanged) || !IsContentStaged()) return false;
  // Having all conflicts resolved is not enough: if the stored answer keeps the deletion, there is
  // no merged file to open. The control file is asked for this, not the conflict in memory.
  if (selected->ConflictsAllResolved()) {
    const Conflict* first = selected->m_row->GetFirstConflict();
    const CMergeControlFile* file = GetControlFile();
    const CMergeControlEntryHierarchyConflict* stored =
        first != nullptr && file != nullptr ? file->FindHierarchyConflict(first->GetEntityId()) : nullptr;
    if (stored != nullptr && stored->m_resolution == Conflict::kKeepDeletion) return false;
  }
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  // Unknown versions do not disable the command. EditMergedFile repeats the lookup and returns
  // without opening anything if it fails.
  if (!Rows().GetFileVersions(BaseRowOfEntry(selected), &versions)) return true;
  for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) {
    if (version != nullptr && !version->IsText() && !IsImageVersion(version)) return false;
  }
  return true;
}

bool CHierarchyMergeView::CanResolveConflict() const {
  // The answer depends on the staged flag. Conflicts about the tree can be resolved only before
  // staging, content conflicts of text and images only after it.
  const Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr || !selected->HasConflict()) return false;
  const Row* row = selected->m_row;
  const Conflict* first = row->GetFirstConflict();
  const bool staged = IsContentStaged();
  const Result* result = ResultOf(selected);
  const bool binaryConflict = result != nullptr && result->m_binaryConflict != 0;
  // Such a row offers its rename before staging and its content afterwards, the same split by
  // which ResolveConflict picks the kind.
  if (row->HasBothRenameAndFileConflicts()) {
    if (!staged) return true;
    return !binaryConflict && !selected->ConflictsAllResolved() && CanEditMergedFile();
  }
  if (first != nullptr && first->m_kind == Conflict::kUnbasedFile) {
    // A binary conflict is settled by choosing a side before staging. For text and images the work
    // is done in the staged file, which CanEditMergedFile allows only once staging is done.
    if (binaryConflict) return !staged;
    return !selected->ConflictsAllResolved() && CanEditMergedFile();
  }
  // The other kinds decide how the staged tree looks, so they are closed once it has been built.
  return !staged;
}

bool CHierarchyMergeView::CanStageMerge() const {
  auto& merge = Rows().m_merge;
  // Open conflicts that do not block are no obstacle: with 3 unresolved and 0 blocking the merge
  // can be staged, and the 3 are finished in the merged files.
  return !IsContentStaged() && merge.CountBlockingConflicts() == 0;
}

bool CHierarchyMergeView::CanCompleteMerge() const {
  auto& merge = Rows().m_merge;
  // Stricter than staging: no conflict of any kind may be open, and the merge has to belong to the
  // current user.
  return m_mainFrame != nullptr && GetControlFile() != nullptr && IsContentStaged() &&
         merge.CountUnresolvedConflicts() == 0 && IsMergeOwnedByCurrentUser();
}

bool CHierarchyMergeView::CanGoToNextUnresolved() const { return Rows().m_merge.CountUnresolvedConflicts() > 0; }

bool CHierarchyMergeView::CanResolveAll() const {
  return m_mainFrame != nullptr && Rows().m_merge.CountBlockingConflicts() > 0;
}

// --- Resolve Conflict ---------------------------------------------------------------------------

bool CHierarchyMergeView::RunConflictDialog(int32_t kind, Entry* entry, Conflict* conflict) {
  if (m_mainFrame == nullptr || entry == nullptr || conflict == nullptr) return false;
  // Maps the conflict's kind to its dialog, the reverse of KindOf in the dialogs' source.
  // kUnbasedFile opens the binary dialog, because ResolveConflict sends text and images of that
  // kind to the editor before it gets here.
  int templateId = 0;
  switch (kind) {
    case Conflict::kRename:
      templateId = CHierarchyResolveRenameConflictDialog::kTemplateId;
      break;
    case Conflict::kDeletion:
      templateId = CHierarchyResolveDeletionConflictDialog::kTemplateId;
      break;
    case Conflict::kAdd:
      templateId = CHierarchyResolveAddFileConflictDialog::kTemplateId;
      break;
    case Conflict::kUnbasedFile:
      templateId = CHierarchyResolveBinaryFileConflictDialog::kTemplateId;
      break;
    case Conflict::kCounterpartContent:
      templateId = CHierarchyResolveUnbasedFileConflictDialog::kTemplateId;
      break;
    default:
      return false;
  }
  return RunHierarchyConflictDialog(templateId, m_mainFrame, entry->m_row, conflict, this);
}

// Uses the rename dialog's own test, so resolving all conflicts at once cannot take a name the
// dialog would refuse. A row without a rename conflict passes null and gets false.
bool CHierarchyMergeView::NameUsable(Entry* entry, const CCoreString& name) {
  if (m_mainFrame == nullptr || entry == nullptr || entry->m_row == nullptr) return false;
  return CHierarchyResolveRenameConflictDialog::NameUsable(m_mainFrame, entry->m_row,
                                                           entry->m_row->FindConflictOfKind(Conflict::kRename), name);
}

void CHierarchyMergeView::ResolveConflict() {
  // Settles one conflict of the selected row. The steps after the dialog have to keep their order:
  // the control file takes the answer from the conflict, the rows are refreshed, and the save
  // comes before staging is offered.
  Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr || !selected->HasConflict()) return;
  Row* row = selected->m_row;
  Conflict* first = row->GetFirstConflict();
  CMergeControlFile* file = GetControlFile();
  // A conflict the control file does not know could not be recorded, so the user is not asked
  // about it.
  if (first == nullptr || ResultOf(selected) == nullptr || file == nullptr ||
      file->FindHierarchyConflict(first->GetEntityId()) == nullptr) {
    return;
  }
  int32_t kind = first->m_kind;
  // The name settles where the file goes in the staged tree, so it comes first. Once the tree is
  // staged, only the file's content is left to resolve.
  if (row->HasBothRenameAndFileConflicts()) kind = IsContentStaged() ? Conflict::kUnbasedFile : Conflict::kRename;
  Conflict* conflict = row->FindConflictOfKind(kind);
  if (conflict == nullptr) return;
  const Row* base = BaseRowOfEntry(selected);
  if ((kind == Conflict::kAdd || kind == Conflict::kCounterpartContent) && row->IsProject()) return;
  if (kind == Conflict::kDeleteAndReadd) return;
  // Text and images are merged in the editor, so a choice between sides is offered only for other
  // binary files. The editor path does its own recording in OnMergedFileClosed.
  if (kind == Conflict::kUnbasedFile && !IsBinaryNotImage(base)) {
    EditMergedFile();
    return;
  }
  if (!RunConflictDialog(kind, selected, conflict)) return;
  WriteResolution(conflict);
  // Picking a side also closes the file's own records, so that they agree with the hierarchy
  // conflict when RestoreResolutions compares them later.
  if (kind == Conflict::kUnbasedFile) {
    if (CMergeControlFileEntry* entry = FileEntryOf(base)) entry->ResolveAllConflicts();
  }
  RefreshConflict(conflict);
  (void)SaveControlFile();
  UpdateStatisticsAndCaptions();
  RedrawPanes();
  // This may have been the last blocking conflict. OfferStaging checks that itself and stays
  // silent otherwise.
  OfferStaging();
}

void CHierarchyMergeView::ResolveAllConflicts(bool source) {
  // Takes one side for the open conflicts it can settle after a single question. Conflicts it
  // cannot settle are skipped and stay open; only renames whose name is not usable are reported at
  // the end, through the failed flag.
  if (Rows().m_merge.CountUnresolvedConflicts() == 0 || m_mainFrame == nullptr) return;
  const QString side = HierarchyViewQText(source ? 8422 : 8423);
  if (Ask(8424, {side}, kAskYesNoDefaultNo) != kIdYes) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  bool failed = false;
  bool changed = false;
  const int32_t v = source ? Conflict::kKeepSource : Conflict::kKeepTarget;
  for (Entry* entry : TreeOrder(m_firstPane)) {
    if (entry->m_row == nullptr || !entry->HasConflict() || entry->ConflictsAllResolved() ||
        !entry->m_row->HasUnresolvedConflict()) {
      continue;
    }
    Conflict* conflict = entry->m_row->GetFirstConflict();
    if (conflict == nullptr || GetControlFile() == nullptr ||
        GetControlFile()->FindHierarchyConflict(conflict->GetEntityId()) == nullptr) {
      continue;
    }
    m_firstPane.SetSelected(entry);
    bool resolved = false;
    switch (conflict->m_kind) {
      case Conflict::kRename: {
        // The source name is that of the row itself. For the target, the row with the same number
        // in the second pane is used: row 14 on the left belongs to row 14 on the right. If there
        // is none, the name is empty and goes to NameUsable like any other.
        CCoreString name = entry->m_row->m_name;
        if (!source) {
          const Entry* other = m_secondPane.FindEntry(entry->m_row->m_rowNumber);
          name = other != nullptr && other->m_row != nullptr ? other->m_row->m_name : CCoreString();
        }
        if (NameUsable(entry, name)) {
          resolved = ApplyResolution(conflict, Conflict::kUseResolvedName, name);
        } else {
          failed = true;
        }
        break;
      }
      case Conflict::kDeletion: {
        // Taking a side means keeping what that side did. Source chosen and source deleted
        // compares true with true and keeps the deletion; source chosen but target deleted keeps
        // the change; target chosen and target deleted compares false with false and keeps the
        // deletion again.
        const bool sourceDeleted = conflict->IsSourceDeletion();
        const int32_t keep = sourceDeleted == source ? Conflict::kKeepDeletion : Conflict::kKeepChange;
        resolved = ApplyResolution(conflict, keep, CCoreString());
        break;
      }
      case Conflict::kAdd:
      case Conflict::kCounterpartContent:
        if (!entry->m_row->IsProject()) resolved = ApplyResolution(conflict, v, CCoreString());
        break;
      case Conflict::kUnbasedFile: {
        CHierarchyThreeWayDisplayManager::FileVersions versions;
        const Row* base = BaseRowOfEntry(entry);
        bool binary = false;
        if (Rows().GetFileVersions(base, &versions)) {
          for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) {
            if (version != nullptr && !version->IsText()) binary = true;
          }
        }
        // Only files with a version that is not text take a side here. Text conflicts stay open,
        // to be merged in the staged file, and are not counted as failed.
        if (binary && ApplyResolution(conflict, v, CCoreString())) {
          resolved = true;
          if (CMergeControlFileEntry* fileEntry = FileEntryOf(base)) fileEntry->ResolveAllConflicts();
        }
        break;
      }
      default:
        break;
    }
    if (resolved) {
      WriteResolution(conflict);
      RefreshConflict(conflict);
      changed = true;
    }
  }
  // The loop moved the selection from row to row, so it is cleared and not left on the last one.
  m_firstPane.SetSelected(nullptr);
  QGuiApplication::restoreOverrideCursor();
  if (failed) Say(8421, {side}, kMbIconInformation);
  // Saving, redrawing and the staging offer happen once for the whole batch, and only if at least
  // one conflict was settled.
  if (changed) {
    (void)SaveControlFile();
    UpdateStatisticsAndCaptions();
    RedrawPanes();
    OfferStaging();
  }
}

void CHierarchyMergeView::GoToNextUnresolvedConflict() {
  if (!CanGoToNextUnresolved()) return;
  // The second search is the fallback when the first finds nothing. If both come back empty, the
  // selection stays where it is.
  Entry* found = m_firstPane.NextOpenConflict(true);
  if (found == nullptr) found = m_firstPane.NextOpenConflict(false);
  if (found != nullptr) RevealRow(found);
}

// --- staging ------------------------------------------------------------------------------------

void CHierarchyMergeView::OfferStaging() {
  // Called after the opening and after conflicts have been resolved, so it must stay silent unless
  // staging could start right now.
  if (IsContentStaged() || Rows().m_merge.CountBlockingConflicts() > 0 || GetControlFile() == nullptr) return;
  // One text is for a merge that had no conflicts at all, the other for one whose blocking
  // conflicts are settled.
  const int32_t id = Rows().m_merge.GetConflictCount() == 0 ? 8749 : 8750;
  if (Ask(id, {}, kAskYesNo) == kIdYes) StageMerge();
}

// Runs as the work of the request started in StageMerge. It uses the merge manager alone and no
// widgets; whatever concerns the window belongs in OnStagingDone.
int32_t CHierarchyMergeView::StageContent(CMergeControlFile* controlFile) {
  return Rows().m_merge.StageMerge(controlFile);
}

// Prepares the progress box and the merge manager, starts the request and returns while it may
// still be running. m_staging prevents a second start until OnStagingDone has cleared it.
void CHierarchyMergeView::StageMerge() {
  CMergeControlFile* file = GetControlFile();
  if (m_staging || IsContentStaged() || !IsConnectedToServer() || m_mainFrame == nullptr || m_projectView == nullptr ||
      file == nullptr || Rows().m_merge.CountBlockingConflicts() > 0) {
    return;
  }
  int32_t records = 0;
  // The file records are counted only to size the progress bar.
  for (auto* entry = Rows().m_merge.GetFirstFileEntry(); entry != nullptr; entry = Rows().m_merge.GetNextFileEntry()) {
    ++records;
  }
  Rows().m_merge.EndFileEntryIteration();
  // The length of the bar: 200 target files, 12 file records and 3 conflicts make 215 steps, and
  // the progress object moves one step for each staging notification.
  const int32_t steps = m_targetProject->GetTotalFileCount() + records + Rows().m_merge.GetConflictCount();
  // The word may still be set from a cancelled run and would stop the new one at once.
  m_cancelWord.store(0);
  m_progress = std::make_unique<CProgressIndicatorExecutor>(m_projectView, kProgressTitle, &m_cancelWord);
  m_progress->SetPercent(1);
  // A target without files, records or conflicts would give a range of 0, so at least 1 is used.
  m_progress->SetRange(std::max(1, steps));
  m_progress->SetPosition(0);
  // StageMerge itself replaces only a folder that staging made; the status
  // line still tells what happens to the old content.
  m_progress->SetDetailText(HierarchyViewFormat(8653, {ToQString(GetStagingFolder())}));
  m_progress->SetStepText(HierarchyViewQText(8652));
  // Shared by the work and the completion callback, so the object lives as long as either of them.
  // The merge manager gets only the raw pointer, which OnStagingDone clears.
  auto progress = std::make_shared<CMergeStagingProgress>(m_progress.get(), &m_cancelWord);
  Rows().m_merge.m_progressEvent = progress.get();
  Rows().m_merge.m_controlFile = file;
  bool normalise = false;
  if (CClientInterfaceOptions* options = m_mainFrame->GetClientOptions();
      options != nullptr && options->GetResourceNormalizationEnabled(normalise) && normalise) {
    Rows().m_merge.m_resourcePatterns = options->GetResourceFileSpec();
  }
  // Set before the request starts, because OnStagingDone clears it; setting it afterwards could
  // leave it on for good if the completion had already run.
  m_staging = true;
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this, [this, file, progress] { return StageContent(file); },
      [this, progress](int32_t result) { OnStagingDone(result); });
  // Without a started request no completion arrives, so the ending is called directly. Otherwise
  // m_staging would stay set and the progress box open.
  if (!started) OnStagingDone(CHierarchyMergeManager::kResultsNotUsable);
}

// First undoes what StageMerge set up, then either marks the content as staged or takes everything
// back and reports the reason.
void CHierarchyMergeView::OnStagingDone(int32_t result) {
  m_staging = false;
  Rows().m_merge.m_progressEvent = nullptr;
  // A cancel has priority over the result: even kStaged is treated as a failed run if the word is
  // set.
  const bool cancelled = m_cancelWord.load() != 0;
  m_progress.reset();
  const QString path = ToQString(GetStagingFolder());
  CMergeControlFile* file = GetControlFile();
  if (!cancelled && result == CHierarchyMergeManager::kStaged) {
    if (file != nullptr) {
      (void)file->SetContentStaged(true);
      (void)SaveControlFile();
    }
    m_stagedNow = true;
    UpdateStatisticsAndCaptions();
    RedrawPanes();
    const int32_t open = Rows().m_merge.CountUnresolvedConflicts();
    // Conflicts that did not block may still be open, so there are separate texts for none, for
    // one and for several, the last with the number.
    if (open == 0) {
      Say(8751, {path}, kMbIconInformation);
    } else if (open == 1) {
      Say(8753, {path}, kMbIconInformation);
    } else {
      Say(8752, {path, Number(open)}, kMbIconInformation);
    }
    return;
  }
  int32_t message = 0;
  if (cancelled) {
    message = 8412;
  } else {
    // Each known result has its own text, and unknown ones share the general 8415.
    switch (result) {
      case CHierarchyMergeManager::kResultsNotUsable:
        message = 8417;
        break;
      case CHierarchyMergeManager::kBlockingConflicts:
        message = 8413;
        break;
      case CHierarchyMergeManager::kResolutionsFailed:
        message = 8414;
        break;
      case CHierarchyMergeManager::kNothingToStage:
        // The landed result also covers a project that cannot be found.
        message = GetStagingFolder().IsEmpty() ? 8418 : 8415;
        break;
      case CHierarchyMergeManager::kStagingFolderRefused:
        message = 8416;
        break;
      case CHierarchyMergeManager::kGetFailed:
        message = 8420;
        break;
      case CHierarchyMergeManager::kSourceChangesFailed:
        message = 8419;
        break;
      default:
        message = 8415;
        break;
    }
  }
  // The flag is cleared and saved before the folder is removed, so the control file does not claim
  // staged content that no longer exists.
  if (file != nullptr) {
    (void)file->SetContentStaged(false);
    (void)SaveControlFile();
  }
  // Only a folder that staging made (its marker at the top) is removed.
  if (!GetStagingFolder().IsEmpty() && PathExists(GetStagingFolder())) (void)RemoveStagingFolder(GetStagingFolder());
  UpdateStatisticsAndCaptions();
  RedrawPanes();
  if (message != 0) Say(message, {path}, kMbIconError);
}

// --- merged files -------------------------------------------------------------------------------

void CHierarchyMergeView::EditMergedFile() {
  // Opens the file merge for the selected file with its source, base and target versions and the
  // path of the merged file. Projects, rows that are neither added nor changed, and rows with
  // neither a source nor a target version are passed over in silence.
  Entry* selected = GetSelectedRow();
  if (m_mainFrame == nullptr || selected == nullptr || selected->m_row == nullptr || selected->m_row->IsProject()) {
    return;
  }
  const int32_t kind = GetSelectedRowKind();
  if (kind != Row::RowAdded && kind != Row::RowChanged) return;
  const Row* base = BaseRowOfEntry(selected);
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  if (!Rows().GetFileVersions(base, &versions) || (versions.source == nullptr && versions.target == nullptr)) return;
  // Such a file cannot be merged by editing, so the user gets a message. It names the base file if
  // there is one and the row otherwise.
  if (IsBinaryNotImage(base)) {
    const QString name = versions.baseFile != nullptr ? ToQString(versions.baseFile->GetResolvedName())
                                                      : ToQString(selected->m_row->m_name);
    Say(8796, {name}, kMbIconInformation);
    return;
  }
  CCoreString path = GetMergedFilePath(selected);
  const Result* result = ResultOf(selected);
  const bool newFile = result != nullptr && result->IsFileAdd();
  // One side may be missing, for example after a deletion there. Its file is then passed as null
  // along with its version.
  CFileEntity* sourceFile = versions.source != nullptr ? versions.source->file : nullptr;
  CFileEntity* targetFile = versions.target != nullptr ? versions.target->file : nullptr;
  (void)m_mainFrame->OpenFileMerge(this, this, GetMergeRecord(), sourceFile, versions.source, versions.baseFile,
                                   versions.base, targetFile, versions.target, path, newFile ? 1 : 0,
                                   AllPresentImages(base));
}

int32_t CHierarchyMergeView::ShowSelectedDifferences() {
  // Once the content is staged, asking for the differences opens the merged file instead, so the
  // same action leads to the work that is left to do.
  if (IsContentStaged()) {
    EditMergedFile();
    return 0;
  }
  return CHierarchyViewThreeWay::ShowSelectedDifferences();
}

// Takes over the outcome of a merge window that was just closed. The control file is reloaded
// before it is asked, so answers saved to it in the meantime count. Kind 1 looks at the file's
// conflict records, any other kind at the image entry. The selected row is taken as the file that
// was merged.
void CHierarchyMergeView::OnMergedFileClosed(int32_t kind) {
  Entry* selected = GetSelectedRow();
  CMergeDataEntity* merge = GetMergeRecord();
  if (m_mainFrame == nullptr || !IsConnectedToServer() || selected == nullptr || selected->m_row == nullptr ||
      merge == nullptr || GetControlFile() == nullptr) {
    return;
  }
  (void)merge->ReloadControlFile();
  Row* base = BaseRowOfEntry(selected);
  bool resolved = false;
  if (kind == 1) {
    const CMergeControlFileEntry* entry = FileEntryOf(base);
    if (!selected->HasConflict() || entry == nullptr) {
      UpdateStatisticsAndCaptions();
      return;
    }
    resolved = entry->AreAllConflictsResolved();
  } else {
    if (!selected->HasConflict()) {
      UpdateStatisticsAndCaptions();
      return;
    }
    const CMergeControlImageEntry* image = nullptr;
    // The same key order as in FileEntryOf: origin id, then entity id, with -1 skipped and the
    // first hit kept.
    for (const int64_t key : {base->m_originId, base->m_entityId}) {
      if (image == nullptr && key != -1) image = GetControlFile()->FindImageEntry(key);
    }
    resolved = image != nullptr && image->m_resolved != 0;
  }
  // Works in one direction only: a file that is still open leaves the hierarchy conflict as it
  // was.
  if (resolved) {
    MarkFileConflictResolved(base);
    (void)SaveControlFile();
    RedrawPanes();
  }
  UpdateStatisticsAndCaptions();
}

// Fills a local copy and hands it over only on success, so the caller's structure is unchanged
// when no further file is found.
bool CHierarchyMergeView::GetAdjacentChangedFileWithPath(bool next, CAdjacentMergedFile* out) {
  if (out == nullptr) return false;
  CAdjacentMergedFile found;
  if (!GetAdjacentChangedFile(next, &found)) return false;
  if (GetControlFile() != nullptr) {
    // Path and add flag come from the row selected after the step, so they rely on
    // GetAdjacentChangedFile having moved the selection to the file it found.
    const Entry* selected = GetSelectedRow();
    found.mergedPath = GetMergedFilePath(selected);
    const Result* result = ResultOf(selected);
    found.newFile = result != nullptr && result->IsFileAdd();
  }
  *out = found;
  return true;
}

// Discards the merged file with its recorded answers and merges it again. After the question the
// order is: reload the control file, check the path, remove the old file, reset the records,
// merge, reopen the conflict, save.
void CHierarchyMergeView::RemergeFile() {
  Entry* selected = GetSelectedRow();
  if (selected == nullptr || selected->m_row == nullptr || selected->m_row->IsProject() ||
      selected->m_row->m_rowKind != Row::RowChanged) {
    return;
  }
  Row* base = BaseRowOfEntry(selected);
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  bool mergeable = false;
  if (Rows().GetFileVersions(base, &versions)) {
    for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) {
      // One text or image version is enough, unlike in CanEditMergedFile, where a single version
      // of another type rules the row out.
      if (version != nullptr && (version->IsText() || IsImageVersion(version))) mergeable = true;
    }
  }
  if (!mergeable) return;
  const QString name = ToQString(selected->m_row->m_name);
  if (Ask(8335, {name}, kAskYesNoDefaultNo) != kIdYes || !IsConnectedToServer()) return;
  CMergeDataEntity* merge = GetMergeRecord();
  CMergeControlFile* file = GetControlFile();
  Result* result = ResultOf(selected);
  if (merge == nullptr || file == nullptr || result == nullptr) return;
  (void)merge->ReloadControlFile();
  const CCoreString path = GetMergedFilePath(selected);
  // The path is the staged tree's, built from names out of the server and
  // the control file: nothing is touched unless it lies inside the folder.
  if (!path.IsEmpty() && !IsInsideStagingFolder(GetStagingFolder(), path)) {
    Say(8334, {name}, kMbIconError);
    return;
  }
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Made writable first, because a read-only file can resist removal.
  if (!path.IsEmpty() && FileExists(path)) {
    (void)MakeFileWritable(path);
    (void)PlatformRemoveFile(CoreStringToUtf8(path));
  }
  const bool text = !AllPresentImages(base);
  if (text) {
    // Resets the records under the first of the two ids that has an entry: they are cleared and
    // then filled with the conflicts the comparison found. The break keeps the other id from being
    // treated as well.
    for (const int64_t key : {base->m_originId, base->m_entityId}) {
      if (key == -1 || file->FindFileEntry(key) == nullptr) continue;
      (void)file->ClearFileRecords(key);
      (void)file->AddFileConflicts(Rows().m_merge.FindFileEntry(key));
      break;
    }
    (void)SaveControlFile();
  }
  if (text && m_mainFrame != nullptr) {
    bool normalise = false;
    if (CClientInterfaceOptions* options = m_mainFrame->GetClientOptions();
        options != nullptr && options->GetResourceNormalizationEnabled(normalise) && normalise) {
      Rows().m_merge.m_resourcePatterns = options->GetResourceFileSpec();
    }
  }
  // A failure is reported but does not end the method, so the conflict is still reopened, the
  // control file saved and the wait cursor removed.
  if (!Rows().m_merge.RemergeFileContent(file, result)) Say(8334, {name}, kMbIconError);
  if (selected->HasConflict()) {
    // An earlier answer applied to the content that was discarded, so the conflict goes back to
    // unresolved in memory and in the control file.
    if (Conflict* conflict = selected->m_row->FindConflictOfKind(Conflict::kUnbasedFile);
        conflict != nullptr && conflict->SetUnbasedResolution(Conflict::kUnresolved)) {
      WriteResolution(conflict);
      RefreshConflict(conflict);
    }
  }
  (void)SaveControlFile();
  UpdateStatisticsAndCaptions();
  QGuiApplication::restoreOverrideCursor();
  RedrawPanes();
}

// Does not complete the merge itself. After the confirmation the window hides, closes, and leaves
// the work to the project view's own command.
void CHierarchyMergeView::CompleteMerge() {
  if (m_projectView == nullptr) return;
  if (Ask(8447, {}, kAskYesNo) != kIdYes) return;
  hide();
  if (QWidget* owner = parentWidget()) owner->repaint();
  PostToGui(this, [this] { OnCloseWindow(); });
  // The posted call captures the project view and not this window, because the close posted before
  // it may already have run by then.
  CBaseView* view = m_projectView;
  PostToGui(view, [view] { (void)view->Commands().Execute(kProjectViewCompleteMerge); });
}

// --- rows, keys and mouse -----------------------------------------------------------------------

void CHierarchyMergeView::OnRowDoubleClicked(CHierarchyViewControl& pane, Entry* entry) {
  // Decides between expanding, resolving, editing and comparing from the kind of row, the staged
  // flag and the row's conflicts. The clicked row is selected first, since the commands below work
  // on the selection.
  m_focusPane = &pane;
  if (entry == nullptr || entry->m_row == nullptr) return;
  if (pane.GetSelected() != entry) OnRowSelected(pane, entry);
  // The commands act on the source pane's row, whichever pane was clicked.
  Entry* first = m_firstPane.GetSelected();
  if (first == nullptr) first = entry;
  const Row* row = first->m_row;
  const bool staged = IsContentStaged();
  // A project with children only opens or closes, even if it has a conflict. Without children, a
  // double click goes to its conflict, as long as nothing is staged.
  if (row->IsProject()) {
    if (entry->HasChildren()) {
      pane.ToggleExpansion(entry);
      OnRowExpansionChanged(pane, entry, entry->IsExpanded());
    } else if (!staged && first->HasConflict()) {
      ResolveConflict();
    }
    return;
  }
  // After staging this leads to EditMergedFile, which only shows its message for such files.
  // Before staging a conflict opens the dialog, and a row without one shows its differences.
  if (IsBinaryNotImage(BaseRowOfEntry(first))) {
    if (staged) {
      EditMergedFile();
    } else if (first->HasConflict()) {
      ResolveConflict();
    } else {
      (void)ShowDifferences(first);
    }
    return;
  }
  const Result* result = ResultOf(first);
  // Before staging, a plain content conflict cannot be resolved yet and shows its differences
  // instead. Additions, renames and other tree conflicts open their dialog.
  if (first->HasConflict()) {
    if (staged) {
      EditMergedFile();
    } else if ((result != nullptr && result->IsFileAdd()) || row->HasBothRenameAndFileConflicts() ||
               !row->HasConflictOfKind(Conflict::kUnbasedFile)) {
      ResolveConflict();
    } else {
      (void)ShowDifferences(first);
    }
    return;
  }
  if (staged) {
    EditMergedFile();
  } else {
    (void)ShowDifferences(first);
  }
}

// Both keys count as handled even if their command cannot run at the moment. Otherwise Ctrl+D
// would fall through to the three-way view while editing is disabled.
bool CHierarchyMergeView::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers == Qt::ControlModifier && key == Qt::Key_D) {
    if (CanEditMergedFile()) EditMergedFile();
    return true;
  }
  if (modifiers == Qt::NoModifier && key == Qt::Key_F6) {
    GoToNextUnresolvedConflict();
    return true;
  }
  return CHierarchyViewThreeWay::HandleKey(key, modifiers);
}

// --- painting, title, strip -----------------------------------------------------------------------

void CHierarchyMergeView::paintEvent(QPaintEvent* event) {
  CHierarchyViewThreeWay::paintEvent(event);
  m_painted = true;
  QueueFirstPaintOffer();
}

// Called from the paint event and from the end of the opening, and whichever comes second queues
// the offer. If the paint is first, m_opened is still false and nothing is marked;
// OnComparisonComputed then calls again because m_painted is set. m_firstPaintDone limits the
// offer to one.
void CHierarchyMergeView::QueueFirstPaintOffer() {
  if (m_firstPaintDone || !m_opened) return;
  m_firstPaintDone = true;
  // Posted, because a question box must not run inside a paint event.
  PostToGui(this, [this] { OnFirstPaint(); });
}

void CHierarchyMergeView::OnFirstPaint() {
  // The window may have been given up or closed between the post and this call.
  if (!m_opened || m_closing) return;
  if (IsContentStaged()) (void)Rows().m_merge.CollectRenamedWorkingFolders();
  OfferStaging();
}

void CHierarchyMergeView::UpdateTitle() {
  CHierarchyViewBase::UpdateTitle();
  if (m_project == nullptr || m_targetProject == nullptr) return;
  // The title names the branch ancestors, so merging a subproject shows the branch it belongs to.
  // A project without such an ancestor is named itself.
  CProjectEntity* from = m_project->FindBranchAncestor();
  CProjectEntity* to = m_targetProject->FindBranchAncestor();
  if (from == nullptr) from = m_project;
  if (to == nullptr) to = m_targetProject;
  setWindowTitle(HierarchyViewFormat(8685, {ToQString(from->GetResolvedName()), ToQString(to->GetResolvedName())}));
}

void CHierarchyMergeView::UpdateStatisticsAndCaptions() {
  CHierarchyViewThreeWay::UpdateStatisticsAndCaptions();
  // Staging or resolving a rename can change the merged path, so the strip of the selected row is
  // refreshed together with the numbers.
  if (const Entry* selected = GetSelectedRow(); selected != nullptr) (void)UpdateInfoStrip(selected);
}

bool CHierarchyMergeView::UpdateInfoStrip(const Entry* entry) {
  const bool shown = CHierarchyViewThreeWay::UpdateInfoStrip(entry);
  if (entry == nullptr || entry->m_row == nullptr || !IsContentStaged()) return shown;
  // If the base class showed nothing, lines of an earlier row could still be in the strip, so they
  // are cleared before the path is added.
  if (!shown) m_infoStrip.ClearLines();
  const Result* result = ResultOf(entry);
  if (result != nullptr && result->IsDelete()) return shown;
  CCoreString path = entry->m_row->IsProject() ? Rows().m_merge.GetWorkingPath(result) : GetMergedFilePath(entry);
  if (path.IsEmpty() && entry->m_row->IsProject()) path = Rows().m_merge.GetSourceWorkingPath(result);
  m_infoStrip.AddLine(HierarchyViewFormat(8482, {ToQString(path)}), false);
  m_infoStrip.update();
  return true;
}

void CHierarchyMergeView::LayoutStatisticsPanel() {
  // The width has to be set before the base class arranges the panel. The group needs the room for
  // a second column, whose values PaintStatistics places at 254.
  if (CViewHeaderPanelGroup* group = m_statisticsPanel.FindGroup(kGroupProject); group != nullptr) {
    group->SetWidth(kProjectGroupWidth);
  }
  CHierarchyViewThreeWay::LayoutStatisticsPanel();
}

void CHierarchyMergeView::PaintStatistics() {
  CHierarchyViewThreeWay::PaintStatistics();
  const CHierarchyViewStatistics& s = m_statistics;
  // dy, dx and valueDx count from the group's top left corner. For a group at left 100 and top 10,
  // the row with 5, 12 and 72 gets y 15, its label x 112 and its value x 172. What was really
  // drawn is noted in m_drawn; a group that is not found is skipped.
  const auto draw = [&](int group, int id, uint64_t value, int dy, int dx, int valueDx, bool red) {
    CViewHeaderPanelGroup* found = m_statisticsPanel.FindGroup(group);
    if (found == nullptr) return;
    const int x = found->GetRect().left;
    const int y = found->GetRect().top + dy;
    const auto shown = static_cast<int64_t>(value);
    const QColor colour = red ? QColor(255, 0, 0) : QColor(0, 0, 0);
    if (m_statisticsPanel.DrawStatistic(id, shown, y, x + dx, x + valueDx, colour)) {
      m_drawn.push_back({id, shown, y, x + dx, x + valueDx});
    }
  };
  // The total and the open count turn red together while a conflict is open and go back to black
  // once all are resolved.
  const bool projectRed = s.m_conflicts > 0 && s.m_unresolvedConflicts > 0;
  draw(kGroupProject, 8431, s.m_adds, 5, 12, 72, false);
  draw(kGroupProject, 8433, s.m_deletes, 20, 12, 72, false);
  draw(kGroupProject, 8445, s.m_moves, 35, 12, 72, false);
  draw(kGroupProject, 8446, s.m_renames, 50, 12, 72, false);
  draw(kGroupProject, 8432, s.m_changedFiles, 5, 144, 254, false);
  draw(kGroupProject, 8444, s.m_modifications, 20, 144, 254, false);
  draw(kGroupProject, 8196, s.m_conflicts, 35, 144, 254, projectRed);
  draw(kGroupProject, 8197, s.m_unresolvedConflicts, 50, 144, 254, projectRed);
  draw(kGroupText, 8197, s.m_unresolvedTextConflicts, 35, 174, 284,
       s.m_textConflicts > 0 && s.m_unresolvedTextConflicts > 0);
  draw(kGroupImage, 8197, s.m_unresolvedImageConflicts, 35, 174, 284,
       s.m_imageConflicts > 0 && s.m_unresolvedImageConflicts > 0);
}

// --- toolbar, menu, commands --------------------------------------------------------------------

void CHierarchyMergeView::RegisterMergeCommands() {
  CCommandTable* table = GetCommandTarget();
  // Called for the toolbar and again for each context menu. The edit command stands for the whole
  // set: if it is in the table, the others were added with it.
  if (table == nullptr || table->Contains(kCommandEditMergedFile)) return;
  const auto when = [](bool on) { return CCommandState{on, false}; };
  table->Add(
      kCommandEditMergedFile, [this] { EditMergedFile(); }, [=, this] { return when(CanEditMergedFile()); },
      kCommandEditMergedFile);
  // Remerging shares the state of editing, because it too needs a staged file. RemergeFile itself
  // then also turns down rows that are not changed ones.
  table->Add(
      kCommandRemergeFile, [this] { RemergeFile(); }, [=, this] { return when(CanEditMergedFile()); },
      kCommandRemergeFile);
  table->Add(
      kCommandResolveConflict, [this] { ResolveConflict(); }, [=, this] { return when(CanResolveConflict()); },
      kCommandResolveConflict);
  table->Add(
      kCommandCompleteMerge, [this] { CompleteMerge(); }, [=, this] { return when(CanCompleteMerge()); },
      kCommandCompleteMerge);
  table->Add(
      kCommandStageMerge, [this] { StageMerge(); }, [=, this] { return when(CanStageMerge()); }, kCommandStageMerge);
  table->Add(
      kCommandNextUnresolved, [this] { GoToNextUnresolvedConflict(); },
      [=, this] { return when(CanGoToNextUnresolved()); }, kCommandNextUnresolved);
  table->Add(
      kCommandResolveAllSource, [this] { ResolveAllConflicts(true); }, [=, this] { return when(CanResolveAll()); },
      kCommandResolveAllSource);
  table->Add(
      kCommandResolveAllTarget, [this] { ResolveAllConflicts(false); }, [=, this] { return when(CanResolveAll()); },
      kCommandResolveAllTarget);
  // Ctrl+D edits the merged file here, not Show Differences.
  table->SetKey(kCommandEditMergedFile, Qt::Key_D, Qt::ControlModifier);
  table->SetKey(kCommandNextUnresolved, Qt::Key_F6, Qt::NoModifier);
}

bool CHierarchyMergeView::CreateToolBar() {
  CCommandTable* table = GetCommandTarget();
  // The two conflict commands are added only if the table does not have them yet, and before the
  // toolbar that refers to them is built.
  if (table != nullptr && !table->Contains(kCommandNextConflict)) {
    const auto when = [](bool on) { return CCommandState{on, false}; };
    table->Add(
        kCommandNextConflict, [this] { GoToNextConflict(); }, [=, this] { return when(CanGoToNextConflict()); },
        kCommandNextConflict);
    table->Add(
        kCommandPreviousConflict, [this] { GoToPreviousConflict(); },
        [=, this] { return when(CanGoToPreviousConflict()); }, kCommandPreviousConflict);
  }
  RegisterMergeCommands();
  const std::vector<int> buttons{
      kCommandNextChange, 0, kCommandPreviousChange, 0, kCommandNextConflict,    0, kCommandPreviousConflict, 0,
      kCommandFind,       0, kCommandEditMergedFile, 0, kCommandResolveConflict, 0, kCommandCompleteMerge,    0,
      kCommandHelp};
  CCommandResources::RegisterToolBar(kToolBarId, buttons);
  EnsureHierarchyViewPicture(kToolBarNormal);
  if (!CResizableDialog::CreateToolBar(kToolBarTitle, kToolBarId, kToolBarNormal, kToolBarHot, kToolBarDisabled,
                                       kBarPositionTop, 20)) {
    return false;
  }
  // Captions can be set only once the bar exists. The saved layout is restored after them, on the
  // finished bar.
  for (const int button : {kCommandNextChange, kCommandPreviousChange, kCommandNextConflict, kCommandPreviousConflict,
                           kCommandEditMergedFile, kCommandResolveConflict, kCommandCompleteMerge, kCommandFind}) {
    (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  return true;
}

// Registers the menu and the commands, brings the command states up to date and only then builds
// the menu, so its items show what is possible for the current selection. The result is false on
// every path and does not tell whether a menu was shown.
bool CHierarchyMergeView::ShowContextMenu(const QPoint& screenPoint) {
  CCommandTable* table = GetCommandTarget();
  if (m_mainFrame == nullptr || table == nullptr) return false;
  RegisterMergePopup();
  RegisterMergeCommands();
  table->UpdateAll();
  const std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kMenuPosition, *table, this));
  if (menu == nullptr) return false;
  (void)GuiEnvironment().Prompts().RunMenu(*menu, screenPoint);
  return false;
}

void CHierarchyMergeView::OnHelp() {
  if (m_mainFrame != nullptr) (void)m_mainFrame->ShowHelpTopic(kHelpTopic);
}

void CHierarchyMergeView::SaveWindowPlacement() { SavePlacementTo(kPlacementOption); }

void CHierarchyMergeView::RestoreWindowPlacement() { RestorePlacementFrom(kPlacementOption); }

// Can be reached more than once, for instance by a posted close after the user has already closed
// the window, so a close in progress makes further calls do nothing. The progress box goes before
// the base class closes the window.
void CHierarchyMergeView::OnCloseWindow() {
  if (m_closing) return;
  m_progress.reset();
  CHierarchyViewThreeWay::OnCloseWindow();
}
