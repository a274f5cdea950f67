/*
 * Draws one branch of the history as a group of lines, points and a name that are selected,
 * highlighted and hit together. ComputeTimes finds where in time the solid line and the pending
 * line end, Build creates the parts, and Place puts them at their coordinates. Place reads
 * m_lineEndX and m_pendingEndX as well as the row of the base branch, so these have to be settled
 * before it runs. An entity without a branch record stands for the line on the view's base row.
 */
#include "client/history/BranchHistoryEntityBranch.h"

#include <algorithm>
#include <initializer_list>

#include "client/data/BranchDataEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryEntityHost.h"
#include "gui/GuiText.h"

CBranchHistoryEntityBranch::CBranchHistoryEntityBranch(CBranchHistoryEntityHost* host, CProjectEntity* project,
                                                       CBranchDataEntity* branchRecord, int32_t role)
    : CBranchHistoryEntityBase(EBranchHistoryEntityKind::kBranch),
      m_project(project),
      m_branchRecord(branchRecord),
      m_role(role) {
  SetHost(host);
  // These three parts are members and survive every Build, so they are tied to the host and this
  // entity once. The parts in m_children are replaced by Build, which sets their parent each time.
  for (CBranchHistoryEntityBase* part :
       std::initializer_list<CBranchHistoryEntityBase*>{&m_name, &m_pendingLine, &m_commitMarker}) {
    part->SetHost(host);
    part->SetParent(this);
  }
}

CBranchHistoryEntityBranch::~CBranchHistoryEntityBranch() = default;

uint32_t CBranchHistoryEntityBranch::ColorOfBranchType(int32_t type) {
  switch (type) {
    case 0:
      return MakeColor(121, 199, 244);
    case 1:
      return MakeColor(217, 183, 111);
    case 2:
      return MakeColor(11, 172, 136);
    case 3:
      return MakeColor(215, 219, 142);
    default:
      return kRootColor;
  }
}

// Leaves four parts for a branch record with a host, one line without a record, and none for a
// record without a host. Place addresses the parts by index, so their number and order here must
// match it.
void CBranchHistoryEntityBranch::Build() {
  m_children.clear();
  CBranchHistoryEntityHost* host = GetHost();
  if (m_branchRecord != nullptr && host != nullptr) {
    uint32_t color = ColorOfBranchType(m_branchRecord->branchKind);
    // A merge in progress overrides the colour of the branch type.
    if (m_project != nullptr && m_project->IsMergeInProgress()) {
      color = kMergeInProgressColor;
    }
    m_children.push_back(MakeBranchHistoryLine(host, color, 3));
    m_children.push_back(MakeBranchHistoryLine(host, color, 3));
    m_children.push_back(MakeBranchHistoryPoint(host, color, 3));
    m_children.push_back(MakeBranchHistoryPoint(host, color, 1));
  } else if (m_branchRecord == nullptr) {
    const CProjectEntity* root = host != nullptr ? host->GetRootProject() : nullptr;
    const bool merging = root != nullptr && root->IsMergeInProgress();
    m_children.push_back(MakeBranchHistoryLine(host, merging ? kMergeInProgressColor : kRootColor, 5));
  }
  for (const auto& child : m_children) {
    child->SetParent(this);
  }
  m_name.SetText(m_project != nullptr ? ToQString(m_project->name) : QString());
  m_pendingLine.SetColor(kMergeInProgressColor);
  m_pendingLine.SetWidth(3);
  m_commitMarker.SetSide(6);
  m_commitMarker.SetColor(0);
}

void CBranchHistoryEntityBranch::Place(int x, int rowY) {
  m_rowY = rowY;
  CBranchHistoryEntityHost* host = GetHost();
  const int viewBaseRow = host != nullptr ? host->GetBaseRow() : 0;
  // Above the row and, except for the root role, 5 to the right: x 40 and rowY 100 give (45, 85).
  // An entity without a branch record gets another position further down.
  m_name.SetPosition(m_role == kRoleRoot ? x : x + 5, rowY - 15);
  if (m_branchRecord != nullptr) {
    const CBranchHistoryEntityBranch* base = GetBaseEntity();
    // When the base branch is missing or not shown, the connecting line starts from the view's
    // base row instead.
    const int baseRow = base != nullptr && base->IsShown() ? base->GetRowY() : viewBaseRow;
    // Build leaves no parts for a record without a host. Otherwise the order is connecting line,
    // own line, point on the base row, point on the own row, and the casts depend on it.
    if (m_children.size() == 4) {
      static_cast<CBranchHistoryEntityLine&>(*m_children[0]).SetPosition(x, baseRow, x, rowY);
      static_cast<CBranchHistoryEntityLine&>(*m_children[1]).SetPosition(x, rowY, m_lineEndX, rowY);
      static_cast<CBranchHistoryEntityPoint&>(*m_children[2]).SetPosition(x, baseRow);
      static_cast<CBranchHistoryEntityPoint&>(*m_children[3]).SetPosition(x, rowY);
    }
    if (m_hasPending) {
      m_pendingLine.SetPosition(m_lineEndX, rowY, m_pendingEndX, rowY);
      if (m_project != nullptr && m_project->IsWorkspaceDeliveryInProgress()) {
        m_pendingLine.SetLineStyle(1);
        m_pendingLine.SetWidth(1);
      }
    }
  } else {
    if (!m_children.empty()) {
      static_cast<CBranchHistoryEntityLine&>(*m_children[0]).SetPosition(x, viewBaseRow, m_lineEndX, viewBaseRow);
    }
    // Replaces the position set at the top, as this line runs on the base row and not on rowY.
    m_name.SetPosition(x, viewBaseRow + 10);
    m_pendingLine.SetLineStyle(1);
    m_pendingLine.SetWidth(1);
    m_pendingLine.SetPosition(m_lineEndX, viewBaseRow, m_pendingEndX, viewBaseRow);
  }
  if (IsRootCommittedFeature()) {
    m_commitMarker.SetCenter(m_lineEndX, viewBaseRow);
  }
}

// True only for the project the host has as its root, compared by address; a committed feature
// shown as an ordinary branch gets no marker.
bool CBranchHistoryEntityBranch::IsRootCommittedFeature() const {
  return m_project != nullptr && m_project->IsCommittedFeature() && GetHost() != nullptr &&
         GetHost()->GetRootProject() == m_project;
}

// The start is the latest of branch start, last merge and, under the condition below, newest
// branch time. The end is the last change after that start, or the time of the active merge.
// Without a project both are 0.
void CBranchHistoryEntityBranch::GetTimeSpan(QVFileTime* start, QVFileTime* end) {
  *start = 0;
  *end = 0;
  if (m_project == nullptr) {
    return;
  }
  m_project->EnsureLoaded();
  QVFileTime spanStart = m_project->GetBranchStartTime();
  // May fall behind spanStart, which the steps below can raise. With branch start 100, last merge
  // 200 and last change 150, the change is too old to count and the end stays 100, until the final
  // maximum lifts it to 200.
  QVFileTime spanEnd = spanStart;
  if (m_project->HasMergeData()) {
    spanStart = std::max(spanStart, m_project->GetLatestMergeTime());
  }
  if (m_project->branchBase != 0 && m_project->branchBlockFlag != 0) {
    spanStart = std::max(spanStart, m_project->GetNewestBranchTime());
  }
  if (const QVFileTime changed = m_project->GetLatestChangeTime(); changed > spanStart) {
    spanEnd = changed;
  }
  // Comes after the change time because an active merge replaces it, even when the change is
  // later.
  if (m_project->IsMergeInProgress()) {
    spanEnd = m_project->GetActiveMergeTime();
  }
  *start = spanStart;
  *end = std::max(spanEnd, spanStart);
}

void CBranchHistoryEntityBranch::ComputeTimes() {
  QVFileTime start = 0;
  QVFileTime end = 0;
  GetTimeSpan(&start, &end);
  // Leaves the pending flag and the stored times as they were.
  if (m_project == nullptr || m_project->projectType > 3) {
    return;
  }
  CProjectEntity* base = m_project->FindBaseProject();
  const bool changesToMerge = base != nullptr && m_project->HasChangesSinceLastMerge(base);
  m_hasPending = false;
  if (m_project->projectType == 2) {
    // The line stops at the commit, and returning here keeps m_hasPending false.
    if (m_project->IsCommittedFeature()) {
      m_lineEndTime = m_project->GetCommitTime();
      return;
    }
    m_lineEndTime = start;
    m_hasPending = changesToMerge;
  } else {
    m_lineEndTime = start;
    // With a branch the pending line stands for changes not yet merged with the base; without one
    // it appears only while a merge runs.
    m_hasPending = m_project->branch != 0 ? changesToMerge : m_project->IsMergeInProgress();
  }
  // Without pending work m_pendingEndTime keeps its earlier value, so it means something only
  // together with m_hasPending.
  if (m_hasPending) {
    m_pendingEndTime = end;
  }
}

CBranchHistoryEntityBranch* CBranchHistoryEntityBranch::GetBaseEntity() const {
  if (m_project == nullptr || GetHost() == nullptr) {
    return nullptr;
  }
  // The own branch record names the base, so no project needs looking up.
  if (m_branchRecord != nullptr) {
    return GetHost()->FindBranchEntity(m_branchRecord->otherProjectId);
  }
  const CProjectEntity* base = m_project->FindBaseProject();
  return base != nullptr ? GetHost()->FindBranchEntity(base->GetEntityId()) : nullptr;
}

void CBranchHistoryEntityBranch::AddChildId(const CProjectEntity* project) {
  if (project != nullptr) {
    m_childIds.insert(project->GetEntityId());
  }
}

// Searches the own child ids first and then, depth first, the entities of those children. If A
// lists B and B lists C, A finds C through B. Ids for which the host has no entity are skipped.
bool CBranchHistoryEntityBranch::IsDescendant(const CProjectEntity* project) const {
  if (project == nullptr) {
    return false;
  }
  if (m_childIds.count(project->GetEntityId()) != 0) {
    return true;
  }
  if (GetHost() == nullptr) {
    return false;
  }
  for (const int64_t id : m_childIds) {
    const CBranchHistoryEntityBranch* entity = GetHost()->FindBranchEntity(id);
    // The comparison with this stops an entity that lists itself. Longer loops, such as A to B to
    // A, must not be entered with AddChildId, because the recursion would not end.
    if (entity != nullptr && entity != this && entity->IsDescendant(project)) {
      return true;
    }
  }
  return false;
}

// The result tells only whether one of m_children drew; the pending line, the marker and the name
// do not count.
bool CBranchHistoryEntityBranch::Draw() {
  if (GetHost() == nullptr || !IsShown()) {
    return false;
  }
  bool drew = false;
  for (const auto& child : m_children) {
    // Draw stands first so that it runs for each child; with the operands swapped, drawing would
    // stop after the first success.
    drew = child->Draw() || drew;
  }
  if (m_hasPending && m_showPending) {
    m_pendingLine.Draw();
  }
  if (IsRootCommittedFeature()) {
    m_commitMarker.Draw();
  }
  if (m_showName) {
    m_name.Draw();
  }
  return drew;
}

bool CBranchHistoryEntityBranch::HitTest(int x, int y) const {
  for (const auto& child : m_children) {
    if (child->HitTest(x, y)) {
      return true;
    }
  }
  // Without pending work the line may still have the coordinates of an earlier Place, so it must
  // not catch the point.
  if (m_hasPending && m_pendingLine.HitTest(x, y)) {
    return true;
  }
  return m_name.HitTest(x, y);
}

bool CBranchHistoryEntityBranch::Select() {
  CBranchHistoryEntityBase::Select();
  for (const auto& child : m_children) {
    child->Select();
  }
  m_name.Select();
  m_pendingLine.Select();
  return true;
}

// Each part checks its own fixed flag, so fixed parts stay selected.
bool CBranchHistoryEntityBranch::Deselect() {
  CBranchHistoryEntityBase::Deselect();
  for (const auto& child : m_children) {
    child->Deselect();
  }
  m_name.Deselect();
  m_pendingLine.Deselect();
  return true;
}

// Reaches only the parts made by Build. The name and the pending line are governed by m_showName
// and m_showPending in Draw.
void CBranchHistoryEntityBranch::SetVisible(bool visible) {
  for (const auto& child : m_children) {
    child->SetVisible(visible);
  }
}

// Build gives all its parts one colour, so the first can answer for the whole branch; before Build
// the base class answers.
uint32_t CBranchHistoryEntityBranch::GetColor() const {
  return m_children.empty() ? CBranchHistoryEntityBase::GetColor() : m_children.front()->GetColor();
}

uint32_t CBranchHistoryEntityBranch::GetHighlightColor() const {
  return m_children.empty() ? CBranchHistoryEntityBase::GetHighlightColor() : m_children.front()->GetHighlightColor();
}

void CBranchHistoryEntityBranch::SetFixed(bool fixed) {
  CBranchHistoryEntityBase::SetFixed(fixed);
  for (const auto& child : m_children) {
    child->SetFixed(fixed);
  }
  m_name.SetFixed(fixed);
  if (m_hasPending) {
    m_pendingLine.SetFixed(fixed);
  }
}

void CBranchHistoryEntityBranch::SetHighlighted(bool highlighted) {
  CBranchHistoryEntityBase::SetHighlighted(highlighted);
  for (const auto& child : m_children) {
    child->SetHighlighted(highlighted);
  }
  m_name.SetHighlighted(highlighted);
  m_pendingLine.SetHighlighted(highlighted);
}

// Asks only for the host's focus and ignores the entity's own hidden flag, unlike IsShown. Without
// a host this is false, where IsShown can be true.
bool CBranchHistoryEntityBranch::IsVisible() const {
  if (GetHost() == nullptr) {
    return false;
  }
  return GetHost()->IsShownInFocus(*this);
}
