/*
 * Stores one row's texts, colours and font indexes by column, and derives the keys the row is
 * sorted by. The vectors grow on write, and a read outside them yields a default. BuildSortKeys
 * asks the owner which columns sort the view and fills a primary and perhaps a secondary key,
 * which the sort manager later compares. Cells exist only after CreateCells; from then on a
 * changed text or font marks them dirty.
 */
#include "gui/ColumnViewControlEntry.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <utility>

#include "foundation/CoreTime.h"
#include "gui/ColumnViewControl.h"

CColumnViewControlColumnText::~CColumnViewControlColumnText() = default;

CColumnViewControlEntry::CColumnViewControlEntry() = default;

CColumnViewControlEntry::~CColumnViewControlEntry() = default;

namespace {

// The digits of text alone, in its own width.
CCoreString DigitsOf(const CCoreString& text) {
  // Anything but a digit is dropped, so "1,204 KB" becomes "1204" and grouping marks or units
  // don't reach the number key.
  CCoreString copy(text);
  const int32_t length = copy.GetLength();
  if (copy.IsWide()) {
    std::u16string digits;
    const QVWChar* units = copy.GetWideBuffer();
    for (int32_t i = 0; i < length; ++i) {
      const QVWChar c = units[i];
      if (std::iswdigit(static_cast<wint_t>(c)) != 0) {
        digits.push_back(static_cast<char16_t>(c));
      }
    }
    CCoreString result;
    result.AssignWide(digits.c_str());
    return result;
  }
  std::string digits;
  const char* bytes = copy.GetBuffer();
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80 && c >= '0' && c <= '9') {
      digits.push_back(static_cast<char>(c));
    }
  }
  return CCoreString(digits.c_str());
}

}  // namespace

bool CColumnViewControlEntry::BuildKey(CColumnTextSortContext& key, int32_t column) const {
  // m_owner must not be null here; BuildSortKeys checks it first. A column the owner doesn't know
  // is keyed as text.
  const CColumnViewControlColumnEntry* columnEntry = m_owner->GetColumn(column);
  const int32_t kind = columnEntry != nullptr ? columnEntry->m_kind : CColumnViewControlSortManager::kKindText;
  const CCoreString text = GetColumnText(column);
  if (kind == CColumnViewControlSortManager::kKindNumber) {
    return key.Parse(DigitsOf(text));
  }
  // The return value tells whether the text was parsed, even for a date column; a date that can't
  // be read doesn't make it false.
  const bool parsed = key.Parse(text);
  if (kind == CColumnViewControlSortManager::kKindDate) {
    QVFileTime time = 0;
    // An empty or unreadable date sorts as now.
    if (!ParseDateTimeTextToFileTime(text, &time)) {
      time = GetCurrentUtcFileTime();
    }
    key.m_time = time;
    key.m_isDate = true;
  }
  return parsed;
}

bool CColumnViewControlEntry::BuildSortKeys() {
  // Clearing comes before the owner check, so a row without an owner keeps no key from an earlier
  // sort.
  ResetSortKeys();
  if (m_owner == nullptr) {
    return false;
  }
  const int32_t sortColumn = m_owner->GetSortColumn();
  const bool result = BuildKey(m_primaryKey, sortColumn);
  const int32_t secondary = m_owner->GetSortManager().m_secondaryColumn;
  // -1 means no secondary column, and the key is freed. If the secondary column is the sort column
  // itself, an existing key stays reset, and Compare doesn't use it.
  if (secondary == -1) {
    m_secondaryKey.reset();
  } else if (secondary != sortColumn) {
    if (m_secondaryKey == nullptr) {
      m_secondaryKey = std::make_unique<CColumnTextSortContext>();
    }
    m_secondaryKey->Reset();
    // The result is dropped on purpose of the contract: the caller learns only about the primary
    // key.
    BuildKey(*m_secondaryKey, secondary);
  }
  return result;
}

void CColumnViewControlEntry::ResetSortKeys() {
  m_primaryKey.Reset();
  if (m_secondaryKey != nullptr) {
    // The object is kept, so the next sort can refill it without a new allocation.
    m_secondaryKey->Reset();
  }
}

bool CColumnViewControlEntry::SetColumnText(int32_t column, CCoreString text) {
  if (column < 0) {
    return false;
  }
  const auto index = static_cast<size_t>(column);
  if (m_texts.size() <= index) {
    // Rows are filled column by column; room for a few at once saves the
    // regrowth on each.
    m_texts.reserve(std::max<size_t>(index + 1, 4));
    // Columns skipped over get empty texts: setting column 5 on an empty row gives six texts, of
    // which 0 to 4 are blank.
    m_texts.resize(index + 1);
  }
  m_texts[index] = std::move(text);
  if (m_owner != nullptr) {
    m_owner->InvalidateContentWidth(column);
  }
  // No cells means they haven't been created yet, and they aren't created here. Once they exist,
  // the list must reach this index before the cell is marked.
  if (!m_cells.empty()) {
    while (m_cells.size() <= index) {
      m_cells.push_back(std::make_unique<CColumnViewControlColumnText>(this));
    }
    m_cells[index]->m_dirty = true;
  }
  return true;
}

CCoreString CColumnViewControlEntry::GetColumnText(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= m_texts.size()) {
    return CCoreString();
  }
  return m_texts[static_cast<size_t>(column)];
}

QColor CColumnViewControlEntry::GetColumnColour(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= m_colours.size()) {
    return QColor(0, 0, 0);
  }
  return m_colours[static_cast<size_t>(column)];
}

void CColumnViewControlEntry::SetColumnColour(int32_t column, const QColor& colour) {
  if (column < 0) {
    return;
  }
  if (m_colours.size() <= static_cast<size_t>(column)) {
    // Skipped columns are filled with black, the same colour GetColumnColour returns for a column
    // beyond the vector.
    m_colours.resize(static_cast<size_t>(column) + 1, QColor(0, 0, 0));
  }
  m_colours[static_cast<size_t>(column)] = colour;
}

int32_t CColumnViewControlEntry::GetColumnFont(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= m_columnFonts.size()) {
    // -1 stands for a column without a font of its own; SetColumnFont fills skipped columns with
    // it too.
    return -1;
  }
  return m_columnFonts[static_cast<size_t>(column)];
}

void CColumnViewControlEntry::SetColumnFont(int32_t column, int32_t fontIndex) {
  if (column < 0) {
    return;
  }
  if (m_columnFonts.size() <= static_cast<size_t>(column)) {
    m_columnFonts.resize(static_cast<size_t>(column) + 1, -1);
  }
  m_columnFonts[static_cast<size_t>(column)] = fontIndex;
  for (const auto& cell : m_cells) {
    cell->m_dirty = true;
  }
}

// The entry keeps ownership of the cell. The result is null until CreateCells or SetColumnText has
// made a cell for this column.
CColumnViewControlColumnText* CColumnViewControlEntry::GetCell(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= m_cells.size()) {
    return nullptr;
  }
  return m_cells[static_cast<size_t>(column)].get();
}

void CColumnViewControlEntry::CreateCells() {
  // Existing cells are left alone, so repeated calls are harmless to pointers from GetCell.
  if (!m_cells.empty()) {
    return;
  }
  m_cells.reserve(m_texts.size());
  for (size_t i = 0; i < m_texts.size(); ++i) {
    m_cells.push_back(std::make_unique<CColumnViewControlColumnText>(this));
  }
}
