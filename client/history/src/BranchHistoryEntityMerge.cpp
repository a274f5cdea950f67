/*
 * Draws a merge between a branch and its base as a vertical line with a square at the giving end
 * and an arrow head at the receiving end. The second class draws nested squares on the branch's
 * own row instead. Records and sides have to be set before Build, which chooses parts and colours
 * from them. Place then finds the parts by their kind, and needs the rows of the branches settled
 * first.
 */
#include "client/history/BranchHistoryEntityMerge.h"

#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryEntityBranch.h"
#include "client/history/BranchHistoryEntityHost.h"
#include "foundation/CoreTime.h"

CBranchHistoryEntityMerge::CBranchHistoryEntityMerge(CBranchHistoryEntityHost* host, EBranchHistoryEntityKind kind)
    : CBranchHistoryEntityBase(kind) {
  SetHost(host);
}

CBranchHistoryEntityMerge::~CBranchHistoryEntityMerge() = default;

void CBranchHistoryEntityMerge::SetRecords(CMergeDataEntity* source, CMergeDataEntity* target) {
  m_sourceRecord = source;
  m_targetRecord = target;
  const CMergeDataEntity* record = GetRecord();
  // Taken once here, so Build and Place go by the state the record had at this call.
  m_inProgress = record != nullptr && record->IsInProgress();
}

CMergeDataEntity* CBranchHistoryEntityMerge::GetRecord() const {
  // The source record wins when both are set; time, type and progress are all read from this one
  // record.
  return m_sourceRecord != nullptr ? m_sourceRecord : m_targetRecord;
}

QVFileTime CBranchHistoryEntityMerge::GetMergeTime() const {
  const CMergeDataEntity* record = GetRecord();
  // Without a record the merge counts as happening now, so two calls can return different times.
  return record != nullptr ? record->completionTime : GetCurrentUtcFileTime();
}

int32_t CBranchHistoryEntityMerge::GetMergeType() const {
  const CMergeDataEntity* record = GetRecord();
  return record != nullptr ? record->direction : kDeliveryToBase;
}

// The leading :: matters: without it the call would find this method and recurse without end.
void CBranchHistoryEntityMerge::MakeArrowHead(CBranchHistoryEntityArrowHead& arrow, int x, int y, bool up) const {
  ::MakeArrowHead(arrow, x, y, up);
}

void CBranchHistoryEntityMerge::Build() {
  m_children.clear();
  CBranchHistoryEntityHost* host = GetHost();
  if (m_branchSide == nullptr || GetRecord() == nullptr || host == nullptr) {
    return;
  }
  const bool rebase = GetMergeType() == kRebaseOfBranch;
  // With the partner missing there is no second row to draw a line to. A running merge is reduced
  // to one mark, an arrow head for a rebase or a square for a delivery, and a finished one leaves
  // no parts.
  if (m_partnerNotShown) {
    if (!m_inProgress) {
      return;
    }
    if (rebase) {
      m_children.push_back(MakeBranchHistoryArrowHead(host, kInProgressColor));
    } else {
      m_children.push_back(MakeBranchHistorySquare(host, kInProgressColor, 6));
    }
  } else {
    const uint32_t color = m_inProgress ? kInProgressColor : (rebase ? kRebaseColor : kDeliveryColor);
    auto line = MakeBranchHistoryLine(host, color, 1);
    if (m_inProgress) {
      line->SetLineStyle(1);
    }
    auto square = MakeBranchHistorySquare(host, color, 6);
    // The square of a committed feature's last merge marks the commit.
    CProjectEntity* branchProject = m_branchSide->GetProject();
    if (branchProject != nullptr && branchProject->IsCommittedFeature() && !branchProject->GetMergeRecords().empty()) {
      // The last element is taken as the latest merge, so the list has to be in order of time. The
      // emptiness test before it is needed for back().
      const CMergeDataEntity* latest = branchProject->GetMergeRecords().back().get();
      if (latest == m_sourceRecord || latest == m_targetRecord) {
        // Changes only the square; the line and the arrow head keep the colour of the merge.
        square->SetColor(0);
      }
    }
    m_children.push_back(std::move(line));
    m_children.push_back(std::move(square));
    m_children.push_back(MakeBranchHistoryArrowHead(host, color));
  }
  for (const auto& child : m_children) {
    child->SetParent(this);
  }
}

void CBranchHistoryEntityMerge::Place(int x, int rowY) {
  m_x = x;
  CBranchHistoryEntityHost* host = GetHost();
  const int viewBaseRow = host != nullptr ? host->GetBaseRow() : 0;
  for (const auto& child : m_children) {
    // The single mark sits on the view's base row; rowY is not used.
    if (m_partnerNotShown) {
      if (!m_inProgress) {
        continue;
      }
      if (child->GetKind() == EBranchHistoryEntityKind::kSquare) {
        static_cast<CBranchHistoryEntitySquare&>(*child).SetCenter(x, viewBaseRow);
      } else if (child->GetKind() == EBranchHistoryEntityKind::kArrowHead) {
        MakeArrowHead(static_cast<CBranchHistoryEntityArrowHead&>(*child), x, viewBaseRow, true);
      }
      continue;
    }
    const CBranchHistoryEntityBranch* base = m_branchSide != nullptr ? m_branchSide->GetBaseEntity() : nullptr;
    // The same rule as in the Place of the branch, so the merge line ends on the row where the
    // branch's connecting line starts.
    const int baseRow = base != nullptr && base->IsShown() ? base->GetRowY() : viewBaseRow;
    const bool rebase = GetMergeType() == kRebaseOfBranch;
    switch (child->GetKind()) {
      case EBranchHistoryEntityKind::kLine:
        static_cast<CBranchHistoryEntityLine&>(*child).SetPosition(x, rowY, x, baseRow);
        break;
      case EBranchHistoryEntityKind::kSquare:
        // The square marks where the changes come from and the arrow head where they go. With rowY
        // 100 and baseRow 40, a rebase has the square at 40 and the arrow head at 100, and a
        // delivery the reverse.
        static_cast<CBranchHistoryEntitySquare&>(*child).SetCenter(x, rebase ? baseRow : rowY);
        break;
      case EBranchHistoryEntityKind::kArrowHead:
        MakeArrowHead(static_cast<CBranchHistoryEntityArrowHead&>(*child), x, rebase ? rowY : baseRow, rebase);
        break;
      default:
        break;
    }
  }
}

bool CBranchHistoryEntityMerge::IsVisible() const {
  // Both ends must be visible, so a merge whose base side is not set is not visible either.
  return m_branchSide != nullptr && m_branchSide->IsVisible() && m_baseSide != nullptr && m_baseSide->IsVisible();
}

bool CBranchHistoryEntityMerge::Draw() {
  if (GetHost() == nullptr || !IsShown()) {
    return false;
  }
  bool drew = false;
  for (const auto& child : m_children) {
    drew = child->Draw() || drew;
  }
  return drew;
}

bool CBranchHistoryEntityMerge::HitTest(int x, int y) const {
  // Tested first so that a merge that is not drawn cannot be hit.
  if (!IsShown()) {
    return false;
  }
  for (const auto& child : m_children) {
    if (child->HitTest(x, y)) {
      return true;
    }
  }
  return false;
}

bool CBranchHistoryEntityMerge::Select() {
  CBranchHistoryEntityBase::Select();
  for (const auto& child : m_children) {
    child->Select();
  }
  return true;
}

// Parts that are fixed keep their selection, as does the merge itself.
bool CBranchHistoryEntityMerge::Deselect() {
  CBranchHistoryEntityBase::Deselect();
  for (const auto& child : m_children) {
    child->Deselect();
  }
  return true;
}

void CBranchHistoryEntityMerge::SetVisible(bool visible) {
  for (const auto& child : m_children) {
    child->SetVisible(visible);
  }
}

void CBranchHistoryEntityMerge::SetFixed(bool fixed) {
  CBranchHistoryEntityBase::SetFixed(fixed);
  for (const auto& child : m_children) {
    child->SetFixed(fixed);
  }
}

void CBranchHistoryEntityMerge::SetHighlighted(bool highlighted) {
  CBranchHistoryEntityBase::SetHighlighted(highlighted);
  for (const auto& child : m_children) {
    child->SetHighlighted(highlighted);
  }
}

void CBranchHistoryEntityWorkspaceInMerge::Build() {
  m_children.clear();
  CBranchHistoryEntityHost* host = GetHost();
  // Only the target record counts here; a merge that has just a source record gets no parts.
  if (GetBranchSide() == nullptr || GetTargetRecord() == nullptr || host == nullptr) {
    return;
  }
  const uint32_t outline = IsInProgress() ? kInProgressColor : 0;
  struct Ring {
    int side;
    uint32_t color;
    bool filled;
  };
  // Draw goes through the parts in this order, so it must run from the outside in. The filled
  // square of side 11 covers what lies beneath within the 12 outline, and placed later it would
  // also cover the inner outline and the dot.
  for (const Ring& ring : {Ring{12, outline, false}, Ring{11, kFaceColor, true}, Ring{6, outline, false},
                           Ring{2, outline, true}}) {
    auto square = MakeBranchHistorySquare(host, ring.color, ring.side);
    square->SetFilled(ring.filled);
    square->SetParent(this);
    m_children.push_back(std::move(square));
  }
}

// The row passed in is ignored in favour of the branch's own row, so the branch has to be placed
// before this entity.
void CBranchHistoryEntityWorkspaceInMerge::Place(int x, int) {
  m_x = x;
  const int rowY = GetBranchSide() != nullptr ? GetBranchSide()->GetRowY() : 0;
  for (const auto& child : m_children) {
    if (child->GetKind() == EBranchHistoryEntityKind::kSquare) {
      static_cast<CBranchHistoryEntitySquare&>(*child).SetCenter(x, rowY);
    } else if (child->GetKind() == EBranchHistoryEntityKind::kPoint) {
      static_cast<CBranchHistoryEntityPoint&>(*child).SetPosition(x, rowY);
    }
  }
}

// The squares lie on the branch's row alone, so the base side is not asked.
bool CBranchHistoryEntityWorkspaceInMerge::IsVisible() const {
  return GetBranchSide() != nullptr && GetBranchSide()->IsVisible();
}
