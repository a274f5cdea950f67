#pragma once
// CBranchHistoryEntityHost: what the branch history entities need of the
// view that owns them: its working image's painter, its pen and brush
// cache, its background and display width, and its focus mode. The branch
// history view implements it; tests give a small image-backed host.
//
// Thread safety: GUI thread only.

#include <cstdint>

class CBranchHistoryEntityBase;
class CBranchHistoryEntityBranch;
class CBranchHistoryPenBrush;
class CProjectEntity;
class QPainter;

class CBranchHistoryEntityHost {
 public:
  virtual ~CBranchHistoryEntityHost() = default;

  // The painter on the working image (antialiasing off); null while the
  // view has none. Borrowed.
  [[nodiscard]] virtual QPainter* GetWorkingPainter() = 0;
  [[nodiscard]] virtual CBranchHistoryPenBrush& GetPenBrush() = 0;
  // A colour value, red in the low byte.
  [[nodiscard]] virtual uint32_t GetBackgroundColor() const = 0;
  // The width of the display rectangle that texts are fitted to.
  [[nodiscard]] virtual int GetDisplayWidth() const = 0;
  // False when the view is in focus mode and the entity is a branch outside
  // the focused project's family.
  [[nodiscard]] virtual bool IsShownInFocus(const CBranchHistoryEntityBase& entity) const = 0;
  // The row of the root project's line.
  [[nodiscard]] virtual int GetBaseRow() const = 0;
  // The project whose history is shown; null before loading.
  [[nodiscard]] virtual CProjectEntity* GetRootProject() const = 0;
  // The branch entity of the project of that id; null when the view has none.
  [[nodiscard]] virtual CBranchHistoryEntityBranch* FindBranchEntity(int64_t projectId) const = 0;
  // The time axis's hover: highlight the entities at that event, or none.
  virtual void HighlightEvent(int eventIndex) = 0;
  virtual void ClearHighlightedEvent() = 0;
};
