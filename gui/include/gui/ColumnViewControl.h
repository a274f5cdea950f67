#pragma once
// CColumnViewControl: the multi-column list of both graphical programs, the
// base of the client's file, history and rename lists and of the
// administrator's user and group lists. An owner-drawn control: it draws
// every row itself into its base's off-screen image, keeps its own two
// scroll bars (children "8890" horizontal, "8891" vertical) and uses a
// QHeaderView (child "8889") only for the column titles, whose section
// sizes are the only store of the column widths.
//
// Rows (CColumnViewControlEntry or derived) are added by id and owned by
// the control; the displayed row list holds the visible ones in display
// order after RebuildRows or a sort. Clicking a title sorts by it with the
// natural keys of the rows (text, date or number), stable, with an optional
// secondary column and a row kept last. Cells are cut with "..." or wrap;
// separator bands mark groups of a column and single rows; marked rows get
// their own fill. Vertical scrolling runs in rows (with a scale above 30000
// rows per bar unit), horizontal scrolling in pixels.
//
// Derived lists fill the public members they need (separator column,
// secondary sort column, last row id, marked ids, check-box images) and
// override the hooks. Rows are selected singly or several at once by mouse,
// keys or the in-process automation calls; the focus row follows the mouse
// until a key moves it; the find operations frame the cell they found.
//
// Thread safety: GUI thread only. The re-entrant lock stays for derived
// lists that call Lock and Unlock, but every content, sort and layout
// operation runs on the GUI thread; a worker that fills a list posts its
// rows in batches with PostToGui.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/InclusionMap.h"
#include "gui/ColumnViewControlEntry.h"
#include "gui/ColumnViewControlSortManager.h"
#include "gui/GradientDrawing.h"
#include "gui/NativeDisplayControl.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CColumnViewControlHeader;
class QHeaderView;
class QPainter;
class QScrollBar;
class QStandardItemModel;
class QWheelEvent;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;

// The scroll codes of OnHScroll and OnVScroll.
enum EScrollCode : int32_t {
  kSbLineUp = 0,
  kSbLineDown = 1,
  kSbPageUp = 2,
  kSbPageDown = 3,
  kSbThumbPosition = 4,
  kSbThumbTrack = 5,
  kSbTop = 6,
  kSbBottom = 7,
  kSbEndScroll = 8,
};

class CColumnViewControlColumnEntry {
 public:
  CColumnViewControlColumnEntry(CColumnViewControl* owner, int32_t kind, const CCoreString& title)
      : m_owner(owner), m_kind(kind), m_title(title) {}
  virtual ~CColumnViewControlColumnEntry();

  CColumnViewControlColumnEntry(const CColumnViewControlColumnEntry&) = delete;
  CColumnViewControlColumnEntry& operator=(const CColumnViewControlColumnEntry&) = delete;

  CColumnViewControl* m_owner;
  // 0 text, 1 date and time, 2 number; others sort as equal.
  int32_t m_kind;
  CCoreString m_title;
  // Left and right in content coordinates; top the display top, bottom
  // top + 20.
  CPixelRect m_rect;
};

// A group separator above every row whose text in the column differs,
// ignoring case, from the row before.
struct CColumnViewSeparatorColumn {
  bool m_enabled = false;
  int32_t m_column = 0;
  CCoreString m_groupText;
  // False until the first drawn row set the group text.
  bool m_groupTextSet = false;
};

// The two-line separator above one row.
struct CColumnViewIndividualSeparatorLine {
  int32_t m_rowId = 0;
  QColor m_first = QColor(4, 203, 219);
  QColor m_second = QColor(0, 0, 215);
};

class CColumnViewControl : public CNativeDisplayControl {
  Q_OBJECT

 public:
  static constexpr int kControlId = 8888;
  static constexpr int kHeaderId = 8889;
  static constexpr int kHorizontalBarId = 8890;
  static constexpr int kVerticalBarId = 8891;
  static constexpr int kHeaderMenuId = 7032;
  static constexpr int kSortAscendingCommand = 9325;
  static constexpr int kSortDescendingCommand = 9326;
  static constexpr int kHeaderHeight = 20;
  static constexpr int kDefaultColumnWidth = 50;
  static constexpr int kLineHeight = 18;
  static constexpr int kRowTop = 5;
  static constexpr int kMaxScrollRange = 30000;
  static constexpr int kWheelNotch = 120;
  static constexpr int kWheelRows = 10;
  static constexpr int kHorizontalStep = 50;
  // The owner property that keeps the header's menu away.
  static constexpr const char* kNoHeaderMenuProperty = "qvNoHeaderMenu";

  CColumnViewControl();
  // ResetContents, DeleteColumns, the gradients and fonts freed.
  ~CColumnViewControl() override;

  // Registers the header menu 7032 (sub-menu 0: 9325 "Sort Ascending",
  // 9326 "Sort Descending"); calling it again does nothing more.
  static void RegisterHeaderMenu();

  // --- creation --------------------------------------------------------------------
  // The base's creation as child 8888 of parent with parent's font, the
  // header, SetupImages, SetupColumns, then the scroll bars. False for a
  // null parent.
  virtual bool CreateInParentDefault(QWidget* parent);
  // Hooks called at creation; false in the base.
  virtual bool SetupColumns() { return false; }
  virtual bool SetupImages() { return false; }
  // The header's menu resource and sub-menu position; 0 (none) at first.
  virtual void SetHeaderMenu(int menuId, int position);

  // --- columns -----------------------------------------------------------------------
  // Appends a column of kind with a header section 50 px wide. False for an
  // empty title.
  bool AddColumn(const CCoreString& title, int32_t kind = 0);
  bool AddColumnFromResource(int32_t stringId, int32_t kind = 0);
  void DeleteColumns();
  [[nodiscard]] int32_t GetColumnCount() const { return static_cast<int32_t>(m_columns.size()); }
  [[nodiscard]] CColumnViewControlColumnEntry* GetColumn(int32_t index) const;

  // --- rows ----------------------------------------------------------------------------
  // Takes row over under the next id and appends it to the displayed list.
  // False for null (nothing is taken).
  bool AddEntry(std::unique_ptr<CColumnViewControlEntry> row);
  // Destroys the row of id, taking it out of the displayed list at once;
  // renumbering waits for RebuildRows unless rebuild. True when a row went.
  bool RemoveEntryById(int32_t id, bool rebuild);
  // Every row and separator line destroyed; sort column, ids, scroll state
  // and selection count back to 0. Columns, sort direction and focus row
  // stay. True when there were rows.
  bool ResetContents();
  // The displayed row at index; null outside the list.
  [[nodiscard]] CColumnViewControlEntry* GetEntry(int32_t index) const;
  [[nodiscard]] CColumnViewControlEntry* GetEntryById(int32_t id) const;
  [[nodiscard]] int32_t GetRowCount() const { return static_cast<int32_t>(m_rows.size()); }
  [[nodiscard]] int32_t GetEntryCount() const { return m_entryCount; }
  // The first displayed row whose first text equals text ignoring case.
  [[nodiscard]] CColumnViewControlEntry* FindRowByFirstText(const CCoreString& text) const;
  // Sorts the displayed rows by the sort column; the row of the last row id
  // goes last. False with fewer than two rows.
  virtual bool SortRows();
  // The visible rows in insertion order, then SortRows. False without rows.
  virtual bool RebuildRows();
  // The same without sorting; the last row id's row still goes last.
  virtual bool RebuildRowsLastRowLast();
  virtual void ClearRows() {
    m_rows.clear();
    InvalidateContentWidth(-1);
  }
  // Unselects every row, displayed or not; true when there were rows.
  virtual bool ClearSelection();

  // --- selection ----------------------------------------------------------------------
  // In single-selection mode every operation that selects clears first.
  // Multiple-selection mode with rows only: every row selected; false else.
  virtual bool SelectAll();
  // With displayed rows, the row of id selected; true when found.
  virtual bool SelectById(int32_t id);
  // Flips the row's flag; false for null.
  virtual bool ToggleSelection(CColumnViewControlEntry* row);
  // False for an index outside the displayed rows.
  virtual bool ToggleSelectionAt(int32_t index);
  virtual bool SelectAt(int32_t index);
  // The first selected displayed row; null when none.
  [[nodiscard]] CColumnViewControlEntry* GetFirstSelected() const;
  // Appends the selected displayed rows in display order; true when any.
  bool CollectSelected(std::vector<CColumnViewControlEntry*>& list) const;
  // Shift + click: row and every row up to the nearest selected one above
  // (else below) selected. False when no other row was selected.
  virtual bool ExtendSelectionTo(CColumnViewControlEntry* row);
  // Scrolls index into the middle of the view when it lies outside it;
  // true when the view moved. An index beyond the rows leaves the view as
  // it is and gives false.
  virtual bool EnsureVisible(int32_t index);
  // The visible row whose rectangle holds point (control coordinates).
  [[nodiscard]] CColumnViewControlEntry* GetRowAtPoint(const QPoint& point);
  // The row focused and selected, the cursor moved over it, then the
  // context menu hook; false for null.
  virtual bool ContextClickRow(CColumnViewControlEntry* row);

  // --- find ----------------------------------------------------------------------------
  // Searches the cells from (row, column) on, the start cell included, for
  // one that contains text; a match is selected, scrolled to and framed,
  // and row and column name it. No match: false, row past the last row.
  virtual bool FindNext(const CCoreString& text, int32_t& row, int32_t& column, bool matchCase);
  // The same backwards; no match leaves row and column 0.
  virtual bool FindPrevious(const CCoreString& text, int32_t& row, int32_t& column, bool matchCase);

  // --- input ---------------------------------------------------------------------------
  // The handlers behind the Qt events; points in control coordinates.
  virtual void OnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint& point);
  virtual void OnRButtonDown(const QPoint& point);
  virtual void OnLButtonDblClk(const QPoint& point);
  virtual void OnMouseMove(const QPoint& point);
  virtual int OnMouseLeave();
  // False when the key goes on to the parent (default processing).
  virtual bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
  virtual bool OnChar(const QString& text);

  // --- automation ------------------------------------------------------------------------
  // In-process calls only: nothing listens for another program. A row
  // named by text is the first displayed row whose first text equals the
  // target text ignoring case; without one the call gives 0 and does
  // nothing. modifiers: Ctrl or Shift held keeps the selection.
  // Exactly size bytes, up to the first zero byte; 0 for null or empty.
  virtual int OnSetTargetText(const char* bytes, size_t size);
  // Selects the row at index, alone unless modifiers; then OnClick.
  virtual int OnSelectIndexAddMessage(int32_t index, Qt::KeyboardModifiers modifiers);
  // Adds the row at index (multiple mode); then OnClick.
  virtual int OnAddIndexMessage(int32_t index);
  // Adds the target row; then OnClick.
  virtual int OnSelectTextAddMessage();
  // Selects the target row, alone unless modifiers; then OnClick.
  virtual int OnSelectTextMessage(Qt::KeyboardModifiers modifiers);
  // Selects only the row at index or the target row; then OnActivate.
  virtual int OnActivateIndexMessage(int32_t index);
  virtual int OnActivateTextMessage();
  // ContextClickRow on the row at index or the target row, which joins a
  // selection it belongs to and replaces one it does not.
  virtual int OnContextIndexMessage(int32_t index);
  virtual int OnContextTextMessage();
  [[nodiscard]] const CCoreString& GetTargetText() const { return m_targetText; }
  [[nodiscard]] bool HasTargetText() const { return m_hasTargetText; }

  // --- hooks ------------------------------------------------------------------------------
  // Empty in the base (false); derived lists react to the user here.
  virtual bool OnDeleteKey() { return false; }
  // After a left click changed the selection.
  virtual bool OnClick() { return false; }
  // A double click, Enter or an activation message.
  virtual bool OnActivate() { return false; }
  virtual bool OnContextMenu() { return false; }
  virtual bool OnSelectionChanged() { return false; }
  // The focus row followed the mouse.
  virtual bool OnHoverChanged() { return false; }
  // The focus row moved by key.
  virtual bool OnKeyboardNavigate() { return false; }
  virtual bool OnMouseLeft() { return false; }
  // OnActivate's result.
  virtual bool Activate() { return OnActivate(); }

  // --- sorting ---------------------------------------------------------------------------
  virtual void UpdateSortIndicator(int32_t column);
  // The header's click: the direction toggles, then the sort.
  virtual void ToggleSortByColumn(int32_t column);
  virtual void SortByColumn(int32_t column, bool ascending);
  void ResetSortAscending() { ResetSort(false); }
  void ResetSortDescending() { ResetSort(true); }
  [[nodiscard]] int32_t GetSortColumn() const { return m_sortColumn; }
  [[nodiscard]] bool IsSortDescending() const { return m_descending; }
  [[nodiscard]] CColumnViewControlSortManager& GetSortManager() { return m_sortManager; }

  // --- column widths -------------------------------------------------------------------
  virtual bool ComputeColumnPositions();
  virtual void FitLastColumn();
  virtual bool AutoSizeLastColumn();
  virtual bool AutoSizeColumn(int32_t column);
  virtual bool AutoSizeAllColumns();
  virtual bool GrowColumnsToTitles();
  [[nodiscard]] virtual int32_t GetContentWidth(int32_t column);
  // Forgets the measured widest text of column (all columns for -1); rows
  // call it when a text changes.
  void InvalidateContentWidth(int32_t column);
  [[nodiscard]] virtual int32_t GetTitleWidth(int32_t column) const;
  [[nodiscard]] virtual int32_t GetTotalColumnsWidth() const;
  [[nodiscard]] virtual int32_t GetColumnWidth(int32_t column) const;
  virtual bool SetColumnWidth(int32_t column, int32_t width);
  [[nodiscard]] virtual int32_t GetLastColumnIndex() const;

  // --- layout and scrolling ------------------------------------------------------------
  virtual void OnSize();
  virtual bool OnColumnsChanged();
  virtual void OnHScroll(int32_t code, int32_t position);
  virtual void OnVScroll(int32_t code, int32_t position);
  // angleDelta().y() of a wheel event, 120 a notch; whole notches move 10
  // rows each. 1 when the wheel was used, 0 when the vertical bar is off.
  virtual int OnMouseWheel(int32_t delta);
  virtual void OnKillFocus() { Redraw(); }
  // The client area (inside the border) from the header's bottom, less the
  // shown bars; with leaveMargin 7 px more off the bottom when the
  // horizontal bar shows.
  virtual void GetContentRect(CPixelRect& rect, bool leaveMargin) const;
  [[nodiscard]] CPixelRect ClientArea() const;
  virtual bool CreateScrollBars();
  // True when a bar changed its visibility.
  virtual bool UpdateScrollBars(bool again);
  virtual void SyncScrollPositions();
  virtual bool UpdateScrollBarsAndLayout();
  // width: the last column's right edge; rows: displayed rows + 1. False
  // without columns.
  virtual bool GetContentExtent(int32_t& width, int32_t& rows);
  // Cuts text to its longest prefix that with "..." fits width - 4, in
  // font (the control font when null). False for an empty text or one that
  // fits width - 2.
  virtual bool EllipsizeText(QString& text, int32_t width, const QFont* font = nullptr) const;
  virtual bool LayoutChildren();
  virtual void PositionHeader();
  bool LayoutCells(CColumnViewControlEntry& row);
  bool LayoutAllCells();
  [[nodiscard]] int32_t GetVisibleRowCount() const;
  void ComputeFirstFromLast();
  void ComputeLastFromFirst();
  [[nodiscard]] int32_t CountRowsFromFirst();
  [[nodiscard]] int32_t CountRowsFromLast();
  [[nodiscard]] int32_t CountSeparatorRowsInView();
  [[nodiscard]] int32_t GetRowCountWithSeparators();
  // The text lines of every displayed row.
  [[nodiscard]] int64_t GetTotalLineCount() const;
  // The line height of row: 18, or a named font's height + 4 when larger.
  [[nodiscard]] int32_t GetRowLineHeight(const CColumnViewControlEntry& row) const;
  [[nodiscard]] int32_t GetRowHeight(const CColumnViewControlEntry& row) const;
  [[nodiscard]] virtual bool IsEnabledForInput() const { return true; }
  [[nodiscard]] bool IsCaretRowInView() const;

  // --- painting -------------------------------------------------------------------------
  void Paint() override;
  void DrawBorder(QPainter& painter) override;
  [[nodiscard]] QColor GetBackgroundColor() const override;
  virtual void DrawControlBorder(QPainter& painter);
  virtual void FillBackground();
  virtual void LayoutRowRects();
  virtual void DrawRows();
  virtual bool DrawRow(CColumnViewControlEntry& row, int32_t& y, int32_t contentWidth, const CPixelRect& content,
                       int32_t rowIndex);
  virtual bool DrawGroupSeparator(const CColumnViewControlEntry& row, int32_t& y);
  virtual bool DrawRowSeparatorLine(const CColumnViewControlEntry& row, int32_t& y);
  virtual void DrawColumnLines();
  virtual void DrawSelectedRowLines();
  virtual void FillAlternateRow(const CColumnViewControlEntry& row, int32_t contentWidth);
  virtual void FillMarkedRow(const CColumnViewControlEntry& row, int32_t contentWidth);
  virtual void FillCaretRow(const CColumnViewControlEntry& row, int32_t contentWidth);
  virtual void FillSelectedRow(const CColumnViewControlEntry& row, int32_t contentWidth);
  virtual void DrawFoundCellFrame(int32_t left, int32_t top, int32_t right, int32_t bottom);
  virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour);

  // --- gradients and fonts ---------------------------------------------------------------
  virtual void BuildGradients();
  virtual void FreeGradients();
  virtual bool BuildAlternateRowGradient();
  virtual bool BuildMarkedRowGradient();
  [[nodiscard]] const CGradientStopList& GetHotRowGradient() const { return m_hotGradient; }
  [[nodiscard]] const CGradientStopList& GetSelectedRowGradient() const { return m_selectedGradient; }
  [[nodiscard]] const CGradientStopList& GetUnfocusedSelectedRowGradient() const { return m_unfocusedGradient; }
  [[nodiscard]] const CGradientStopList& GetAlternateRowGradient() const { return m_alternateGradient; }
  [[nodiscard]] const CGradientStopList& GetMarkedRowGradient() const { return m_markedGradient; }
  // The index of the new font.
  int32_t AddFont(const QFont& font);
  void DeleteFonts() { m_fonts.clear(); }
  [[nodiscard]] int32_t GetFontCount() const { return static_cast<int32_t>(m_fonts.size()); }
  [[nodiscard]] const QFont* GetFont(int32_t index) const;
  // Selects font index into the off-screen painter; false without such a
  // font or without a painter.
  bool SelectFont(int32_t index);
  [[nodiscard]] static std::unique_ptr<QFont> CreateFontWithHeight(const QFont* font, int32_t height);
  [[nodiscard]] static std::unique_ptr<QFont> CreateBoldFont(const QFont* font);

  // --- separator lines ------------------------------------------------------------------
  // False for a negative id or one that has a line.
  bool AddSeparatorLine(int32_t rowId, const QColor& first, const QColor& second);
  void DeleteSeparatorLines() { m_separatorLines.clear(); }
  [[nodiscard]] int32_t GetSeparatorLineCount() const { return static_cast<int32_t>(m_separatorLines.size()); }
  [[nodiscard]] const CColumnViewIndividualSeparatorLine* FindSeparatorLine(int32_t rowId) const;
  // By row id, in id order.
  [[nodiscard]] const std::map<int32_t, CColumnViewIndividualSeparatorLine>& GetSeparatorLines() const {
    return m_separatorLines;
  }

  // --- the lock ---------------------------------------------------------------------------
  void Lock() QV_ACQUIRE(m_lock) { m_lock.Lock(); }
  void Unlock() QV_RELEASE(m_lock) { m_lock.Unlock(); }

  // --- state --------------------------------------------------------------------------------
  [[nodiscard]] QHeaderView* GetHeader() const;
  [[nodiscard]] QScrollBar* GetHorizontalBar() const { return m_hBar; }
  [[nodiscard]] QScrollBar* GetVerticalBar() const { return m_vBar; }
  [[nodiscard]] int32_t GetFirstVisibleRow() const { return m_firstVisible; }
  [[nodiscard]] int32_t GetLastVisibleRow() const { return m_lastVisible; }
  void SetFirstVisibleRow(int32_t row) { m_firstVisible = row; }
  [[nodiscard]] int32_t GetHorizontalPosition() const { return m_hPos; }
  [[nodiscard]] int32_t GetVerticalScale() const { return m_vScale; }
  [[nodiscard]] CImageStrip& GetRowImages() { return m_rowImages; }
  [[nodiscard]] CImageStrip& GetCheckBoxImages() { return m_checkBoxImageList; }

  // The members derived lists set (selection and find set the rest).
  CColumnViewSeparatorColumn m_separatorColumn;
  int32_t m_lastRowId = -1;
  CInclusionMap m_markedIds;
  QColor m_markedColours[2] = {QColor(230, 0, 0), QColor(230, 0, 0)};
  QColor m_alternateColours[2] = {QColor(255, 255, 255), QColor(255, 255, 255)};
  QColor m_gridColour = QColor(208, 211, 217);
  bool m_gridLines = true;
  bool m_multipleSelection = false;
  bool m_showImages = true;
  bool m_highlightRows = true;
  bool m_wrapText = false;
  bool m_alternateRows = false;
  bool m_edgeBorder = false;
  bool m_checkBoxImages = false;
  bool m_hoverFocus = true;
  bool m_trackingMouseLeave = false;
  bool m_foundHighlight = false;
  int32_t m_foundRow = 0;
  int32_t m_foundColumn = 0;
  int32_t m_focusRow = 0;
  int32_t m_selectedCount = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class CColumnViewControlHeader;

  void ResetSort(bool descending);
  void CreateHeader();
  // The font row names for column, or the control font.
  [[nodiscard]] const QFont& CellFont(const CColumnViewControlEntry& row, int32_t column) const;
  [[nodiscard]] const QFont& ControlFont() const;
  // The bands (group separator, separator line) above the displayed row.
  [[nodiscard]] int32_t BandsAbove(int32_t rowIndex) const;
  [[nodiscard]] bool StartsGroup(int32_t rowIndex) const;
  [[nodiscard]] int32_t ContentHeight(bool leaveMargin) const;
  void FillRow(const CColumnViewControlEntry& row, int32_t contentWidth, const CGradientStopList& stops);
  void ClampFirstVisible();
  void ScrollBarAction(QScrollBar* bar, int action);
  [[nodiscard]] QPainter* Painter();
  // The visible rows' rectangles and the last visible row as the next
  // paint will place them, so input between paints hits the right row.
  void PlaceRowsInView();
  // The visible row under point; -1 when none.
  [[nodiscard]] int32_t RowIndexAtPoint(const QPoint& point);
  // The row's place in the displayed list; -1 when it is not there.
  [[nodiscard]] int32_t IndexOf(const CColumnViewControlEntry* row) const;
  // Selects the focus row in single-selection mode (the navigation keys).
  void SelectFocusRowIfSingle();
  // The row named by the target text; null without one.
  [[nodiscard]] CColumnViewControlEntry* TargetRow() const;
  // Selects as a click does, after clearing the selection when asked;
  // 1 when the row was selected.
  int ClickIndex(int32_t index, bool clearFirst);
  int ClickTargetRow(bool clearFirst);
  // Forgets the last found cell; false for an empty text, which finds nothing.
  bool StartFind(const CCoreString& text);
  bool FoundCell(int32_t row, int32_t column);
  [[nodiscard]] bool CellMatches(int32_t row, int32_t column, const CCoreString& text, bool matchCase) const;

  // The rows by id: ids are given in ascending order from 0, so the slot of
  // a row is its id and slot order is insertion order. A removed row
  // leaves an empty slot.
  std::vector<std::unique_ptr<CColumnViewControlEntry>> m_entries;
  int32_t m_entryCount = 0;
  std::vector<CColumnViewControlEntry*> m_rows;
  std::vector<std::unique_ptr<CColumnViewControlColumnEntry>> m_columns;
  bool m_descending = false;
  int32_t m_sortColumn = 0;
  CColumnViewControlHeader* m_header = nullptr;
  QWidget* m_headerHost = nullptr;
  QStandardItemModel* m_headerModel = nullptr;
  CPixelRect m_headerRect;
  int m_headerMenuId = 0;
  int m_headerMenuPosition = 0;
  int32_t m_nextId = 0;
  int32_t m_firstVisible = 0;
  int32_t m_lastVisible = 0;
  int32_t m_hPos = 0;
  int32_t m_lineHeight = kLineHeight;
  bool m_inLayout = false;
  bool m_sizingColumns = false;
  bool m_layoutSuspended = false;
  CImageStrip m_rowImages;
  CImageStrip m_checkBoxImageList;
  CCoreLock m_lock;
  CCoreString m_targetText;
  bool m_hasTargetText = false;
  CGradientStopList m_hotGradient;
  CGradientStopList m_selectedGradient;
  CGradientStopList m_unfocusedGradient;
  CGradientStopList m_alternateGradient;
  CGradientStopList m_markedGradient;
  QScrollBar* m_hBar = nullptr;
  QScrollBar* m_vBar = nullptr;
  int32_t m_vScale = 1;
  int32_t m_wheelRemainder = 0;
  CColumnViewControlSortManager m_sortManager;
  std::vector<std::unique_ptr<QFont>> m_fonts;
  std::map<int32_t, CColumnViewIndividualSeparatorLine> m_separatorLines;
  // The widest text of each column over the displayed rows and the font it
  // was measured in, so that column changes do not measure every row again.
  struct CMeasuredWidth {
    bool valid = false;
    QFont font;
    int32_t width = 0;
  };
  std::vector<CMeasuredWidth> m_contentWidths;
};
