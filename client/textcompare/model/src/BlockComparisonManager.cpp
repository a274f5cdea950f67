/*
 * Follows a selected run of lines through the versions of one text and keeps an entry for steps
 * that touched it. Compare walks forward with two texts at a time: LoadVersionText fills a buffer,
 * m_stepDisplay aligns the pair in rows, LocateBlock finds the block there and BuildStepEntry
 * turns those rows into an entry. m_nBlockFirst and m_nBlockLast are rewritten after a compared
 * step, so steps must run in version order. CompareBackward starts from lines of the last version,
 * maps them to the first and then uses the same walk. Prepare must fill m_versions before a text
 * can be loaded.
 */
#include "client/textcompare/model/BlockComparisonManager.h"

#include <algorithm>

#include "client/engines/FileComparisonResultEntry.h"
#include "client/textcompare/model/ResourceScriptText.h"

CBlockComparisonManager::~CBlockComparisonManager() { DeleteEntries(); }

// Call this before a comparison: AddEntry and BuildStepEntry hand the same two pointers to the
// display of each entry they make.
void CBlockComparisonManager::SetOwner(CFileColorProfileManager* profiles, const CApplicationOptions* options) {
  m_profiles = profiles;
  m_options = options;
  m_stepDisplay.SetOwner(profiles, options);
}

void CBlockComparisonManager::DeleteEntries() {
  m_entries.clear();
  m_nNextIndex = 0;
  m_versions.clear();
  m_stepDisplay.ClearStep();
}

CBlockComparisonEntry* CBlockComparisonManager::GetEntry(int32_t index) const {
  return index >= 0 && index < GetEntryCount() ? m_entries[static_cast<size_t>(index)].get() : nullptr;
}

// Three entries are enough by themselves. With two, the last change must also lie in a version
// other than m_nLastVersion.
bool CBlockComparisonManager::HasHistory() const {
  return GetEntryCount() > 2 || (GetEntryCount() > 1 && m_nLastChangedVersion != m_nLastVersion);
}

// The binary search needs the ascending order that Prepare gives m_versions; once the list is
// cleared, no number is found.
bool CBlockComparisonManager::HasVersion(int32_t number) const {
  return std::binary_search(m_versions.begin(), m_versions.end(), number);
}

bool CBlockComparisonManager::Prepare() {
  if (m_pSource == nullptr) return false;
  m_bNormalise = IsNormalisedResourceScript(m_options, m_strFileName);
  m_nBlockFirst = m_nNewFirst = m_nSelFirstLine;
  m_nBlockLast = m_nNewLast = m_nSelLastLine;
  m_versions = m_pSource->GetVersionNumbers(m_nFirstVersion, m_nLastVersion);
  std::sort(m_versions.begin(), m_versions.end());
  return !m_versions.empty();
}

// Relies on Prepare having found a source. A failed load leaves the buffer empty, not half filled,
// while a version with no lines still counts as loaded.
bool CBlockComparisonManager::LoadVersionText(CReadOnlyTextFileManager& text, int32_t number) {
  (void)text.Clear();
  if (!HasVersion(number) || !m_pSource->LoadText(number, text)) {
    (void)text.Clear();
    return false;
  }
  if (m_bNormalise && text.GetLineCount() > 0) (void)NormalizeResourceScriptText(text);
  return true;
}

// Tests the older side of the difference when going forward, otherwise the newer side. For a block
// at 10 to 12, a difference at 5 to 20 has neither end inside and is caught by the enclosing test.
// The last two tests widen the match for a block that touches the top or the end of the text.
bool CBlockComparisonManager::BlockOverlaps(const CFileComparisonResultEntry& block, bool forward) const {
  if (m_bWholeText != 0) return true;
  const int32_t b = forward ? block.GetFirstStart() : block.GetSecondStart();
  const int32_t c = forward ? block.GetFirstEnd() : block.GetSecondEnd();
  const auto inside = [this](int32_t line) { return line >= m_nBlockFirst && line <= m_nBlockLast; };
  if (inside(b) || inside(c) || (b < m_nBlockFirst && c > m_nBlockLast)) return true;
  if (m_bStartsAtTop != 0 && b == 0) return true;
  return m_bReachesEnd != 0 && (b >= m_nBlockLast || c >= m_nBlockLast);
}

// Finds the block's rows and its range in the newer text, and returns whether a difference touches
// it. The block is given in older lines when forward is true, otherwise in newer ones. On a return
// before the scan m_nNewFirst and m_nNewLast keep their former values, so Compare carries the
// block on unmoved.
bool CBlockComparisonManager::LocateBlock(bool forward) {
  m_bLost = false;
  m_nRowFirst = m_nRowLast = 0;
  if (m_stepDisplay.GetStepRowCount() == 0) return false;
  const CBlockComparisonDynamicArray& toRow = forward ? m_stepDisplay.OlderToRow() : m_stepDisplay.NewerToRow();
  m_nRowFirst = toRow.Get(m_nBlockFirst);
  m_nRowLast = toRow.Get(m_nBlockLast);
  if (m_nRowFirst < 0) {
    m_nRowFirst = m_nRowLast = 0;
    return false;
  }
  if (m_nRowLast < m_nRowFirst) m_nRowLast = m_nRowFirst;

  bool overlapped = false;
  int32_t d = -1;
  int32_t c = -1;
  CFileComparisonManager& comparison = m_stepDisplay.GetComparison();
  for (CFileComparisonResultEntry* block = comparison.GetFirstResult(); block != nullptr;
       block = comparison.GetNextResult()) {
    if (!BlockOverlaps(*block, forward)) {
      // Touching differences are taken as one run, so the first one beyond that run ends the scan.
      if (overlapped) break;
      continue;
    }
    m_nLastChangedVersion = std::max(m_nLastChangedVersion, m_nCurrentVersion);
    if (!overlapped) d = block->GetSecondStart();
    c = std::max(c, block->GetSecondEnd());
    overlapped = true;
  }
  comparison.EndResultIteration();

  const CBlockComparisonDynamicArray& rowToNewer = m_stepDisplay.RowToNewer();
  const CBlockComparisonDynamicArray& newerToRow = m_stepDisplay.NewerToRow();
  // A block whose end rows lost their lines (deleted there) still stands
  // for the newer lines between them; it is lost only when none is left.
  int32_t firstWithLine = m_nRowFirst;
  int32_t lastWithLine = m_nRowLast;
  while (rowToNewer.Get(firstWithLine) < 0 && firstWithLine < m_nRowLast) ++firstWithLine;
  while (rowToNewer.Get(lastWithLine) < 0 && lastWithLine > m_nRowFirst) --lastWithLine;
  m_nNewFirst = rowToNewer.Get(firstWithLine);
  m_nNewLast = rowToNewer.Get(lastWithLine);
  if (overlapped && !(m_nNewFirst == -1 && m_nNewLast == -1)) {
    if (d >= 0 && d < m_nNewFirst && newerToRow.Get(d) >= 0) {
      m_nRowFirst = newerToRow.Get(d);
      m_nNewFirst = d;
    }
    if (c > m_nNewLast && newerToRow.Get(c) >= 0) {
      m_nRowLast = newerToRow.Get(c);
      m_nNewLast = c;
    }
  }
  m_bLost = m_nNewFirst == -1 || m_nNewLast == -1;
  return overlapped;
}

// Accepts null, so callers can pass the result of BuildStepEntry unchecked. The longest line and
// the colours are worked out here because the rows are in place by now.
bool CBlockComparisonManager::AppendEntry(std::unique_ptr<CBlockComparisonEntry> entry) {
  if (!entry) return false;
  entry->m_nIndex = m_nNextIndex++;
  entry->m_pOwner = this;
  (void)entry->m_display.ComputeLongestLine();
  (void)entry->m_display.LoadColourProfile();
  m_entries.push_back(std::move(entry));
  return true;
}

bool CBlockComparisonManager::AddEntry(int32_t version) {
  CReadOnlyTextFileManager text;
  if (!LoadVersionText(text, version)) return false;
  auto entry = std::make_unique<CBlockComparisonEntry>();
  if (text.GetLineCount() > 0 && !entry->m_text.CopyFrom(text)) return false;
  entry->m_nOlderVersion = entry->m_nNewerVersion = version;
  entry->m_display.SetOwner(m_profiles, m_options);
  entry->m_display.SetFileName(m_strFileName);
  const int32_t first = std::max(0, m_nBlockFirst);
  // Clamped to the text: a block at 5 to 9 in a text of 7 lines gives last 6 and a count of 2.
  // With 4 lines the count would be -1 and is raised to 0.
  const int32_t last = std::min(m_nBlockLast, entry->m_text.GetLineCount() - 1);
  if (!entry->m_display.AppendBlock(entry->m_text, first, std::max(0, last - first + 1))) return false;
  return AppendEntry(std::move(entry));
}

// Call it after LocateBlock and before ClearStep, since it reads the row range and the step's
// maps. The entry takes its own copy of the newer text because the walk reuses the buffers.
std::unique_ptr<CBlockComparisonEntry> CBlockComparisonManager::BuildStepEntry(int32_t older, int32_t newer,
                                                                               CReadOnlyTextFileManager& newerText) {
  if (!HasVersion(older) || !HasVersion(newer)) return nullptr;
  auto entry = std::make_unique<CBlockComparisonEntry>();
  if (newerText.GetLineCount() > 0 && !entry->m_text.CopyFrom(newerText)) return nullptr;
  entry->m_nOlderVersion = older;
  entry->m_nNewerVersion = newer;
  entry->m_display.SetOwner(m_profiles, m_options);
  entry->m_display.SetFileName(m_strFileName);
  if (!entry->m_display.AppendStepRows(m_stepDisplay, entry->m_text, m_nRowFirst, m_nRowLast,
                                       &entry->m_nModifiedRows)) {
    return nullptr;
  }
  entry->m_display.MarkVisibleRows();
  // The character detail of changed rows comes from the step, which saw
  // both sides.
  for (int32_t row = m_nRowFirst; row <= m_nRowLast; ++row) {
    // The entry's rows start at 0: with m_nRowFirst 10, step row 14 is row 4 here.
    CFileDisplayEntry* target = entry->m_display.GetSecondPaneEntry(row - m_nRowFirst);
    if (target != nullptr && target->GetType() == EFileDisplayRowType::kChanged) {
      (void)m_stepDisplay.CopyRowCharacters(row, *target);
    }
  }
  return entry;
}

// With bPrepared the caller has set the versions and the block range, and m_versions is left
// filled for it. Cancelling or a failed step returns false but keeps the entries made so far.
bool CBlockComparisonManager::Compare(bool bPrepared) {
  m_bCancelled = false;
  if (m_pSource == nullptr) return false;
  if (!bPrepared && !Prepare()) return false;
  m_nLastChangedVersion = m_nCurrentVersion = 0;
  (void)AddEntry(m_nFirstVersion);
  bool result = true;
  // Two texts at a time: the newer one of a step is the older one of the
  // next, so the buffers change places instead of being copied.
  CReadOnlyTextFileManager* older = &m_olderText;
  CReadOnlyTextFileManager* newer = &m_newerText;
  (void)LoadVersionText(*older, m_nFirstVersion);
  int32_t olderVersion = m_nFirstVersion;
  for (int32_t i = m_nFirstVersion + 1; i <= m_nLastVersion; ++i) {
    if (m_pSource->IsCancelRequested()) {
      m_bCancelled = true;
      result = false;
      break;
    }
    m_nCurrentVersion = i;
    // A version that is missing or unreadable is skipped: the next one is
    // compared with the last one loaded.
    if (!LoadVersionText(*newer, i)) continue;
    if (!m_stepDisplay.CompareStep(*older, *newer)) {
      result = false;
      break;
    }
    bool lost = false;
    if (LocateBlock(true)) {
      (void)AppendEntry(BuildStepEntry(olderVersion, i, *newer));
      lost = m_bLost;
    }
    // The newer text is the older one of the next step, so the block must now be counted in its
    // lines. This also holds when nothing touched the block but lines above it came or went.
    m_nBlockFirst = m_nNewFirst;
    m_nBlockLast = m_nNewLast;
    m_stepDisplay.ClearStep();
    std::swap(older, newer);
    olderVersion = i;
    if (lost) break;
  }
  m_stepDisplay.ClearStep();
  (void)m_olderText.Clear();
  (void)m_newerText.Clear();
  if (!bPrepared) m_versions.clear();
  return result;
}

// Compares m_nLastVersion with the version listed before it, so with 1, 4 and 7 it compares 4 with
// 7. It adds no entry; LocateBlock only raises m_nLastChangedVersion if the selected lines differ.
void CBlockComparisonManager::CheckLastStep() {
  const auto last = std::find(m_versions.begin(), m_versions.end(), m_nLastVersion);
  if (last == m_versions.end() || last == m_versions.begin()) return;
  if (!LoadVersionText(m_olderText, *(last - 1)) || !LoadVersionText(m_newerText, m_nLastVersion)) return;
  if (m_stepDisplay.CompareStep(m_olderText, m_newerText)) {
    m_nCurrentVersion = m_nLastVersion;
    (void)LocateBlock(false);
  }
  m_stepDisplay.ClearStep();
}

bool CBlockComparisonManager::CompareBackward() {
  m_bCancelled = false;
  if (!Prepare()) return false;
  const int32_t selFirst = m_nSelFirstLine;
  const int32_t selLast = m_nSelLastLine;
  const int32_t lastVersion = m_nLastVersion;

  // The direct step from the first to the last version shows the selected
  // lines; it maps them onto the first version.
  int32_t mappedFirst = -1;
  int32_t mappedLast = -1;
  std::unique_ptr<CBlockComparisonEntry> direct;
  m_nCurrentVersion = 0;
  if (LoadVersionText(m_olderText, m_nFirstVersion) && LoadVersionText(m_newerText, lastVersion) &&
      m_stepDisplay.CompareStep(m_olderText, m_newerText) && LocateBlock(false)) {
    const CBlockComparisonDynamicArray& newerToRow = m_stepDisplay.NewerToRow();
    const CBlockComparisonDynamicArray& rowToOlder = m_stepDisplay.RowToOlder();
    mappedFirst = rowToOlder.Get(newerToRow.Get(selFirst));
    // A selected end with no line in the first version falls back to the start or the end of that
    // text.
    if (mappedFirst < 0) mappedFirst = 0;
    mappedLast = rowToOlder.Get(newerToRow.Get(selLast));
    if (mappedLast < 0) mappedLast = m_olderText.GetLineCount() - 1;
    direct = BuildStepEntry(m_nFirstVersion, lastVersion, m_newerText);
    if (!direct) mappedFirst = mappedLast = -1;
  }
  m_stepDisplay.ClearStep();

  m_nBlockFirst = m_nNewFirst = m_nSelFirstLine = mappedFirst;
  m_nBlockLast = m_nNewLast = m_nSelLastLine = mappedLast;
  // The walk stops one version short, as the direct entry stands for the last one. For versions 1
  // to 5 it steps up to 4, CheckLastStep tests 4 against 5, and the entry from 1 to 5 closes the
  // list.
  m_nLastVersion = lastVersion - 1;
  m_nRowFirst = m_nRowLast = 0;
  m_bLost = false;
  (void)m_olderText.Clear();
  const bool walked = Compare(true);
  m_nLastVersion = lastVersion;
  // CheckLastStep needs the block in lines of the last version, so the selection is restored
  // before it runs.
  m_nSelFirstLine = m_nBlockFirst = selFirst;
  m_nSelLastLine = m_nBlockLast = selLast;
  bool result = true;
  if (walked) {
    if (m_nLastChangedVersion < m_nLastVersion) CheckLastStep();
    if (m_nLastChangedVersion == 0) result = false;
    (void)AppendEntry(std::move(direct));
    for (size_t i = 0; i < m_entries.size(); ++i) m_entries[i]->m_nIndex = static_cast<int32_t>(i);
    m_nNextIndex = GetEntryCount();
  } else if (m_bCancelled) {
    result = false;
  }
  (void)m_olderText.Clear();
  (void)m_newerText.Clear();
  m_versions.clear();
  return result;
}
