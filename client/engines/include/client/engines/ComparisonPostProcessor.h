#pragma once
// CComparisonPostProcessor: the character refinement of a changed line pair.
// The text views mark, in both lines' character records, every character
// that CComparisonGenerator::PrepareCharacters marked (state 2), and hand
// both record arrays and texts to Process, which pairs the characters,
// classifies the unmatched ones as removed or added, records in link slots
// where each change attaches to the other line, merges changed runs that
// repeat across short unchanged gaps and shifts changes left onto
// character boundaries.
//
// One record per code point (see CodePoints.h); the texts are compared by
// code point. Process never touches a record at or beyond its array's count,
// whatever the texts hold.
//
// Thread safety: none; one line pair at a time on the caller's thread. The
// record arrays are borrowed.

#include <cstdint>
#include <vector>

#include "client/engines/CharacterRecord.h"
#include "foundation/CoreString.h"

class CComparisonPostProcessor {
 public:
  // The bracket characters that stop a shift to the left.
  static constexpr const char* kBracketCharacters = "()[]";

  CComparisonPostProcessor();
  virtual ~CComparisonPostProcessor();

  CComparisonPostProcessor(const CComparisonPostProcessor&) = delete;
  CComparisonPostProcessor& operator=(const CComparisonPostProcessor&) = delete;

  // The records (borrowed; count of them) and text of each line.
  void SetFirstLine(CharacterRecord* records, int32_t count, const CCoreString& text);
  void SetSecondLine(CharacterRecord* records, int32_t count, const CCoreString& text);

  // Pairs, classifies, links, merges and shifts the records of both lines;
  // the line numbers go into the links. False, nothing changed, when
  // either line has no records.
  [[nodiscard]] virtual bool Process(int32_t firstLineNumber, int32_t secondLineNumber);

  // The last index of the run of records with the state of records[index];
  // -1 for a bad index or no records.
  [[nodiscard]] static int32_t RunEnd(const CharacterRecord* records, int32_t count, int32_t index);
  // The code point at index of text exists and is not a bracket character.
  [[nodiscard]] static bool IsNotBracket(int32_t index, const CCoreString& text);
  // Both indexes lie inside their texts and the code points there are equal.
  [[nodiscard]] static bool CharactersEqual(const CCoreString& text, int32_t index, const CCoreString& otherText,
                                            int32_t otherIndex);

 private:
  struct Line {
    CharacterRecord* records = nullptr;
    int32_t count = 0;
    CCoreString text;
    std::vector<uint32_t> codePoints;
  };

  void PairCharacters(int32_t firstLineNumber, int32_t secondLineNumber);
  // One pass of run merging over line (other is the other line); true when
  // it merged anything.
  [[nodiscard]] bool MergeRepeatedRuns(Line& line, Line& other);
  // One pass of shifts to the left; true when it shifted anything.
  [[nodiscard]] bool ShiftRunsLeft(Line& line, Line& other);
  void FillRunEnds();
  [[nodiscard]] Line& LineOfSide(int32_t side);
  [[nodiscard]] static bool Equal(const Line& line, int32_t index, const Line& other, int32_t otherIndex);
  [[nodiscard]] static bool IsBracket(uint32_t codePoint);

  Line m_first;
  Line m_second;
};
