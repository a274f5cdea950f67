/*
 * Checks the difference generator against independent answers: a plain middle-snake search for
 * lines and a longest-common-subsequence table for characters. Random inputs come from fixed
 * seeds, and a trace names the trial or its texts. The line test parses two texts, lets the
 * generator mark them, feeds the same line checksums to the reference and compares only the number
 * of marks, since equally short edit scripts may mark different lines. The other tests fix the
 * edges: refused preparation, release of the work arrays, the overflow limit of the vector length,
 * and the decoding into code points by which characters are indexed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/engines/CodePoints.h"
#include "client/engines/ComparisonGenerator.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

// The difference search written out step by step as the engine's design
// gives it, over all elements, with no filtering. Its vectors are wider
// than 2 x (n + m) + 8 entries with the offset n + m + 1, since that offset
// leaves some visited diagonals outside such a vector.
class ReferenceSearch {
 public:
  ReferenceSearch(std::vector<uint64_t> first, std::vector<uint64_t> second)
      : m_first(std::move(first)), m_second(std::move(second)) {
    const int64_t n = static_cast<int64_t>(m_first.size());
    const int64_t m = static_cast<int64_t>(m_second.size());
    m_firstMarks.assign(m_first.size(), 0);
    m_secondMarks.assign(m_second.size(), 0);
    // Both vectors are indexed by the diagonal k = x - y, which can be negative, so m_offset moves
    // it into range. With n = 3 and m = 2 the padding is 13, the vectors hold 44 entries and the
    // offset is 19.
    const int64_t padding = n + m + 8;
    m_forward.assign(static_cast<size_t>(2 * (n + m) + 8 + 2 * padding), 0);
    m_backward.assign(m_forward.size(), 0);
    m_offset = n + m + 1 + padding;
  }

  // Marks the differences within [fl, fh) and [sl, sh). Equal ends are trimmed first; once one
  // side is empty, whatever the other still holds is a difference. Otherwise the range is split at
  // a point on a shortest path: the left part recurses and the loop goes on with the right part.
  // For abc against abXc the trims leave only X, which is marked on the second side.
  void MarkDifferences(int32_t fl, int32_t fh, int32_t sl, int32_t sh) {
    for (;;) {
      while (fl < fh && sl < sh && m_first[fl] == m_second[sl]) {
        ++fl;
        ++sl;
      }
      // Both trims stop at the low bounds, so no element is matched twice: for aa against a the
      // prefix uses up the only pair, and this loop does not run.
      while (fl < fh && sl < sh && m_first[fh - 1] == m_second[sh - 1]) {
        --fh;
        --sh;
      }
      if (fl == fh) {
        for (int32_t i = sl; i < sh; ++i) m_secondMarks[i] = 1;
        return;
      }
      if (sl == sh) {
        for (int32_t i = fl; i < fh; ++i) m_firstMarks[i] = 1;
        return;
      }
      int32_t x = 0;
      int32_t y = 0;
      FindMiddleSnake(fl, fh, sl, sh, &x, &y);
      MarkDifferences(fl, x, sl, y);
      fl = x;
      sl = y;
    }
  }

  // Marks are 0 or 1, so the sum is the length of the edit script: deletions from the first side
  // plus insertions from the second.
  [[nodiscard]] int64_t MarkedCount() const {
    return std::count(m_firstMarks.begin(), m_firstMarks.end(), 1) +
           std::count(m_secondMarks.begin(), m_secondMarks.end(), 1);
  }

 private:
  // at() throws on a diagonal outside the vector, so a wrong offset fails the test and does not
  // read foreign memory.
  int32_t& F(int32_t k) { return m_forward.at(static_cast<size_t>(k + m_offset)); }
  int32_t& B(int32_t k) { return m_backward.at(static_cast<size_t>(k + m_offset)); }

  // Searches forwards from (fl, sl) and backwards from (fh, sh), allowing one more edit each
  // round, until both meet on a diagonal. F(k) is the largest x reached forwards on diagonal k,
  // B(k) the smallest reached backwards. The caller must have trimmed equal ends and dealt with
  // empty sides.
  void FindMiddleSnake(int32_t fl, int32_t fh, int32_t sl, int32_t sh, int32_t* rx, int32_t* ry) {
    const int32_t n = (fh - fl) + (sh - sl);
    const int32_t k0 = fl - sl;
    const int32_t k1 = fh - sh;
    const int32_t delta = (fh - fl) - (sh - sl);
    // The parity of delta decides which pass can find the meeting. With odd delta a forward step
    // meets the backward values of the round before; with even delta a backward step meets the
    // forward values of the same round.
    const bool odd = (delta & 1) != 0;
    // Seeds beside the start diagonals: in round 0 the loops read F(k0 + 1) and B(k1 - 1), which
    // makes the searches start at fl and fh.
    F(k0 + 1) = fl;
    B(k1 - 1) = fh;
    // Deleting one range and inserting the other takes n edits, so a path of at most n exists, and
    // two searches sharing its edits meet within these rounds.
    for (int32_t d = 0; d <= n / 2 + 1; ++d) {
      for (int32_t k = k0 - d; k <= k0 + d; k += 2) {
        int32_t x = 0;
        // The lowest diagonal can only be entered from k + 1 by an insertion, which keeps x.
        // Elsewhere a deletion from k - 1 adds 1 to x, and the insertion is taken when it reaches
        // at least as far.
        if (k == k0 - d) {
          x = F(k + 1);
        } else {
          x = F(k - 1) + 1;
          if (k < k0 + d && F(k + 1) >= x) x = F(k + 1);
        }
        int32_t y = x - k;
        while (x < fh && y < sh && m_first[x] == m_second[y]) {
          ++x;
          ++y;
        }
        F(k) = x;
        // Only the diagonals strictly between k1 - d and k1 + d can hold backward values of this
        // search. Entries beyond them may be left from an earlier call, since the vectors are not
        // cleared in between.
        if (odd && k1 - d < k && k < k1 + d && B(k) <= F(k)) {
          *rx = F(k);
          *ry = F(k) - k;
          return;
        }
      }
      for (int32_t k = k1 - d; k <= k1 + d; k += 2) {
        int32_t x = 0;
        // Mirror of the forward step: the highest diagonal is entered from k - 1 with x unchanged,
        // the others take the smaller of the two candidates, since backwards a smaller x is
        // further along.
        if (k == k1 + d) {
          x = B(k - 1);
        } else {
          x = B(k + 1) - 1;
          if (k > k1 - d && B(k - 1) < x) x = B(k - 1);
        }
        int32_t y = x - k;
        while (x > fl && y > sl && m_first[x - 1] == m_second[y - 1]) {
          --x;
          --y;
        }
        B(k) = x;
        // The forward pass of this round is complete, so here the ends k0 - d and k0 + d count
        // too.
        if (!odd && k0 - d <= k && k <= k0 + d && B(k) <= F(k)) {
          *rx = F(k);
          *ry = F(k) - k;
          return;
        }
      }
    }
    ADD_FAILURE() << "no middle snake";
    *rx = fh;
    *ry = sh;
  }

  std::vector<uint64_t> m_first;
  std::vector<uint64_t> m_second;
  std::vector<uint8_t> m_firstMarks;
  std::vector<uint8_t> m_secondMarks;
  std::vector<int32_t> m_forward;
  std::vector<int32_t> m_backward;
  int64_t m_offset = 0;
};

int64_t MarkedCount(const CComparisonGenerator& generator) {
  int64_t count = 0;
  for (int32_t i = 0; i < generator.GetFirstCount(); ++i) count += generator.IsFirstMarked(i) ? 1 : 0;
  for (int32_t i = 0; i < generator.GetSecondCount(); ++i) count += generator.IsSecondMarked(i) ? 1 : 0;
  return count;
}

std::vector<uint64_t> LineCRCs(CReadOnlyTextFileManager& text) {
  std::vector<uint64_t> values;
  for (CReadOnlyTextFileLineEntry* line = text.GetLineRecord(0); line != nullptr; line = line->GetNextLine()) {
    values.push_back(line->GetCRC());
  }
  return values;
}

// Texts of count lines drawn from an alphabet of `kinds` lines (the empty
// line among them), so that lines repeat and some occur on one side only.
std::string RandomText(std::mt19937& random, int32_t count, int32_t kinds, int32_t salt) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    const auto kind = static_cast<int32_t>(random() % static_cast<uint32_t>(kinds));
    // One in eight lines is unique to its text.
    if (random() % 8 == 0) {
      // The salt differs between the two sides, so such a line finds no equal on the other one,
      // even at the same position.
      text += "only " + std::to_string(salt) + " " + std::to_string(i);
    } else if (kind != 0) {
      text += "line " + std::to_string(kind);
    }
    text += '\n';
  }
  return text;
}

TEST(ComparisonGeneratorTest, MarksAsManyLinesAsTheUnfilteredSearch) {
  std::mt19937 random(20261217);
  // Reused: a line list is costly to build and Parse drops what it held.
  CReadOnlyTextFileManager first;
  CReadOnlyTextFileManager second;
  for (int trial = 0; trial < 600; ++trial) {
    const auto firstCount = static_cast<int32_t>(1 + random() % 120);
    const auto secondCount = static_cast<int32_t>(1 + random() % 120);
    const auto kinds = static_cast<int32_t>(1 + random() % 12);
    const std::string firstBytes = RandomText(random, firstCount, kinds, 1);
    const std::string secondBytes = RandomText(random, secondCount, kinds, 2);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_EQ(first.Parse(firstBytes.data(), static_cast<int64_t>(firstBytes.size())), TextFileReadResult::kOk);
    ASSERT_EQ(second.Parse(secondBytes.data(), static_cast<int64_t>(secondBytes.size())), TextFileReadResult::kOk);

    CComparisonGenerator generator;
    ASSERT_TRUE(generator.PrepareLines(first, second));
    ReferenceSearch reference(LineCRCs(first), LineCRCs(second));
    // The line counts must equal the lengths of the checksum lists, since the reference indexes
    // its vectors up to these bounds unchecked.
    reference.MarkDifferences(0, first.GetLineCount(), 0, second.GetLineCount());
    EXPECT_EQ(MarkedCount(generator), reference.MarkedCount());
  }
}

// The marks must leave a common subsequence: the unmarked elements of both
// sides, in order, are equal, and there are as many as the longest one has.
TEST(ComparisonGeneratorTest, UnmarkedCharactersFormALongestCommonSubsequence) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 400; ++trial) {
    std::string first;
    std::string second;
    const auto alphabet = static_cast<uint32_t>(1 + random() % 6);
    // The length is drawn once, in the loop's first clause, and lies between 1 and 40. The letters
    // are ASCII, so a byte index below is also a code point index.
    for (uint32_t i = 0, n = 1 + random() % 40; i < n; ++i) first += static_cast<char>('a' + random() % alphabet);
    for (uint32_t i = 0, n = 1 + random() % 40; i < n; ++i) second += static_cast<char>('a' + random() % alphabet);
    SCOPED_TRACE(first + " / " + second);
    CComparisonGenerator generator;
    ASSERT_TRUE(generator.PrepareCharacters(CCoreString(first.c_str()), CCoreString(second.c_str())));
    std::string firstKept;
    std::string secondKept;
    for (size_t i = 0; i < first.size(); ++i) {
      if (!generator.IsFirstMarked(static_cast<int32_t>(i))) firstKept += first[i];
    }
    for (size_t i = 0; i < second.size(); ++i) {
      if (!generator.IsSecondMarked(static_cast<int32_t>(i))) secondKept += second[i];
    }
    EXPECT_EQ(firstKept, secondKept);
    // lcs[i][j] is the length for the first i and first j characters; row and column 0 stay 0 for
    // an empty prefix. For ab against b, lcs[2][1] sees equal characters and takes lcs[1][0] + 1 =
    // 1.
    std::vector<std::vector<int32_t>> lcs(first.size() + 1, std::vector<int32_t>(second.size() + 1, 0));
    for (size_t i = 1; i <= first.size(); ++i) {
      for (size_t j = 1; j <= second.size(); ++j) {
        lcs[i][j] = first[i - 1] == second[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
      }
    }
    EXPECT_EQ(static_cast<int32_t>(firstKept.size()), lcs[first.size()][second.size()]);
  }
}

TEST(ComparisonGeneratorTest, CharacterMarksBelongToCodePoints) {
  // "é" is two bytes; the mark of "e" must be the fourth, not a byte index.
  CComparisonGenerator generator;
  ASSERT_TRUE(generator.PrepareCharacters(CCoreString("caf\xC3\xA9!"), CCoreString("cafe!")));
  // The first text has six bytes but five code points. Marked by byte, index 4 would be marked as
  // well, being the second byte of "é".
  EXPECT_EQ(generator.GetFirstCount(), 5);
  EXPECT_EQ(generator.GetSecondCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(generator.IsFirstMarked(i), i == 3) << i;
    EXPECT_EQ(generator.IsSecondMarked(i), i == 3) << i;
  }
  // An index outside the text answers false, so a caller may ask about a record that has no
  // character.
  EXPECT_FALSE(generator.IsFirstMarked(5));
  EXPECT_FALSE(generator.IsSecondMarked(-1));
}

TEST(ComparisonGeneratorTest, PreparationNeedsElementsOnBothSides) {
  CComparisonGenerator generator;
  EXPECT_FALSE(generator.PrepareCharacters(CCoreString(""), CCoreString("a")));
  EXPECT_FALSE(generator.PrepareCharacters(CCoreString("a"), CCoreString("")));
  CReadOnlyTextFileManager empty;
  CReadOnlyTextFileManager text;
  ASSERT_EQ(text.Parse("a\n", 2), TextFileReadResult::kOk);
  EXPECT_FALSE(generator.PrepareLines(empty, text));
  EXPECT_FALSE(generator.PrepareLines(text, empty));
  // The refused preparations left no work arrays behind, so there is nothing to release.
  EXPECT_FALSE(generator.ReleaseWorkspace());
}

// The result tells whether arrays were held. After a release both counts are 0, so a loop over the
// elements runs zero times.
TEST(ComparisonGeneratorTest, ReleaseWorkspaceFreesTheArraysOnce) {
  CComparisonGenerator generator;
  ASSERT_TRUE(generator.PrepareCharacters(CCoreString("ab"), CCoreString("ac")));
  EXPECT_TRUE(generator.ReleaseWorkspace());
  EXPECT_EQ(generator.GetFirstCount(), 0);
  EXPECT_EQ(generator.GetSecondCount(), 0);
  EXPECT_FALSE(generator.ReleaseWorkspace());
}

// The length is 2 * (first + second) + 8 and has to fit in a signed 32-bit integer: 3 and 5 give
// 24. A sum of 1073741819 gives 2147483646, which fits; one more gives 2147483648, which does not.
// A refused case, a negative count included, sets the length to 0, and the start value -1 shows
// that it was written.
TEST(ComparisonGeneratorTest, VectorLengthIsCheckedIn64Bits) {
  struct Case {
    int64_t first;
    int64_t second;
    bool fits;
    int64_t length;
  };
  const Case cases[] = {
      {0, 0, true, 8},
      {3, 5, true, 24},
      {(INT32_MAX - 8) / 2 - 10, 10, true, INT32_MAX - 1},
      {(INT32_MAX - 8) / 2, 1, false, 0},
      {INT32_MAX, INT32_MAX, false, 0},
      {-1, 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    int64_t length = -1;
    EXPECT_EQ(CComparisonGenerator::GetVectorLength(c.first, c.second, &length), c.fits);
    EXPECT_EQ(length, c.length);
  }
}

// A byte outside any valid sequence becomes kInvalidByteBase plus that byte, and decoding goes on
// with the next one: E2 82 z gives two such values and then z. A UTF-16 pair is joined into one
// value, while a lone surrogate keeps its own.
TEST(CodePointsTest, OneValuePerCodePointAndPerInvalidByte) {
  struct Case {
    const char* name;
    CCoreString text;
    std::vector<uint32_t> expected;
  };
  CCoreString wide;
  wide.AssignWide(u"a\U0001F600\xD800z");
  const Case cases[] = {
      {"ascii", CCoreString("ab"), {'a', 'b'}},
      {"two to four bytes", CCoreString("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), {0xE9, 0x20AC, 0x1F600}},
      {"stray continuation", CCoreString("a\x80"), {'a', kInvalidByteBase + 0x80}},
      {"cut sequence", CCoreString("\xE2\x82z"), {kInvalidByteBase + 0xE2, kInvalidByteBase + 0x82, 'z'}},
      {"overlong", CCoreString("\xC0\xAF"), {kInvalidByteBase + 0xC0, kInvalidByteBase + 0xAF}},
      {"surrogate in UTF-8",
       CCoreString("\xED\xA0\x80"),
       {kInvalidByteBase + 0xED, kInvalidByteBase + 0xA0, kInvalidByteBase + 0x80}},
      {"UTF-16 pair and lone surrogate", wide, {'a', 0x1F600, 0xD800, 'z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> codePoints;
    DecodeCodePoints(c.text, &codePoints);
    EXPECT_EQ(codePoints, c.expected);
  }
}

}  // namespace
