// The branch history window's model: root and focus, loading, events and
// layout.
#include "client/history/BranchHistoryView.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// What Rebuild will read, loaded off the GUI thread: the project, its
// base, and every project its branch and merge records name, each once.
void LoadFamily(CProjectEntity* project, std::set<int64_t>& visited) {
  // The id goes into the set before any recursion, so records that lead back to a project already
  // seen end here instead of looping.
  if (project == nullptr || !visited.insert(project->GetEntityId()).second) return;
  (void)project->EnsureLoaded();
  (void)project->GetLatestChangeTime();
  (void)project->HasLiveBranches();
  LoadFamily(project->FindBaseProject(), visited);
  for (const auto& record : project->GetBranchRecords()) {
    LoadFamily(project->LookUpProject(record->otherProjectId), visited);
  }
  for (const auto& record : project->GetMergeRecords()) {
    LoadFamily(record->FindPartnerProject(nullptr), visited);
  }
}

// One moment an entity stands at while the events are built.
enum class EMoment { kStart, kLineEnd, kPendingEnd, kMerge };

// The index points into m_branches, or into m_merges when the kind is kMerge. The order of the
// EMoment values matters, since it breaks ties between equal times in both the sort and the heap.
struct CMoment {
  QVFileTime time;
  EMoment kind;
  size_t index;
};

}  // namespace

// Refuses a null project or a second load while one is running. The project pointer is held until
// the completion step, so the project must outlive the load. The view itself changes in the
// completion step, where the flag is released before Rebuild and the caller's callback follows it.
bool CBranchHistoryView::StartRebuild(CProjectEntity* project, std::function<void()> then) {
  if (m_loading || project == nullptr) return false;
  m_loading = true;
  return GuiEnvironment().Requests().Run<bool>(
      this,
      [project] {
        std::set<int64_t> visited;
        LoadFamily(project, visited);
        return true;
      },
      [this, project, then = std::move(then)](bool) {
        m_loading = false;
        (void)Rebuild(project);
        if (then) then();
        Invalidate();
      });
}

// Chooses the root, then loads entities and lays them out. ClearAll leaves m_root alone, so a
// project that fails the first test leaves the earlier root in place. Returns whether there is a
// root, not whether anything was found to draw.
bool CBranchHistoryView::Rebuild(CProjectEntity* project) {
  ClearAll();
  if (project != nullptr && (project->branch == 0 || project->branchBase != 0) && project->HasLiveBranches()) {
    m_root = project;
  }
  bool focused = false;
  if (m_root != nullptr &&
      ((m_root->branch != 0 && m_root->branchBase == 0) || !m_root->HasLiveBranches())) {
    // A root that is a plain branch, or has no live branches, becomes the focus instead, and its
    // base takes over as root. The range start moves back to the base's own start so that the
    // base's history is covered.
    m_focused = m_root;
    m_focusMode = true;
    m_root = m_root->FindBaseProject();
    if (m_root != nullptr) m_rangeStart = m_root->GetBranchStartTime();
    focused = true;
  }
  if (m_root != nullptr) {
    LoadAll();
    Layout();
    const CBranchHistoryEntityBranch* rootEntity = FindEntity(m_root);
    if (focused && rootEntity != nullptr && rootEntity->GetRole() == CBranchHistoryEntityBranch::kRoleRoot &&
        rootEntity->GetChildIdCount() <= 1) {
      // With at most one child under the root, the focus would hide nothing: what remains is the
      // root, the focused branch and its descendants.
      m_focusMode = false;
    }
  }
  UpdateTitle();
  m_pictureValid = false;
  return m_root != nullptr;
}

// Resets what was built from the records, but not the root, range or focus settings. The raw
// entity pointers and the lookup maps must be emptied together with m_branches and m_merges, which
// own the entities they point to.
void CBranchHistoryView::ClearAll() {
  m_tooltipEntity = nullptr;
  m_hovered = nullptr;
  m_menuEntity = nullptr;
  // Set directly rather than through ClearHighlightedEvent, because the entity that would be
  // unmarked is about to be destroyed.
  m_highlightedEvent = -1;
  m_merges.clear();
  m_branches.clear();
  m_branchesById.clear();
  m_branchEvents.clear();
  m_mergeEvents.clear();
  m_inProgressPairs.clear();
  m_mergePairs.clear();
  m_eventCount = 0;
  (void)m_timeline.SetEventCount(0);
  m_pictureValid = false;
}

// Builds the entities in a fixed order: root, branches, merges, then events. The root must go in
// first, because later steps take m_branches.front() to be the root.
void CBranchHistoryView::LoadAll() {
  if (m_root == nullptr || GetDataManager() == nullptr || GetMainFrame() == nullptr) return;
  const bool isBranch = m_root->branch != 0;
  auto root = std::make_unique<CBranchHistoryEntityBranch>(
      this, m_root, isBranch ? m_root->FindOwnBranchRecord() : nullptr,
      isBranch ? CBranchHistoryEntityBranch::kRoleBranchBase : CBranchHistoryEntityBranch::kRoleRoot);
  if (isBranch) m_focusMode = true;
  root->ComputeTimes();
  m_branchesById[m_root->GetEntityId()] = root.get();
  m_branches.push_back(std::move(root));
  LoadBranches();
  // A root without branches gets no merges or events. The event count stays 0, and Layout then
  // returns without placing anything.
  if (m_branches.size() < 2) return;
  std::set<int64_t> entered;
  AddMerges(m_branches.front().get(), entered);
  // Runs after the merges exist, since it searches them, and before Build, so that the root is
  // built without a pending segment that has been removed.
  PruneRootPending();
  for (const auto& branch : m_branches) branch->Build();
  for (const auto& merge : m_merges) merge->Build();
  BuildEvents();
  // This set only serves AddMerges while it walks the projects. m_mergePairs stays filled until
  // ClearAll.
  m_inProgressPairs.clear();
}

// Loads the branches inside the range. If the range shuts out all of them, the user is told, the
// range is widened to run from the root's start to now, and the walk is repeated once.
void CBranchHistoryView::LoadBranches() {
  m_workspaceCount = 0;
  CBranchHistoryEntityBranch* root = m_branches.front().get();
  if (m_root->GetBranchRecords().empty()) return;
  std::set<int64_t> entered{m_root->GetEntityId()};
  if (AddBranchesOf(root, entered) || m_includeAll) return;
  if (CMainFrame* frame = GetMainFrame()) {
    (void)frame->ShowMessage(this, FormatText(kStringRangeExcludesAll, m_root->name), kMbIconInformation);
  }
  // The range test reads the two limits and not m_includeAll, so it is the new limits that let
  // more branches through on the second walk.
  m_rangeStart = m_root->GetBranchStartTime();
  m_rangeEnd = GetCurrentUtcFileTime();
  m_includeAll = true;
  m_customRange = false;
  // A fresh set holding just the root restarts the walk. The first one added no entities, so there
  // is nothing to undo.
  std::set<int64_t> again{m_root->GetEntityId()};
  (void)AddBranchesOf(root, again);
}

// Adds the visible, active branches of one entity, going down into those that are bases
// themselves. Returns true if at least one direct branch was added. The branches of a base follow
// it in m_branches, and Layout later puts the rows in creation order.
bool CBranchHistoryView::AddBranchesOf(CBranchHistoryEntityBranch* entity, std::set<int64_t>& entered) {
  CProjectEntity* project = entity->GetProject();
  CDataManager* manager = GetDataManager();
  if (project == nullptr || manager == nullptr) return false;
  CProjectEntity* base = project->FindBaseProject();
  bool added = false;
  for (const auto& record : project->GetBranchRecords()) {
    CProjectEntity* branch = manager->FindProjectById(record->otherProjectId);
    // The records may also name the project's own base, so the base is skipped to keep the walk
    // from climbing back up.
    if (branch == nullptr || !branch->IsVisible() || branch == base || branch == project) continue;
    // A record closing a cycle names a project already shown.
    if (entered.count(branch->GetEntityId()) != 0 || m_branchesById.count(branch->GetEntityId()) != 0) continue;
    // Dropping a branch here drops what hangs below it too. IsActiveInRange therefore looks at
    // descendants as well, and a quiet base with an active branch is kept.
    if (!IsActiveInRange(branch)) continue;
    entered.insert(branch->GetEntityId());
    const int32_t role =
        branch->branchBase != 0 ? CBranchHistoryEntityBranch::kRoleBranchBase : CBranchHistoryEntityBranch::kRoleBranch;
    auto child = std::make_unique<CBranchHistoryEntityBranch>(this, branch, branch->FindOwnBranchRecord(), role);
    child->ComputeTimes();
    // Taken before the move, which leaves child empty. The pointer stays valid as m_branches
    // grows, because the vector moves the owning pointers and not the entities.
    CBranchHistoryEntityBranch* raw = child.get();
    m_branchesById[branch->GetEntityId()] = raw;
    m_branches.push_back(std::move(child));
    if (branch->IsWorkspace()) ++m_workspaceCount;
    entity->AddChildId(branch);
    added = true;
    if (role == CBranchHistoryEntityBranch::kRoleBranchBase) (void)AddBranchesOf(raw, entered);
  }
  return added;
}

// The limits are cut once per range: a local minute starts on a whole UTC
// minute, so a time's minute lies in [start, end] exactly when the time
// lies in [start, end + 1 minute).
bool CBranchHistoryView::IsTimeInRange(QVFileTime time) const {
  // File times count units of 100 nanoseconds, so a minute is 60 times 10,000,000. An end of
  // 10:30:45 is cut to 10:30:00 and moved on to 10:31:00, which lets in 10:30:59 but not 10:31:00.
  constexpr QVFileTime kMinute = 600000000;
  // The cut limits are stored with the range they came from, so changing the range needs no
  // separate reset. The valid flag covers the first call, when the stored pair could equal the
  // range by chance.
  if (m_cutFor.first != m_rangeStart || m_cutFor.second != m_rangeEnd || !m_cutValid) {
    m_cutFor = {m_rangeStart, m_rangeEnd};
    m_cut = {TruncateToLocalMinute(m_rangeStart), TruncateToLocalMinute(m_rangeEnd) + kMinute};
    m_cutValid = true;
  }
  return m_cut.first <= time && time < m_cut.second;
}

bool CBranchHistoryView::IsActiveInRange(CProjectEntity* project) {
  std::set<int64_t> visited;
  return IsActiveInRange(project, visited);
}

// A project counts as active through its own creation or latest change, through a merge record, or
// through a branch below it. The visited set ends cycles: a project met again returns false, which
// adds nothing because its first visit already decides the result.
bool CBranchHistoryView::IsActiveInRange(CProjectEntity* project, std::set<int64_t>& visited) {
  if (project == nullptr || !visited.insert(project->GetEntityId()).second) return false;
  if (IsTimeInRange(project->GetCreationTime()) || IsTimeInRange(project->GetLatestChangeTime())) return true;
  for (const auto& record : project->GetMergeRecords()) {
    if (IsTimeInRange(record->startTime) || IsTimeInRange(record->completionTime)) return true;
  }
  for (const auto& record : project->GetBranchRecords()) {
    // Only records with sideFlag 0 are followed, both for their start time and for the walk down.
    if (record->sideFlag != 0) continue;
    if (IsTimeInRange(record->branchStartTime)) return true;
    if (IsActiveInRange(project->LookUpProject(record->otherProjectId), visited)) return true;
  }
  return false;
}

// Adds the merges of one project, then goes on to the shown branches that are bases themselves. A
// project whose branchBase is 0 adds none of its own; its merges are found from the records of the
// project at the other end.
void CBranchHistoryView::AddMerges(CBranchHistoryEntityBranch* entity, std::set<int64_t>& entered) {
  CProjectEntity* project = entity->GetProject();
  if (project == nullptr || project->branchBase == 0 || !entered.insert(project->GetEntityId()).second ||
      !IsActiveInRange(project)) {
    return;
  }
  bool workspaceInProgress = false;
  for (const auto& record : project->GetMergeRecords()) {
    CProjectEntity* partner = record->FindPartnerProject(nullptr);
    if (partner != nullptr) {
      // The partner's matching record decides whether a finished merge is shown: it must exist,
      // have state 0 and have completed within the range.
      CMergeDataEntity* other = partner->FindMergeData(project->GetEntityId(), record.get());
      if (other != nullptr && other->state == 0 && IsTimeInRange(other->completionTime) &&
          !AddMergeEntity(record.get(), other, project, partner, false)) {
        break;
      }
    } else if (record->IsWorkspaceDelivery() && record->direction == CBranchHistoryEntityMerge::kDeliveryToBase &&
               IsTimeInRange(record->completionTime)) {
      // No partner project was found for this delivery, so its first project, record and side are
      // null and it hangs on this entity's row alone.
      auto merge = std::make_unique<CBranchHistoryEntityWorkspaceInMerge>(this);
      merge->SetProjects(nullptr, project);
      merge->SetRecords(nullptr, record.get());
      merge->SetSides(nullptr, entity, false);
      workspaceInProgress = workspaceInProgress || merge->IsInProgress();
      m_merges.push_back(std::move(merge));
    }
  }
  // A merge still running is looked for separately from the records above, unless a workspace
  // delivery in progress has already been added for this project.
  if (!workspaceInProgress && project->IsMergeInProgress()) {
    CMergeDataEntity* active = project->GetActiveMergeData();
    CProjectEntity* partner = active != nullptr && IsTimeInRange(active->completionTime)
                                  ? active->FindPartnerProject(nullptr)
                                  : nullptr;
    // Both ends must report a running merge. The id set stops the same merge from being added
    // again when the walk reaches the partner.
    if (partner != nullptr && partner->IsMergeInProgress() && m_inProgressPairs.count(project->GetEntityId()) == 0 &&
        m_inProgressPairs.count(partner->GetEntityId()) == 0) {
      CMergeDataEntity* own = project->GetFirstMergeData(true);
      CMergeDataEntity* theirs = partner->GetFirstMergeData(true);
      if (own != nullptr && theirs != nullptr) {
        (void)AddMergeEntity(own, theirs, project, partner, true);
        m_inProgressPairs.insert(project->GetEntityId());
        m_inProgressPairs.insert(partner->GetEntityId());
      }
    }
  }
  CProjectEntity* base = project->FindBaseProject();
  for (const auto& record : project->GetBranchRecords()) {
    CBranchHistoryEntityBranch* branch = FindBranchEntity(record->otherProjectId);
    // Skips the project's own base, so the walk goes downward. A branch left out by the range has
    // no entity and is passed over as well.
    if (branch != nullptr && branch != entity && branch->GetProject() != base &&
        branch->GetRole() == CBranchHistoryEntityBranch::kRoleBranchBase) {
      AddMerges(branch, entered);
    }
  }
}

bool CBranchHistoryView::AddMergeEntity(CMergeDataEntity* own, CMergeDataEntity* partner, CProjectEntity* project,
                                        CProjectEntity* partnerProject, bool inProgress) {
  // One entity per pair of records, in either order.
  if (!m_mergePairs.insert(std::minmax<const void*>(own, partner)).second) return true;
  // The direction comes from the project's own record if there is one, else from the partner's. It
  // settles which project and record go first: the partner's for a delivery to the base, the
  // project's own otherwise.
  const int32_t type = own != nullptr ? own->direction : partner->direction;
  auto merge = std::make_unique<CBranchHistoryEntityMerge>(this);
  if (type == CBranchHistoryEntityMerge::kDeliveryToBase) {
    merge->SetProjects(partnerProject, project);
    merge->SetRecords(partner, own);
  } else {
    merge->SetProjects(project, partnerProject);
    merge->SetRecords(own, partner);
  }
  (void)inProgress;
  CBranchHistoryEntityBranch* baseSide = FindEntity(project);
  CBranchHistoryEntityBranch* branchSide = FindEntity(partnerProject);
  // A partner without an entity has no row to connect to, so the merge is tied to the project's
  // row alone and flagged as such.
  if (branchSide == nullptr) {
    merge->SetSides(nullptr, baseSide, true);
  } else {
    merge->SetSides(baseSide, branchSide, false);
  }
  m_merges.push_back(std::move(merge));
  return true;
}

// Removes the root's pending segment unless a merge in progress that involves the root explains
// it. Such a merge counts when its partner is flagged as not shown, or when the entity of the
// root's active partner is shown.
void CBranchHistoryView::PruneRootPending() {
  CBranchHistoryEntityBranch* root = m_branches.front().get();
  if (!m_root->IsMergeInProgress() || !root->HasPendingSegment()) return;
  CProjectEntity* activePartner = m_root->GetActiveMergePartner();
  const CBranchHistoryEntityBranch* partnerEntity = FindEntity(activePartner);
  for (const auto& merge : m_merges) {
    const CMergeDataEntity* source = merge->GetSourceRecord();
    if (source == nullptr || !source->IsInProgress() ||
        (merge->GetSourceProject() != m_root && merge->GetTargetProject() != m_root)) {
      continue;
    }
    if (merge->IsPartnerNotShown() || (partnerEntity != nullptr && partnerEntity->IsShown())) return;
  }
  root->RemovePendingSegment();
}

// Each entity stands at its moments; the events are those moments in time
// order from the root's branch start, equal moments sharing one event. A
// heap of the visible entities' moments chooses the next one; a line or
// pending end becomes a candidate once its branch's start is placed. Every
// moment is taken at most once, so the loop ends whatever the records say.
void CBranchHistoryView::BuildEvents() {
  for (const auto& branch : m_branches) {
    // An index of -1 means no event yet. The loop below relies on it to tell which moments are
    // still open.
    branch->SetEventIndex(-1);
    branch->SetLineEndEventIndex(-1);
    branch->SetPendingEndEventIndex(-1);
  }
  for (const auto& merge : m_merges) merge->SetEventIndex(-1);
  m_branchEvents.clear();
  m_mergeEvents.clear();
  m_eventCount = 0;
  const QVFileTime rootStart = m_root->GetBranchStartTime();
  m_firstEventTime = rootStart;

  std::vector<QVFileTime> starts(m_branches.size());
  for (size_t i = 0; i < m_branches.size(); ++i) {
    CProjectEntity* project = m_branches[i]->GetProject();
    starts[i] = project != nullptr ? project->GetBranchStartTime() : 0;
  }
  std::vector<QVFileTime> mergeTimes(m_merges.size());
  std::vector<CMoment> moments;
  // A branch gives at most three moments (start, line end, pending end) and a merge gives one.
  moments.reserve(m_branches.size() * 3 + m_merges.size());
  for (size_t i = 0; i < m_branches.size(); ++i) {
    const CBranchHistoryEntityBranch& branch = *m_branches[i];
    moments.push_back({starts[i], EMoment::kStart, i});
    moments.push_back({branch.GetLineEndTime(), EMoment::kLineEnd, i});
    if (branch.HasPendingSegment()) moments.push_back({branch.GetPendingEndTime(), EMoment::kPendingEnd, i});
  }
  for (size_t i = 0; i < m_merges.size(); ++i) {
    mergeTimes[i] = m_merges[i]->GetMergeTime();
    moments.push_back({mergeTimes[i], EMoment::kMerge, i});
  }
  // Equal times together, and at one time starts before ends before merges.
  std::sort(moments.begin(), moments.end(), [](const CMoment& a, const CMoment& b) {
    return std::tie(a.time, a.kind, a.index) < std::tie(b.time, b.kind, b.index);
  });

  using CCandidate = std::tuple<QVFileTime, int, size_t>;  // time, kind, index
  // std::greater turns the queue into a min-heap, so the earliest time comes out first. Equal
  // times come out by kind and then by index, as in the sorted moments.
  std::priority_queue<CCandidate, std::vector<CCandidate>, std::greater<>> heap;
  const auto push = [&](QVFileTime time, EMoment kind, size_t index) {
    // A moment later than m_openingTime never becomes a candidate, so it opens no event of its
    // own.
    if (time <= m_openingTime) heap.emplace(time, static_cast<int>(kind), index);
  };
  // Starts at 1 because index 0 is the root, which takeAt(rootStart) places before the loop.
  for (size_t i = 1; i < m_branches.size(); ++i) {
    if (m_branches[i]->IsVisible()) push(starts[i], EMoment::kStart, i);
  }
  for (size_t i = 0; i < m_merges.size(); ++i) {
    const CBranchHistoryEntityBranch* side = m_merges[i]->GetBranchSide();
    if (side != nullptr && side->IsVisible()) push(mergeTimes[i], EMoment::kMerge, i);
  }
  const auto assigned = [&](EMoment kind, size_t index) {
    switch (kind) {
      case EMoment::kStart: return m_branches[index]->GetEventIndex() != -1;
      case EMoment::kLineEnd: return m_branches[index]->GetLineEndEventIndex() != -1;
      case EMoment::kPendingEnd: return m_branches[index]->GetPendingEndEventIndex() != -1;
      case EMoment::kMerge: return m_merges[index]->GetEventIndex() != -1;
    }
    return true;
  };
  // e is the number the next event will get, and t is the time reached last.
  int32_t e = 0;
  QVFileTime t = rootStart;
  // Takes every entity standing at time; true when a visible one was taken.
  const auto takeAt = [&](QVFileTime time) {
    bool visible = false;
    // The binary search depends on the sort above, and the loop then runs through the block of
    // equal times.
    auto it = std::lower_bound(moments.begin(), moments.end(), time,
                               [](const CMoment& m, QVFileTime value) { return m.time < value; });
    for (; it != moments.end() && it->time == time; ++it) {
      if (assigned(it->kind, it->index)) continue;
      if (it->kind == EMoment::kMerge) {
        CBranchHistoryEntityMerge& merge = *m_merges[it->index];
        merge.SetEventIndex(e);
        visible = merge.IsVisible() || visible;
        continue;
      }
      CBranchHistoryEntityBranch& branch = *m_branches[it->index];
      if (it->kind == EMoment::kStart) {
        branch.SetEventIndex(e);
        if (branch.IsVisible()) {
          // The ends are queued only now that the start has its index. If an end falls at the same
          // time as the start, this same pass takes it further on, because starts sort before
          // ends, and its queued copy is skipped later.
          push(branch.GetLineEndTime(), EMoment::kLineEnd, it->index);
          if (branch.HasPendingSegment()) push(branch.GetPendingEndTime(), EMoment::kPendingEnd, it->index);
        }
      } else if (branch.GetEventIndex() == -1) {
        // An end whose branch has no start event yet is left open.
        continue;
      } else if (it->kind == EMoment::kLineEnd) {
        branch.SetLineEndEventIndex(e);
      } else {
        branch.SetPendingEndEventIndex(e);
      }
      visible = branch.IsVisible() || visible;
    }
    return visible;
  };
  // The root stands first, at its own start.
  if (takeAt(rootStart)) ++e;
  // Leaving out the root's own end, take a root starting at 10, a branch running from 20 to 50 and
  // a merge at 50. The events are 0, 1 and 2, and the merge shares event 2 with the line end. The
  // number moves on only when something visible was taken, so hidden entities open no columns.
  while (!heap.empty()) {
    // Copied rather than bound by reference, because pop destroys the top element.
    const auto [time, kindValue, index] = heap.top();
    heap.pop();
    const auto kind = static_cast<EMoment>(kindValue);
    if (assigned(kind, index)) continue;
    // A merge earlier than the moment reached is not taken.
    if (kind == EMoment::kMerge && time < t) continue;
    if (takeAt(time)) ++e;
    t = time;
  }
  m_eventCount = e;

  (void)m_timeline.SetEventCount(m_eventCount);
  // Indexes may still be -1 here. SetEventTime ignores those, so entities without an event need no
  // check.
  for (size_t i = 0; i < m_branches.size(); ++i) {
    const CBranchHistoryEntityBranch& branch = *m_branches[i];
    (void)m_timeline.SetEventTime(branch.GetEventIndex(), starts[i]);
    (void)m_timeline.SetEventTime(branch.GetLineEndEventIndex(), branch.GetLineEndTime());
    if (branch.HasPendingSegment()) (void)m_timeline.SetEventTime(branch.GetPendingEndEventIndex(), branch.GetPendingEndTime());
  }
  for (size_t i = 0; i < m_merges.size(); ++i) (void)m_timeline.SetEventTime(m_merges[i]->GetEventIndex(), mergeTimes[i]);
  // emplace keeps the first entry for an index, so starts are entered in a loop of their own
  // before the ends. An event that is one branch's start and another's end then belongs to the
  // starting branch.
  for (const auto& branch : m_branches) {
    if (branch->IsVisible() && branch->GetProject() != nullptr && branch->GetEventIndex() != -1) {
      m_branchEvents.emplace(branch->GetEventIndex(), branch.get());
    }
  }
  for (const auto& branch : m_branches) {
    if (!branch->IsVisible() || branch->GetProject() == nullptr) continue;
    if (branch->GetLineEndEventIndex() != -1) m_branchEvents.emplace(branch->GetLineEndEventIndex(), branch.get());
    if (branch->GetPendingEndEventIndex() != -1) m_branchEvents.emplace(branch->GetPendingEndEventIndex(), branch.get());
  }
  for (const auto& merge : m_merges) {
    if (merge->IsVisible() && merge->GetEventIndex() != -1) m_mergeEvents.emplace(merge->GetEventIndex(), merge.get());
  }
}

// Gives the x pixel of an event, or 0 for an index without an event. The first column is cut to a
// whole pixel before the offset is added: with m_xStart = 40 and a spacing of 33.4 it is 73, and
// event 2 lies at 73 + 66.8, cut to 139.
int32_t CBranchHistoryView::ColumnOf(int32_t index) const {
  if (index < 0 || index >= m_eventCount) return 0;
  const double first = static_cast<double>(static_cast<int32_t>(m_xStart + m_spacing));
  return static_cast<int32_t>(first + index * m_spacing);
}

void CBranchHistoryView::Layout() {
  if (m_branches.empty() || m_eventCount == 0) return;
  const CPixelRect rect = GetDisplayRect();
  m_xStart = rect.left + 30;
  m_xEnd = rect.right - 2 * rect.left - 30;
  // Dividing by one more than the event count leaves a full gap before the first event and after
  // the last. An axis 1000 pixels long with 4 events gets a spacing of 200, and the events lie 200
  // to 800 pixels along it.
  m_spacing = static_cast<double>(m_xEnd - m_xStart) / (m_eventCount + 1);
  m_baseRowY = rect.bottom - 90;
  m_axisY = rect.bottom - 35;
  std::vector<CBranchHistoryEntityBranch*> rows;
  for (const auto& branch : m_branches) {
    if (branch->IsVisible()) rows.push_back(branch.get());
  }
  // Rows are counted from the bottom up. With top 0, bottom 510 and 5 rows there are 4 gaps of
  // (510 - 110) / 4 = 100 pixels, so the base row is at 420 and the top row at 20. The two max
  // calls cover a single row, which would divide by 0, and no rows, where the gap count is -1.
  const int32_t gaps = static_cast<int32_t>(rows.size()) - 1;
  m_rowSpacing = (rect.bottom - rect.top - 110) / std::max(gaps, 1);
  m_topRowY = m_baseRowY - m_rowSpacing * std::max(gaps, 0);
  for (int32_t i = 0; i < m_eventCount; ++i) (void)m_timeline.SetEventX(i, ColumnOf(i));
  // The oldest project gets the bottom row. The stable sort keeps projects created at the same
  // time in loading order, so their rows do not swap between layouts.
  std::stable_sort(rows.begin(), rows.end(), [](CBranchHistoryEntityBranch* a, CBranchHistoryEntityBranch* b) {
    return a->GetProject()->GetCreationTime() < b->GetProject()->GetCreationTime();
  });
  std::map<const CBranchHistoryEntityBranch*, int> rowOf;
  for (size_t i = 0; i < rows.size(); ++i) rowOf[rows[i]] = m_baseRowY - static_cast<int>(i) * m_rowSpacing;
  // Build turns these values and the event positions set above into strokes and labels, so it has
  // to come last.
  m_timeline.SetAxis(m_axisY, m_xStart, m_xEnd);
  m_timeline.SetSpacing(m_spacing);
  m_timeline.SetFirstLabelX(static_cast<int32_t>(m_xStart + m_spacing + 1));
  m_timeline.SetTimes(m_firstEventTime, m_openingTime);
  m_timeline.Build();
  // Twice: a branch's connector starts at its base's row, whatever the
  // order of their creation.
  for (int pass = 0; pass < 2; ++pass) {
    for (CBranchHistoryEntityBranch* branch : rows) {
      branch->SetLineEndX(ColumnOf(branch->GetLineEndEventIndex()));
      if (branch->HasPendingSegment()) branch->SetPendingEndX(ColumnOf(branch->GetPendingEndEventIndex()));
      branch->Place(ColumnOf(branch->GetEventIndex()), rowOf[branch]);
    }
  }
  // Merges take their row from the branch side, so they are placed after the branches.
  for (const auto& merge : m_merges) {
    CBranchHistoryEntityBranch* side = merge->GetBranchSide();
    if (side != nullptr && side->IsVisible()) merge->Place(ColumnOf(merge->GetEventIndex()), side->GetRowY());
  }
  m_pictureValid = false;
}

CBranchHistoryEntityBranch* CBranchHistoryView::FindEntity(const CProjectEntity* project) const {
  return project != nullptr ? FindBranchEntity(project->GetEntityId()) : nullptr;
}

// Finds loaded entities whether visible or not, and returns null for a project that was left out.
CBranchHistoryEntityBranch* CBranchHistoryView::FindBranchEntity(int64_t projectId) const {
  const auto it = m_branchesById.find(projectId);
  return it != m_branchesById.end() ? it->second : nullptr;
}

// Merges are searched first, as in HighlightEvent, so a merge wins over a branch that shares its
// event.
CBranchHistoryEntityBase* CBranchHistoryView::FindByEvent(int32_t index) const {
  if (index == -1) return nullptr;
  for (const auto& merge : m_merges) {
    if (merge->GetEventIndex() == index) return merge.get();
  }
  for (const auto& branch : m_branches) {
    if (branch->GetEventIndex() == index || branch->GetLineEndEventIndex() == index ||
        branch->GetPendingEndEventIndex() == index) {
      return branch.get();
    }
  }
  return nullptr;
}

// Branches are tested before merges here, so a branch wins where both cover the point.
CBranchHistoryEntityBase* CBranchHistoryView::HitTestEntity(int x, int y) const {
  for (const auto& branch : m_branches) {
    if (branch->HitTest(x, y)) return branch.get();
  }
  for (const auto& merge : m_merges) {
    if (merge->HitTest(x, y)) return merge.get();
  }
  return nullptr;
}

// Selection is read from the entities' fixed flag, which HighlightEvent also sets. The first fixed
// branch is returned before any fixed merge.
CBranchHistoryEntityBase* CBranchHistoryView::GetSelectedEntity() const {
  if (!IsConnected()) return nullptr;
  for (const auto& branch : m_branches) {
    if (branch->IsFixed()) return branch.get();
  }
  for (const auto& merge : m_merges) {
    if (merge->IsFixed()) return merge.get();
  }
  return nullptr;
}

// In focus mode a branch is shown if it is the focused one, its base or one of its descendants.
// Merges always pass, and so does every branch when the focused project has no entity, since there
// is then nothing to measure against.
bool CBranchHistoryView::IsShownInFocus(const CBranchHistoryEntityBase& entity) const {
  if (!m_focusMode || m_focused == nullptr || entity.GetKind() != EBranchHistoryEntityKind::kBranch) return true;
  const auto& branch = static_cast<const CBranchHistoryEntityBranch&>(entity);
  if (branch.GetProject() == m_focused) return true;
  const CBranchHistoryEntityBranch* focused = FindEntity(m_focused);
  if (focused == nullptr) return true;
  if (focused->GetBaseEntity() == &branch) return true;
  return focused->IsDescendant(branch.GetProject());
}

// The previous event is cleared first, so highlights do not pile up as the pointer moves. The
// index is stored even if no entity belongs to it.
void CBranchHistoryView::HighlightEvent(int eventIndex) {
  ClearHighlightedEvent();
  m_highlightedEvent = eventIndex;
  CBranchHistoryEntityBase* entity = nullptr;
  if (const auto merge = m_mergeEvents.find(eventIndex); merge != m_mergeEvents.end()) {
    entity = merge->second;
  } else if (const auto branch = m_branchEvents.find(eventIndex); branch != m_branchEvents.end()) {
    entity = branch->second;
  }
  if (entity != nullptr) {
    entity->SetHighlighted(true);
    entity->SetFixed(true);
  }
}

// Finds the entity again through the same maps and in the same order as HighlightEvent, so the
// maps must not change while an event is highlighted. ClearAll empties them and resets the index
// together.
void CBranchHistoryView::ClearHighlightedEvent() {
  if (m_highlightedEvent == -1) return;
  CBranchHistoryEntityBase* entity = nullptr;
  if (const auto merge = m_mergeEvents.find(m_highlightedEvent); merge != m_mergeEvents.end()) {
    entity = merge->second;
  } else if (const auto branch = m_branchEvents.find(m_highlightedEvent); branch != m_branchEvents.end()) {
    entity = branch->second;
  }
  if (entity != nullptr) {
    entity->SetHighlighted(false);
    entity->SetFixed(false);
  }
  m_highlightedEvent = -1;
}

CCoreString CBranchHistoryView::FormatText(int32_t id, const CCoreString& value) const {
  CCoreString text;
  CCoreString argument(value);
  (void)text.FormatWithString(HistoryText(id), argument.GetBuffer());
  return text;
}

// Each note takes the title so far as its argument, so the order of these tests sets how the notes
// nest. The time range goes around the finished text.
CCoreString CBranchHistoryView::BuildTitle() const {
  CCoreString title = m_root != nullptr ? FormatText(kStringBranchHistoryTitle, m_root->name) : CCoreString();
  if (m_mergesHidden) title = FormatText(kStringMergesNotShown, title);
  if (!m_showNames) title = FormatText(kStringNamesNotShown, title);
  if (!m_showWorkspaces) title = FormatText(kStringWorkspacesNotShown, title);
  if (!m_includeAll) {
    CCoreString wrapped;
    CCoreString start = FormatFileTimeText(m_rangeStart, true, false);
    CCoreString end = FormatFileTimeText(m_rangeEnd, true, false);
    (void)wrapped.FormatWithString(HistoryText(kStringTimeRangeTitle), title.GetBuffer(), start.GetBuffer(),
                                   end.GetBuffer());
    title = wrapped;
  }
  return title;
}

void CBranchHistoryView::UpdateTitle() {
  const CCoreString title = BuildTitle();
  // An empty title, as when there is no root and no note applies, leaves the window's present
  // title standing.
  if (!title.IsEmpty()) setWindowTitle(ToQString(title));
}

// Just stores the values. Entities already loaded stay as they are until the next rebuild, while
// IsTimeInRange notices the new limits by itself.
void CBranchHistoryView::SetRange(QVFileTime start, QVFileTime end, bool includeAll, bool custom) {
  m_rangeStart = start;
  m_rangeEnd = end;
  m_includeAll = includeAll;
  m_customRange = custom;
}
