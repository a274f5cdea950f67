/*
 * Holds one display row's line and derives from it, on demand, what a pane needs to paint it. The
 * line is either a record of a read-only text or a live line of an editable one, and reads go to
 * whichever is set. From its text come the tab-expanded text, the columns and one character record
 * per column, all cached until DropDerived throws them away. For editable lines a stored CRC tells
 * when these caches are stale. Placeholders come last, collected from the link slots of the
 * character records.
 */
#include "client/textcompare/model/FileDisplayEntry.h"

#include "client/engines/CodePoints.h"
#include "client/textcompare/model/FileColorManager.h"
#include "client/textcompare/model/FileDisplayManager.h"

namespace {

// The getters return references, so a row without text needs objects that outlive the call.
const CCoreString kEmptyText;
const std::vector<uint32_t> kNoColumns;
const std::vector<int32_t> kNoColumnMap;

}  // namespace

// --- CFileDisplayLineEntry ------------------------------------------------------

void CFileDisplayLineEntry::Clear() { *this = CFileDisplayLineEntry(); }

void CFileDisplayLineEntry::FillFromRecord(CReadOnlyTextFileLineEntry* record) {
  Clear();
  if (record == nullptr) return;
  m_record = record;
  m_lineNumber = record->GetLineNumber();
  m_length = record->GetLength();
}

// Clear comes first so that a record set earlier is dropped; a null line leaves the entry empty.
// The number and length copied here are a snapshot, since the getters ask the editable line itself
// while it is set.
void CFileDisplayLineEntry::LinkToEditableLine(CTextFileLineEntry* line) {
  Clear();
  if (line == nullptr) return;
  m_editableLine = line;
  m_lineNumber = line->GetLineNumber();
  m_length = line->GetLength();
}

int32_t CFileDisplayLineEntry::GetLineNumber() const {
  if (m_editableLine == nullptr) return m_lineNumber;
  // Insertions and deletions renumber the lines only when the index is
  // next asked.
  CTextFileManager* text = m_editableLine->GetManager();
  if (text != nullptr && text->IsLineIndexActive()) (void)text->LookupLine(0);
  return m_editableLine->GetLineNumber();
}

int32_t CFileDisplayLineEntry::GetLength() const {
  return m_editableLine != nullptr ? m_editableLine->GetLength() : m_length;
}

CCoreString CFileDisplayLineEntry::GetText() const {
  if (m_editableLine != nullptr) return m_editableLine->GetText();
  if (m_record != nullptr) return m_record->GetText();
  return CCoreString();
}

// Hands out a pointer into the text's own storage, not a copy, so it holds only while that text
// stays as it is. Plain and UTF-8 texts qualify; on failure the outputs are null and zero.
bool CFileDisplayLineEntry::GetNarrowBytes(const uint8_t** bytes, int32_t* length) const {
  *bytes = nullptr;
  *length = 0;
  const CTextFileManager* text = nullptr;
  const uint8_t* start = nullptr;
  int32_t size = 0;
  if (m_editableLine != nullptr) {
    text = m_editableLine->GetManager();
    start = m_editableLine->GetBytes();
    size = m_editableLine->GetLength();
  } else if (m_record != nullptr) {
    text = m_record->GetManager();
    if (text == nullptr || text->GetBuffer() == nullptr) return false;
    start = text->GetBuffer() + m_record->GetOffset();
    size = m_record->GetLength();
  }
  if (text == nullptr) return false;
  const bool narrow = text->GetFamily() == TextFamily::kPlain ||
                      (text->GetFamily() == TextFamily::kUnicode && text->GetKind() == TextKind::kUtf8);
  if (!narrow) return false;
  *bytes = start;
  *length = size;
  return true;
}

// --- CFileDisplayEntryTextManager ------------------------------------------------

void CFileDisplayEntryTextManager::Refresh(const CCoreString& text, int32_t tabWidth, uint64_t sourceCrc) {
  auto data = std::make_unique<Data>();
  data->sourceCrc = sourceCrc;
  std::vector<uint32_t> source;
  DecodeCodePoints(text, &source);
  data->columns.reserve(source.size());
  data->columnMap.reserve(source.size());
  // Line end characters take no column, yet i still counts them, so the map holds positions in the
  // full source text. A tab becomes tabWidth spaces wherever it stands: at width 4 the text a,
  // tab, b gives six columns and the map 0, 1, 1, 1, 1, 2.
  for (size_t i = 0; i < source.size(); ++i) {
    const uint32_t c = source[i];
    if (c == '\r' || c == '\n') continue;
    const int32_t copies = c == '\t' ? tabWidth : 1;
    for (int32_t k = 0; k < copies; ++k) {
      data->columns.push_back(c == '\t' ? ' ' : c);
      data->columnMap.push_back(static_cast<int32_t>(i));
    }
  }
  data->displayText = text;
  CFileColorManager::ExpandTabsWith(data->displayText, tabWidth);
  // The old data goes only once the new is complete. References obtained from the getters before
  // this point end here.
  m_data = std::move(data);
}

const CCoreString& CFileDisplayEntryTextManager::GetDisplayText() const {
  return m_data != nullptr ? m_data->displayText : kEmptyText;
}

const std::vector<uint32_t>& CFileDisplayEntryTextManager::GetColumns() const {
  return m_data != nullptr ? m_data->columns : kNoColumns;
}

const std::vector<int32_t>& CFileDisplayEntryTextManager::GetColumnMap() const {
  return m_data != nullptr ? m_data->columnMap : kNoColumnMap;
}

// A column outside the map comes back unchanged, so positions past the end of the line pass
// through.
int32_t CFileDisplayEntryTextManager::GetCharacterIndex(int32_t column) const {
  const std::vector<int32_t>& map = GetColumnMap();
  if (column < 0 || column >= static_cast<int32_t>(map.size())) return column;
  return map[static_cast<size_t>(column)];
}

// Walks left while the neighbour stems from the same character, so a column inside an expanded tab
// leads to the tab's first one. With the map 0, 1, 1, 1, 1, 2, column 3 gives 1 and column 5 stays
// 5.
int32_t CFileDisplayEntryTextManager::GetCharacterStartColumn(int32_t column) const {
  const std::vector<int32_t>& map = GetColumnMap();
  if (column < 0 || column >= static_cast<int32_t>(map.size())) return column;
  const int32_t index = map[static_cast<size_t>(column)];
  while (column > 0 && map[static_cast<size_t>(column - 1)] == index) --column;
  return column;
}

// --- CFileDisplayEntry -------------------------------------------------------------

CFileDisplayEntry::CFileDisplayEntry(CFileDisplayManager* manager) : m_manager(manager), m_textManager(this) {}

CFileDisplayEntry::~CFileDisplayEntry() = default;

void CFileDisplayEntry::RefreshText() {
  const int32_t tabWidth = m_manager != nullptr ? m_manager->GetTabWidth() : CFileColorManager::kDefaultTabWidth;
  const CTextFileLineEntry* line = m_line.GetEditableLine();
  // Record lines are stored with a CRC of 0, which is never compared, because EnsureText checks
  // editable lines only.
  m_textManager.Refresh(m_line.GetText(), tabWidth, line != nullptr ? line->GetCRC() : 0);
}

// Runs before the cached text is read. A record's text is built once and kept, while an editable
// line may have changed since, which shows as a CRC different from the one stored at the last
// refresh.
void CFileDisplayEntry::EnsureText() {
  if (!m_textManager.IsBuilt()) {
    RefreshText();
    return;
  }
  const CTextFileLineEntry* line = m_line.GetEditableLine();
  if (line != nullptr && line->GetCRC() != m_textManager.GetSourceCrc()) {
    // The character records must go as well, because their number and marks belong to the old
    // text.
    DropDerived();
    RefreshText();
  }
}

const CCoreString& CFileDisplayEntry::GetText() {
  if (!HasLine()) return kEmptyText;
  EnsureText();
  return m_textManager.GetDisplayText();
}

const std::vector<uint32_t>& CFileDisplayEntry::GetColumns() {
  if (!HasLine()) return kNoColumns;
  EnsureText();
  return m_textManager.GetColumns();
}

// A painted length other than zero wins over the column count. Linking a line sets it back to
// zero, so the new line is measured afresh.
int32_t CFileDisplayEntry::GetDisplayWidth() {
  if (m_paintedLength != 0) return m_paintedLength;
  return static_cast<int32_t>(GetColumns().size());
}

CharacterRecord* CFileDisplayEntry::GetCharacterInfo() {
  // An edit has to be noticed before m_characters is tested: EnsureText then drops the records of
  // the old text and the block below builds new ones.
  if (m_line.GetEditableLine() != nullptr && HasLine()) EnsureText();
  if (m_characters == nullptr) {
    if (!HasLine() || m_line.GetLength() <= 0) return nullptr;
    RefreshText();
    if (!BuildCharacterInfo(true)) return nullptr;
  }
  return m_characters.get();
}

// Makes one record per display column, not per character, so a tab of width 4 gets four. The text
// must be refreshed beforehand; a line without columns yields false and no array.
bool CFileDisplayEntry::BuildCharacterInfo(bool initialise) {
  m_characters.reset();
  m_characterCount = 0;
  const int32_t count = m_textManager.GetColumnCount();
  if (count <= 0) return false;
  // Value-initialised records carry their initial values already.
  m_characters = std::make_unique<CharacterRecord[]>(static_cast<size_t>(count));
  if (initialise) {
    for (int32_t i = 0; i < count; ++i) m_characters[static_cast<size_t>(i)] = CharacterRecord();
  }
  m_characterCount = count;
  return true;
}

const CharacterRecord* CFileDisplayEntry::GetCharacter(int32_t column) const {
  if (m_characters == nullptr || column < 0 || column >= m_characterCount) return nullptr;
  return &m_characters[static_cast<size_t>(column)];
}

bool CFileDisplayEntry::IsCharacterUnchanged(int32_t column) const {
  const CharacterRecord* record = GetCharacter(column);
  return record != nullptr && record->m_state == kCharacterUnchanged;
}

// Columns and slots out of range read as 0, just like an unused slot, so the width and search
// methods can probe without checks of their own.
int32_t CFileDisplayEntry::GetSlotPresent(int32_t column, int32_t slot) const {
  const CharacterRecord* record = GetCharacter(column);
  if (record == nullptr || slot < 0 || slot >= CharacterRecord::kLinkSlots) return 0;
  return record->m_links[slot].m_inUse;
}

int32_t CFileDisplayEntry::GetSlotKind(int32_t column, int32_t slot) const {
  const CharacterRecord* record = GetCharacter(column);
  if (record == nullptr || slot < 0 || slot >= CharacterRecord::kLinkSlots) return 0;
  return record->m_links[slot].m_side;
}

// Builds nothing yet; text and records follow at first use, which keeps attaching many lines
// cheap.
void CFileDisplayEntry::AttachEditableLine(CTextFileLineEntry* line) {
  m_paintedLength = 0;
  m_line.LinkToEditableLine(line);
  DropDerived();
}

// Unlike AttachEditableLine, this builds the text and the character records at once.
void CFileDisplayEntry::LinkToEditableLine(CTextFileLineEntry* line) {
  m_paintedLength = 0;
  m_line.LinkToEditableLine(line);
  DropDerived();
  if (HasLine()) {
    RefreshText();
    BuildCharacterInfo(true);
  }
}

// Clearing the compared flag matters as much as freeing the records: with it still set, the next
// character comparison could skip the row and leave fresh records unmarked.
void CFileDisplayEntry::DropDerived() {
  m_textManager.Reset();
  m_characters.reset();
  m_characterCount = 0;
  m_placeholders.clear();
  m_charactersCompared = 0;
}

// Flattens the used link slots into a list ordered by column, then by slot. Without character
// records the count is 0 and the list ends up empty.
bool CFileDisplayEntry::RebuildPlaceholders() {
  m_placeholders.clear();
  for (int32_t column = 0; column < m_characterCount; ++column) {
    const CharacterRecord& record = m_characters[static_cast<size_t>(column)];
    for (int32_t slot = 0; slot < CharacterRecord::kLinkSlots; ++slot) {
      const CharacterLink& link = record.m_links[slot];
      if (link.m_inUse == 0) continue;
      CFileDisplayPlaceholderEntry placeholder;
      // Slots 0 and 1 lie before the character and form group 0, the later ones lie after it and
      // form group 1. PlaceholderWidthBefore and PlaceholderWidthAfter split the slots the same
      // way.
      placeholder.m_group = slot < 2 ? 0 : 1;
      placeholder.m_kind = link.m_side;
      placeholder.m_column = column;
      placeholder.m_otherPosition = link.m_index;
      placeholder.m_matchedPosition = link.m_runEnd;
      placeholder.m_contribution = link.m_lineNumber;
      m_placeholders.push_back(placeholder);
    }
  }
  return !m_placeholders.empty();
}

// First and last refer to slot order within the column. The pointer goes into m_placeholders and
// is void after the next rebuild.
CFileDisplayPlaceholderEntry* CFileDisplayEntry::FindPlaceholder(int32_t column, int32_t group, bool first) {
  CFileDisplayPlaceholderEntry* found = nullptr;
  for (CFileDisplayPlaceholderEntry& placeholder : m_placeholders) {
    if (placeholder.m_column != column || placeholder.m_group != group) continue;
    if (first) return &placeholder;
    found = &placeholder;
  }
  return found;
}

// Moves x by width for each used slot, so two used slots at width 8 add 16; otherwise x is left
// alone.
bool CFileDisplayEntry::PlaceholderWidthBefore(int32_t column, int32_t* x, int32_t width) const {
  if (!ArePlaceholdersShown()) return false;
  bool added = false;
  for (int32_t slot = 0; slot < 2; ++slot) {
    if (GetSlotPresent(column, slot) != 0) {
      *x += width;
      added = true;
    }
  }
  return added;
}

bool CFileDisplayEntry::PlaceholderWidthAfter(int32_t column, int32_t* x, int32_t width) const {
  if (!ArePlaceholdersShown()) return false;
  bool added = false;
  for (int32_t slot = 2; slot < CharacterRecord::kLinkSlots; ++slot) {
    if (GetSlotPresent(column, slot) != 0) {
      *x += width;
      added = true;
    }
  }
  return added;
}

// Both ends are inclusive. The result -1 means that no slot is used or that placeholders are
// switched off.
int32_t CFileDisplayEntry::FindPlaceholderColumn(int32_t firstColumn, int32_t lastColumn) const {
  if (!ArePlaceholdersShown()) return -1;
  for (int32_t column = firstColumn; column <= lastColumn; ++column) {
    for (int32_t slot = 0; slot < CharacterRecord::kLinkSlots; ++slot) {
      if (GetSlotPresent(column, slot) != 0) return column;
    }
  }
  return -1;
}

bool CFileDisplayEntry::ArePlaceholdersShown() const {
  return m_manager != nullptr && m_manager->GetShowPlaceholders() && m_manager->GetShowLineChangeDetail();
}
