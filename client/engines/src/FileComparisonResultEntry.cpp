/*
 * Derives values for one block of differences between two texts: its size, its start relative to
 * another block, its text and a checksum of that text. The block itself holds a kind and line
 * ranges, and the lines are fetched through its owner. GetChecksum hashes what GetText returns.
 */
#include "client/engines/FileComparisonResultEntry.h"

#include <algorithm>

#include "client/engines/FileComparisonManager.h"
#include "foundation/Checksum.h"

CFileComparisonResultEntry::CFileComparisonResultEntry() = default;

CFileComparisonResultEntry::~CFileComparisonResultEntry() = default;

int32_t CFileComparisonResultEntry::GetLineCount() const { return std::max(GetFirstLineCount(), GetSecondLineCount()); }

// A later start alone counts: 7 against 4 gives 3, while 4 against 7 gives 0.
int32_t CFileComparisonResultEntry::GetStartOffset(const CFileComparisonResultEntry& other) const {
  if (m_kind != kAdded && m_firstStart > other.m_firstStart) return m_firstStart - other.m_firstStart;
  return 0;
}

// Lines come from the one text that holds them, the first for a removal and the second for an
// addition. Trimming and skipping blank lines makes blocks that differ just in indentation yield
// equal text.
CCoreString CFileComparisonResultEntry::GetText() const {
  CCoreString text;
  if (m_owner == nullptr || m_kind == kChanged) return text;
  CReadOnlyTextFileManager* lines = m_kind == kRemoved ? m_owner->GetFirstText() : m_owner->GetSecondText();
  if (lines == nullptr) return text;
  const int32_t start = m_kind == kRemoved ? m_firstStart : m_secondStart;
  const int32_t end = m_kind == kRemoved ? m_firstEnd : m_secondEnd;
  bool any = false;
  for (int32_t i = start; i <= end; ++i) {
    CReadOnlyTextFileLineEntry* record = lines->GetLineRecord(i);
    if (record == nullptr) continue;
    CCoreString line = record->GetText();
    line.TrimLeft();
    line.TrimRight();
    if (line.IsEmpty()) continue;
    if (!any) {
      text = line;
      any = true;
      continue;
    }
    // The separator in the text's own width, so that wide text stays wide.
    if (text.IsWide()) {
      text.AppendWide(u"\n");
    } else {
      text.AppendNarrow("\n");
    }
    text.AppendString(line);
  }
  return text;
}

int32_t CFileComparisonResultEntry::GetChecksum() const {
  if (m_kind == kChanged || m_owner == nullptr || m_owner->GetFirstText() == nullptr ||
      m_owner->GetSecondText() == nullptr) {
    return -1;
  }
  CCoreString text = GetText();
  // Measured in bytes, so that wide text is hashed whole.
  const int32_t bytes = text.GetLengthInBytes();
  const void* data = text.IsWide() ? static_cast<const void*>(text.GetWideBuffer()) : text.GetBuffer();
  return static_cast<int32_t>(UpdateCRC32(data, static_cast<size_t>(bytes), kCRC32Start, false));
}
