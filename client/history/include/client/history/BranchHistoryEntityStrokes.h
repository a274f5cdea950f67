#pragma once
// The simple branch history entities, the strokes that the composites and
// the time axis are built of: a point (a filled circle of its radius), a
// line (width 3 and 5 drawn as shaded one-pixel lines), a square (its two
// opposite corners), an arrow head (a filled quadrilateral) and a text
// fitted to the view's width. Shapes follow the pixel rules of
// PixelPainting.h: a line's end point, a shape's right and bottom edges are
// not drawn. Hit areas are the shapes' bounding rectangles inflated by 3.
//
// Thread safety: GUI thread only.

#include <QString>
#include <array>
#include <memory>

#include "client/history/BranchHistoryEntityBase.h"
#include "platform/gui/PixelRect.h"

class CBranchHistoryEntityPoint : public CBranchHistoryEntityBase {
 public:
  CBranchHistoryEntityPoint() : CBranchHistoryEntityBase(EBranchHistoryEntityKind::kPoint) {}

  bool Draw() override;
  bool HitTest(int x, int y) const override;
  void DrawShadow() override;
  virtual void SetPosition(int x, int y);

  [[nodiscard]] int GetX() const { return m_x; }
  [[nodiscard]] int GetY() const { return m_y; }

 private:
  bool DrawAt(int dx, int dy, bool shadow);

  int m_x = 0;
  int m_y = 0;
};

class CBranchHistoryEntityLine : public CBranchHistoryEntityBase {
 public:
  CBranchHistoryEntityLine() : CBranchHistoryEntityLine(EBranchHistoryEntityKind::kLine) {}

  // Nothing, and false, when both points coincide.
  bool Draw() override;
  bool HitTest(int x, int y) const override;
  void DrawShadow() override;
  virtual void SetPosition(int x1, int y1, int x2, int y2);

  [[nodiscard]] const CBranchHistoryEntityPoint& GetStart() const { return m_start; }
  [[nodiscard]] const CBranchHistoryEntityPoint& GetEnd() const { return m_end; }
  [[nodiscard]] int32_t GetLineStyle() const { return m_lineStyle; }
  void SetLineStyle(int32_t style) { m_lineStyle = style; }

 protected:
  explicit CBranchHistoryEntityLine(EBranchHistoryEntityKind kind) : CBranchHistoryEntityBase(kind) {}
  // The bounding rectangle of the two points, right and bottom included.
  [[nodiscard]] CPixelRect GetBounds() const;
  virtual bool DrawAt(int dx, int dy, bool shadow);

 private:
  CBranchHistoryEntityPoint m_start;
  CBranchHistoryEntityPoint m_end;
  int32_t m_lineStyle = 0;
};

class CBranchHistoryEntitySquare : public CBranchHistoryEntityLine {
 public:
  CBranchHistoryEntitySquare() : CBranchHistoryEntityLine(EBranchHistoryEntityKind::kSquare) {}

  // The corners at x ± side/2, y ± side/2 (integer halves).
  virtual void SetCenter(int x, int y);
  [[nodiscard]] int32_t GetSide() const { return m_side; }
  void SetSide(int32_t side) { m_side = side; }

 protected:
  bool DrawAt(int dx, int dy, bool shadow) override;

 private:
  int32_t m_side = 0;
};

class CBranchHistoryEntityArrowHead : public CBranchHistoryEntityBase {
 public:
  CBranchHistoryEntityArrowHead() : CBranchHistoryEntityBase(EBranchHistoryEntityKind::kArrowHead) {}

  bool Draw() override;
  bool HitTest(int x, int y) const override;
  void DrawShadow() override;
  virtual void SetPosition(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

  [[nodiscard]] const CBranchHistoryEntityPoint& GetCorner(int index) const { return m_corners.at(index); }

 private:
  bool DrawAt(int dx, int dy, bool shadow);

  std::array<CBranchHistoryEntityPoint, 4> m_corners;
};

class CBranchHistoryEntityText : public CBranchHistoryEntityBase {
 public:
  static constexpr int kDefaultFontHeight = 10;
  static constexpr const char* kDefaultFaceName = "Arial";

  CBranchHistoryEntityText() : CBranchHistoryEntityBase(EBranchHistoryEntityKind::kText) {}

  // An empty text draws nothing. The text loses one character at a time,
  // with "..." appended, until it fits the view's width; never shorter
  // than "...". The drawn extent becomes the hit area.
  bool Draw() override;
  bool HitTest(int x, int y) const override;
  // The parent's colour when selected and not highlighted, else the
  // highlight colour when selected.
  [[nodiscard]] uint32_t GetDrawColor() const;
  virtual void SetPosition(int x, int y);

  void SetText(const QString& text) { m_text = text; }
  [[nodiscard]] const QString& GetText() const { return m_text; }
  [[nodiscard]] int GetX() const { return m_x; }
  [[nodiscard]] int GetY() const { return m_y; }
  [[nodiscard]] int GetFontHeight() const { return m_fontHeight; }
  void SetFontHeight(int height) { m_fontHeight = height; }
  [[nodiscard]] const QString& GetFaceName() const { return m_faceName; }
  // The text as last drawn and its extent.
  [[nodiscard]] const QString& GetDrawnText() const { return m_drawnText; }
  [[nodiscard]] int GetDrawnWidth() const { return m_drawnWidth; }
  [[nodiscard]] int GetDrawnHeight() const { return m_drawnHeight; }
  // The width of text in this entity's font; 0 without a working painter.
  [[nodiscard]] int MeasureWidth(const QString& text) const;

 private:
  QString m_text;
  int m_x = 0;
  int m_y = 0;
  int m_fontHeight = kDefaultFontHeight;
  QString m_faceName = QString::fromLatin1(kDefaultFaceName);
  QString m_drawnText;
  int m_drawnWidth = 0;
  int m_drawnHeight = 0;
};

// New strokes owned by the caller, with the host set.
[[nodiscard]] std::unique_ptr<CBranchHistoryEntityLine> MakeBranchHistoryLine(CBranchHistoryEntityHost* host,
                                                                              uint32_t color, int32_t width);
[[nodiscard]] std::unique_ptr<CBranchHistoryEntityPoint> MakeBranchHistoryPoint(CBranchHistoryEntityHost* host,
                                                                               uint32_t color, int32_t radius);
[[nodiscard]] std::unique_ptr<CBranchHistoryEntitySquare> MakeBranchHistorySquare(CBranchHistoryEntityHost* host,
                                                                                  uint32_t color, int32_t side);
[[nodiscard]] std::unique_ptr<CBranchHistoryEntityArrowHead> MakeBranchHistoryArrowHead(
    CBranchHistoryEntityHost* host, uint32_t color);
[[nodiscard]] std::unique_ptr<CBranchHistoryEntityText> MakeBranchHistoryText(CBranchHistoryEntityHost* host,
                                                                             uint32_t color, const QString& text);
// Sets the arrow's corners for a head at (x, y) pointing up or down.
void MakeArrowHead(CBranchHistoryEntityArrowHead& arrow, int x, int y, bool up);
