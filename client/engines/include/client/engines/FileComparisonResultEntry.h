#pragma once
// CFileComparisonResultEntry: one difference block of a line comparison,
// held by the CFileComparisonManager that made it. The comparison windows,
// the three-way merge and the project-tree views read blocks; only the
// manager (and the merge, through RenumberBlocks) changes them.
//
// Line ranges are 0-based and inclusive. An added block's first range is
// one line, the line before which the lines were added (the first text's
// line count when they were added at the end); a removed block's second
// range likewise names one line of the second text.
//
// Thread safety: belongs to its manager's thread.

#include <cstdint>

#include "foundation/CoreString.h"

class CFileComparisonManager;

class CFileComparisonResultEntry {
 public:
  // Kinds of block.
  static constexpr int32_t kAdded = 0;    // lines only the second text has
  static constexpr int32_t kRemoved = 1;  // lines only the first text has
  static constexpr int32_t kChanged = 2;  // lines changed between the texts

  // Kind 0, all four lines 0, number -1, partner -1, no owner.
  CFileComparisonResultEntry();
  virtual ~CFileComparisonResultEntry();

  CFileComparisonResultEntry(const CFileComparisonResultEntry&) = delete;
  CFileComparisonResultEntry& operator=(const CFileComparisonResultEntry&) = delete;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  [[nodiscard]] int32_t GetFirstStart() const { return m_firstStart; }
  [[nodiscard]] int32_t GetFirstEnd() const { return m_firstEnd; }
  [[nodiscard]] int32_t GetSecondStart() const { return m_secondStart; }
  [[nodiscard]] int32_t GetSecondEnd() const { return m_secondEnd; }
  void SetFirstRange(int32_t start, int32_t end) {
    m_firstStart = start;
    m_firstEnd = end;
  }
  void SetSecondRange(int32_t start, int32_t end) {
    m_secondStart = start;
    m_secondEnd = end;
  }
  // The block's position in its manager's list, 0-based; -1 before it is stored.
  [[nodiscard]] int32_t GetNumber() const { return m_number; }
  void SetNumber(int32_t number) { m_number = number; }
  // For a moved block, the number of the block it was moved from or to; else -1.
  [[nodiscard]] int32_t GetPartner() const { return m_partner; }
  void SetPartner(int32_t partner) { m_partner = partner; }
  // The manager whose texts the ranges refer to; null when none. Borrowed.
  [[nodiscard]] CFileComparisonManager* GetOwner() const { return m_owner; }
  void SetOwner(CFileComparisonManager* owner) { m_owner = owner; }

  // end - start + 1 on each side; GetLineCount the larger of the two.
  [[nodiscard]] int32_t GetFirstLineCount() const { return m_firstEnd - m_firstStart + 1; }
  [[nodiscard]] int32_t GetSecondLineCount() const { return m_secondEnd - m_secondStart + 1; }
  [[nodiscard]] int32_t GetLineCount() const;
  // This block's first start minus other's when this block starts later in
  // the first text and is not an added block; else 0.
  [[nodiscard]] int32_t GetStartOffset(const CFileComparisonResultEntry& other) const;
  // The block's lines (of the first text for a removed block, of the second
  // for an added one), each trimmed of blanks, tabs, CR and LF at both ends;
  // lines then empty are skipped and the rest joined with "\n", so that
  // different line splits never give one text. Empty for a changed block,
  // without owner or texts.
  [[nodiscard]] CCoreString GetText() const;
  // CRC-32 (all-ones start, final inversion) of GetText's bytes; -1 for a
  // changed block or when the owner has no texts.
  [[nodiscard]] int32_t GetChecksum() const;

 private:
  int32_t m_kind = kAdded;
  int32_t m_firstStart = 0;
  int32_t m_firstEnd = 0;
  int32_t m_secondStart = 0;
  int32_t m_secondEnd = 0;
  int32_t m_number = -1;
  int32_t m_partner = -1;
  CFileComparisonManager* m_owner = nullptr;
};
