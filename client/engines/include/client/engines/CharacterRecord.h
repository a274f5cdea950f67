#pragma once
// The text display's record of one character of a displayed line: its
// comparison state, up to four links naming where a change of the other
// line attaches to it, and its paired character. The character refinement
// (CComparisonPostProcessor) reads and writes these; the text views create
// them, one per code point of the line, in order.
// Thread safety: plain data; owned by its caller.

#include <cstdint>

// States of a character record.
inline constexpr int32_t kCharacterAdded = 0;
inline constexpr int32_t kCharacterRemoved = 1;
inline constexpr int32_t kCharacterChanged = 2;
inline constexpr int32_t kCharacterUnchanged = 3;

// Sides a link names.
inline constexpr int32_t kLinkSecondLine = 0;
inline constexpr int32_t kLinkFirstLine = 1;

struct CharacterLink {
  uint8_t m_inUse = 0;
  int32_t m_side = kLinkSecondLine;
  int32_t m_index = -1;
  int32_t m_runEnd = -1;
  int32_t m_lineNumber = 1;

  [[nodiscard]] bool IsFree() const {
    return m_inUse == 0 && m_side == kLinkSecondLine && m_index == -1 && m_runEnd == -1 && m_lineNumber == 1;
  }
  void Free() { *this = CharacterLink(); }
};

struct CharacterRecord {
  static constexpr int kLinkSlots = 4;

  int32_t m_state = kCharacterUnchanged;
  CharacterLink m_links[kLinkSlots];
  int32_t m_partner = -1;
};
