#pragma once
// CBranchHistoryEntityBranch: one project of the branch history as a row:
// the connector from its base's row, its life line up to the line end, the
// pending segment of changes not yet merged, the commit marker of a
// committed feature and its name. The view creates one per shown project,
// runs ComputeTimes at creation, Build once after loading and Place at
// every layout; the branch owns its strokes.
//
// Thread safety: GUI thread only.

#include <memory>
#include <set>
#include <vector>

#include "client/history/BranchHistoryEntityStrokes.h"
#include "platform/Clock.h"

class CBranchDataEntity;
class CProjectEntity;

class CBranchHistoryEntityBranch : public CBranchHistoryEntityBase {
 public:
  static constexpr int32_t kRoleRoot = 0;
  static constexpr int32_t kRoleBranch = 1;
  static constexpr int32_t kRoleBranchBase = 2;
  static constexpr uint32_t kMergeInProgressColor = MakeColor(243, 101, 115);
  static constexpr uint32_t kRootColor = MakeColor(4, 109, 225);

  // The project and its own branch record (null for a root that is no
  // branch) are borrowed.
  CBranchHistoryEntityBranch(CBranchHistoryEntityHost* host, CProjectEntity* project, CBranchDataEntity* branchRecord,
                             int32_t role);
  ~CBranchHistoryEntityBranch() override;

  // Children in order, the pending segment, the commit marker, the name;
  // true when a child drew.
  bool Draw() override;
  bool Select() override;
  bool Deselect() override;
  bool HitTest(int x, int y) const override;
  void SetVisible(bool visible) override;
  [[nodiscard]] uint32_t GetColor() const override;
  void SetFixed(bool fixed) override;
  [[nodiscard]] uint32_t GetHighlightColor() const override;
  void SetHighlighted(bool highlighted) override;
  // False without a view or when focus mode leaves it out; a hidden branch
  // still counts for rows and columns.
  [[nodiscard]] virtual bool IsVisible() const;

  // The line colour of a branch type (0 to 3; others the root's colour).
  [[nodiscard]] static uint32_t ColorOfBranchType(int32_t type);
  void Build();
  // REQUIRES: the line end x and pending end x are set.
  void Place(int x, int rowY);
  // The span of the project's activity, then the line end and the pending
  // segment by project type.
  void ComputeTimes();
  void GetTimeSpan(QVFileTime* start, QVFileTime* end);
  // The entity of the project this one was branched from; null when none.
  [[nodiscard]] CBranchHistoryEntityBranch* GetBaseEntity() const;
  void AddChildId(const CProjectEntity* project);
  [[nodiscard]] size_t GetChildIdCount() const { return m_childIds.size(); }
  // In the child ids of this branch or, recursively, of its child branches.
  [[nodiscard]] bool IsDescendant(const CProjectEntity* project) const;

  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  [[nodiscard]] CBranchDataEntity* GetBranchRecord() const { return m_branchRecord; }
  [[nodiscard]] int32_t GetRole() const { return m_role; }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityBase>>& GetChildren() const {
    return m_children;
  }
  [[nodiscard]] int GetRowY() const { return m_rowY; }
  [[nodiscard]] int GetLineEndX() const { return m_lineEndX; }
  void SetLineEndX(int x) { m_lineEndX = x; }
  [[nodiscard]] int32_t GetLineEndEventIndex() const { return m_lineEndEventIndex; }
  void SetLineEndEventIndex(int32_t index) { m_lineEndEventIndex = index; }
  [[nodiscard]] QVFileTime GetLineEndTime() const { return m_lineEndTime; }
  [[nodiscard]] int GetPendingEndX() const { return m_pendingEndX; }
  void SetPendingEndX(int x) { m_pendingEndX = x; }
  [[nodiscard]] int32_t GetPendingEndEventIndex() const { return m_pendingEndEventIndex; }
  void SetPendingEndEventIndex(int32_t index) { m_pendingEndEventIndex = index; }
  [[nodiscard]] QVFileTime GetPendingEndTime() const { return m_pendingEndTime; }
  [[nodiscard]] bool HasPendingSegment() const { return m_hasPending; }
  // The view drops the root's segment when no shown merge explains it.
  void RemovePendingSegment() { m_hasPending = false; }
  [[nodiscard]] CBranchHistoryEntityText& GetName() { return m_name; }
  [[nodiscard]] CBranchHistoryEntityLine& GetPendingLine() { return m_pendingLine; }
  [[nodiscard]] CBranchHistoryEntitySquare& GetCommitMarker() { return m_commitMarker; }
  void SetShowName(bool show) { m_showName = show; }
  void SetShowPendingSegment(bool show) { m_showPending = show; }

 private:
  [[nodiscard]] bool IsRootCommittedFeature() const;

  CProjectEntity* m_project;
  std::vector<std::unique_ptr<CBranchHistoryEntityBase>> m_children;
  CBranchDataEntity* m_branchRecord;
  int m_rowY = 0;
  int m_lineEndX = 0;
  int32_t m_lineEndEventIndex = -1;
  QVFileTime m_lineEndTime = 0;
  CBranchHistoryEntityText m_name;
  CBranchHistoryEntityLine m_pendingLine;
  CBranchHistoryEntitySquare m_commitMarker;
  int m_pendingEndX = 0;
  int32_t m_pendingEndEventIndex = -1;
  QVFileTime m_pendingEndTime = 0;
  bool m_hasPending = false;
  int32_t m_role;
  std::set<int64_t> m_childIds;
  bool m_showName = true;
  bool m_showPending = true;
};
