// The content merge of staged files: CHierarchyMergeManager's three-way
// merge of a changed source file's text or image into the staging folder,
// recorded in the merge's control file.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "LineForms.h"
#include "TextMergeWork.h"
#include "client/engines/CoreImage.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/FileMergeManager.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/ImageMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/Checksum.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

using Entry = CHierarchyComparisonResultEntry;
using VersionRef = CHierarchyMergeManager::VersionRef;

// The kind matters for the Unicode family alone: two plain texts have the same form whatever kind
// each reports.
bool SameForm(const CTextFileManager& a, const CTextFileManager& b) {
  return a.GetFamily() == b.GetFamily() && (a.GetFamily() != TextFamily::kUnicode || a.GetKind() == b.GetKind());
}

// Re-reads text in another form, every line converted without loss.
bool ConvertForm(CReadOnlyTextFileManager& text, TextFamily family, TextKind kind) {
  if (SameForm(text, text) && text.GetFamily() == family && (family != TextFamily::kUnicode || text.GetKind() == kind)) {
    return true;
  }
  const int32_t count = text.GetLineCount();
  const uint8_t* buffer = text.GetBuffer();
  if (buffer == nullptr) return false;
  const std::string lineEnd = FormLineEndBytes(family, kind);
  std::string bytes = FormMarkBytes(family, kind);
  bytes.reserve(static_cast<size_t>(text.GetBufferLength()) * 2 + 8);
  for (int32_t n = 0; n < count; ++n) {
    // A missing record ends the conversion before Parse is reached, so the text still holds its
    // old content.
    CReadOnlyTextFileLineEntry* record = text.GetLineRecord(n);
    if (record == nullptr) return false;
    AppendLineInForm(buffer + record->GetOffset(), record->GetLength(), text.GetFamily(), text.GetKind(), family,
                     kind, bytes);
    if (n + 1 < count || text.EndsWithLineBreak()) bytes.append(lineEnd);
  }
  // The new bytes must be complete before Parse replaces the text, because the loop copies lines
  // out of the buffer that text itself holds.
  return text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())) == TextFileReadResult::kOk;
}

// The conflicts of the merge as the control file's conflict records of the
// file: open unless both sides made the same change.
bool AddConflictRecords(CFileMergeManager& merge, CMergeControlFile& control, int64_t key) {
  CHierarchyMergeFileEntry file;
  file.m_fileId = key;
  for (CFileMergeResultEntry* entry = merge.GetFirstConflict(); entry != nullptr; entry = merge.GetNextConflict()) {
    auto result = std::make_unique<CHierarchyMergeFileConflictResult>();
    result->m_number = entry->GetNumber();
    result->m_firstValue = entry->GetMergedFirstLine();
    result->m_secondValue = entry->GetMergedLastLine();
    result->m_resolved = entry->IsIdenticalConflict() ? 1 : 0;
    file.m_results.emplace(static_cast<int64_t>(entry->GetNumber()), std::move(result));
  }
  merge.EndConflictIteration();
  return file.m_results.empty() || control.AddFileConflicts(&file);
}

// Flattens a merge result into the line positions the control file stores. In each comparison
// block the first range lies in the base and the second in the descendant. A one-sided change
// records just where it begins, its base end equal to its start; if the needed block is missing,
// the positions keep their defaults.
CMergeControlContribution ContributionOf(const CFileMergeResultEntry& entry) {
  CMergeControlContribution values;
  values.number = entry.GetNumber();
  const CFileComparisonResultEntry* first = entry.GetFirstComparisonBlock();
  const CFileComparisonResultEntry* second = entry.GetSecondComparisonBlock();
  if (entry.GetSide() == CFileMergeResultEntry::kFirstSide && first != nullptr) {
    values.baseStart = first->GetFirstStart();
    values.baseEnd = values.baseStart;
    values.descendantStart = first->GetSecondStart();
  } else if (entry.GetSide() == CFileMergeResultEntry::kSecondSide && second != nullptr) {
    values.baseStart = second->GetFirstStart();
    values.baseEnd = values.baseStart;
    values.descendantStart = second->GetSecondStart();
  } else if (entry.GetSide() == CFileMergeResultEntry::kBothSides && first != nullptr && second != nullptr) {
    // Changes on both sides begin at the earlier base line and extend by the longer block's
    // length. Blocks of 10 to 12 and 11 to 15 give a start of 10 and an end of 10 + max(2, 4) =
    // 14. The descendant start comes from the first block.
    values.baseStart = std::min(first->GetFirstStart(), second->GetFirstStart());
    values.baseEnd = values.baseStart + std::max(first->GetFirstEnd() - first->GetFirstStart(),
                                                 second->GetFirstEnd() - second->GetFirstStart());
    values.descendantStart = first->GetSecondStart();
  }
  values.mergedFirst = entry.GetMergedFirstLine();
  values.mergedLast = entry.GetMergedLastLine();
  values.side = entry.GetSide();
  values.blockKind = entry.GetBlockKind();
  values.conflictFlag = entry.IsConflict() ? 1 : 0;
  values.identical = entry.IsIdenticalConflict() ? 1 : 0;
  return values;
}

// How many of the three versions have the image content kind.
int32_t CountImageKinds(CEngineDataInterface& data, const VersionRef& a, const VersionRef& b, const VersionRef& c) {
  int32_t count = 0;
  for (const VersionRef* version : {&a, &b, &c}) {
    if (data.GetVersionContentKind(version->file, version->version) == CEngineDataInterface::kImageContent) ++count;
  }
  return count;
}

}  // namespace

// Finds the file that can supply the base version. Whether the branch base is the source or the
// target, the source project is searched; a third project as branch base is searched itself.
int64_t CHierarchyMergeManager::RelatedSourceFile(const Entry* entry) {
  return FileOfEntryIn(entry, m_branchBaseProject == m_targetProject ? m_sourceProject : m_branchBaseProject);
}

// Derives a base for two paired files from their ages: the file whose version 1 is newer is
// chosen, and its version at the latest merge time of its project's branch ancestor is the base.
// First versions at 200 for a and 100 for b choose a; equal times choose b. Whatever cannot be
// found gives an unset reference, which the caller tests.
VersionRef CHierarchyMergeManager::FindCommonBaseVersion(int64_t a, int64_t b) {
  CEngineDataInterface* data = m_dataManager;
  if (data == nullptr || a == -1 || b == -1) return {};
  const int64_t firstA = data->FindVersionByNumber(a, 1);
  const int64_t firstB = data->FindVersionByNumber(b, 1);
  const int64_t ancestorA = data->FindBranchAncestor(data->GetFileProject(a));
  const int64_t ancestorB = data->FindBranchAncestor(data->GetFileProject(b));
  if (firstA == -1 || firstB == -1 || ancestorA == -1 || ancestorB == -1) return {};
  QVFileTime timeA = 0;
  QVFileTime timeB = 0;
  if (!data->GetVersionTime(a, firstA, &timeA) || !data->GetVersionTime(b, firstB, &timeB)) return {};
  const bool takeA = timeA > timeB;
  const int64_t file = takeA ? a : b;
  QVFileTime merged = 0;
  if (!data->GetLatestMergeTime(takeA ? ancestorA : ancestorB, &merged)) return {};
  const int64_t version = data->FindVersionAtTime(file, merged);
  if (version == -1) return {};
  return VersionRef{file, version};
}

// Reads the stored version again, not the staged file. With key -1 the checksum goes under the
// version's own file id.
bool CHierarchyMergeManager::RecordFileChecksum(const VersionRef& version, int64_t key) {
  if (!version.IsSet() || m_controlFile == nullptr || m_dataManager == nullptr) return false;
  CReadOnlyTextFileManager content;
  if (!m_dataManager->ReadVersionContent(version.file, version.version, &content) || content.GetBuffer() == nullptr) {
    return false;
  }
  // The CRC of the content bytes, for text and binary content alike.
  const uint64_t checksum =
      UpdateCRC64(content.GetBuffer(), static_cast<size_t>(content.GetBufferLength()), kCRC64Start, false);
  return m_controlFile->SetMergedFileChecksum(key == -1 ? version.file : key, checksum);
}

// Decides how a changed file reaches the staging folder: copied whole when it has nothing to merge
// with, otherwise merged from three versions as text or image. File ids are settled first, then
// versions, then the kind of content.
bool CHierarchyMergeManager::MergeFileContent(const Entry* entry) {
  CEngineDataInterface* data = m_dataManager;
  if (entry == nullptr || data == nullptr || m_sourceProject == -1 || m_branchBaseProject == -1 ||
      m_targetProject == -1) {
    return false;
  }
  const int64_t project = ProjectOf(entry);
  if (project == -1) return false;
  const int64_t sourceFile = entry->GetEntityId();
  int64_t related = RelatedSourceFile(entry);
  int64_t targetFile = FileOfEntryIn(entry, m_targetProject);
  VersionRef base;
  if (entry->HasCounterpart()) {
    // With this flag set, the id map names the target file and FindCommonBaseVersion may supply
    // the base. Otherwise both ids are dropped, which leads to the plain copy below.
    if (entry->m_unbasedData.m_firstFlag != 0) {
      targetFile = m_idMap.LookupThirdId(sourceFile);
      if (targetFile != -1 && !data->FindFileInTree(m_targetProject, targetFile)) targetFile = -1;
      // A targetFile of -1 gives an unset base, so related keeps its earlier value: if that is -1
      // the source is copied, otherwise the call fails below.
      base = FindCommonBaseVersion(sourceFile, targetFile);
      if (base.IsSet()) related = base.file;
    } else {
      targetFile = -1;
      related = -1;
    }
  }
  if (!data->FindFileInTree(project, sourceFile)) return false;
  if (related == -1) {
    // Nothing to merge with: the source version is the content.
    if (targetFile != -1) return false;
    // A target without a related file has just been refused, since no base could tell its changes
    // from the source's.
    const VersionRef version{sourceFile, data->FindVersionAsOf(sourceFile, m_sourceTime)};
    return WriteStagedVersion(version) && RecordFileChecksum(version, -1);
  }
  if (targetFile == -1) return false;
  const CCoreString path = GetFileMergePath(sourceFile, entry->m_newName);
  // The versions belong to different moments: the source at m_sourceTime, the target as it stands
  // now, and the base at m_baseTime unless the counterpart branch has already found one.
  const VersionRef source{sourceFile, data->FindVersionAtTime(sourceFile, m_sourceTime)};
  const VersionRef target{targetFile, data->FindVersionAtTime(targetFile, GetCurrentUtcFileTime())};
  if (!base.IsSet()) base = VersionRef{related, data->FindVersionAtTime(related, m_baseTime)};
  if (!source.IsSet() || !base.IsSet() || !target.IsSet()) return false;
  // Records are filed under the origin id if there is one. A related file 52 with origin 7 gives
  // key 7; with origin -1 the key is 52.
  const int64_t origin = data->GetFileOriginId(related);
  const int64_t key = origin != -1 ? origin : related;
  // One image among the three versions rules out a text merge. Three images go to the image merge,
  // and otherwise the source version is staged whole.
  if (CountImageKinds(*data, source, base, target) != 0) {
    if (data->IsVersionImage(source.file, source.version) && data->IsVersionImage(base.file, base.version) &&
        data->IsVersionImage(target.file, target.version)) {
      return MergeImageContent(entry, source, base, target, path, key);
    }
    return WriteStagedVersion(source);
  }
  return MergeTextContent(entry, related, source, base, target, path, key);
}

// Source, base and target become first, common and second. They are read into the shared work
// object, brought to one form, merged and saved, and the outcome is then recorded under key.
bool CHierarchyMergeManager::MergeTextContent(const Entry* entry, int64_t relatedFile, const VersionRef& source,
                                              const VersionRef& base, const VersionRef& target,
                                              const CCoreString& path, int64_t key) {
  CEngineDataInterface* data = m_dataManager;
  if (entry == nullptr || data == nullptr || relatedFile == -1 || !source.IsSet() || !base.IsSet() ||
      !target.IsSet() || path.IsEmpty() || m_controlFile == nullptr || key == -1) {
    return false;
  }
  if (CountImageKinds(*data, source, base, target) != 0 || !IsStagedPath(path)) return false;
  // The work object is created on first use and reused for later files. An early return can leave
  // it filled; the Clear below or a Reset empties it.
  if (!m_textWork) {
    m_textWork.reset(new (std::nothrow) CHierarchyMergeTextWork());
    if (!m_textWork) return false;
  }
  CHierarchyMergeTextWork& work = *m_textWork;
  work.Clear();
  CReadOnlyTextFileManager& first = work.first;
  CReadOnlyTextFileManager& common = work.common;
  CReadOnlyTextFileManager& second = work.second;
  if (!data->ReadVersionContent(source.file, source.version, &first) ||
      !data->ReadVersionContent(base.file, base.version, &common) ||
      !data->ReadVersionContent(target.file, target.version, &second)) {
    return false;
  }
  if (first.GetFamily() == TextFamily::kBinary || common.GetFamily() == TextFamily::kBinary ||
      second.GetFamily() == TextFamily::kBinary) {
    return false;
  }
  // Lines of different forms never compare equal, and a line taken from one
  // side would lose characters in another's form.
  if (!SameForm(first, common) || !SameForm(first, second)) {
    // A plain source sends all three texts to UTF-8. A Unicode source sets the kind that the other
    // two follow, which is why first is converted in the plain case alone.
    const bool plain = first.GetFamily() == TextFamily::kPlain;
    const TextFamily family = TextFamily::kUnicode;
    const TextKind kind = plain ? TextKind::kUtf8 : first.GetKind();
    if ((plain && !ConvertForm(first, family, kind)) || !ConvertForm(common, family, kind) ||
        !ConvertForm(second, family, kind)) {
      return false;
    }
  }

  CFileMergeManager& merge = work.merge;
  if (!m_resourcePatterns.IsEmpty()) {
    CCoreString name;
    if (data->GetFileName(relatedFile, &name)) {
      // Normalisation only tells whether the sides merely reordered the
      // script; its rewritten text is never staged.
      CReadOnlyTextFileManager normalFirst;
      CReadOnlyTextFileManager normalCommon;
      CReadOnlyTextFileManager normalSecond;
      if (normalFirst.CopyFrom(first) && normalCommon.CopyFrom(common) && normalSecond.CopyFrom(second) &&
          CFileMergeManager::NormalizeResourceScripts(name, m_resourcePatterns, normalFirst, normalCommon,
                                                      normalSecond) &&
          merge.Merge(normalFirst, normalCommon, normalSecond) == CFileMergeManager::kNoDifferences) {
        // The target's text is staged and the file's earlier records are dropped; this path writes
        // a checksum but no conflicts or contributions.
        merge.Reset();
        if (second.Save(path) != TextFileSaveResult::kSaved) return false;
        m_controlFile->ClearFileRecords(key);
        return RecordFileChecksum(target, key);
      }
      merge.Reset();
    }
  }

  const int32_t merged = merge.Merge(first, common, second);
  // Finding no differences is a success too, because the file still has to be written to the
  // staging folder.
  if (merged != CFileMergeManager::kMerged && merged != CFileMergeManager::kNoDifferences) return false;
  CTextFileManager& output = work.output;
  if (merge.WriteMergedText(common, output) != CFileMergeManager::kWritten) return false;
  // Saving comes before the old records are cleared, so a failed save leaves the control file's
  // records alone.
  if (output.Save(path) != TextFileSaveResult::kSaved) return false;

  // A second staging of the merge rebuilds the file, and its records with it.
  m_controlFile->ClearFileRecords(key);
  if (!AddConflictRecords(merge, *m_controlFile, key)) return false;
  bool recorded = false;
  for (CFileMergeResultEntry* result = merge.GetFirstResult(); result != nullptr; result = merge.GetNextResult()) {
    // One accepted contribution or the checksum is enough for success, and a refused contribution
    // does not stop the loop. A merge without results can therefore still succeed through its
    // checksum.
    if (m_controlFile->AddContribution(key, ContributionOf(*result))) recorded = true;
  }
  merge.EndResultIteration();
  m_controlFile->SyncConflictsFromContributions(key);
  if (m_controlFile->SetMergedFileChecksum(key, output.ComputeChecksum())) recorded = true;
  // The results and the output live in work, so it is cleared after the last record has been taken
  // from them.
  work.Clear();
  return recorded;
}

bool CHierarchyMergeManager::MergeImageContent(const Entry* entry, const VersionRef& source, const VersionRef& base,
                                               const VersionRef& target, const CCoreString& path, int64_t key) {
  CEngineDataInterface* data = m_dataManager;
  if (entry == nullptr || data == nullptr || !source.IsSet() || !base.IsSet() || !target.IsSet() || path.IsEmpty() ||
      m_controlFile == nullptr || key == -1 || !IsStagedPath(path)) {
    return false;
  }
  if (CountImageKinds(*data, source, base, target) != 3) return false;
  CCoreImage first;
  CCoreImage common;
  CCoreImage second;
  if (!data->LoadVersionImage(source.file, source.version, &first) ||
      !data->LoadVersionImage(base.file, base.version, &common) ||
      !data->LoadVersionImage(target.file, target.version, &second)) {
    return false;
  }
  // The result is saved in the source version's image format, whatever the other two use.
  const int32_t format = data->GetVersionImageFormat(source.file, source.version);
  CImageMergeManager merge;
  const int32_t merged = merge.Merge(&first, &common, &second);
  if (merged != CImageMergeManager::kMerged && merged != CImageMergeManager::kNothingToMerge) return false;
  uint64_t checksum = ~uint64_t{0};
  if (merge.SaveResult(&common, path, format, &checksum) != CImageMergeManager::kBuilt) return false;
  // Each flag narrows the one before it. Four changes on both sides with no conflicts and one
  // identical give 1, 1, 1; with two conflicts the flags are 1, 0, 0; with no change on both sides
  // they are 0, 0, 0.
  const bool changedOnBoth = merge.GetChangedOnBothSides() > 0;
  const bool settled = changedOnBoth && merge.GetConflicts() == 0;
  const bool identical = settled && merge.GetIdenticalOnBothSides() > 0;
  return m_controlFile->SetImageEntry(key, changedOnBoth ? 1 : 0, settled ? 1 : 0, identical ? 1 : 0, checksum);
}
