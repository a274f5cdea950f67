#pragma once
// CBranchHistoryEntityMerge: one merge between a base project and its
// branch as a vertical line between their rows with a square at the source
// and an arrow head at the target. CBranchHistoryEntityWorkspaceInMerge: a
// delivery from a workspace the data layer does not find, drawn as a
// marker of concentric squares on the base project's row. The view creates
// them while loading, runs Build once and Place at every layout; each owns
// its strokes.
//
// Thread safety: GUI thread only.

#include <memory>
#include <vector>

#include "client/history/BranchHistoryEntityStrokes.h"
#include "platform/Clock.h"

class CBranchHistoryEntityBranch;
class CMergeDataEntity;
class CProjectEntity;

class CBranchHistoryEntityMerge : public CBranchHistoryEntityBase {
 public:
  static constexpr uint32_t kRebaseColor = MakeColor(129, 204, 228);
  static constexpr uint32_t kDeliveryColor = MakeColor(226, 131, 213);
  static constexpr uint32_t kInProgressColor = MakeColor(243, 101, 115);
  static constexpr int32_t kDeliveryToBase = 0;
  static constexpr int32_t kRebaseOfBranch = 1;

  explicit CBranchHistoryEntityMerge(CBranchHistoryEntityHost* host)
      : CBranchHistoryEntityMerge(host, EBranchHistoryEntityKind::kMerge) {}
  ~CBranchHistoryEntityMerge() override;

  bool Draw() override;
  bool Select() override;
  bool Deselect() override;
  bool HitTest(int x, int y) const override;
  void SetVisible(bool visible) override;
  void SetFixed(bool fixed) override;
  void SetHighlighted(bool highlighted) override;

  // Nothing without a branch-side entity, a record or a view.
  virtual void Build();
  // Row y is the branch-side entity's row.
  virtual void Place(int x, int rowY);
  // The corners of a head at (x, y) pointing up or down.
  virtual void MakeArrowHead(CBranchHistoryEntityArrowHead& arrow, int x, int y, bool up) const;
  // The branch-side entity is visible and, for a merge, the base side too.
  [[nodiscard]] virtual bool IsVisible() const;

  // The end time of the source record, else of the target record, else now.
  [[nodiscard]] QVFileTime GetMergeTime() const;
  // The source record's direction, else the target record's.
  [[nodiscard]] int32_t GetMergeType() const;
  // The record the properties show: the source record, else the target.
  [[nodiscard]] CMergeDataEntity* GetRecord() const;

  void SetProjects(CProjectEntity* source, CProjectEntity* target) {
    m_sourceProject = source;
    m_targetProject = target;
  }
  // Sets in progress from the record shown.
  void SetRecords(CMergeDataEntity* source, CMergeDataEntity* target);
  void SetSides(CBranchHistoryEntityBranch* baseSide, CBranchHistoryEntityBranch* branchSide, bool partnerNotShown) {
    m_baseSide = baseSide;
    m_branchSide = branchSide;
    m_partnerNotShown = partnerNotShown;
  }
  [[nodiscard]] CProjectEntity* GetSourceProject() const { return m_sourceProject; }
  [[nodiscard]] CProjectEntity* GetTargetProject() const { return m_targetProject; }
  [[nodiscard]] CMergeDataEntity* GetSourceRecord() const { return m_sourceRecord; }
  [[nodiscard]] CMergeDataEntity* GetTargetRecord() const { return m_targetRecord; }
  [[nodiscard]] CBranchHistoryEntityBranch* GetBaseSide() const { return m_baseSide; }
  [[nodiscard]] CBranchHistoryEntityBranch* GetBranchSide() const { return m_branchSide; }
  [[nodiscard]] bool IsInProgress() const { return m_inProgress; }
  [[nodiscard]] bool IsPartnerNotShown() const { return m_partnerNotShown; }
  [[nodiscard]] int GetX() const { return m_x; }
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchHistoryEntityBase>>& GetChildren() const {
    return m_children;
  }

 protected:
  CBranchHistoryEntityMerge(CBranchHistoryEntityHost* host, EBranchHistoryEntityKind kind);
  std::vector<std::unique_ptr<CBranchHistoryEntityBase>> m_children;
  int m_x = 0;

 private:
  CProjectEntity* m_sourceProject = nullptr;
  CProjectEntity* m_targetProject = nullptr;
  CMergeDataEntity* m_sourceRecord = nullptr;
  CMergeDataEntity* m_targetRecord = nullptr;
  CBranchHistoryEntityBranch* m_baseSide = nullptr;
  CBranchHistoryEntityBranch* m_branchSide = nullptr;
  bool m_inProgress = false;
  bool m_partnerNotShown = false;
};

class CBranchHistoryEntityWorkspaceInMerge : public CBranchHistoryEntityMerge {
 public:
  static constexpr uint32_t kFaceColor = MakeColor(215, 219, 142);

  explicit CBranchHistoryEntityWorkspaceInMerge(CBranchHistoryEntityHost* host)
      : CBranchHistoryEntityMerge(host, EBranchHistoryEntityKind::kWorkspaceInMerge) {}

  // Four concentric squares; nothing without the branch-side entity, the
  // target record or a view.
  void Build() override;
  // Every square centred at (x, the branch-side entity's row).
  void Place(int x, int rowY) override;
  [[nodiscard]] bool IsVisible() const override;
};
