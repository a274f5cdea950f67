#pragma once
// CHistoryViewControl: the list of a file's or a project's history, one row
// per file version or label with its date, user, name and description. The
// base of the history lists of the file and project history windows, the
// select-time dialog and the copy-branch, create-workspace and start-merge
// dialogs. Its hosts fill it with AddHistoryElement, then call
// ResetSortAscending and the column layout once.
//
// Notification: when the selection changes (click or key) and on a right
// click (which selects the row first), with at least one row selected, the
// list calls its notification target directly (SetNotify); the host then
// reads the selection itself. Double clicks and Ctrl keys go only to the
// hooks derived lists fill in (OnActivate, OnCtrlKey).
//
// Rows keep their texts: painting reads no entity. A row borrows its
// history element, which its host owns and frees after emptying the list.
//
// Thread safety: GUI thread only.

#include <QKeyEvent>
#include <cstdint>
#include <functional>

#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"
#include "platform/Clock.h"

class CFileHistoryElement;

class CHistoryViewEntry : public CColumnViewControlEntry {
 public:
  CHistoryViewEntry() = default;
  ~CHistoryViewEntry() override;

  // The base's keys; when the list is sorted by a time column the key's
  // time becomes the element's exact time.
  bool BuildSortKeys() override;

  // Borrowed; null for a row without element.
  CFileHistoryElement* element = nullptr;
  QVFileTime elementTime = 0;
  // 0 for a label row.
  int32_t versionNumber = 0;
};

class CHistoryViewControl : public CColumnViewControl {
  Q_OBJECT

 public:
  static constexpr int kPicture = 2074;
  static constexpr int kColumnDate = 0;
  static constexpr int kColumnUser = 1;
  static constexpr int kColumnName = 2;
  static constexpr int kColumnDescription = 3;

  CHistoryViewControl();
  ~CHistoryViewControl() override;

  // "Date" (time), "User", "Name", "Description".
  bool SetupColumns() override;
  // Picture 2074 at 16 px: 0 version, 1 label.
  bool SetupImages() override;

  // One row for element (a version row's name "Version %ld"; comments on
  // one line). False for null, for a label while versions-only is set, or
  // when the list refuses the row.
  virtual bool AddHistoryElement(CFileHistoryElement* element);
  // The row's Description read again from its version or label; false for
  // null or a row without element.
  bool RefreshDescription(CHistoryViewEntry* row);
  // Row 0 added to the selection without notification; false when empty.
  bool SelectFirstRow();
  // Each "\r\n" becomes one blank; a lone "\n" or "\r" stays.
  static void FlattenLineBreaks(CCoreString& text);

  void SetVersionsOnly(bool on) { m_versionsOnly = on; }
  [[nodiscard]] bool IsVersionsOnly() const { return m_versionsOnly; }
  // Called when the selection changed or a row was right-clicked.
  void SetNotify(std::function<void()> notify) { m_notify = std::move(notify); }

  [[nodiscard]] CHistoryViewEntry* GetHistoryEntry(int32_t index) const;
  // The selected rows in display order.
  [[nodiscard]] std::vector<CHistoryViewEntry*> GetSelectedHistoryEntries() const;

  // --- hooks ----------------------------------------------------------------
  bool OnSelectionChanged() override;
  bool OnContextMenu() override;
  // A key typed with Ctrl held (key code, modifiers); false in the base,
  // which leaves the key to the parent.
  virtual bool OnCtrlKey(int /*key*/, Qt::KeyboardModifiers /*modifiers*/) { return false; }
  // The base's, without notification: a double click activates only.
  void OnLButtonDblClk(const QPoint& point) override;
  // Keys with Ctrl held go to OnCtrlKey first.
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

 protected:
  // The target called when a row is selected; false when nothing is.
  bool NotifyParent();

 private:
  bool AddLocked(CFileHistoryElement* element);

  bool m_versionsOnly = false;
  bool m_quiet = false;
  std::function<void()> m_notify;
};
