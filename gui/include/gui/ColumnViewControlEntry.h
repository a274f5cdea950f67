#pragma once
// CColumnViewControlEntry: one row of a column view: one text per column,
// optional per-column text colours and fonts, an image, the selected and
// visible flags, and the sort keys it builds for the length of one sort.
// The owning window creates rows (or a derived class, such as the history
// rows, which override BuildSortKeys) and hands them to
// CColumnViewControl::AddEntry, which then owns them.
//
// CColumnViewControlColumnText is one laid-out cell of a row: the lines
// the cell's text was cut or wrapped into for the column width it names.
//
// Thread safety: the GUI thread, as the control that owns the row.

#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/sort/ColumnTextSortContext.h"
#include "platform/gui/PixelRect.h"

class CColumnViewControl;
class CColumnViewControlEntry;

class CColumnViewControlColumnText {
 public:
  explicit CColumnViewControlColumnText(CColumnViewControlEntry* owner) : m_owner(owner) {}
  virtual ~CColumnViewControlColumnText();

  CColumnViewControlColumnText(const CColumnViewControlColumnText&) = delete;
  CColumnViewControlColumnText& operator=(const CColumnViewControlColumnText&) = delete;

  CColumnViewControlEntry* m_owner;
  std::vector<QString> m_lines;
  // The column width the lines were made for; -1 before the first layout.
  int32_t m_width = -1;
  bool m_dirty = true;
};

class CColumnViewControlEntry {
 public:
  CColumnViewControlEntry();
  // Frees the secondary key and the cells.
  virtual ~CColumnViewControlEntry();

  CColumnViewControlEntry(const CColumnViewControlEntry&) = delete;
  CColumnViewControlEntry& operator=(const CColumnViewControlEntry&) = delete;

  // Builds the primary key from the owner's sort column and the secondary
  // key from the sort manager's secondary column, each by its column's
  // kind: number columns keep only their digits; date columns become date
  // keys whose time is the text read as a local date (now when empty or
  // unreadable). False without an owner or when the sort text gave no
  // element.
  virtual bool BuildSortKeys();
  // Empties both keys; the secondary key stays allocated.
  virtual void ResetSortKeys();

  // Extends the texts with empty ones up to column, stores text and marks
  // the column's cell for a new layout. False for a negative column.
  bool SetColumnText(int32_t column, CCoreString text);
  // "" beyond the stored texts.
  [[nodiscard]] CCoreString GetColumnText(int32_t column) const;
  [[nodiscard]] int32_t GetTextCount() const { return static_cast<int32_t>(m_texts.size()); }
  // Black when the column has no colour of its own.
  [[nodiscard]] QColor GetColumnColour(int32_t column) const;
  void SetColumnColour(int32_t column, const QColor& colour);
  // The index into the owner's font list; -1 for the control font.
  [[nodiscard]] int32_t GetColumnFont(int32_t column) const;
  void SetColumnFont(int32_t column, int32_t fontIndex);
  [[nodiscard]] bool HasColumnFonts() const { return !m_columnFonts.empty(); }

  [[nodiscard]] CColumnViewControlColumnText* GetCell(int32_t column) const;
  [[nodiscard]] int32_t GetCellCount() const { return static_cast<int32_t>(m_cells.size()); }
  // One cell per text when there are texts and no cells yet.
  void CreateCells();

  CColumnViewControl* m_owner = nullptr;
  int32_t m_id = 0;
  int32_t m_rowIndex = 0;
  // The row's area in client coordinates at the last layout or paint.
  CPixelRect m_rect;
  int32_t m_lineCount = 1;
  int32_t m_height = 0;
  bool m_selected = false;
  bool m_visible = true;
  // 0: none; n: image n - 1 of the owner's row images.
  int32_t m_image = 0;
  CColumnTextSortContext m_primaryKey;
  std::unique_ptr<CColumnTextSortContext> m_secondaryKey;

 private:
  // Builds key from the text of column by the column's kind; the parse's
  // result.
  bool BuildKey(CColumnTextSortContext& key, int32_t column) const;

  std::vector<CCoreString> m_texts;
  std::vector<QColor> m_colours;
  std::vector<int32_t> m_columnFonts;
  std::vector<std::unique_ptr<CColumnViewControlColumnText>> m_cells;
};
