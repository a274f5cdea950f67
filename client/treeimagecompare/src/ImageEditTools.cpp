/*
 * Implements the editing tools of the merged image, from pencil and shapes to brushes, colour
 * picking and pasting. Mouse points arrive in view coordinates and are turned into image pixels by
 * the base class, which also holds button state, undo records and a backup of the area under a
 * preview. Strokes open a record before painting and close it after; shapes and pastes draw over a
 * backup and are recorded when finished. CreateImageEditTool chooses the class. Two rectangle
 * styles occur: those for undo and backup exclude right and bottom, while the brush rectangle
 * includes them.
 */
#include "client/treeimagecompare/ImageEditTools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>

#include "client/engines/CoreImageFormat.h"
#include "client/treeimagecompare/CoreImageExchange.h"
#include "client/treeimagecompare/ImageMergeEditControl.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ResourceImages.h"

namespace {

// Pixels painted in the present stroke are skipped by its next segments.
class CPaintedMask final : public CCoreImageLineMask {
 public:
  // Keeps a reference, not a copy, so the set must outlive the mask. It is built as a temporary
  // for a single DrawMaskedLine call.
  explicit CPaintedMask(const std::unordered_set<uint64_t>& painted) : m_painted(painted) {}
  [[nodiscard]] bool IsMasked(int32_t x, int32_t y) const override {
    // Packs x into the low and y into the high 32 bits, so (3, 2) becomes 2 * 2^32 + 3. The casts
    // to unsigned stop a negative x from spilling into y's half. The layout has to match the keys
    // that the pencil inserts.
    return m_painted.count(static_cast<uint32_t>(x) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32)) != 0;
  }

 private:
  const std::unordered_set<uint64_t>& m_painted;
};

// Moves [start, start + size) into [low, limit), keeping its size where it
// fits: right of low first, then left of limit.
int32_t KeepInside(int32_t start, int32_t size, int32_t low, int32_t limit) {
  if (start < low) start = low;
  // The upper limit is applied last and wins over low: start 8, size 5 and limit 10 give 5 even if
  // low is 7. A size beyond the limit would go negative and ends at 0.
  if (start + size > limit) start = limit - size;
  return std::max(0, start);
}

CPixelRect Union(const CPixelRect& a, const CPixelRect& b) {
  // An empty rectangle is left out, as its corners would otherwise stretch the result towards
  // them.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return CPixelRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
}

}  // namespace

// --- base ------------------------------------------------------------------------------

CImageMergeEditControl* CImageEditToolBase::Pane() const {
  // Pane and image are looked up on each call instead of being stored. Null means no view, no
  // control or no edit image, and callers have to check for it.
  return m_pView != nullptr ? m_pView->GetMergeEdit() : nullptr;
}

CCoreImage* CImageEditToolBase::Image() const {
  CImageMergeEditControl* pane = Pane();
  return pane != nullptr ? pane->GetEditImage() : nullptr;
}

// Goes by way of global coordinates because the tool's points belong to the view while the pane
// converts its own. False means that the point has no pixel, and callers then leave the image
// alone.
bool CImageEditToolBase::ClientToPixel(const QPoint& point, int32_t* x, int32_t* y) const {
  CImageMergeEditControl* pane = Pane();
  if (pane == nullptr || Image() == nullptr) return false;
  return pane->ScreenToPixel(m_pView->mapToGlobal(point), x, y);
}

void CImageEditToolBase::OnMouseMove(const QPoint& point) {
  // Tools that draw from the previous point must call this after drawing, or their segment would
  // start and end at the same place.
  m_ptLast = point;
  (void)SetCursorShape();
}

bool CImageEditToolBase::SetCursorShape() {
  // Indexed by tool type. A zero entry, as for type 7, means that the tool leaves the cursor
  // unchanged and the method returns false.
  static constexpr int kCursors[11] = {0, 3356, 3348, 3355, 3354, 3353, 3352, 0, 3346, 3351, 3347};
  CImageMergeEditControl* pane = Pane();
  const int id = m_nType >= 0 && m_nType <= 10 ? kCursors[m_nType] : 0;
  if (pane == nullptr || id == 0) return false;
  if (CResourceImages::Bitmap(id).isNull()) (void)RegisterTreeImageComparePictures();
  pane->setCursor(CResourceImages::Cursor(id));
  return true;
}

void CImageEditToolBase::OnLButtonDown(const QPoint& point) {
  m_bLeftDown = true;
  // The last point is set too, so the first segment of a stroke begins at the press and not where
  // the previous stroke ended.
  m_ptLast = m_ptPress = point;
}

void CImageEditToolBase::OnLButtonUp(const QPoint& /*point*/) { m_bLeftDown = false; }

void CImageEditToolBase::OnRButtonDown(const QPoint& point) {
  m_bRightDown = true;
  m_ptLast = m_ptPress = point;
}

void CImageEditToolBase::OnRButtonUp(const QPoint& /*point*/) { m_bRightDown = false; }

void CImageEditToolBase::OnKey(int /*key*/, Qt::KeyboardModifiers /*modifiers*/) {}

CCoreImagePixel CImageEditToolBase::ButtonColour() const {
  // With both buttons down the foreground is used.
  return m_bRightDown && !m_bLeftDown ? m_pView->GetBackground() : m_pView->GetForeground();
}

// Cuts a rectangle to the image, with right and bottom excluded. In an image 100 wide, columns 98
// to 103 become 98 to 100. No overlap gives an empty rectangle, which callers take as nothing to
// do.
CPixelRect CImageEditToolBase::ClampToImage(CPixelRect rect) const {
  const CCoreImage* image = Image();
  if (image == nullptr) return CPixelRect();
  rect.left = std::max(0, rect.left);
  rect.top = std::max(0, rect.top);
  rect.right = std::min(image->GetWidth(), rect.right);
  rect.bottom = std::min(image->GetHeight(), rect.bottom);
  return rect.right > rect.left && rect.bottom > rect.top ? rect : CPixelRect();
}

// Opens an undo record and stores the pixels as they are now, so it must run before the change,
// and SaveFlags before that. The modified and resolved flags come from SaveFlags and not from the
// pane, which may already show this stroke's changes.
bool CImageEditToolBase::BeginUndoRecord(CPixelRect rect) {
  CCoreImage* image = Image();
  if (image == nullptr) return false;
  CImageEditUndoRedoEntry* record = m_pView->UndoManager().AddRecord(m_nType);
  if (record == nullptr) return false;
  // An empty area is widened to one pixel so that there is something to extract.
  if (rect.IsEmpty()) rect = CPixelRect(rect.left, rect.top, rect.left + 1, rect.top + 1);
  record->m_rect = rect;
  record->m_bLeftButton = m_bLeftDown;
  record->m_bRightButton = m_bRightDown;
  record->m_bRestoreModified = m_bSavedModified;
  record->m_bRestoreResolved = m_bSavedResolved;
  return record->m_before.ExtractRect(*image, rect.left, rect.top, rect.Width(), rect.Height());
}

// Stores the changed pixels in the newest record, so no other record may be added between begin
// and end. It uses the record's own rectangle, which keeps both images the same size for undo and
// redo.
bool CImageEditToolBase::EndUndoRecord() {
  CCoreImage* image = Image();
  CImageEditUndoRedoEntry* record = m_pView != nullptr ? m_pView->UndoManager().GetNewest() : nullptr;
  if (image == nullptr || record == nullptr) return false;
  return record->m_after.ExtractRect(*image, record->m_rect.left, record->m_rect.top, record->m_rect.Width(),
                                     record->m_rect.Height());
}

void CImageEditToolBase::DiscardUndoRecord() {
  if (m_pView != nullptr) (void)m_pView->UndoManager().RemoveNewest();
}

// Tells whether the newest record already covers this tool, area and button state, so that jitter
// within one pixel does not add a record for each mouse event. An undone record does not count,
// since new painting needs its own.
bool CImageEditToolBase::IsSameUndoRecord(const CPixelRect& rect) const {
  const CImageEditUndoRedoEntry* record = m_pView != nullptr ? m_pView->UndoManager().GetNewest() : nullptr;
  return record != nullptr && !record->m_bUndone && record->m_nType == m_nType && record->m_rect == rect &&
         record->m_bLeftButton == m_bLeftDown && record->m_bRightButton == m_bRightDown;
}

CPixelRect CImageEditToolBase::GetSegmentRect(const QPoint& point) const {
  int32_t x1 = -1;
  int32_t y1 = -1;
  int32_t x2 = -1;
  int32_t y2 = -1;
  if (!ClientToPixel(m_ptLast, &x1, &y1) || !ClientToPixel(point, &x2, &y2)) return CPixelRect();
  // Adds a border of one pixel; right and bottom are excluded and so need +2. From (10, 5) to (12,
  // 5) the result is columns 9 to 13 and rows 4 to 6.
  return ClampToImage(CPixelRect(std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2,
                                 std::max(y1, y2) + 2));
}

// Has to run before painting, because OnImageChanged sets both flags and their earlier state would
// be lost to undo.
void CImageEditToolBase::SaveFlags() {
  if (CImageMergeEditControl* pane = Pane()) {
    m_bSavedModified = pane->IsModified();
    m_bSavedResolved = pane->IsResolved();
  }
}

void CImageEditToolBase::OnImageChanged() {
  CImageMergeEditControl* pane = Pane();
  if (pane == nullptr) return;
  pane->SetModified(true);
  // The return value tells whether the view must hear of it, which spares it a notice for each
  // painted pixel.
  const bool first = pane->MarkResolved();
  pane->OnImageChanged();
  if (first) m_pView->OnMergePaneChanged();
}

bool CImageEditToolBase::PutPixel(const CCoreImagePixel& colour, const QPoint& point) {
  CCoreImage* image = Image();
  int32_t x = -1;
  int32_t y = -1;
  if (image == nullptr || !ClientToPixel(point, &x, &y)) return false;
  // An opaque colour replaces the pixel; a translucent one is mixed with what is there.
  const bool done = colour.GetAlpha() == 255 ? image->SetPixel(x, y, colour) : image->BlendPixel(x, y, colour);
  OnImageChanged();
  return done;
}

// Saves the box between press and pointer, with one pixel around it, before a shape is drawn
// there. An earlier preview must have been removed first, or it would be saved as if it were part
// of the image. On failure the old backup is dropped, so that RestoreBackup cannot put back an
// area that no longer fits.
bool CImageEditToolBase::BackupArea(const QPoint& press, const QPoint& point) {
  CCoreImage* image = Image();
  int32_t x1 = -1;
  int32_t y1 = -1;
  int32_t x2 = -1;
  int32_t y2 = -1;
  if (image == nullptr || !ClientToPixel(press, &x1, &y1) || !ClientToPixel(point, &x2, &y2)) {
    FreeBackup();
    return false;
  }
  const CPixelRect rect = ClampToImage(
      CPixelRect(std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2, std::max(y1, y2) + 2));
  if (rect.IsEmpty() || !m_backup.ExtractRect(*image, rect.left, rect.top, rect.Width(), rect.Height())) {
    FreeBackup();
    return false;
  }
  m_rcBackup = rect;
  return true;
}

// Puts the saved pixels back but keeps them, so it may run repeatedly. Without a backup it does
// nothing.
void CImageEditToolBase::RestoreBackup() {
  CCoreImage* image = Image();
  if (image == nullptr || m_rcBackup.IsEmpty() || !m_backup.IsValid()) return;
  (void)image->CopyRectFrom(m_backup, 0, 0, m_backup.GetWidth(), m_backup.GetHeight(), m_rcBackup.left,
                            m_rcBackup.top);
}

void CImageEditToolBase::FreeBackup() {
  (void)m_backup.FreePixels();
  m_rcBackup = CPixelRect();
}

// Turns the preview on screen into an undoable change. The drawn area is copied out and the
// original put back, so that BeginUndoRecord sees the untouched pixels; then the drawing returns
// and EndUndoRecord stores it. Skipping the restore would give a record whose before and after are
// the same.
bool CImageEditToolBase::CommitPreview() {
  CCoreImage* image = Image();
  if (image == nullptr || m_rcBackup.IsEmpty()) return false;
  CCoreImage shaped;
  if (!shaped.ExtractRect(*image, m_rcBackup.left, m_rcBackup.top, m_rcBackup.Width(), m_rcBackup.Height())) {
    return false;
  }
  RestoreBackup();
  // If recording fails the drawing is still put back, so the user keeps what is on screen.
  if (!BeginUndoRecord(m_rcBackup)) {
    (void)image->CopyRectFrom(shaped, 0, 0, shaped.GetWidth(), shaped.GetHeight(), m_rcBackup.left, m_rcBackup.top);
    DiscardUndoRecord();
    return false;
  }
  (void)image->CopyRectFrom(shaped, 0, 0, shaped.GetWidth(), shaped.GetHeight(), m_rcBackup.left, m_rcBackup.top);
  return EndUndoRecord();
}

// --- line and rectangles -------------------------------------------------------------------

void CImageEditToolShape::Press(const QPoint& point) {
  // The backup comes before the pixel, or that pixel would count as original. A click without a
  // drag thus leaves a one-pixel shape for the release to commit.
  SaveFlags();
  (void)BackupArea(point, point);
  (void)PutPixel(ButtonColour(), point);
}

void CImageEditToolShape::OnLButtonDown(const QPoint& point) {
  CImageEditToolBase::OnLButtonDown(point);
  Press(point);
}

void CImageEditToolShape::OnRButtonDown(const QPoint& point) {
  CImageEditToolBase::OnRButtonDown(point);
  Press(point);
}

void CImageEditToolShape::OnMouseMove(const QPoint& point) {
  CImageEditToolBase::OnMouseMove(point);
  if (!m_bLeftDown && !m_bRightDown) return;
  const CCoreImagePixel colour = m_bRightDown ? m_pView->GetBackground() : m_pView->GetForeground();
  // Erases the previous preview, saves the new area and draws afresh from the press point, in this
  // order. If an end has no pixel, the old preview is gone and no new one is drawn until the
  // pointer comes back.
  RestoreBackup();
  (void)BackupArea(m_ptPress, point);
  DrawShape(colour, point);
  m_bDrawing = true;
}

void CImageEditToolShape::Release() {
  (void)CommitPreview();
  // Must follow the commit, which still needs the backup and its rectangle.
  FreeBackup();
  if (m_nType != 3) m_bDrawing = false;
}

void CImageEditToolShape::OnLButtonUp(const QPoint& point) {
  CImageEditToolBase::OnLButtonUp(point);
  Release();
}

void CImageEditToolShape::OnRButtonUp(const QPoint& point) {
  CImageEditToolBase::OnRButtonUp(point);
  Release();
}

void CImageEditToolShape::DrawShape(const CCoreImagePixel& colour, const QPoint& point) {
  CCoreImage* image = Image();
  // Orders the ends by x so that x1 is the left one. The y values stay unordered, because a line
  // needs them paired with their x; the rectangles sort them on their own.
  const bool pressFirst = m_ptPress.x() <= point.x();
  int32_t x1 = -1;
  int32_t y1 = -1;
  int32_t x2 = -1;
  int32_t y2 = -1;
  if (image == nullptr || !ClientToPixel(pressFirst ? m_ptPress : point, &x1, &y1) ||
      !ClientToPixel(pressFirst ? point : m_ptPress, &x2, &y2)) {
    return;
  }
  const uint32_t colour32 = colour.GetColorRef();
  switch (m_nType) {
    case 3:
      (void)image->DrawLine(x1, y1, x2, y2, colour32);
      break;
    case 4:
      (void)image->DrawLine(x1, y1, x2, y1, colour32);
      (void)image->DrawLine(x1, std::min(y1, y2), x1, std::max(y1, y2), colour32);
      (void)image->DrawLine(x2, std::min(y1, y2), x2, std::max(y1, y2), colour32);
      (void)image->DrawLine(x1, y2, x2, y2, colour32);
      break;
    default: {
      const int32_t left = std::min(x1, x2);
      const int32_t top = std::min(y1, y2);
      const int32_t right = std::max(x1, x2);
      const int32_t bottom = std::max(y1, y2);
      // FillRect takes the last column and row, while BlendColorRect takes a width and height,
      // hence the +1: columns 2 to 4 are 3 wide.
      if (colour.GetAlpha() == 255) {
        (void)image->FillRect(left, top, right, bottom, colour);
      } else {
        (void)image->BlendColorRect(colour32, left, top, right - left + 1, bottom - top + 1);
      }
      break;
    }
  }
  OnImageChanged();
}

// --- pencil --------------------------------------------------------------------------------

void CImageEditToolPencil::PressPencil(const QPoint& point, const CCoreImagePixel& colour) {
  // Records, paints and closes at once, so a click alone is a complete undo step. The last point
  // equals the press here, which makes the recorded area at most 3 by 3 pixels.
  SaveFlags();
  (void)BeginUndoRecord(GetSegmentRect(point));
  (void)PutPixel(colour, point);
  int32_t x = -1;
  int32_t y = -1;
  // Entered so that the next segment, which starts on this pixel, does not blend it a second time.
  if (ClientToPixel(point, &x, &y)) m_painted.insert(Key(x, y));
  (void)EndUndoRecord();
}

void CImageEditToolPencil::OnLButtonDown(const QPoint& point) {
  CImageEditToolBase::OnLButtonDown(point);
  m_painted.clear();
  PressPencil(point, m_pView->GetForeground());
}

void CImageEditToolPencil::OnRButtonDown(const QPoint& point) {
  CImageEditToolBase::OnRButtonDown(point);
  PressPencil(point, m_pView->GetBackground());
}

// Draws from the last point to the pointer, as mouse events can lie several pixels apart, and
// records each segment separately. A pointer resting on a pixel already entered draws nothing, but
// the last point still moves on below.
void CImageEditToolPencil::OnMouseMove(const QPoint& point) {
  int32_t x = -1;
  int32_t y = -1;
  CCoreImage* image = Image();
  if ((m_bLeftDown || m_bRightDown) && image != nullptr && ClientToPixel(point, &x, &y) &&
      m_painted.count(Key(x, y)) == 0) {
    const CPixelRect rect = GetSegmentRect(point);
    const bool begun = !IsSameUndoRecord(rect) && BeginUndoRecord(rect);
    const CCoreImagePixel colour = m_bLeftDown ? m_pView->GetForeground() : m_pView->GetBackground();
    // The line is passed from left to right, so the ends are exchanged when the pointer moves
    // left.
    const bool lastFirst = m_ptLast.x() <= point.x();
    int32_t x1 = -1;
    int32_t y1 = -1;
    int32_t x2 = -1;
    int32_t y2 = -1;
    if (ClientToPixel(lastFirst ? m_ptLast : point, &x1, &y1) && ClientToPixel(lastFirst ? point : m_ptLast, &x2, &y2)) {
      (void)image->DrawMaskedLine(x1, y1, x2, y2, colour.GetColorRef(), CPaintedMask(m_painted));
    }
    OnImageChanged();
    m_bDrawing = true;
    if (begun) (void)EndUndoRecord();
    // Inserted after drawing; if it were entered earlier the mask would skip the segment's own
    // end.
    m_painted.insert(Key(x, y));
  }
  // Comes last because it moves m_ptLast, which the segment above uses as its start.
  CImageEditToolBase::OnMouseMove(point);
}

void CImageEditToolPencil::OnLButtonUp(const QPoint& point) {
  // The next stroke starts with an empty set and may paint over this one.
  m_painted.clear();
  CImageEditToolBase::OnLButtonUp(point);
}

void CImageEditToolPencil::OnRButtonUp(const QPoint& point) {
  m_painted.clear();
  CImageEditToolBase::OnRButtonUp(point);
}

// --- brush, eraser, colour replacer ----------------------------------------------------------

CImageEditToolBrush::~CImageEditToolBrush() {
  if (CImageMergeEditControl* pane = Pane()) {
    // Gives the cursor back to the pane and removes the outline that the brush drew as a
    // selection.
    pane->m_bOwnCursor = true;
    pane->ClearSelection();
    pane->update();
  }
}

// Centres the brush on the pointer and shifts it to stay inside the image and, where it fits,
// right of and below the scrolled-off part. With size 5 in an image 100 wide, a pointer at 1 gives
// columns 0 to 4 and one at 99 gives 95 to 99. The last column and row are included here, unlike
// in undo rectangles.
bool CImageEditToolBrush::ComputeBrushRect(const QPoint& point) {
  CCoreImage* image = Image();
  int32_t px = -1;
  int32_t py = -1;
  if (image == nullptr || !ClientToPixel(point, &px, &py)) return false;
  const int32_t size = m_pView->GetBrushSize();
  const int32_t half = size / 2;
  const int32_t columns = std::min(size, image->GetWidth());
  const int32_t rows = std::min(size, image->GetHeight());
  const QPoint origin = Pane()->GetMergeDisplay()->GetOrigin();
  // The lower bound is the first visible pixel, or the pointer's own pixel if that is smaller.
  const int32_t left = KeepInside(px - half, columns, std::min(origin.x(), px), image->GetWidth());
  const int32_t top = KeepInside(py - half, rows, std::min(origin.y(), py), image->GetHeight());
  m_rcBrush = CPixelRect(left, top, left + columns - 1, top + rows - 1);
  return true;
}

// Returns false with no button down, and PaintStep then leaves the image alone. The left button
// wins when both are held.
bool CImageEditToolBrush::GetPaintColour(CCoreImagePixel* colour) const {
  if (m_bLeftDown) {
    *colour = m_pView->GetForeground();
    return true;
  }
  if (m_bRightDown) {
    *colour = m_pView->GetBackground();
    return true;
  }
  return false;
}

bool CImageEditToolEraser::GetPaintColour(CCoreImagePixel* colour) const {
  if (!m_bLeftDown && !m_bRightDown) return false;
  *colour = m_pView->GetBackground();
  return true;
}

bool CImageEditToolBrush::PaintStep() {
  CCoreImage* image = Image();
  CCoreImagePixel colour;
  if (image == nullptr || !GetPaintColour(&colour)) return false;
  (void)image->FillRect(m_rcBrush.left, m_rcBrush.top, m_rcBrush.right, m_rcBrush.bottom, colour);
  OnImageChanged();
  return true;
}

// Replaces pixels equal to the foreground with the background colour under the brush, whichever
// button is held. The loops include the last row and column, matching ComputeBrushRect.
bool CImageEditToolColorReplacer::PaintStep() {
  CCoreImage* image = Image();
  if (image == nullptr) return false;
  const CCoreImagePixel from = m_pView->GetForeground();
  const CCoreImagePixel to = m_pView->GetBackground();
  bool changed = false;
  for (int32_t y = m_rcBrush.top; y <= m_rcBrush.bottom; ++y) {
    for (int32_t x = m_rcBrush.left; x <= m_rcBrush.right; ++x) {
      CCoreImagePixel pixel;
      // SetPixel stands before the "or" on purpose: the other way round, the first success would
      // keep later pixels from being written.
      if (image->GetPixel(x, y, &pixel) && pixel.Equals(from)) changed = image->SetPixel(x, y, to) || changed;
    }
  }
  // A pass that hits no matching pixel does not mark the image as modified or resolved.
  if (changed) OnImageChanged();
  return changed;
}

void CImageEditToolBrush::ShowBrushOutline() {
  if (CImageMergeEditControl* pane = Pane()) {
    // The pane's selection frame serves as the brush outline, so a real selection cannot exist
    // beside it.
    pane->SetSelection(m_rcBrush.left, m_rcBrush.top, m_rcBrush.right, m_rcBrush.bottom);
    pane->update();
  }
}

void CImageEditToolBrush::BrushPress(const QPoint& point) {
  SaveFlags();
  CImageMergeEditControl* pane = Pane();
  if (pane == nullptr) return;
  pane->m_bOwnCursor = false;
  pane->ClearSelection();
  if (!ComputeBrushRect(point)) return;
  const CPixelRect rect =
      ClampToImage(CPixelRect(m_rcBrush.left - 1, m_rcBrush.top - 1, m_rcBrush.right + 2, m_rcBrush.bottom + 2));
  // The undo area turns inclusive corners into exclusive ones and adds a border: brush columns 10
  // to 14 give 9 to 16, which covers 9 to 15. EndUndoRecord below is tied to begun, since
  // otherwise the newest record is not this step's.
  const bool begun = !IsSameUndoRecord(rect) && BeginUndoRecord(rect);
  (void)PaintStep();
  if (begun) (void)EndUndoRecord();
  ShowBrushOutline();
}

void CImageEditToolBrush::OnLButtonDown(const QPoint& point) {
  CImageEditToolBase::OnLButtonDown(point);
  BrushPress(point);
}

void CImageEditToolBrush::OnRButtonDown(const QPoint& point) {
  CImageEditToolBase::OnRButtonDown(point);
  BrushPress(point);
}

void CImageEditToolBrush::OnMouseMove(const QPoint& point) {
  CImageMergeEditControl* pane = Pane();
  // The outline follows the pointer with no button down as well, as a preview of what a press
  // would cover.
  if (pane != nullptr && ComputeBrushRect(point)) {
    if (m_bLeftDown || m_bRightDown) {
      const CPixelRect rect = ClampToImage(
          CPixelRect(m_rcBrush.left - 1, m_rcBrush.top - 1, m_rcBrush.right + 2, m_rcBrush.bottom + 2));
      const bool begun = !IsSameUndoRecord(rect) && BeginUndoRecord(rect);
      ShowBrushOutline();
      (void)PaintStep();
      if (begun) {
        (void)EndUndoRecord();
        m_bDrawing = true;
      }
    } else {
      ShowBrushOutline();
    }
  } else if (pane != nullptr) {
    // The pointer has no pixel under it, so the outline must not stay behind at the last place.
    pane->m_bOwnCursor = false;
    pane->ClearSelection();
    pane->update();
  }
  CImageEditToolBase::OnMouseMove(point);
}

// --- eye dropper ----------------------------------------------------------------------------

void CImageEditToolEyeDropper::Pick(const QPoint& point, bool foreground) {
  CCoreImage* image = Image();
  int32_t x = -1;
  int32_t y = -1;
  if (image == nullptr || !ClientToPixel(point, &x, &y) || !image->GetPixel(x, y, &m_picked)) return;
  // SetColours takes both colours, so the other one is passed on unchanged.
  if (foreground) {
    m_pView->SetColours(m_picked, m_pView->GetBackground());
  } else {
    m_pView->SetColours(m_pView->GetForeground(), m_picked);
  }
  // Comes after SetColours, so that a listener reading the view finds the new colour.
  m_pView->OnColourPicked(foreground);
}

void CImageEditToolEyeDropper::OnLButtonDown(const QPoint& point) {
  CImageEditToolBase::OnLButtonDown(point);
  Pick(point, true);
}

void CImageEditToolEyeDropper::OnRButtonDown(const QPoint& point) {
  CImageEditToolBase::OnRButtonDown(point);
  Pick(point, false);
}

// --- cut and paste ---------------------------------------------------------------------------

CImageEditToolCopyPaste::~CImageEditToolCopyPaste() { Finish(); }

void CImageEditToolCopyPaste::ShowPasteOutline() {
  if (CImageMergeEditControl* pane = Pane()) {
    // The selection includes its last column and row while the paste rectangle excludes them.
    pane->SetSelection(m_rcPaste.left, m_rcPaste.top, m_rcPaste.right - 1, m_rcPaste.bottom - 1);
    pane->update();
  }
}

// The press has two meanings. While a paste floats it can start a drag, and a press outside the
// paste leaves it where it is; otherwise it starts a new selection.
void CImageEditToolCopyPaste::OnLButtonDown(const QPoint& point) {
  CImageEditToolBase::OnLButtonDown(point);
  CImageMergeEditControl* pane = Pane();
  if (pane == nullptr) return;
  if (m_bPasting) {
    int32_t x = -1;
    int32_t y = -1;
    m_bDragging = ClientToPixel(point, &x, &y) && m_rcPaste.Contains(x, y);
    (void)SetCursorShape();
    return;
  }
  pane->m_bOwnCursor = false;
  const QPoint global = m_pView->mapToGlobal(point);
  (void)pane->BeginSelection(global.x(), global.y());
}

void CImageEditToolCopyPaste::OnLButtonUp(const QPoint& point) {
  CImageEditToolBase::OnLButtonUp(point);
  m_bDragging = false;
  if (!m_bPasting) {
    if (CImageMergeEditControl* pane = Pane()) (void)pane->EndSelection();
  }
}

void CImageEditToolCopyPaste::OnMouseMove(const QPoint& point) {
  CImageMergeEditControl* pane = Pane();
  CCoreImage* image = Image();
  if (pane != nullptr && image != nullptr && m_bLeftDown) {
    if (!m_bPasting) {
      const QPoint global = m_pView->mapToGlobal(point);
      (void)pane->ExtendSelection(global.x(), global.y());
    } else if (m_bDragging) {
      int32_t px = -1;
      int32_t py = -1;
      if (ClientToPixel(point, &px, &py)) {
        const int32_t width = m_paste.GetWidth();
        const int32_t height = m_paste.GetHeight();
        const QPoint origin = pane->GetMergeDisplay()->GetOrigin();
        // The paste is centred on the pointer and held inside the image: width 40 and pointer 10
        // would start at -10 and are moved to 0.
        const int32_t left = KeepInside(px - width / 2, width, std::min(origin.x(), px), image->GetWidth());
        const int32_t top = KeepInside(py - height / 2, height, std::min(origin.y(), py), image->GetHeight());
        const CPixelRect moved(left, top, left + width, top + height);
        // Only the old and the new place are restored and kept, not the
        // whole image.
        RestoreBackup();
        // m_rcPaste still holds the old place here. Old columns 0 to 10 and new ones 3 to 13 give
        // the area 0 to 13.
        const CPixelRect area = ClampToImage(Union(m_rcPaste, moved));
        if (m_backup.ExtractRect(*image, area.left, area.top, area.Width(), area.Height())) {
          m_rcBackup = area;
          if (image->BlendRectFrom(m_paste, 0, 0, width, height, left, top)) {
            // Changed after a successful blend, so that Finish commits the place where the paste
            // was last drawn.
            m_rcPaste = moved;
            m_bDrawing = true;
            ShowPasteOutline();
          }
          OnImageChanged();
        }
      }
    }
  }
  CImageEditToolBase::OnMouseMove(point);
}

bool CImageEditToolCopyPaste::SetCursorShape() {
  CImageMergeEditControl* pane = Pane();
  int32_t x = -1;
  int32_t y = -1;
  // The hand appears over the floating paste, closed during a drag; elsewhere the tool's normal
  // cursor applies.
  if (pane == nullptr || !m_bPasting || !ClientToPixel(m_ptLast, &x, &y) || !m_rcPaste.Contains(x, y)) {
    return CImageEditToolBase::SetCursorShape();
  }
  pane->setCursor(m_bDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  return true;
}

void CImageEditToolCopyPaste::OnKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape) {
    Cancel();
  } else if (key == Qt::Key_V && modifiers == Qt::ControlModifier) {
    (void)Paste();
  }
}

bool CImageEditToolCopyPaste::Paste() {
  // An earlier floating paste is committed first, since its pixels and backup are about to be
  // replaced.
  Finish();
  CImageMergeEditControl* pane = Pane();
  CCoreImage* image = Image();
  if (pane == nullptr || image == nullptr) return false;
  pane->ClearSelection();
  pane->update();
  // Only the part that can land in the image is converted.
  const QImage clipboard = QGuiApplication::clipboard()->image();
  if (clipboard.isNull() || !IsDecodableImageSize(clipboard.width(), clipboard.height())) return false;
  const QImage part = clipboard.copy(0, 0, std::min(clipboard.width(), image->GetWidth()),
                                     std::min(clipboard.height(), image->GetHeight()));
  if (!LoadFromBitmapHandle(m_paste, part)) return false;
  // Taken before the preview changes the image, because Finish may record the paste much later.
  SaveFlags();
  int32_t x = -1;
  int32_t y = -1;
  bool found = false;
  // Looks for the first visible pixel by walking diagonally from the pane's corner, which steps
  // over a margin where no pixel is shown. If 100 steps find none, the paste is given up before
  // the image is touched.
  for (int i = 0; i < 100 && !found; ++i) found = pane->ScreenToPixel(pane->mapToGlobal(QPoint(i, i)), &x, &y);
  if (!found) {
    (void)m_paste.FreePixels();
    return false;
  }
  // The first position may be cut at the edge: at x 60 in an image 100 wide, a paste of 50 shows
  // 40 columns. m_paste keeps its full width, so a later drag can bring in the rest.
  m_rcPaste = ClampToImage(CPixelRect(x, y, x + m_paste.GetWidth(), y + m_paste.GetHeight()));
  if (!m_backup.ExtractRect(*image, m_rcPaste.left, m_rcPaste.top, m_rcPaste.Width(), m_rcPaste.Height())) {
    (void)m_paste.FreePixels();
    return false;
  }
  m_rcBackup = m_rcPaste;
  (void)image->BlendRectFrom(m_paste, 0, 0, m_rcPaste.Width(), m_rcPaste.Height(), m_rcPaste.left, m_rcPaste.top);
  OnImageChanged();
  // Set at the end, so that Cancel and Finish do nothing after a failed paste.
  m_bPasting = true;
  ShowPasteOutline();
  return true;
}

// Puts back the covered pixels and drops the paste without an undo record.
void CImageEditToolCopyPaste::Cancel() {
  if (!m_bPasting) return;
  RestoreBackup();
  if (CImageMergeEditControl* pane = Pane()) pane->OnImageChanged();
  EndPaste();
}

void CImageEditToolCopyPaste::Finish() {
  if (!m_bPasting) return;
  CCoreImage* image = Image();
  if (image != nullptr) {
    // The preview is removed first so that the record's before-image lacks the paste; it is then
    // blended in again at its final place. If that fails, the picture stays without it.
    RestoreBackup();
    if (BeginUndoRecord(m_rcPaste) && image->BlendRectFrom(m_paste, 0, 0, m_rcPaste.Width(), m_rcPaste.Height(),
                                                           m_rcPaste.left, m_rcPaste.top)) {
      (void)EndUndoRecord();
    } else {
      DiscardUndoRecord();
    }
    OnImageChanged();
  }
  EndPaste();
}

// Common end of Cancel and Finish. They must settle the image first, because the backup and the
// pasted pixels are freed here.
void CImageEditToolCopyPaste::EndPaste() {
  FreeBackup();
  (void)m_paste.FreePixels();
  m_rcPaste = CPixelRect();
  m_bPasting = false;
  m_bDrawing = false;
  if (CImageMergeEditControl* pane = Pane()) {
    pane->ClearSelection();
    pane->update();
  }
}

// --- making tools -----------------------------------------------------------------------------

std::unique_ptr<CImageEditToolBase> CreateImageEditTool(CImageMergeView* view, int32_t type) {
  // Type 7 and unknown numbers have no tool object and give null, so the caller must check.
  // Destroying the previous tool matters too: its destructor may commit a paste or hand back the
  // cursor.
  switch (type) {
    case 1:
      return std::make_unique<CImageEditToolPencil>(view);
    case 2:
      return std::make_unique<CImageEditToolCopyPaste>(view);
    case 3:
      return std::make_unique<CImageEditToolLine>(view);
    case 4:
      return std::make_unique<CImageEditToolHollowRectangle>(view);
    case 5:
      return std::make_unique<CImageEditToolFilledRectangle>(view);
    case 6:
      return std::make_unique<CImageEditToolEyeDropper>(view);
    case 8:
      return std::make_unique<CImageEditToolBrush>(view);
    case 9:
      return std::make_unique<CImageEditToolEraser>(view);
    case 10:
      return std::make_unique<CImageEditToolColorReplacer>(view);
    default:
      return nullptr;
  }
}
