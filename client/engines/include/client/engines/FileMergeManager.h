#pragma once
// CFileMergeManager: the three-way text merge. It compares the base with
// each of two descendants (CFileComparisonManager), lines the two block
// lists up and walks them in base order, making one CFileMergeResultEntry
// per change of one side and per overlap of changes of both sides (a
// conflict; identical when both sides made the same change). It also writes
// the merged text without any user decision (WriteMergedText) and can
// normalise resource scripts before a merge. The merge editor and the
// project-tree content merge use it.
//
// The manager owns its entries and both comparisons. It borrows the three
// texts of the last Merge: the caller keeps them alive while entries are read
// or written out.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "client/engines/FileComparisonManager.h"
#include "client/engines/FileMergeResultEntry.h"
#include "foundation/CoreMap.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

class CFileMergeManager {
 public:
  // Results of Merge.
  static constexpr int32_t kMerged = 0;             // entries made, conflicts possible
  static constexpr int32_t kCannotCompare = 1;      // one of the two comparisons failed
  static constexpr int32_t kNoDifferences = 2;      // neither comparison found a block; no entries
  static constexpr int32_t kConflictNotStored = 3;  // the merge stopped at that conflict
  static constexpr int32_t kNothingStored = 4;      // no entry could be stored

  // Results of WriteMergedText and its steps.
  static constexpr int32_t kWritten = 0;
  static constexpr int32_t kNoMerge = 1;         // the last Merge gave neither 0 nor 2; output untouched
  static constexpr int32_t kLineEditFailed = 2;  // the output holds what was written so far
  static constexpr int32_t kCannotWrite = 3;     // a text of the merge is missing, or an entry cannot be written

  // No texts, no entries, both comparison results 1.
  CFileMergeManager();
  virtual ~CFileMergeManager();

  CFileMergeManager(const CFileMergeManager&) = delete;
  CFileMergeManager& operator=(const CFileMergeManager&) = delete;

  // Merges the two descendants against base; one of the results above. The
  // texts are kept (borrowed) for the queries and for WriteMergedText.
  [[nodiscard]] int32_t Merge(CReadOnlyTextFileManager& firstDescendant, CReadOnlyTextFileManager& base,
                              CReadOnlyTextFileManager& secondDescendant);
  // Forgets the texts and the conflict counts, clears the results and both
  // comparisons; both comparison results and the last merge result back to 1.
  void Reset();
  // Frees the line maps, deletes every entry, entry counter 0. True when
  // there were entries.
  bool ClearResults();

  // The entries in merged-text order, borrowed; null at the end. Every
  // GetFirstResult needs its EndResultIteration.
  [[nodiscard]] CFileMergeResultEntry* GetFirstResult();
  [[nodiscard]] CFileMergeResultEntry* GetNextResult();
  void EndResultIteration();
  [[nodiscard]] CFileMergeResultEntry* GetResult(int32_t number) const;
  // The conflict entries (identical or not), likewise.
  [[nodiscard]] CFileMergeResultEntry* GetFirstConflict();
  [[nodiscard]] CFileMergeResultEntry* GetNextConflict();
  void EndConflictIteration();
  [[nodiscard]] CFileMergeResultEntry* GetConflict(int32_t number) const;
  // Removes the entry from the results and the conflicts and deletes it;
  // false when no entry has the number.
  bool RemoveResult(int32_t number);
  // Recounts identical and open conflicts; true when there are conflicts.
  bool CountConflicts();
  [[nodiscard]] int32_t GetIdenticalConflictCount() const { return m_identicalConflicts; }
  [[nodiscard]] int32_t GetOpenConflictCount() const { return m_openConflicts; }
  [[nodiscard]] int32_t GetEntryCount() const { return m_results.GetCount(); }
  // Over all entries the larger of the two region heights.
  [[nodiscard]] int32_t GetTotalLineCount();
  // The line lies within the block's first range, both ends included.
  [[nodiscard]] static bool BlockContainsLine(const CFileComparisonResultEntry& block, int32_t line);

  // Base against the first (second) descendant; borrowed.
  [[nodiscard]] CFileComparisonManager& GetFirstComparison() { return m_firstComparison; }
  [[nodiscard]] CFileComparisonManager& GetSecondComparison() { return m_secondComparison; }
  [[nodiscard]] int32_t GetFirstComparisonResult() const { return m_firstComparisonResult; }
  [[nodiscard]] int32_t GetSecondComparisonResult() const { return m_secondComparisonResult; }
  // The texts of the last Merge; null after Reset. Borrowed.
  [[nodiscard]] CReadOnlyTextFileManager* GetFirstDescendant() const { return m_firstDescendant; }
  [[nodiscard]] CReadOnlyTextFileManager* GetBase() const { return m_base; }
  [[nodiscard]] CReadOnlyTextFileManager* GetSecondDescendant() const { return m_secondDescendant; }

  // --- Merged text output ------------------------------------------------------

  // Writes the merged text of the last Merge into output: one-sided and
  // identical changes are taken over, an open conflict is written as the
  // first side's lines followed by the second side's (no separators). The
  // output takes the base's lines in the form of the result: the three
  // texts' form when they share one, else the first descendant's when that
  // is UTF-8 or UTF-16, else UTF-8 with its mark; every line is converted
  // from its own form without loss. kNoMerge, output untouched, unless the
  // last Merge gave kMerged or kNoDifferences; kCannotWrite when a text is
  // missing (output untouched) or an entry cannot be written.
  // REQUIRES: base is the base of the last Merge.
  [[nodiscard]] int32_t WriteMergedText(CReadOnlyTextFileManager& base, CTextFileManager& output);
  // Writes one block's change at outputLine: a removed block deletes the
  // entry's base line count of lines; a changed block deletes them when
  // deleteBase is set and then inserts lineCount lines from record on; an
  // added block only inserts. kWritten, kLineEditFailed or kCannotWrite.
  [[nodiscard]] int32_t ApplyBlock(const CFileMergeResultEntry* entry, const CFileComparisonResultEntry* block,
                                   int32_t outputLine, int32_t lineCount, CTextFileManager& output,
                                   CReadOnlyTextFileLineEntry* record, bool deleteBase);
  [[nodiscard]] int32_t ApplyIdenticalChange(const CFileMergeResultEntry& entry, CTextFileManager& output);
  [[nodiscard]] int32_t ApplyConflict(const CFileMergeResultEntry& entry, CTextFileManager& output);
  // Deletes the output line at first as often as the range is long;
  // kLineEditFailed when a deletion fails, else kWritten (also without lines).
  [[nodiscard]] int32_t DeleteBaseLines(int32_t first, int32_t last, CTextFileManager& output);

  // When patterns is not empty and fileName matches it, normalises the
  // three texts (first descendant, base, second descendant) as resource
  // scripts; true when any of them changed.
  [[nodiscard]] static bool NormalizeResourceScripts(const CCoreString& fileName, const CCoreString& patterns,
                                                     CTextFileManager& firstDescendant, CTextFileManager& base,
                                                     CTextFileManager& secondDescendant);

 private:
  // The steps of Merge.
  void BuildLineMaps();
  void JoinOverlappingBlocks();
  void SplitRemovedBlocks();
  [[nodiscard]] int32_t Walk();
  void FoldAdjacentConflicts();
  void UnlinkMovedBlocks();
  void FreeLineMaps();

  // For each line of a descendant, the base line it stands against; -1 for none.
  static void BuildLineMap(CFileComparisonManager& comparison, int32_t descendantCount, int32_t baseCount,
                           std::vector<int32_t>& map);
  // Widens representative to the region of both blocks (r of the same
  // comparison): a changed block, or a removed (added) one when the region
  // holds no line of the descendant (the base).
  // representativeStart and rStart: the descendant lines where the blocks'
  // regions start (DescendantStarts). Returns where the widened one starts.
  static int32_t TakeIn(CFileComparisonResultEntry& representative, int32_t representativeStart,
                        const CFileComparisonResultEntry& r, int32_t rStart);
  // For each block of one comparison, in order, the descendant line where
  // its region starts.
  [[nodiscard]] static std::unordered_map<const CFileComparisonResultEntry*, int32_t> DescendantStarts(
      const std::vector<CFileComparisonResultEntry*>& blocks);
  // Both changes are the same.
  [[nodiscard]] bool SameChange(const CFileComparisonResultEntry& p, const CFileComparisonResultEntry& q) const;
  // A conflict's descendant end, followed forward through map.
  [[nodiscard]] static int32_t ExtendEnd(const std::vector<int32_t>& map, int32_t start, int32_t baseEnd,
                                         bool doubleInsertion);
  // Adds to results (and conflicts); false when it cannot be stored.
  [[nodiscard]] bool StoreEntry(CFileMergeResultEntry* entry);
  [[nodiscard]] static std::vector<CFileMergeResultEntry*> EntriesOf(CCoreMap& map);
  [[nodiscard]] std::vector<CFileMergeResultEntry*> GetEntries();
  [[nodiscard]] std::vector<CFileMergeResultEntry*> GetConflicts();
  void DeleteAllEntries();

  // Inserts count lines of descendant from record on at output line *line.
  [[nodiscard]] int32_t InsertLines(CTextFileManager& output, int32_t* line, int32_t count,
                                    CReadOnlyTextFileLineEntry* record, const CReadOnlyTextFileManager& descendant);
  // Record of line of descendant, or null.
  [[nodiscard]] static CReadOnlyTextFileLineEntry* LineOf(CReadOnlyTextFileManager* descendant, int32_t line);
  // The output's text starts as the base, in the output form.
  [[nodiscard]] bool PrepareOutput(CReadOnlyTextFileManager& base, CTextFileManager& output);

  CCoreMap m_results;
  CCoreMap m_conflicts;
  CFileComparisonManager m_firstComparison;
  CFileComparisonManager m_secondComparison;
  int32_t m_firstComparisonResult = 1;
  int32_t m_secondComparisonResult = 1;
  int32_t m_lastMergeResult = 1;
  int32_t m_entryCounter = 0;
  CReadOnlyTextFileManager* m_firstDescendant = nullptr;
  CReadOnlyTextFileManager* m_secondDescendant = nullptr;
  CReadOnlyTextFileManager* m_base = nullptr;
  int32_t m_identicalConflicts = 0;
  int32_t m_openConflicts = 0;
  // Indexed by descendant line; arrays, since every line of a descendant has
  // a slot.
  std::vector<int32_t> m_firstLineMap;
  std::vector<int32_t> m_secondLineMap;
  // The form lines are written in while WriteMergedText runs.
  TextFamily m_outputFamily = TextFamily::kPlain;
  TextKind m_outputKind = TextKind::kUtf8;
  bool m_convertLines = false;
};
