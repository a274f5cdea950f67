/*
 * Draws contribution icons in a column at each side edge of a merge edit control and turns mouse
 * actions on them into host calls. Prepare or Refresh first lays out the columns and builds one
 * map per side from contribution number to block kind. Paint then looks up each row's
 * contributions in those maps and records the rectangle of every icon it draws. The mouse handlers
 * search only those recorded rectangles, so they see what the last paint produced. Recorded icons
 * point into the maps, which is why maps and icon lists are cleared together.
 */
#include "client/textcompare/FileEditContributionDisplayControl.h"

#include <QPainter>

#include "client/textcompare/FileMergeEditControl.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "gui/ImageLists.h"

namespace {

using Flags = CMergeContributionFlags;

const QColor kUnsavedFill(255, 238, 98);
const QColor kUnsavedOutline(232, 208, 0);
const QColor kSavedFill(108, 226, 108);
const QColor kSavedOutline(40, 200, 40);

}  // namespace

// Both columns are inset by the margin and share one height. With margin 2, column width 20 and a
// 400 by 300 control, the first spans x 2 to 22 and the second 378 to 398, both from y 2 to 298.
void CFileEditContributionDisplayControl::ComputeColumns() {
  if (m_editControl == nullptr) return;
  const int w = m_editControl->width();
  const int h = m_editControl->height();
  m_firstColumnRect = CPixelRect(m_margin, m_margin, m_margin + m_columnWidth, h - m_margin);
  m_secondColumnRect = CPixelRect(w - m_margin - m_columnWidth, m_margin, w - m_margin, h - m_margin);
}

// Needed before the first paint, because only this method loads the icon strips; Refresh redoes
// just the layout and the maps. The result is true only if both strips hold images, the maps were
// built and the first column has an area.
bool CFileEditContributionDisplayControl::Prepare() {
  if (m_editControl == nullptr) return false;
  ComputeColumns();
  EnsureTextComparePicture(kMergeMarkersLeft);
  m_firstIcons = CImageStrip();
  m_secondIcons = CImageStrip();
  const bool loaded = LoadBitmapIntoImageList(kMergeMarkersLeft, m_firstIcons, kIconSize) &&
                      LoadBitmapIntoImageList(kMergeMarkersRight, m_secondIcons, kIconSize);
  // Called on its own line rather than inside the && chain, so the maps are rebuilt even when an
  // icon strip fails to load.
  const bool built = BuildMaps();
  return loaded && built && m_firstIcons.Count() > 0 && m_secondIcons.Count() > 0 && !m_firstColumnRect.IsEmpty();
}

bool CFileEditContributionDisplayControl::Refresh() {
  if (m_editControl == nullptr) return false;
  ComputeColumns();
  return BuildMaps();
}

void CFileEditContributionDisplayControl::ClearAll() {
  m_firstContributions.clear();
  m_secondContributions.clear();
  m_firstIconList.clear();
  m_secondIconList.clear();
  m_hoveredRow = nullptr;
}

// Starts by emptying everything, so a false return for a missing control, host or three-way model
// leaves no entries from an earlier build.
bool CFileEditContributionDisplayControl::BuildMaps() {
  m_firstContributions.clear();
  m_secondContributions.clear();
  m_firstIconList.clear();
  m_secondIconList.clear();
  m_hoveredRow = nullptr;
  if (m_editControl == nullptr) return false;
  CFileMergeEditModel& model = m_editControl->Model();
  CFileMergeEditModelHost* host = model.GetHost();
  CFileDisplayManagerThreeWay* three = host != nullptr ? host->GetThreeWayModel() : nullptr;
  if (three == nullptr) return false;
  CFileEditContributionManager& contributions = model.Contributions();
  // The iteration position is kept in the contribution manager, not here. Leave the loop by its
  // normal end or continue, so that EndContributionIteration is still reached.
  for (CMergeControlEntryFileContribution* record = contributions.GetFirstContribution(); record != nullptr;
       record = contributions.GetNextContribution()) {
    const CFileMergeResultEntry* result = three->GetMerge().GetResult(record->m_number);
    if (result == nullptr) continue;
    const bool conflict = Flags::IsInConflict(*record);
    const CFileComparisonResultEntry* first = result->GetFirstComparisonBlock();
    const CFileComparisonResultEntry* second = result->GetSecondComparisonBlock();
    // Side 0 goes to the first map, 1 to the second and 2 to both. A conflict also goes to both: a
    // side 1 record in conflict is entered twice, provided that each comparison block exists.
    if ((record->m_side == 0 || record->m_side == 2 || conflict) && first != nullptr) {
      m_firstContributions[record->m_number] = {this, record->m_number, first->GetKind()};
    }
    if ((record->m_side == 1 || record->m_side == 2 || conflict) && second != nullptr) {
      m_secondContributions[record->m_number] = {this, record->m_number, second->GetKind()};
    }
  }
  contributions.EndContributionIteration();
  return true;
}

// Both row numbers are inclusive. The icon lists are emptied before the early return, so a paint
// that draws nothing also leaves nothing to hit.
bool CFileEditContributionDisplayControl::Paint(QPainter& painter, int32_t firstRow, int32_t lastRow) {
  m_firstIconList.clear();
  m_secondIconList.clear();
  if (m_editControl == nullptr || m_firstColumnRect.IsEmpty()) return false;
  for (const CPixelRect& column : {m_firstColumnRect, m_secondColumnRect}) painter.fillRect(column.ToQRect(), Qt::white);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(m_firstColumnRect.right - 1, m_firstColumnRect.top, m_firstColumnRect.right - 1,
                   m_firstColumnRect.bottom - 1);
  painter.drawLine(m_secondColumnRect.left, m_secondColumnRect.top, m_secondColumnRect.left,
                   m_secondColumnRect.bottom - 1);
  // A partly visible last row is left out unless it is the only one: rows 10 to 30 become 10 to
  // 29, while 10 to 10 stays.
  if (m_editControl->IsLastRowPartial() && lastRow > firstRow) --lastRow;
  std::vector<CFileDisplayEntry*> rows;
  painter.save();
  // The clip spans the full control width because it must cover both columns. Vertically it stops
  // icons that reach beyond their row from spilling past the column ends.
  painter.setClipRect(QRect(0, m_firstColumnRect.top, m_editControl->width(), m_firstColumnRect.Height()));
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    CFileDisplayEntry* row = m_editControl->GetEntry(r);
    if (row == nullptr) break;
    rows.push_back(row);
    for (int32_t side = 0; side < 2; ++side) {
      // Minus one means no contribution. Both sides are tried for each number, and DrawIcon drops
      // the side whose map lacks it.
      if (row->GetContribution() != -1) DrawIcon(painter, row->GetContribution(), *row, side);
      const CFileDisplayDeleteContributionInfo& marks = row->GetDeleteContributions();
      for (const int32_t mark : {marks.GetFirst().m_contribution, marks.GetSecond().m_contribution}) {
        if (mark != -1) DrawIcon(painter, mark, *row, side);
      }
    }
  }
  // Bars get a second pass after all icons, so an icon reaching into a neighbouring row cannot
  // cover that row's bar.
  for (CFileDisplayEntry* row : rows) DrawChangeBar(painter, *row);
  painter.restore();
  return true;
}

void CFileEditContributionDisplayControl::DrawIcon(QPainter& painter, int32_t contribution, CFileDisplayEntry& row,
                                                   int32_t side) {
  const auto& map = side == 0 ? m_firstContributions : m_secondContributions;
  const auto found = map.find(contribution);
  if (found == map.end()) return;
  const CMergeControlEntryFileContribution* record =
      m_editControl->Model().Contributions().GetContribution(contribution);
  if (record == nullptr) return;
  const CImageStrip& icons = side == 0 ? m_firstIcons : m_secondIcons;
  const bool edited = Flags::IsEdited(*record);
  const CFileDisplayRect& r = row.GetRect();
  const int rowHeight = r.m_bottom - r.m_top;
  const int imageHeight = kIconSize;
  // Centres the icon in a taller row, one pixel low: a 20 pixel row with a 16 pixel icon gives an
  // offset of 4 / 2 + 1 = 3. Otherwise the icon starts at the row top.
  int top = r.m_top + (rowHeight > imageHeight ? (rowHeight - imageHeight) / 2 + 1 : 0);
  int image = 0;
  switch (found->second.m_blockKind) {
    case 0:
      image = edited ? 1 : 0;
      break;
    case 1:
      if (Flags::IsInConflict(*record) && !Flags::IsOverridden(*record)) {
        image = edited ? 5 : 4;
      } else {
        // Outside an open conflict the icon straddles a row boundary instead of being centred. For
        // a row at y 100 with height 18, flag 0 gives 100 - 9 + 1 = 92, across the upper edge, and
        // any other flag gives 100 + 18 - 6 = 112, across the lower one.
        image = 4;
        top = row.GetDeleteContributions().GetFlag(contribution) == 0 ? r.m_top - rowHeight / 2 + 1
                                                                      : r.m_top + rowHeight - rowHeight / 3;
      }
      break;
    case 2:
      image = edited ? 3 : 2;
      break;
    default:
      image = 0;
      break;
  }
  const int x = side == 0 ? m_firstColumnRect.left : m_secondColumnRect.right - kIconSize;
  (void)icons.Draw(painter, image, QPoint(x, top));
  auto& list = side == 0 ? m_firstIconList : m_secondIconList;
  // The hit rectangle reuses the drawing position, so the two must change together. The entry
  // points to the map value and the row rather than copying them.
  list.push_back({&found->second, &row, CPixelRect(x, top, x + kIconSize, top + imageHeight)});
}

void CFileEditContributionDisplayControl::DrawChangeBar(QPainter& painter, CFileDisplayEntry& row) {
  if (!row.GetUnsavedEdit() && !row.GetEdited()) return;
  const CFileDisplayRect& r = row.GetRect();
  // At least one flag is set here, so a row that is both edited and unsaved gets the unsaved
  // colours.
  const bool unsaved = row.GetUnsavedEdit() || !row.GetEdited();
  // With the column's right edge at 22, the bar covers x 18 to 20, directly beside the black
  // separator at 21.
  const int left = m_firstColumnRect.right - 4;
  const QRect bar(left, r.m_top, 3, r.m_bottom - r.m_top);
  painter.fillRect(bar, unsaved ? kUnsavedFill : kSavedFill);
  painter.setPen(QPen(unsaved ? kUnsavedOutline : kSavedOutline, 1));
  painter.setBrush(Qt::NoBrush);
  // A one pixel pen makes drawRect cover one pixel more than the given width and height, hence the
  // reduction.
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
}

bool CFileEditContributionDisplayControl::IsInColumns(const QPoint& point) const {
  return m_firstColumnRect.Contains(point.x(), point.y()) || m_secondColumnRect.Contains(point.x(), point.y());
}

// The side is written even on a miss, where a point outside both columns yields 1, so use it only
// with a non-null result. The returned pointer refers to a list element and lasts until the next
// paint clears the list.
const CFileEditContributionIconDisplayEntry* CFileEditContributionDisplayControl::HitIcon(const QPoint& point,
                                                                                         int32_t* side) const {
  *side = m_firstColumnRect.Contains(point.x(), point.y()) ? 0 : 1;
  if (!IsInColumns(point)) return nullptr;
  const auto& list = *side == 0 ? m_firstIconList : m_secondIconList;
  for (const CFileEditContributionIconDisplayEntry& icon : list) {
    if (icon.m_rect.Contains(point.x(), point.y())) return &icon;
  }
  return nullptr;
}

void CFileEditContributionDisplayControl::OnMouseMove(const QPoint& point) {
  int32_t side = 0;
  const CFileEditContributionIconDisplayEntry* icon = HitIcon(point, &side);
  CFileMergeEditHost* host = m_editControl != nullptr ? m_editControl->GetMergeHost() : nullptr;
  // Hover is reported once per row. Moving off the icon does not reset this; another row's icon, a
  // click or a rebuild does.
  if (m_hoverEnabled == 0 || icon == nullptr || icon->m_row == m_hoveredRow || host == nullptr) return;
  m_hoveredRow = icon->m_row;
  host->OnContributionHover(side, icon->m_row->GetRow(), icon->m_contributionEntry->m_contribution);
  host->MoveCaretToContribution(icon->m_row->GetRow());
}

void CFileEditContributionDisplayControl::OnClick(const QPoint& point) {
  // Forgetting the hovered row lets the next move over the same icon report a hover again.
  m_hoveredRow = nullptr;
  int32_t side = 0;
  const CFileEditContributionIconDisplayEntry* icon = HitIcon(point, &side);
  CFileMergeEditHost* host = m_editControl != nullptr ? m_editControl->GetMergeHost() : nullptr;
  if (icon == nullptr || host == nullptr) return;
  host->OnContributionClick(side, icon->m_row->GetRow(), icon->m_contributionEntry->m_contribution, 0);
  host->ShowContributionSource(side, icon->m_contributionEntry->m_contribution);
}

void CFileEditContributionDisplayControl::OnDoubleClick(const QPoint& point) {
  m_hoveredRow = nullptr;
  int32_t side = 0;
  const CFileEditContributionIconDisplayEntry* icon = HitIcon(point, &side);
  CFileMergeEditHost* host = m_editControl != nullptr ? m_editControl->GetMergeHost() : nullptr;
  if (icon == nullptr || host == nullptr) return;
  host->OnContributionClick(side, icon->m_row->GetRow(), icon->m_contributionEntry->m_contribution, 1);
  (void)m_editControl->ScrollToContribution(icon->m_contributionEntry->m_contribution);
}
