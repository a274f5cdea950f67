#pragma once
// CFileComparisonManager: the line comparison. It compares two line lists
// and turns the difference engine's marks into an ordered list of blocks
// (CFileComparisonResultEntry): changed lines inside unequal runs are paired
// by their character counts, blocks are slid down over repeated lines, a
// removed and an added block of the same text become a moved pair, and
// repeated neighbouring blocks are folded together. The text comparison
// windows, the three-way merge and the project-tree views (CompareAndCount)
// use it.
//
// The manager owns every block it holds. It borrows both texts: the caller
// keeps them alive while it reads blocks. A manager may be reused for any
// number of comparisons.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <vector>

#include "client/engines/ComparisonGenerator.h"
#include "client/engines/FileComparisonPercentageChangeCalculator.h"
#include "client/engines/FileComparisonResultEntry.h"
#include "foundation/CoreMap.h"
#include "foundation/ReadOnlyTextFileManager.h"

class CFileComparisonManager : public CComparisonGenerator {
 public:
  // Results of Compare.
  static constexpr int32_t kCompared = 0;
  static constexpr int32_t kCannotCompare = 1;

  // No texts, no blocks.
  CFileComparisonManager();
  // Deletes every block.
  ~CFileComparisonManager() override;

  // Drops the previous results, keeps both texts and builds the blocks.
  // kCompared (possibly with no blocks) or kCannotCompare when the
  // difference engine cannot run: no memory, or counts whose search would
  // not fit 32-bit indexes. When one text has no lines, every line of the
  // other is a block of its own.
  [[nodiscard]] int32_t Compare(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second);
  // Compare, then the counts of GetStatistics (all 0 on entry and when it
  // fails), then Reset: the manager holds neither texts nor blocks
  // afterwards. Returns Compare's result.
  // REQUIRES: the four pointers are not null.
  [[nodiscard]] int32_t CompareAndCount(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second,
                                        int32_t* added, int32_t* changed, int32_t* removed, int32_t* moved);

  // The blocks in text order, borrowed; null at the end. Every
  // GetFirstResult needs its EndResultIteration.
  [[nodiscard]] CFileComparisonResultEntry* GetFirstResult();
  [[nodiscard]] CFileComparisonResultEntry* GetNextResult();
  void EndResultIteration();
  // The block with this number, borrowed; null when none has it.
  [[nodiscard]] CFileComparisonResultEntry* GetResult(int32_t number) const;
  // The next block number, which equals the number of blocks.
  [[nodiscard]] int32_t GetBlockCounter() const { return m_blockCounter; }
  // Sum over the blocks of GetLineCount; 0 without blocks.
  [[nodiscard]] int32_t GetChangedLineCount();
  // Lines added, changed, removed and moved (a moved pair counts once, by
  // its added block). False without blocks; the counts are 0 then.
  // REQUIRES: the four pointers are not null.
  [[nodiscard]] bool GetStatistics(int32_t* added, int32_t* changed, int32_t* removed, int32_t* moved);
  // Deletes every block (after ReleaseWorkspace); block counter 0. True
  // when there were blocks.
  bool ClearResults();
  // Forgets both texts and clears the results.
  void Reset();
  // Replaces the results by blocks, in this order: they are numbered 0, 1,
  // 2, ..., take this manager as owner, and every partner number is
  // translated from the old numbering to the new (-1 when its block is not
  // listed). The manager takes ownership of listed blocks it did not hold
  // (allocated with new) and deletes the held blocks that are not listed.
  // False, nothing changed, for an empty list, a null entry or a block
  // listed twice.
  [[nodiscard]] bool RenumberBlocks(const std::vector<CFileComparisonResultEntry*>& blocks);

  // Also frees the pairing buffer.
  bool ReleaseWorkspace() override;

  // The texts of the last Compare; null after Reset. Borrowed.
  [[nodiscard]] CReadOnlyTextFileManager* GetFirstText() const { return m_firstText; }
  [[nodiscard]] CReadOnlyTextFileManager* GetSecondText() const { return m_secondText; }

  // The score of a line of the shorter side against a line of the longer
  // side of a change run (see CFileComparisonPercentageChangeCalculator);
  // the first text's line is always scored against the second text's. 1.0
  // for a line the texts do not have.
  [[nodiscard]] double GetLineDifference(int32_t shorterLine, int32_t longerLine, bool shorterIsFirst);

 protected:
  // The steps of Compare, in their order: BuildBlocks, SlideBlocks,
  // LinkMovedBlocks, MergeRepeatedBlocks, SlideBlocks.
  // REQUIRES for BuildBlocks: PrepareLines succeeded for both texts.
  void BuildBlocks();
  // Blocks for the change run of first lines [firstLow, firstHigh) and
  // second lines [secondLow, secondHigh), whose lengths differ.
  void PairChangedLines(int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh);
  void SlideBlocks();
  void LinkMovedBlocks();
  void MergeRepeatedBlocks();

  // Sets both texts without comparing them.
  void SetTexts(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second);
  // A new block at the end of the results, with the next number and the
  // kind fix-ups (a first end at or past the first text's count makes it
  // added; then a second end at or past the second's makes it removed).
  // Borrowed; null when it cannot be allocated or stored.
  CFileComparisonResultEntry* AddBlock(int32_t kind, int32_t firstStart, int32_t firstEnd, int32_t secondStart,
                                       int32_t secondEnd);
  // The blocks in order, borrowed.
  [[nodiscard]] std::vector<CFileComparisonResultEntry*> GetBlocks();

 private:
  // A new block at the end of the results as it stands (no fix-ups).
  CFileComparisonResultEntry* StoreBlock(int32_t kind, int32_t firstStart, int32_t firstEnd, int32_t secondStart,
                                         int32_t secondEnd);
  // Lines are equal when their CRCs are; a line that does not exist equals nothing.
  [[nodiscard]] static bool LinesEqual(CReadOnlyTextFileManager* a, int32_t lineA, CReadOnlyTextFileManager* b,
                                       int32_t lineB);
  [[nodiscard]] int32_t FirstCount() const;
  [[nodiscard]] int32_t SecondCount() const;
  // One fold of MergeRepeatedBlocks; true when s was folded into r.
  [[nodiscard]] bool FoldRepeated(CFileComparisonResultEntry& r, const CFileComparisonResultEntry& s);

  CCoreMap m_results;
  int32_t m_blockCounter = 0;
  CReadOnlyTextFileManager* m_firstText = nullptr;
  CReadOnlyTextFileManager* m_secondText = nullptr;
  CFileComparisonPercentageChangeCalculator m_calculator;
  // The pairing buffer, reused across the change runs of a comparison and
  // only grown.
  std::vector<double> m_scores;
  std::vector<int32_t> m_positions;
  std::vector<uint8_t> m_paired;
};
