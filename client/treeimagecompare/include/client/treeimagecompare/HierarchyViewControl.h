#pragma once
// CHierarchyViewControl: one pane of a project-tree comparison window. It
// shows one side of a CHierarchyDisplayManager as an indented tree with
// expander boxes, icons, dotted tree lines, row colours by kind of
// difference, conflict bands and the selection frame, painted into an
// off-screen image and copied once. A window holds two (side 0 left, side
// 1 right) and keeps them in step: the pane reports every user action to
// its owner (CHierarchyViewControlOwner), which mirrors it on the other
// pane. The pane scrolls vertically by rows and horizontally by pixels;
// the window owns the scroll bars.
//
// Borrowed: the owner and the display manager, which must outlive the
// pane's entries (Clear before the rows go). Owned: the entries.
//
// Thread safety: GUI thread only.

#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/treeimagecompare/HierarchyViewControlEntry.h"
#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/ImageStrip.h"

class CHierarchyDisplayEntry;
class CHierarchyDisplayManager;
class CHierarchyViewControlOwner;
class QPainter;

class CHierarchyViewControl : public QWidget {
  Q_OBJECT

 public:
  // The pane's window id, its object name.
  static constexpr int kControlId = 3320;
  static constexpr int kIconBitmap = 2064;
  // Cells of the icon picture.
  enum : int {
    kIconPlus = 0,
    kIconMinus = 1,
    kIconFolder = 2,
    kIconOpenFolder = 3,
    kIconFile = 4,
    kIconConflict = 5,
    kIconCheckedOut = 6,
    kIconRenegade = 7,
    kIconStale = 8,
    kIconMissing = 9,
  };
  // Where rows start, inside the frame.
  static constexpr int kMargin = 5;

  explicit CHierarchyViewControl(QWidget* parent = nullptr);
  ~CHierarchyViewControl() override;

  // Makes the pane child kControlId of parent, shows it and loads the icons
  // (registering the library's pictures when picture 2064 is missing).
  // False without an owner or parent.
  virtual bool Create(QWidget* parent);
  // Clear, then an entry for every row of the pane's side, all expanded;
  // false without a display manager.
  virtual bool Populate();
  // Frees the entries; selection, top row, offset, width and counts reset.
  void Clear();

  // Notifications to the owner; each does nothing without one.
  virtual void NotifyRowSelected(CHierarchyViewControlEntry* entry);
  // clientPoint in pane coordinates; the owner gets the screen point.
  virtual void NotifyContextMenu(CHierarchyViewControlEntry* entry, const QPoint& clientPoint);
  virtual void NotifyRowInformation(CHierarchyViewControlEntry* entry);
  virtual void NotifyExpansionChanged(CHierarchyViewControlEntry* entry, bool expanded);
  virtual void NotifyDoubleClick(CHierarchyViewControlEntry* entry);
  virtual void NotifyScrolled(CHierarchyViewControlEntry* entry);

  // --- expansion ------------------------------------------------------------------------
  void ExpandAll();
  void CollapseAll();
  void ExpandTopLevel();
  // For an entry with children: its descendants collapsed, its own state
  // flipped, the visible list rebuilt.
  void ToggleExpansion(CHierarchyViewControlEntry* entry);
  // The entry and all its parents expanded.
  void ExpandEntry(CHierarchyViewControlEntry* entry, bool rebuild);
  // The entry and all its descendants collapsed.
  void CollapseEntry(CHierarchyViewControlEntry* entry, bool rebuild);
  // Its parents expanded, and itself when it has children.
  void RevealEntry(CHierarchyViewControlEntry* entry);
  void RebuildVisibleList();

  // --- selection and scrolling -------------------------------------------------------------
  // False outside the visible list.
  bool SelectAt(int32_t visibleIndex);
  bool SetTopRowAt(int32_t visibleIndex);
  // Moves the top by rows, kept between 0 and the last row that fills a
  // page; NotifyScrolled when it moved.
  void ScrollBy(int32_t rows);
  // The keyboard move by -1 or +1 (Algorithms of the window's arrows).
  void MoveSelection(int32_t delta);
  [[nodiscard]] int32_t GetTopIndex() const;
  void SetHorizontalOffset(int32_t pixels);
  [[nodiscard]] int32_t GetHorizontalOffset() const { return m_horizontalOffset; }
  [[nodiscard]] CHierarchyViewControlEntry* GetSelected() const { return m_selected; }
  void SetSelected(CHierarchyViewControlEntry* entry) { m_selected = entry; }

  // --- lookups ----------------------------------------------------------------------------
  [[nodiscard]] CHierarchyViewControlEntry* FindEntry(int32_t rowNumber) const;
  [[nodiscard]] CHierarchyViewControlEntry* GetEntryAt(int32_t visibleIndex) const;
  [[nodiscard]] CHierarchyViewControlEntry* GetNextVisible(const CHierarchyViewControlEntry* entry) const;
  // In tree order over every entry, from the selection or the top entry;
  // null when none.
  [[nodiscard]] CHierarchyViewControlEntry* NextChange() const;
  [[nodiscard]] CHierarchyViewControlEntry* PreviousChange() const;
  [[nodiscard]] CHierarchyViewControlEntry* NextConflict() const;
  [[nodiscard]] CHierarchyViewControlEntry* PreviousConflict() const;
  // The next entry whose conflicts are not all resolved (with blockingOnly:
  // that still has an unresolved one), once round past the end.
  [[nodiscard]] CHierarchyViewControlEntry* NextOpenConflict(bool blockingOnly) const;
  // The first drawn entry whose row rectangle holds point; null when none.
  [[nodiscard]] CHierarchyViewControlEntry* HitTest(const QPoint& point) const;
  [[nodiscard]] int32_t RowsPerPage() const;
  // Rows of the pane's side in the display manager.
  [[nodiscard]] int32_t RowCount() const;
  [[nodiscard]] int32_t GetVisibleCount() const { return static_cast<int32_t>(m_visible.size()); }
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entryMap.size()); }
  [[nodiscard]] int32_t GetContentWidth() const { return m_contentWidth; }
  [[nodiscard]] int32_t GetRowsDrawn() const { return m_rowsDrawn; }
  // Entries whose name width was taken since Populate.
  [[nodiscard]] int64_t GetMeasureCount() const { return m_measureCount; }

  // --- the owner's mouse handling, pane coordinates --------------------------------------
  void OnMouseDown(const QPoint& point);
  void OnMouseUp(const QPoint& point);
  void OnDoubleClick(const QPoint& point);
  void OnRightButtonDown(const QPoint& point);

  CHierarchyViewControlOwner* m_owner = nullptr;
  CHierarchyDisplayManager* m_displayManager = nullptr;
  int32_t m_side = 0;
  QString m_fontName;
  int32_t m_fontHeight = 12;
  int32_t m_rowHeight = 18;
  int32_t m_indent = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void MakeEntries(CHierarchyDisplayEntry* row, CHierarchyViewControlEntry* parent, int32_t depth);
  void AppendVisible(CHierarchyViewControlEntry& entry);
  void Measure();
  void DrawRows(QPainter& painter);
  void DrawEntry(QPainter& painter, CHierarchyViewControlEntry& entry, int y);
  void DrawTreeLines(QPainter& painter, const CHierarchyViewControlEntry& entry, int y);
  [[nodiscard]] int IconOf(const CHierarchyViewControlEntry& entry) const;
  void DrawIcon(QPainter& painter, int icon, int x, int y) const;
  [[nodiscard]] QPoint ToOwner(const QPoint& point) const;
  [[nodiscard]] const QFont& PaneFont();
  // Every entry in tree order.
  [[nodiscard]] std::vector<CHierarchyViewControlEntry*> TreeOrder() const;
  // From the selection (or the top entry) the next (step 1) or previous
  // (-1) entry in tree order that passes test.
  template <typename Test>
  [[nodiscard]] CHierarchyViewControlEntry* Search(int step, Test test) const;

  CImageStrip m_icons;
  COffScreenDeviceContext m_canvas;
  std::unordered_map<int32_t, CHierarchyViewControlEntry*> m_entryMap;
  std::vector<std::unique_ptr<CHierarchyViewControlEntry>> m_roots;
  QFont m_font;
  bool m_fontMade = false;
  CHierarchyViewControlEntry* m_selected = nullptr;
  int32_t m_topRowNumber = -1;
  bool m_mouseDown = false;
  std::vector<CHierarchyViewControlEntry*> m_visible;
  int32_t m_rowsDrawn = 0;
  int32_t m_horizontalOffset = 0;
  int32_t m_contentWidth = 0;
  int32_t m_depthCount = 0;
  int64_t m_measureCount = 0;
  // Widths of the names measured since Populate, in the pane's font.
  QHash<QString, int32_t> m_widthByName;
};
