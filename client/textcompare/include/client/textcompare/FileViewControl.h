#pragma once
// CFileViewControl: the child window that paints one pane of a text
// comparison: the rows of one pane of a CFileDisplayManager with their row
// colours, line numbers, syntax colour runs, changed-character underlines,
// placeholder marks, hidden-block markers, the selection, the find match
// and a framed block. It owns its pane's selection, scroll position and hit
// testing, answers the windows' navigation queries and carries the pane's
// placeholder and hidden-block tips. Mouse input is not handled here: it
// goes to the window (CFileViewWindow), which calls the pane back.
// CFileViewControlThreeWay shows one pane of a three-way model; the merge
// editor derives from this class.
//
// Everything is painted into an off-screen image and copied in one draw.
// Geometry is in widget coordinates: the client rectangle is the widget
// less its one-pixel frame.
//
// Thread safety: GUI thread only. LineLock() (re-entrant) is held by
// painting, hit testing and the tips' queries; a window takes it while it
// changes rows.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/HiddenBlockTooltipManager.h"
#include "client/textcompare/model/FileColorManager.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "gui/OffScreenDeviceContext.h"
#include "gui/PlaceholderTooltipManager.h"
#include "gui/PlaceholderTooltipView.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CFileMagViewDisplay;
class CFileViewControl;

// A position of the pane: row (-1 none) and display column.
struct CFileViewPosition {
  int32_t m_row = -1;
  int32_t m_column = 0;

  friend bool operator==(const CFileViewPosition&, const CFileViewPosition&) = default;
};

// The pane's selection: Start <= End, Anchor where it began, Caret where it
// moves; Active while it covers text.
struct CFileViewControlSelectionManager {
  CFileViewControl* m_control = nullptr;
  CFileViewPosition m_start;
  CFileViewPosition m_end;
  CFileViewPosition m_anchor;
  CFileViewPosition m_caret;
  uint8_t m_active = 0;
  uint8_t m_mouseDown = 0;
};

// The find match: Length columns from Column of Row.
struct CFileViewControlHighlightInfo {
  static constexpr uint32_t kDefaultColour = ProfileRGB(176, 216, 255);
  int32_t m_row = -1;
  int32_t m_column = 0;
  int32_t m_length = 0;
  uint32_t m_colour = kDefaultColour;
  uint8_t m_framed = 0;
  uint8_t m_blend = 1;
};

// The framed block of rows FirstRow..LastRow.
struct CFileViewControlBlockHighlightInfo {
  int32_t m_firstRow = -1;
  int32_t m_lastRow = -1;
  uint32_t m_colour = ProfileRGB(0, 0, 255);
};

class CFileViewControl : public QWidget, public CPlaceholderTooltipView {
  Q_OBJECT

 public:
  static constexpr int kControlId = 3285;
  static constexpr int kPlaceholderWidth = 5;
  static constexpr int kHiddenBlockHeight = 12;
  static constexpr int kGutterExtra = 19;
  static constexpr int kEditorGutterExtra = 30;
  static constexpr int kConflictBoxWidth = 7;
  // The text area lies this far inside the client rectangle.
  static constexpr int kTextAreaLeft = 4;
  static constexpr int kTextAreaTop = 4;
  static constexpr int kTextAreaRight = 5;
  static constexpr int kTextAreaBottom = 5;
  static constexpr int kFirstRowOffset = 5;
  static inline const QColor kWindowFrameColour{169, 177, 184};
  static inline const QColor kFocusFrameColour{255, 0, 0};
  static inline const QColor kUnderlineChanged{255, 105, 40};
  static inline const QColor kUnderlineSecond{0, 192, 0};
  static inline const QColor kUnderlineFirst{0, 0, 240};
  static inline const QColor kMarkerLineColour{200, 200, 255};
  static inline const QColor kMarkerBandColour{230, 230, 255};
  static constexpr const char* kWordSeparators = " ()[]{}<>.;|?,&@%#$!~=-+/\\*:;\"'";

  // window is borrowed and outlives the pane; parent is the widget the
  // pane lies in (usually the window's).
  CFileViewControl(CFileViewWindow* window, QWidget* parent);
  ~CFileViewControl() override;

  // Names the pane "3285", shows it, prepares the off-screen image, starts
  // both tip managers and loads the icons. False without a parent.
  virtual bool CreateControl();
  // The initial state: tips stopped, pane 1, top row 0, no font, measures
  // 0, margins 0, selection, find match and block highlight cleared.
  virtual void ResetState();

  // --- the model -----------------------------------------------------------------
  // Borrowed; null detaches.
  void SetDisplayManager(CFileDisplayManager* manager);
  [[nodiscard]] virtual CFileDisplayManager* GetDisplayManager() const { return m_displayManager; }
  void SetPane(int32_t pane) { m_pane = pane; }
  [[nodiscard]] int32_t GetPane() const { return m_pane; }
  // The modifiers of the last mouse press on the pane (Alt+click).
  [[nodiscard]] Qt::KeyboardModifiers LastPressModifiers() const { return m_lastPressModifiers; }
  // The pane's row; null outside it or for an unknown pane.
  [[nodiscard]] virtual CFileDisplayEntry* GetEntry(int32_t row) const;
  [[nodiscard]] virtual bool RowHasType(int32_t row, EFileDisplayRowType type) const;
  [[nodiscard]] virtual int32_t GetRowCount() const;
  virtual bool RemoveRow(int32_t row);
  // Null without a model or for an unknown pane.
  [[nodiscard]] virtual CFileColorManager* GetColorManager() const;

  // --- switches and state ----------------------------------------------------------
  virtual void SetFocused(bool focused);
  [[nodiscard]] bool IsFocused() const { return m_focused != 0; }
  void SetFocusFrameShown(bool shown) { m_focusFrameShown = shown ? 1 : 0; }
  void SetShowPlaceholders(bool show);
  void SetChangesOnly(bool on);
  [[nodiscard]] bool GetChangesOnly() const { return m_changesOnly != 0; }
  void SetShowLineChangeDetail(bool show) { m_showLineChangeDetail = show ? 1 : 0; }
  void SetPaintingEnabled(bool enabled);
  void EnableTooltips(bool enable);
  void HideTooltips();
  void SetMargins(int32_t left, int32_t right) {
    m_leftMargin = left;
    m_rightMargin = right;
  }
  [[nodiscard]] int32_t GetLeftMargin() const { return m_leftMargin; }
  [[nodiscard]] int32_t GetRightMargin() const { return m_rightMargin; }
  void SetEditorStyle(bool on) { m_editorStyle = on ? 1 : 0; }
  void SetMagnificationDisplay(CFileMagViewDisplay* display) { m_magnificationDisplay = display; }
  [[nodiscard]] CFileMagViewDisplay* GetMagnificationDisplay() const { return m_magnificationDisplay; }
  [[nodiscard]] CFileViewWindow* GetWindow() const { return m_window; }

  // --- scrolling and lines -----------------------------------------------------------
  // Sets TopRow when row lies in the pane (any row of an empty pane); the
  // row count.
  int32_t SetTopLine(int32_t row);
  void CenterOnLine(int32_t row);
  [[nodiscard]] int32_t GetTopRow() const { return m_topRow; }
  void SetLeftColumn(int32_t column) { m_leftColumn = column < 0 ? 0 : column; }
  [[nodiscard]] int32_t GetLeftColumn() const { return m_leftColumn; }
  // Line numbers of the first row with a line searching up from the row
  // (TopRow; the row count); 0 when none.
  [[nodiscard]] int32_t GetTopFileLine() const;
  [[nodiscard]] int32_t GetLastFileLine() const;
  [[nodiscard]] int32_t GetFileLineAtOrAbove(int32_t row) const;
  // The first row showing line; 0 when none.
  [[nodiscard]] int32_t GetDisplayIndexOfFileLine(int32_t line) const;
  // -1 when none.
  [[nodiscard]] int32_t FindRowOfContribution(int32_t contribution) const;
  [[nodiscard]] int32_t ContributionRunEnd(int32_t row, int32_t contribution) const;
  [[nodiscard]] int32_t GetLastVisibleLine() const;
  [[nodiscard]] bool IsLineVisible(int32_t row) const;
  [[nodiscard]] bool IsLinePartlyVisible(int32_t row) const;

  // --- selection ------------------------------------------------------------------------
  virtual void SetCaretAt(int32_t row, int32_t column);
  virtual void SetCaretAtPoint(const QPoint& point);
  virtual void ExtendSelectionTo(int32_t row, int32_t column);
  virtual void ExtendSelectionToPoint(const QPoint& point);
  // All four positions at (row, column), then extended to the end; true
  // when a selection exists.
  bool SetCaret(int32_t row, int32_t column, int32_t endRow, int32_t endColumn);
  void ClearSelection();
  void SelectAll();
  [[nodiscard]] bool HasSelection() const;
  // False without a selection (outputs untouched).
  bool GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow, int32_t* endColumn) const;
  [[nodiscard]] bool IsWholeTextSelected() const;
  [[nodiscard]] const CFileViewControlSelectionManager& Selection() const { return m_selection; }
  void MoveCaretLeft();
  void MoveCaretRight();
  void MoveCaretUp();
  void MoveCaretDown();
  void MoveCaretWordLeft();
  void MoveCaretWordRight();
  // The word under a point (widget coordinates) selected; false when the
  // point hits no row.
  bool SelectWordAtPoint(const QPoint& point);
  // The selected part of the entry's row; *lineBreak set when it reaches
  // the text's end.
  [[nodiscard]] virtual CCoreString GetSelectedTextOfRow(CFileDisplayEntry& entry, bool* lineBreak);
  // The selected lines joined by "\n".
  [[nodiscard]] CCoreString GetSelectedText();
  // False when the selected text is empty.
  bool CopySelectionToClipboard();

  // --- find match and block -------------------------------------------------------------
  [[nodiscard]] CFileViewControlHighlightInfo& Highlight() { return m_highlight; }
  void ResetFindState();
  void ResetDisplayState();
  bool SetBlockHighlight(int32_t firstRow, int32_t lastRow);
  [[nodiscard]] const CFileViewControlBlockHighlightInfo& BlockHighlight() const { return m_blockHighlight; }

  // --- texts ------------------------------------------------------------------------------
  [[nodiscard]] virtual CCoreString GetRowText(CFileDisplayEntry& entry);
  [[nodiscard]] CCoreString GetLineText(int32_t row) const;
  [[nodiscard]] int32_t GetPaintedLength(int32_t row) const;

  // --- hit testing (widget coordinates unless said) ---------------------------------------
  // False when no row applies.
  bool HitTest(const QPoint& point, int32_t* row, int32_t* column);
  [[nodiscard]] virtual int32_t ColumnAtX(CFileDisplayEntry& entry, const QPoint& point, bool clamp);
  // The hidden block's rows under a screen point in changes-only mode.
  bool FindHiddenBlockAtPoint(const QPoint& global, int32_t* firstRow, int32_t* lastRow);
  // The entry's placeholder whose painted box holds the point; null when
  // none. Borrowed from the entry.
  [[nodiscard]] CFileDisplayPlaceholderEntry* HitTestPlaceholder(CFileDisplayEntry& entry, const QPoint& point);
  [[nodiscard]] CPixelRect GetRowRect(int32_t row);
  [[nodiscard]] bool IsOpenConflictRow(int32_t row);
  [[nodiscard]] CPixelRect GetCaretRect(int32_t row, int32_t column);

  // --- navigation ---------------------------------------------------------------------
  // Each gives -1 when nothing is found.
  [[nodiscard]] int32_t FindNextChange(int32_t row) const;
  [[nodiscard]] int32_t FindPreviousChange(int32_t row) const;
  [[nodiscard]] int32_t FindNextChangeOfType(int32_t row, EFileDisplayRowType type) const;
  [[nodiscard]] int32_t FindPreviousChangeOfType(int32_t row, EFileDisplayRowType type) const;
  [[nodiscard]] int32_t FindNextConflict(int32_t row) const;
  [[nodiscard]] int32_t FindPreviousConflict(int32_t row) const;
  [[nodiscard]] int32_t ChangeRunStart(int32_t row) const;
  [[nodiscard]] int32_t ChangeRunEnd(int32_t row) const;
  [[nodiscard]] int32_t ConflictRunStart(int32_t row) const;
  [[nodiscard]] int32_t ConflictRunEnd(int32_t row) const;
  [[nodiscard]] int32_t ChangedRegionStart(int32_t row) const;
  [[nodiscard]] int32_t ChangedRegionEnd(int32_t row) const;
  [[nodiscard]] int32_t SameTypeRunEnd(int32_t row) const;

  // --- horizontal scrolling ---------------------------------------------------------
  [[nodiscard]] bool IsColumnRangeVisible(int32_t row, int32_t column, int32_t count);
  [[nodiscard]] int32_t ScrollColumnIntoView(int32_t row, int32_t column, int32_t count);

  // --- painting ---------------------------------------------------------------------
  // Paints the pane into the off-screen image as a paint event would; false
  // when nothing was painted (not connected, painting off, no image).
  bool PaintOffScreen();
  // Paints the rows of the last paint between firstRow and lastRow again
  // into the pane's image and copies only their union to the window (the
  // whole pane is painted when there is no image yet). False while not
  // connected, without a model or with painting off.
  bool RepaintRows(int32_t firstRow, int32_t lastRow);

  // --- measures of the last paint ----------------------------------------------------
  [[nodiscard]] CPixelRect ClientRect() const;
  [[nodiscard]] CPixelRect TextArea() const;
  [[nodiscard]] int32_t GetGutterWidth() const { return m_gutterWidth; }
  [[nodiscard]] int32_t GetRowHeight() const { return m_rowHeight; }
  [[nodiscard]] int32_t GetVisibleRowCount() const { return m_visibleRowCount; }
  [[nodiscard]] int32_t GetPaintedRowCount() const { return m_paintedRowCount; }
  [[nodiscard]] int32_t GetLastPaintedRow() const { return m_lastPaintedRow; }
  [[nodiscard]] bool IsLastRowPartial() const { return m_lastRowPartial != 0; }
  [[nodiscard]] const CImageStrip& Icons() const { return m_icons; }
  [[nodiscard]] CPlaceholderTooltipManager& PlaceholderTooltips() { return m_placeholderTooltips; }
  [[nodiscard]] CHiddenBlockTooltipManager& HiddenBlockTooltips() { return m_hiddenBlockTooltips; }
  [[nodiscard]] COffScreenDeviceContext& OffScreen() { return m_offScreen; }
  // The normal font: the profile's text font.
  [[nodiscard]] QFont NormalFont() const;

  // --- for the magnifier -------------------------------------------------------------
  // The row's background colour.
  [[nodiscard]] QColor RowColour(CFileDisplayEntry& entry, int32_t row) const;
  // Paints columns first..last (-1: to the end) of the entry in rowRect,
  // its text starting at textX, with every overlay; with background also
  // the row's colour, conflict box and line number, and the row keeps
  // rowRect and its painted length.
  void PaintRow(QPainter& painter, CFileDisplayEntry& entry, const CPixelRect& rowRect, int32_t textX,
                int32_t firstColumn, int32_t lastColumn, bool background);
  // Width in pixels of columns first..last-1 of the entry, with placeholder
  // markers; beyond the text a blank per column.
  [[nodiscard]] int32_t ColumnsWidth(CFileDisplayEntry& entry, int32_t first, int32_t last);
  // The pixels [*left, *right) of the character at column on the row as
  // painted last; false for a row never painted or a column outside its
  // text.
  bool GetColumnSpan(int32_t row, int32_t column, int32_t* left, int32_t* right);
  void PrepareFonts();
  [[nodiscard]] int32_t MeasureGutter();

  // --- CPlaceholderTooltipView ----------------------------------------------------
  [[nodiscard]] bool IsConnected() const override;
  [[nodiscard]] bool ShowsPlaceholderTips() const override { return m_showPlaceholders != 0; }
  [[nodiscard]] CCoreLock& LineLock() override { return m_lock; }
  [[nodiscard]] bool IsActiveDisplay() const override;
  [[nodiscard]] bool IsLeftDisplay() const override;
  [[nodiscard]] const PlaceholderRecord* FindPlaceholderAt(const QPoint& global, int* line) override;
  [[nodiscard]] CCoreString GetPlaceholderText(int line, const PlaceholderRecord* placeholder) override;
  [[nodiscard]] int GetPlaceholderSide(const PlaceholderRecord* placeholder) const override;
  [[nodiscard]] int GetPlaceholderKind(const PlaceholderRecord* placeholder) const override;
  [[nodiscard]] QPoint MapToGlobal(const QPoint& local) const override { return mapToGlobal(local); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // After the rows and the magnifier; the merge editor draws its caret.
  virtual void AfterPaint(QPainter& /*painter*/) {}
  virtual void EndPaint();

 private:
  // A font of the profile with its measures.
  struct PaneFont {
    QFont font;
    std::shared_ptr<QFontMetrics> metrics;
    int height = 0;
    int ascent = 0;
    int blankWidth = 0;
  };
  // The measured x of every column of a row's text from its column 0,
  // without placeholder markers: offsets[c] is where column c starts.
  struct RowMetrics {
    int32_t serial = -1;
    int32_t columns = -1;
    // Of the text's code points and the runs' fonts.
    uint64_t hash = 0;
    std::vector<int32_t> offsets;
  };

  [[nodiscard]] const PaneFont& FontOf(int32_t fontId);
  [[nodiscard]] const PaneFont& Normal() { return FontOf(-1); }
  [[nodiscard]] QColor ColourOf(int32_t colourId) const;
  [[nodiscard]] const CFileColorInfoEntry* RowInfo(const CFileDisplayEntry& entry) const;
  [[nodiscard]] const RowMetrics& MetricsOf(CFileDisplayEntry& entry);
  // x of column from LeftColumn (plus the extra offset), after the column's
  // own before-markers; the text's end and beyond in blanks.
  [[nodiscard]] int32_t ColumnX(CFileDisplayEntry& entry, int32_t column);
  [[nodiscard]] int32_t PlaceholderExtra(const CFileDisplayEntry& entry, int32_t column, bool before) const;
  [[nodiscard]] int32_t FirstColumn() const { return m_leftColumn + m_extraColumnOffset; }
  [[nodiscard]] bool ShowsCharacterDetail(CFileDisplayEntry& entry) const;
  [[nodiscard]] bool ShowsPlaceholderMarks(CFileDisplayEntry& entry) const;
  [[nodiscard]] int32_t ComputeRowHeight(int32_t firstRow, int32_t lastRow);
  void PaintRows(QPainter& painter);
  void PaintHiddenBlockMarker(QPainter& painter, int32_t row, int32_t y);
  void PaintBlockHighlight(QPainter& painter);
  // Draws columns first..last of the entry in their run fonts and colours,
  // the row's text starting at textX.
  void DrawText(QPainter& painter, CFileDisplayEntry& entry, int32_t textX, int32_t top, int32_t first, int32_t last);
  void DrawHighlighted(QPainter& painter, CFileDisplayEntry& entry, int32_t textX, const CPixelRect& rowRect,
                       int32_t first, int32_t last, const QColor& colour, bool blend);
  void DrawPlaceholders(QPainter& painter, CFileDisplayEntry& entry, int32_t textX, const CPixelRect& rowRect,
                        int32_t first, int32_t last);
  void DrawChangedCharacters(QPainter& painter, CFileDisplayEntry& entry, int32_t textX, const CPixelRect& rowRect,
                             int32_t first, int32_t last);
  [[nodiscard]] bool IsInChange(int32_t row) const;
  [[nodiscard]] bool IsOpenConflict(int32_t row) const;
  // The walk of the next and previous change queries; counts tells which
  // rows belong to a change.
  template <typename Counts>
  [[nodiscard]] int32_t FindChange(int32_t row, bool forward, Counts counts) const;
  // The word around column of text: its first and last column.
  static void WordAround(const std::vector<uint32_t>& text, int32_t column, int32_t* first, int32_t* last);
  [[nodiscard]] QPoint ToWindow(const QPoint& point) const;

  CFileViewWindow* m_window;
  CFileDisplayManager* m_displayManager = nullptr;
  int32_t m_pane = kFirstPane;
  Qt::KeyboardModifiers m_lastPressModifiers = Qt::NoModifier;
  COffScreenDeviceContext m_offScreen;
  int32_t m_topRow = 0;
  int32_t m_lastPaintedRow = 0;
  int32_t m_leftColumn = 0;
  int32_t m_extraColumnOffset = 0;
  int32_t m_gutterWidth = 0;
  QColor m_defaultTextColour{0, 0, 0};
  int32_t m_paintedRowCount = 0;
  uint8_t m_focused = 0;
  uint8_t m_focusFrameShown = 1;
  CFileViewControlSelectionManager m_selection;
  int32_t m_visibleRowCount = 0;
  int32_t m_placeholderWidth = kPlaceholderWidth;
  uint8_t m_showPlaceholders = 1;
  uint8_t m_changesOnly = 0;
  CFileViewControlHighlightInfo m_highlight;
  CFileViewControlBlockHighlightInfo m_blockHighlight;
  QImage m_rowBitmap;
  CCoreLock m_lock;
  uint8_t m_lastRowPartial = 0;
  int32_t m_leftMargin = 0;
  int32_t m_rightMargin = 0;
  uint8_t m_paintingEnabled = 1;
  CPlaceholderTooltipManager m_placeholderTooltips;
  CHiddenBlockTooltipManager m_hiddenBlockTooltips;
  uint8_t m_editorStyle = 0;
  int32_t m_rowHeight = 0;
  CImageStrip m_icons;
  CFileMagViewDisplay* m_magnificationDisplay = nullptr;
  uint8_t m_showLineChangeDetail = 1;
  // The clip of the paint under way: the text area.
  CPixelRect m_clip;
  // The rows' union that RepaintRows painted, for the next paint to copy.
  CPixelRect m_copyOnly;
  // Fonts by the colour manager's id; -1 is the normal font.
  std::unordered_map<int32_t, PaneFont> m_fonts;
  CFileColorManager* m_fontsOf = nullptr;
  // Measured rows by entry; dropped when the model changes or it grows.
  std::unordered_map<const CFileDisplayEntry*, RowMetrics> m_metrics;
  // The hidden blocks given a marker rectangle by the last paint, each by
  // a row of it: the model may have built its blocks anew since.
  std::vector<int32_t> m_markedBlocks;
};
