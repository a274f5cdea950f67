#pragma once
// CFileEditContributionDisplayControl: the two marker columns of the merge
// edit control: an icon per contribution that meets a row, the source's on
// the left and the target's on the right, the yellow (unsaved) or green
// (saved) change bar of every edited row, and the mouse on the icons
// (hover, click, double click, the right button's marker menu, reported
// to the control).
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CFileDisplayEntry;
class CFileMergeEditControl;
class QPainter;

class CFileEditContributionDisplayControl;

// A contribution that has a block on one side, with that block's kind (0
// added, 1 deleted, 2 changed).
struct CFileEditContributionEntry {
  CFileEditContributionDisplayControl* m_owner = nullptr;
  int32_t m_contribution = -1;
  int32_t m_blockKind = 0;
};

// An icon drawn by the last paint.
struct CFileEditContributionIconDisplayEntry {
  const CFileEditContributionEntry* m_contributionEntry = nullptr;
  CFileDisplayEntry* m_row = nullptr;
  CPixelRect m_rect;
};

class CFileEditContributionDisplayControl {
 public:
  static constexpr int32_t kMargin = 5;
  static constexpr int32_t kColumnWidth = 20;
  static constexpr int kIconSize = 16;

  explicit CFileEditContributionDisplayControl(CFileMergeEditControl* editControl) : m_editControl(editControl) {}

  // Columns, both image lists and the maps; false without the control, for
  // empty columns or an empty image list.
  bool Prepare();
  // Columns and maps again.
  bool Refresh();
  void ClearAll();
  void ComputeColumns();
  // Both columns, the icons of the rows firstRow..lastRow and their change
  // bars.
  bool Paint(QPainter& painter, int32_t firstRow, int32_t lastRow);
  [[nodiscard]] bool IsInColumns(const QPoint& point) const;
  // Widget coordinates.
  void OnMouseMove(const QPoint& point);
  void OnClick(const QPoint& point);
  void OnDoubleClick(const QPoint& point);
  // The icon under the point, null when none; *side 0 or 1.
  [[nodiscard]] const CFileEditContributionIconDisplayEntry* HitIcon(const QPoint& point, int32_t* side) const;

  [[nodiscard]] const CPixelRect& FirstColumnRect() const { return m_firstColumnRect; }
  [[nodiscard]] const CPixelRect& SecondColumnRect() const { return m_secondColumnRect; }
  [[nodiscard]] const std::vector<CFileEditContributionIconDisplayEntry>& FirstIconList() const { return m_firstIconList; }
  [[nodiscard]] const std::vector<CFileEditContributionIconDisplayEntry>& SecondIconList() const {
    return m_secondIconList;
  }
  [[nodiscard]] const std::map<int32_t, CFileEditContributionEntry>& FirstContributions() const {
    return m_firstContributions;
  }
  [[nodiscard]] const std::map<int32_t, CFileEditContributionEntry>& SecondContributions() const {
    return m_secondContributions;
  }
  void SetHoverEnabled(bool enabled) { m_hoverEnabled = enabled ? 1 : 0; }

 private:
  bool BuildMaps();
  void DrawIcon(QPainter& painter, int32_t contribution, CFileDisplayEntry& row, int32_t side);
  void DrawChangeBar(QPainter& painter, CFileDisplayEntry& row);

  CFileMergeEditControl* m_editControl;
  int32_t m_margin = kMargin;
  int32_t m_columnWidth = kColumnWidth;
  CPixelRect m_firstColumnRect;
  CPixelRect m_secondColumnRect;
  CImageStrip m_firstIcons;
  CImageStrip m_secondIcons;
  std::map<int32_t, CFileEditContributionEntry> m_firstContributions;
  std::map<int32_t, CFileEditContributionEntry> m_secondContributions;
  std::vector<CFileEditContributionIconDisplayEntry> m_firstIconList;
  std::vector<CFileEditContributionIconDisplayEntry> m_secondIconList;
  CFileDisplayEntry* m_hoveredRow = nullptr;
  uint8_t m_hoverEnabled = 1;
};
