#pragma once
// CHierarchyViewControlEntry: a tree comparison pane's node for one display
// row: its place in the pane's tree, its expansion, its depth and where it
// was last drawn. The pane makes and owns the entries; the row stays the
// display manager's.
//
// Thread safety: GUI thread only, as its pane.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/PixelRect.h"

class CHierarchyDisplayEntry;
class CHierarchyViewControl;

class CHierarchyViewControlEntry {
 public:
  CHierarchyViewControlEntry() = default;
  // Frees the children.
  virtual ~CHierarchyViewControlEntry();

  CHierarchyViewControlEntry(const CHierarchyViewControlEntry&) = delete;
  CHierarchyViewControlEntry& operator=(const CHierarchyViewControlEntry&) = delete;

  [[nodiscard]] bool HasChildren() const { return !m_children.empty(); }
  [[nodiscard]] bool IsExpanded() const { return m_expanded != 0; }
  [[nodiscard]] bool IsLastChild() const;
  // The row's kind; -1 without a row.
  [[nodiscard]] int32_t GetRowKind() const;
  [[nodiscard]] int32_t GetRowNumber() const;
  // The row's result is an added file.
  [[nodiscard]] bool IsAddedFile() const;
  [[nodiscard]] bool HasConflict() const;
  [[nodiscard]] bool ConflictsAllResolved() const;
  // An absent row drawn as an empty band: every absent row but a copy the
  // three-way rows inserted whose result (if any) is not an add.
  [[nodiscard]] bool IsPlaceholder() const;
  // Sets the expansion; with recursive also of every descendant. Expanding
  // expands the parents too.
  void SetExpandedRecursive(bool expanded, bool recursive);

  CHierarchyViewControl* m_control = nullptr;
  CHierarchyViewControlEntry* m_parent = nullptr;
  CHierarchyDisplayEntry* m_row = nullptr;
  std::vector<std::unique_ptr<CHierarchyViewControlEntry>> m_children;
  int32_t m_expanded = 1;
  int32_t m_depth = 0;
  CPixelRect m_rowRect;
  // Empty when the entry has no children.
  CPixelRect m_expanderRect;
  // -1 while the entry is not in the visible list.
  int32_t m_visibleIndex = 0;
  // The name's width in the pane's font; -1 until measured. Kept so that
  // expanding and collapsing never measure a name twice.
  int32_t m_nameWidth = -1;
};
