#pragma once
// A small merge for the merge editor's tests: three texts merged into a
// real three-way model, the merged text written as the engine writes it,
// and a control-file entry built with the engine's records (one
// contribution per merge result, the conflicts of the file), all held for
// the editor as its host. Verbs read and change the merged text.

#include <memory>
#include <string>
#include <vector>

#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/MergeControlFile.h"
#include "client/textcompare/model/FileMergeEditModel.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

class CMergeEditTestFixture : public CFileMergeEditModelHost {
 public:
  static constexpr int64_t kFileId = 700;
  // Base l0..l6; the source changes l1 and l5, the target l1, l3 and l5:
  // conflicts at l1 and l5 and a one-sided change of the target at l3.
  static constexpr const char* kBase = "l0\nl1\nl2\nl3\nl4\nl5\nl6\n";
  static constexpr const char* kSource = "l0\nS1\nl2\nl3\nl4\nS5\nl6\n";
  static constexpr const char* kTarget = "l0\nT1\nl2\nT3\nl4\nT5\nl6\n";

  CMergeEditTestFixture() = default;

  [[nodiscard]] CMergeControlFileEntry* FindControlFileEntry() override { return m_control.FindFileEntry(kFileId); }
  [[nodiscard]] CFileDisplayManagerThreeWay* GetThreeWayModel() override { return m_hasMerge ? &m_three : nullptr; }
  void RefreshUnresolvedCount() override { ++refreshes; }

  // Merges the texts, writes the merged text, records the merge's
  // contributions and conflicts, and loads the editor. False when any
  // step fails.
  bool BuildMerge(const std::string& base = kBase, const std::string& source = kSource,
                  const std::string& target = kTarget, bool load = true) {
    if (!Parse(m_base, base) || !Parse(m_source, source) || !Parse(m_target, target)) return false;
    if (m_three.BuildThreeWay(m_source, m_base, m_target) != CFileDisplayManager::kBuilt) return false;
    m_hasMerge = true;
    CFileMergeManager& merge = m_three.GetMerge();
    if (merge.WriteMergedText(m_base, m_merged) != CFileMergeManager::kWritten) return false;
    CHierarchyMergeFileEntry conflicts;
    conflicts.m_fileId = kFileId;
    for (CFileMergeResultEntry* result = merge.GetFirstResult(); result != nullptr; result = merge.GetNextResult()) {
      if (!m_control.AddContribution(kFileId, ContributionOf(*result))) return false;
      if (result->IsConflict()) {
        auto record = std::make_unique<CHierarchyMergeFileConflictResult>();
        record->m_number = result->GetNumber();
        record->m_firstValue = result->GetMergedFirstLine();
        record->m_secondValue = result->GetMergedLastLine();
        record->m_resolved = result->IsIdenticalConflict() ? 1 : 0;
        conflicts.m_results[result->GetNumber()] = std::move(record);
      }
    }
    merge.EndResultIteration();
    if (!conflicts.m_results.empty() && !m_control.AddFileConflicts(&conflicts)) return false;
    (void)m_control.SyncConflictsFromContributions(kFileId);
    (void)m_control.SetMergedFileChecksum(kFileId, m_merged.ComputeChecksum());
    return !load || Load();
  }

  // The merged text alone, with the records given (no three-way model).
  bool BuildText(const std::string& merged, const std::vector<CMergeControlContribution>& records, bool load = true) {
    (void)m_merged.Clear();
    if (!merged.empty() && m_merged.Parse(merged.data(), static_cast<int64_t>(merged.size())) != TextFileReadResult::kOk) {
      return false;
    }
    for (const CMergeControlContribution& values : records) {
      if (!m_control.AddContribution(kFileId, values)) return false;
    }
    if (records.empty()) (void)m_control.SetMergedFileChecksum(kFileId, 0);
    return !load || Load();
  }

  bool Load() {
    model.SetHost(this);
    model.SetMergedText(&m_merged);
    return model.Load("merged.txt");
  }

  [[nodiscard]] std::vector<std::string> Lines() const { return model.GetLinesUtf8(); }
  [[nodiscard]] CTextFileManager& MergedText() { return m_merged; }
  [[nodiscard]] CMergeControlFile& Control() { return m_control; }
  [[nodiscard]] CReadOnlyTextFileManager& Base() { return m_base; }
  [[nodiscard]] CReadOnlyTextFileManager& Source() { return m_source; }
  [[nodiscard]] CReadOnlyTextFileManager& Target() { return m_target; }
  [[nodiscard]] CMergeControlEntryFileContribution* Record(int32_t number) {
    CMergeControlFileEntry* entry = FindControlFileEntry();
    return entry != nullptr ? entry->GetContribution(number) : nullptr;
  }
  [[nodiscard]] CMergeControlEntryFileConflict* Conflict(int32_t number) {
    CMergeControlFileEntry* entry = FindControlFileEntry();
    return entry != nullptr ? entry->GetConflict(number) : nullptr;
  }
  // The numbers of the conflict records and of the one-sided change.
  [[nodiscard]] std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    for (const auto& [number, record] : FindControlFileEntry()->m_contributions) numbers.push_back(number);
    return numbers;
  }
  // Every row's owner and marks, "owner:mark,mark".
  [[nodiscard]] std::vector<std::string> RowOwners() const {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < model.GetRowCount(); ++r) {
      CFileDisplayEntry* row = model.GetRow(r);
      const CFileDisplayDeleteContributionInfo& marks = row->GetDeleteContributions();
      std::string text = std::to_string(row->GetContribution());
      if (marks.GetFirst().m_contribution != -1) text += ":" + std::to_string(marks.GetFirst().m_contribution);
      if (marks.GetSecond().m_contribution != -1) text += "," + std::to_string(marks.GetSecond().m_contribution);
      rows.push_back(text);
    }
    return rows;
  }
  // Flags and merged ranges of every record, for comparing states.
  [[nodiscard]] std::vector<std::string> RecordStates() {
    using F = CMergeContributionFlags;
    std::vector<std::string> states;
    for (const auto& [number, r] : FindControlFileEntry()->m_contributions) {
      states.push_back(std::to_string(number) + " p" + std::to_string(F::IsPresent(*r)) + " s" +
                       std::to_string(F::IsSourceIncluded(*r)) + " t" + std::to_string(F::IsTargetIncluded(*r)) +
                       " e" + std::to_string(F::IsEdited(*r)) + " r" + std::to_string(F::IsResolved(*r)) + " " +
                       std::to_string(r->m_mergedFirst) + ".." + std::to_string(r->m_mergedLast));
    }
    return states;
  }

  void Caret(int32_t row, int32_t column) {
    model.View().ClearSelection();
    model.View().SetCaret(row, column);
  }
  void Select(int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) {
    model.View().SetSelection(startRow, startColumn, endRow, endColumn);
    model.View().SetCaret(endRow, endColumn + 1);
  }
  void Type(const std::u32string& text) {
    for (const char32_t c : text) (void)model.TypeCharacter(c);
  }
  int32_t UndoAll() {
    int32_t count = 0;
    while (model.Undo().CanUndo() && model.UndoWithConfirmation([] { return true; })) ++count;
    return count;
  }

  CFileMergeEditModel model;
  int refreshes = 0;

 private:
  static bool Parse(CReadOnlyTextFileManager& text, const std::string& bytes) {
    return bytes.empty() || text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())) == TextFileReadResult::kOk;
  }
  // The record the content merge stores for a result.
  static CMergeControlContribution ContributionOf(const CFileMergeResultEntry& entry) {
    CMergeControlContribution values;
    values.number = entry.GetNumber();
    values.mergedFirst = entry.GetMergedFirstLine();
    values.mergedLast = entry.GetMergedLastLine();
    values.side = entry.GetSide();
    values.blockKind = entry.GetBlockKind();
    values.conflictFlag = entry.IsConflict() ? 1 : 0;
    values.identical = entry.IsIdenticalConflict() ? 1 : 0;
    return values;
  }

  CReadOnlyTextFileManager m_base;
  CReadOnlyTextFileManager m_source;
  CReadOnlyTextFileManager m_target;
  CFileDisplayManagerThreeWay m_three;
  bool m_hasMerge = false;
  CTextFileManager m_merged;
  CMergeControlFile m_control;
};
