#pragma once
// CBaseTreeControl: the tree of both graphical programs. Beside Qt's items
// it keeps a tree of entry objects (CBaseTreeControlEntry) that the program
// owns, finds the entry of any item through a hash map, opens branches one
// level at a time (lazy trees fill a level in OnEntryExpanded), sorts
// children in natural order, draws every item itself with the framework's
// gradient highlight for the selected and the hot item, and tracks a drop
// target during a drag with the right button. Derived trees react to the
// user through the virtual hooks (OnEntryClicked, OnEntryRightClicked,
// OnSelectionChanged, OnEntryExpanded, CanDropOn, EndDrag, OnDeleteKey)
// and create their own entry class in CreateEntry.
//
// One column, no header, uniform rows; a right-button drag runs in the
// tree's own event handling (no nested event loop). For a list with columns
// use the column view instead.
//
// Ownership: the tree owns its root entries, which own their children.
//
// Thread safety: the window's thread only; no locks.

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreMap.h"
#include "foundation/CoreString.h"
#include "gui/BaseTreeControlEntry.h"
#include "gui/GradientDrawing.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class QStyleOptionViewItem;

// Where a point lies on a tree's row; kOnItemStateIcon never occurs (no
// state images are used) but is kept for the hooks that test for it.
enum TreeHitFlags : uint32_t {
  kTreeHitNowhere = 0x0001,
  kOnItemIcon = 0x0002,
  kOnItemLabel = 0x0004,
  kOnItemIndent = 0x0008,
  kOnItemButton = 0x0010,
  kOnItemRight = 0x0020,
  kOnItemStateIcon = 0x0040,
};

struct CTreeHitTest {
  // Null when the point is on no row.
  QTreeWidgetItem* item = nullptr;
  uint32_t flags = kTreeHitNowhere;
};

class CBaseTreeControl : public QTreeWidget {
 public:
  static constexpr int32_t kItemMapBuckets = 2017;
  // The data roles of an item: its item data (an entry pointer as quintptr)
  // and its image and selected image indices.
  static constexpr int kEntryRole = Qt::UserRole + 1;
  static constexpr int kImageRole = Qt::UserRole + 2;
  static constexpr int kSelectedImageRole = Qt::UserRole + 3;
  static constexpr int kRowHeight = 18;
  static constexpr int kImageSize = 16;

  explicit CBaseTreeControl(QWidget* parent = nullptr);
  // Ends a drag, deletes every entry and the highlight gradients.
  ~CBaseTreeControl() override;

  CBaseTreeControl(const CBaseTreeControl&) = delete;
  CBaseTreeControl& operator=(const CBaseTreeControl&) = delete;

  // --- life of the tree -------------------------------------------------------
  // SetDefaultFont, then the result of PopulateTree.
  virtual bool CreateControl();
  // No selected entry, then every entry deleted.
  virtual void DestroyControl();
  // DeleteAllEntries; false (derived trees reload and say so).
  virtual bool ResetTree();
  // Hook: fills the tree; false in the base.
  virtual bool PopulateTree() { return false; }

  // Inserts entry's item as the last child of parentItem (the top level when
  // null) with text and itemData (the entry itself when null); the entry's
  // owner becomes this tree and its text the given one. Returns the new item;
  // the tree then owns entry (the caller releases its own hold). Null for a
  // null entry, a parent item of another tree, or one without an entry: the
  // entry's item is then null, it is in no list and the caller still owns it.
  virtual QTreeWidgetItem* InsertEntry(CBaseTreeControlEntry* entry, QTreeWidgetItem* parentItem,
                                       const CCoreString& text, CBaseTreeControlEntry* itemData);
  // Sets the item's text in the tree and its entry's. False for a null item
  // or one without an entry.
  virtual bool SetItemText(QTreeWidgetItem* item, const CCoreString& text);
  // Gives entries made by CreateEntry and inserted their owner.
  // REQUIRES: the caller owns the result until InsertEntry succeeds.
  [[nodiscard]] virtual std::unique_ptr<CBaseTreeControlEntry> CreateEntry();

  // --- hooks ---------------------------------------------------------------------
  virtual void OnEntryClicked(CBaseTreeControlEntry* /*entry*/) {}
  // entry is null for a right click off every item; globalPoint is in screen
  // coordinates.
  virtual void OnEntryRightClicked(CBaseTreeControlEntry* /*entry*/, const QPoint& /*globalPoint*/) {}
  virtual void OnSelectionChanged(CBaseTreeControlEntry* /*entry*/) {}
  virtual void OnEntryExpanded(CBaseTreeControlEntry* /*entry*/, bool /*expanded*/) {}
  virtual void OnExpandButtonClicked(CBaseTreeControlEntry* /*entry*/) {}
  // Whether a drag may drop on entry; false in the base (no drop targets).
  virtual bool CanDropOn(CBaseTreeControlEntry* /*entry*/) { return false; }
  // The caret item's entry becomes the selected entry; derived trees delete.
  virtual void OnDeleteKey();

  // --- reactions to the user (called from Qt's event handling) ----------------
  // Left click at pos (viewport coordinates): the hit entry becomes the
  // selected entry and OnEntryClicked runs; a click on the button goes to
  // OnExpandButtonClicked, one on the icon or label expands (never collapses).
  virtual void OnClick(const QPoint& pos);
  // Right click at pos: the hit entry is selected, then OnEntryRightClicked
  // with the screen point (a null entry off every item).
  virtual void OnRightClick(const QPoint& pos);
  // The current item changed to item (may be null).
  virtual void OnSelChanged(QTreeWidgetItem* item);
  // A drag with the right button begins on the item at pos.
  virtual void OnBeginDrag(const QPoint& pos);
  // Before item opens: its children are collapsed, so that a branch always
  // opens one level deep.
  virtual void OnItemExpanding(QTreeWidgetItem* item);
  // After item opened (expanded) or closed: OnEntryExpanded.
  virtual void OnItemExpanded(QTreeWidgetItem* item, bool expanded);
  virtual void OnSize() {}
  // Qt's handling of the release, then EndDrag when a drag is in progress.
  virtual void OnRButtonUp(QMouseEvent& event);
  // Qt's handling, then the drop target follows the point during a drag.
  virtual void OnMouseMove(QMouseEvent& event);
  // Clears the suppress flag and ends a drag; the Delete key runs
  // OnDeleteKey, other keys without text get Qt's handling.
  virtual void OnKeyDown(QKeyEvent& event);
  // A key with printable text: swallowed while the suppress flag is set,
  // else Qt's handling (the search by typing).
  virtual void OnChar(QKeyEvent& event);
  // Clears the tracking flag; 1.
  virtual int OnMouseLeave();
  // The control font; null before SetDefaultFont.
  [[nodiscard]] virtual const QFont* GetFontHandle() const;
  // Draws the item whose row option describes. True when the tree drew it;
  // false leaves it to Qt's own drawing (an item without an entry, or
  // redrawing off).
  virtual bool OnCustomDraw(QPainter& painter, const QStyleOptionViewItem& option, QTreeWidgetItem* item);
  // The row height the items take.
  [[nodiscard]] virtual int GetItemHeight() const { return kRowHeight; }

  // --- entries --------------------------------------------------------------------
  [[nodiscard]] virtual CBaseTreeControlEntry* GetSelectedEntry() const { return m_selectedEntry; }
  virtual void SetSelectedEntry(CBaseTreeControlEntry* entry) { m_selectedEntry = entry; }
  // Appends to the root list, which then owns it. False for null.
  virtual bool AddRootEntry(CBaseTreeControlEntry* entry);
  [[nodiscard]] virtual int32_t GetRootEntryCount() const { return m_rootEntries.GetCount(); }
  // Deletes every item and entry; true when there were root entries.
  virtual bool DeleteAllEntries();
  // DeleteEntry of the selected entry, then no selected entry; false when
  // nothing is selected.
  virtual bool DeleteSelectedEntry();
  // Deletes entry with its items and subtree; the former parent's children
  // indicator and the lines at root follow. False for null.
  virtual bool DeleteEntry(CBaseTreeControlEntry* entry);
  [[nodiscard]] virtual CBaseTreeControlEntry* FindEntryByItem(QTreeWidgetItem* item) const;
  // The root entry after the selected one, wrapping to the first when the
  // selected one is the last or not a root; null when nothing is selected or
  // there are fewer than two roots.
  [[nodiscard]] virtual CBaseTreeControlEntry* GetNextRootEntry();
  // Makes entry's item the current item, then refreshes the entry. False
  // for null or an entry without an item.
  virtual bool SelectEntry(CBaseTreeControlEntry* entry);
  virtual bool SelectFirstEntry();
  // Ends a drag in progress: the drop highlight goes and the drag image is
  // deleted; false when no drag was in progress.
  virtual bool EndDrag();
  virtual void RefreshAllEntries();
  virtual void GetDefaultImages(CBaseTreeControlEntry* entry, int32_t& image, int32_t& selectedImage);
  // Expands every root item one level, with redrawing off meanwhile.
  virtual void ExpandRootEntries();
  virtual void ExpandAll();
  virtual void CollapseAll();
  [[nodiscard]] virtual bool IsDragEnabled() const { return m_dragEnabled; }
  virtual void SetDragEnabled(bool enabled) { m_dragEnabled = enabled; }
  // Adds (item, entry) to the item map; false for a null item or entry.
  virtual bool RegisterEntry(QTreeWidgetItem* item, CBaseTreeControlEntry* entry);
  // False when the map is empty or holds no such item.
  virtual bool UnregisterItem(QTreeWidgetItem* item);
  // The entry registered for item; null for a null item or none.
  [[nodiscard]] virtual CBaseTreeControlEntry* LookupItem(QTreeWidgetItem* item) const;
  // True in the base; every mouse and keyboard handler does nothing when
  // false.
  [[nodiscard]] virtual bool IsEnabledForInput() const { return true; }
  [[nodiscard]] virtual bool IsDataAvailable() const { return true; }
  [[nodiscard]] virtual bool IsHotHighlightEnabled() const { return m_hotHighlight; }
  virtual void SetHotHighlightEnabled(bool enabled) { m_hotHighlight = enabled; }
  // Turns painting on or off and stores the flag.
  virtual void SetRedraw(bool redraw);
  [[nodiscard]] virtual bool GetRedrawFlag() const { return m_redraw; }
  virtual void StoreRedrawFlag(bool redraw) { m_redraw = redraw; }
  // Walk of the root list; every FirstRootEntry needs its EndRootIteration.
  virtual CBaseTreeControlEntry* FirstRootEntry();
  virtual CBaseTreeControlEntry* NextRootEntry();
  virtual void EndRootIteration();
  // Sorts the root items as SortChildren sorts an entry's children.
  virtual bool SortRootEntries();
  // The order of two entries in every sort of the tree: negative, 0 or
  // positive; the base compares their texts in natural order.
  [[nodiscard]] virtual int32_t CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                      const CBaseTreeControlEntry& second);
  // Scrolls item to about the middle of the viewport; false for null.
  virtual bool CenterItem(QTreeWidgetItem* item);
  // Lines at root while the tree holds two items or more; true when that
  // changed.
  virtual bool UpdateLinesStyle();

  [[nodiscard]] virtual CImageStrip& GetImageList() { return m_imageList; }
  // Makes images the tree's image list and redraws.
  virtual void SetImageList(const CImageStrip& images);
  // The icon of image index of the image list; null outside the list.
  [[nodiscard]] QIcon GetImageIcon(int32_t index) const;
  [[nodiscard]] virtual CCoreList& GetRootEntries() { return m_rootEntries; }
  [[nodiscard]] virtual CCoreMap& GetItemMap() { return m_itemMap; }
  [[nodiscard]] virtual CImageStrip* GetDragImageList() const { return m_dragImages.get(); }
  virtual void SetDragImageList(std::unique_ptr<CImageStrip> images) { m_dragImages = std::move(images); }
  // 0 when there was no drag image, else 1.
  virtual int DeleteDragImage();
  [[nodiscard]] virtual CBaseTreeControlEntry* GetDropTarget() const { return m_dropTarget; }
  virtual void SetDropTarget(CBaseTreeControlEntry* entry) { m_dropTarget = entry; }
  virtual void StartMouseLeaveTracking();
  [[nodiscard]] virtual bool IsTrackingMouseLeave() const { return m_trackingMouseLeave; }
  virtual void SetTrackingMouseLeave(bool tracking) { m_trackingMouseLeave = tracking; }
  [[nodiscard]] virtual bool IsCharSuppressed() const { return m_suppressNextChar; }
  virtual void SetCharSuppressed(bool suppressed) { m_suppressNextChar = suppressed; }
  [[nodiscard]] virtual const CGradientStopList& GetHotGradient() const { return m_hotGradient; }
  [[nodiscard]] virtual const CGradientStopList& GetSelectedGradient() const { return m_selectedGradient; }
  [[nodiscard]] virtual const CGradientStopList& GetUnfocusedSelectedGradient() const {
    return m_unfocusedSelectedGradient;
  }
  // FreeDrawRecords, then the selection, hot and grey gradients of the
  // framework into the selected, hot and unfocused selected lists.
  virtual bool BuildHighlightGradients();
  // Empties the three gradients; true when any held stops.
  virtual bool FreeDrawRecords();
  // The dialog face, 14 pixels high; true when made.
  virtual bool SetDefaultFont();

  // --- geometry -----------------------------------------------------------------
  // The point's place on the rows (viewport coordinates).
  [[nodiscard]] CTreeHitTest HitTest(const QPoint& pos) const;
  // The item's whole row, or with textOnly the rectangle of its text, in
  // viewport coordinates. False for a null item or one that is not laid
  // out (inside a collapsed branch).
  bool GetItemRect(QTreeWidgetItem* item, bool textOnly, CPixelRect& rect) const;
  // The position of the last mouse event, in viewport coordinates.
  [[nodiscard]] QPoint GetLastMessagePos() const { return m_lastMessagePos; }
  // The item drawn with the drop highlight; null when none.
  [[nodiscard]] QTreeWidgetItem* GetDropHighlightItem() const { return m_dropHighlight; }
  // Where a drag image is drawn; meaningful during a drag.
  [[nodiscard]] QPoint GetDragImagePoint() const { return m_dragPoint; }
  // Paints one row; the tree's item delegate calls it.
  // False when Qt is to draw it.
  bool DrawRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;

  // Qt's own handling of a mouse move or right release, for the hooks'
  // default processing.
  void DefaultMouseMove(QMouseEvent& event) { QTreeWidget::mouseMoveEvent(&event); }
  void DefaultMouseRelease(QMouseEvent& event) { QTreeWidget::mouseReleaseEvent(&event); }
  void DefaultKeyPress(QKeyEvent& event) { QTreeWidget::keyPressEvent(&event); }
  // Moves the drop highlight to item (none for null) and repaints.
  void SetDropHighlight(QTreeWidgetItem* item);

 private:
  friend class CBaseTreeControlEntry;

  // Sorts the children of parent (the top level for null).
  void SortItemChildren(QTreeWidgetItem* parent);
  [[nodiscard]] bool HasTwoItems() const;
  [[nodiscard]] bool ItemShowsButton(QTreeWidgetItem* item) const;
  // Sets the item's image indices and its icon from the image list.
  void ApplyImage(QTreeWidgetItem* item, int32_t image, int32_t selectedImage);
  // Expands or collapses item itself; false when there is nothing to expand.
  bool ExpandOneLevel(QTreeWidgetItem* item, bool expand);
  // An entry being deleted is no longer the selected entry or drop target.
  void ForgetEntry(const CBaseTreeControlEntry* entry);
  // An item about to be deleted leaves the item map and the drop highlight.
  void ForgetItem(QTreeWidgetItem* item);
  [[nodiscard]] CBaseTreeControlEntry* ItemDataOf(const QTreeWidgetItem* item) const;

  CCoreList m_rootEntries;
  CCoreMap m_itemMap;
  CImageStrip m_imageList;
  // The image list's images as icons, by index.
  std::vector<QIcon> m_icons;
  CBaseTreeControlEntry* m_selectedEntry = nullptr;
  CBaseTreeControlEntry* m_dropTarget = nullptr;
  std::unique_ptr<CImageStrip> m_dragImages;
  bool m_trackingMouseLeave = false;
  bool m_dragEnabled = true;
  bool m_suppressNextChar = false;
  bool m_hotHighlight = true;
  CGradientStopList m_hotGradient;
  CGradientStopList m_selectedGradient;
  CGradientStopList m_unfocusedSelectedGradient;
  bool m_redraw = true;
  std::optional<QFont> m_controlFont;

  // Qt's forms of the window's state.
  QPoint m_lastMessagePos;
  QPoint m_rightPressPos;
  bool m_rightPressed = false;
  bool m_leftPressed = false;
  bool m_dragStartedByPress = false;
  QPoint m_dragPoint;
  QTreeWidgetItem* m_dropHighlight = nullptr;
  // Set while the tree deletes every item at once, so that entries need not
  // delete theirs.
  bool m_deletingAll = false;
};
