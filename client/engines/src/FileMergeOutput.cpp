// The merged text output of CFileMergeManager.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "LineForms.h"
#include "client/engines/FileMergeManager.h"
#include "client/engines/ResourceFileNormalizationManager.h"
#include "foundation/PathHelpers.h"

namespace {

using Block = CFileComparisonResultEntry;

// Two texts share a form when their families match; the kind is compared only within the Unicode
// family, so two plain texts with different kinds still count as the same.
bool SameForm(const CTextFileManager& a, const CTextFileManager& b) {
  if (a.GetFamily() != b.GetFamily()) return false;
  return a.GetFamily() != TextFamily::kUnicode || a.GetKind() == b.GetKind();
}

}  // namespace

CReadOnlyTextFileLineEntry* CFileMergeManager::LineOf(CReadOnlyTextFileManager* descendant, int32_t line) {
  return descendant == nullptr ? nullptr : descendant->GetLineRecord(line);
}

// Fills the output with the base text, on which the merge entries are then applied as line edits,
// and settles the output form and whether descendant lines need converting. With a shared form the
// base is loaded directly. Otherwise the whole text is rebuilt in the chosen form and parsed.
// False means that the output can't serve as a starting point.
bool CFileMergeManager::PrepareOutput(CReadOnlyTextFileManager& base, CTextFileManager& output) {
  const bool shared = SameForm(base, *m_firstDescendant) && SameForm(base, *m_secondDescendant);
  if (shared && base.GetFamily() != TextFamily::kBinary) {
    m_outputFamily = base.GetFamily();
    m_outputKind = base.GetKind();
  } else if (m_firstDescendant->GetFamily() == TextFamily::kUnicode) {
    // When the forms differ, a Unicode first descendant decides the kind of the output; failing
    // that, UTF-8 is used, whatever the second descendant has.
    m_outputFamily = TextFamily::kUnicode;
    m_outputKind = m_firstDescendant->GetKind();
  } else {
    m_outputFamily = TextFamily::kUnicode;
    m_outputKind = TextKind::kUtf8;
  }
  m_convertLines = !shared;
  // A three-way choice for the final line break: a first descendant that agrees with the base
  // leaves the decision to the second, otherwise the first one wins. With a break in the base and
  // in the first but none in the second, the output ends without one.
  const bool finalBreak = m_firstDescendant->EndsWithLineBreak() == base.EndsWithLineBreak()
                              ? m_secondDescendant->EndsWithLineBreak()
                              : m_firstDescendant->EndsWithLineBreak();
  const int32_t count = base.GetLineCount();
  const uint8_t* buffer = base.GetBuffer();
  if (count > 0 && buffer == nullptr) return false;
  // The base's own bytes serve when their form stays.
  if (shared && count > 0) {
    // The line count must match the base, because the merge entries address lines by number.
    if (output.LoadFromBuffer(base) != TextFileReadResult::kOk || output.GetLineCount() != count) return false;
    output.SetEndsWithLineBreak(finalBreak);
    return true;
  }
  const std::string lineEnd = FormLineEndBytes(m_outputFamily, m_outputKind);
  std::string text = FormMarkBytes(m_outputFamily, m_outputKind);
  // Room for the base as it is; UTF-16 lines of a UTF-8 base may need more.
  text.reserve(static_cast<size_t>(base.GetBufferLength()) + 4 * static_cast<size_t>(count) + 8);
  for (int32_t n = 0; n < count; ++n) {
    CReadOnlyTextFileLineEntry* record = base.GetLineRecord(n);
    if (record == nullptr) return false;
    const uint8_t* bytes = buffer + record->GetOffset();
    if (m_convertLines) {
      AppendLineInForm(bytes, record->GetLength(), base.GetFamily(), base.GetKind(), m_outputFamily, m_outputKind,
                       text);
    } else {
      text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(record->GetLength()));
    }
    // The last line gets its line end only if the merged text should finish with one; with three
    // lines, n = 2 depends on finalBreak alone.
    if (n + 1 < count || finalBreak) text.append(lineEnd);
  }
  // A text without lines still needs its form and final line end: one
  // placeholder line is parsed and taken out again.
  if (count == 0) {
    const uint8_t placeholder = 'x';
    AppendLineInForm(&placeholder, 1, TextFamily::kPlain, TextKind::kUtf8, m_outputFamily, m_outputKind, text);
    if (finalBreak) text.append(lineEnd);
  }
  const TextFileReadResult parsed = output.Parse(text.data(), static_cast<int64_t>(text.size()));
  // Comes before the returns below because text is a local string that is gone once this method
  // ends.
  output.DetachBuffer();
  // The parser determines the form from the bytes, so the result is compared with the form asked
  // for. InsertLines converts to that form, and a mismatch would mix two encodings in one text.
  if (parsed != TextFileReadResult::kOk || output.GetFamily() != m_outputFamily ||
      (m_outputFamily == TextFamily::kUnicode && output.GetKind() != m_outputKind)) {
    output.Clear();
    return false;
  }
  if (count == 0 && !output.DeleteLine(0)) return false;
  return true;
}

// Starts from the base and applies the entries in iteration order. Their positions are line
// numbers of the merged text, so an entry counts on the earlier ones being in place already. The
// first failure ends the loop, and its code is returned while the edits made so far stay in the
// output.
int32_t CFileMergeManager::WriteMergedText(CReadOnlyTextFileManager& base, CTextFileManager& output) {
  // Only a merge that ran to its end tells what the descendants changed;
  // writing the base after any other would lose their changes.
  if (m_lastMergeResult != kMerged && m_lastMergeResult != kNoDifferences) return kNoMerge;
  if (m_firstDescendant == nullptr || m_secondDescendant == nullptr || m_base == nullptr) return kCannotWrite;
  if (!PrepareOutput(base, output)) return kCannotWrite;
  output.SuspendLineIndex();
  int32_t result = kWritten;
  for (CFileMergeResultEntry* entry = GetFirstResult(); entry != nullptr && result == kWritten;
       entry = GetNextResult()) {
    // Asked before IsConflict, so that a change made alike on both sides is written once instead
    // of as two versions.
    if (entry->IsIdenticalConflict()) {
      result = ApplyIdenticalChange(*entry, output);
    } else if (!entry->IsConflict()) {
      result = ApplyBlock(entry, entry->GetBlock(), entry->GetMergedFirstLine(), entry->GetMergedLineCount(), output,
                          entry->GetFirstLineRecord(), true);
    } else {
      result = ApplyConflict(*entry, output);
    }
  }
  // Failures inside the loop only set result, so the iteration is ended and the line index resumed
  // on those paths too.
  EndResultIteration();
  output.ResumeLineIndex();
  return result;
}

// Inserts count lines, following the descendant's records from the given one. The caller's line
// number moves on with each insertion, which lets a second call continue right behind the first. A
// count of zero succeeds even with a null record; a chain that ends too early gives kCannotWrite,
// with the lines before it already inserted.
int32_t CFileMergeManager::InsertLines(CTextFileManager& output, int32_t* line, int32_t count,
                                       CReadOnlyTextFileLineEntry* record, const CReadOnlyTextFileManager& descendant) {
  std::string converted;
  for (int32_t k = 0; k < count; ++k) {
    if (record == nullptr || descendant.GetBuffer() == nullptr) return kCannotWrite;
    const uint8_t* bytes = descendant.GetBuffer() + record->GetOffset();
    int32_t length = record->GetLength();
    if (m_convertLines) {
      converted.clear();
      AppendLineInForm(bytes, length, descendant.GetFamily(), descendant.GetKind(), m_outputFamily, m_outputKind,
                       converted);
      bytes = reinterpret_cast<const uint8_t*>(converted.data());
      length = static_cast<int32_t>(converted.size());
    }
    if (!output.InsertLine(*line, bytes, length)) return kLineEditFailed;
    ++*line;
    record = record->GetNextLine();
  }
  return kWritten;
}

int32_t CFileMergeManager::DeleteBaseLines(int32_t first, int32_t last, CTextFileManager& output) {
  if (output.GetLineCount() == 0) return kWritten;
  for (int32_t n = first; n <= last; ++n) {
    if (!output.DeleteLine(first)) return kLineEditFailed;
  }
  return kWritten;
}

int32_t CFileMergeManager::ApplyBlock(const CFileMergeResultEntry* entry, const CFileComparisonResultEntry* block,
                                      int32_t outputLine, int32_t lineCount, CTextFileManager& output,
                                      CReadOnlyTextFileLineEntry* record, bool deleteBase) {
  if (entry == nullptr || block == nullptr || m_firstDescendant == nullptr || block->GetOwner() == nullptr ||
      block->GetOwner()->GetSecondText() == nullptr) {
    return kCannotWrite;
  }
  const CReadOnlyTextFileManager& descendant = *block->GetOwner()->GetSecondText();
  const int32_t n = entry->GetBaseLineCount();
  int32_t line = outputLine;
  switch (block->GetKind()) {
    case Block::kRemoved:
      return DeleteBaseLines(outputLine, outputLine + n - 1, output);
    case Block::kChanged: {
      const int32_t deleted = deleteBase ? DeleteBaseLines(outputLine, outputLine + n - 1, output) : kWritten;
      // A changed block without a record is only deleted, whereas an added block without one is an
      // error, as it would have nothing to write.
      if (record == nullptr) return deleted;
      const int32_t inserted = InsertLines(output, &line, lineCount, record, descendant);
      // The insertion is tried even after a failed deletion, but the deletion's code is the one
      // reported.
      return deleted != kWritten ? deleted : inserted;
    }
    case Block::kAdded:
      if (record == nullptr) return kCannotWrite;
      return InsertLines(output, &line, lineCount, record, descendant);
    default:
      return kLineEditFailed;
  }
}

// The side stored in the entry picks the descendant to copy from. Block and record must come from
// that same side, since the entry returns no line for the opposite one. A missing block is left
// for ApplyBlock to reject.
int32_t CFileMergeManager::ApplyIdenticalChange(const CFileMergeResultEntry& entry, CTextFileManager& output) {
  const Block* block = nullptr;
  CReadOnlyTextFileLineEntry* record = nullptr;
  if (entry.GetSide() == CFileMergeResultEntry::kFirstSide) {
    block = entry.GetFirstComparisonBlock();
    if (block != nullptr) record = entry.GetFirstDescendantLine(block->GetSecondStart());
  } else if (entry.GetSide() == CFileMergeResultEntry::kSecondSide) {
    block = entry.GetSecondComparisonBlock();
    if (block != nullptr) record = entry.GetSecondDescendantLine(block->GetSecondStart());
  } else {
    return kLineEditFailed;
  }
  return ApplyBlock(&entry, block, entry.GetMergedFirstLine(), entry.GetMergedLineCount(), output, record, true);
}

// Replaces the base lines with both versions, the first descendant's lines followed by the
// second's. Two insertions replace no base lines, so nothing is deleted for them.
int32_t CFileMergeManager::ApplyConflict(const CFileMergeResultEntry& entry, CTextFileManager& output) {
  const Block* first = entry.GetFirstComparisonBlock();
  const Block* second = entry.GetSecondComparisonBlock();
  if (first == nullptr || second == nullptr || m_firstDescendant == nullptr || m_secondDescendant == nullptr) {
    return kCannotWrite;
  }
  const int32_t a = entry.GetMergedFirstLine();
  int32_t result = kWritten;
  if (!entry.IsDoubleInsertion()) result = DeleteBaseLines(a, a + entry.GetBaseLineCount() - 1, output);
  int32_t line = a;
  // Both calls share line, so the second version lands below the first. The earliest failure is
  // kept; kCannotWrite also stops further writing, while after kLineEditFailed the other version
  // is still attempted.
  const auto write = [&](int32_t count, int32_t start, CReadOnlyTextFileManager* descendant) {
    if (result == kCannotWrite || count <= 0) return;
    const int32_t written = InsertLines(output, &line, count, LineOf(descendant, start), *descendant);
    if (written != kWritten && result == kWritten) result = written;
  };
  if (entry.IsInsertDeleteConflict()) {
    CReadOnlyTextFileManager* inserting = entry.IsFirstSideInsertion() ? m_firstDescendant : m_secondDescendant;
    write(entry.GetInsertDeleteLineCount(), entry.GetInsertDeleteStartLine(), inserting);
    return result;
  }
  const int32_t delta = std::abs(first->GetFirstStart() - second->GetFirstStart());
  if (first->GetKind() != Block::kRemoved) {
    const bool secondEarlier = second->GetFirstStart() < first->GetFirstStart();
    write(entry.GetFirstDescendantLineCount() + (secondEarlier ? delta : 0),
          first->GetSecondStart() - (secondEarlier ? delta : 0), m_firstDescendant);
  }
  if (second->GetKind() != Block::kRemoved) {
    const bool firstEarlier = first->GetFirstStart() < second->GetFirstStart();
    write(entry.GetSecondDescendantLineCount() + (firstEarlier ? delta : 0),
          second->GetSecondStart() - (firstEarlier ? delta : 0), m_secondDescendant);
  }
  return result;
}

bool CFileMergeManager::NormalizeResourceScripts(const CCoreString& fileName, const CCoreString& patterns,
                                                 CTextFileManager& firstDescendant, CTextFileManager& base,
                                                 CTextFileManager& secondDescendant) {
  // An empty list would match every name; here it means no resource scripts.
  if (patterns.IsEmpty() || !MatchesPatternList(fileName, patterns)) return false;
  CResourceFileNormalizationManager normalizer;
  bool changed = normalizer.NormalizeFile(firstDescendant);
  // The call stands to the left of the || so that it runs even when changed is already true; all
  // three texts have to be normalized.
  changed = normalizer.NormalizeFile(base) || changed;
  changed = normalizer.NormalizeFile(secondDescendant) || changed;
  return changed;
}
