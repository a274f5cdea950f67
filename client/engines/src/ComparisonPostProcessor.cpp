/*
 * Turns the per-character marks of two compared lines into runs that read well: it pairs the
 * characters both lines keep, joins runs split by a repeated piece of text and moves runs left.
 * Both lines must be set before processing, which then edits the callers' record arrays in place.
 * The two arrays refer to each other by index, through partners and through links that tell where
 * a run of the other line belongs, so a step that moves a character in one line also mends the
 * other. Text is compared by code point, decoded once per line.
 */
#include "client/engines/ComparisonPostProcessor.h"

#include <cstring>

#include "client/engines/CodePoints.h"

namespace {

bool IsRunState(int32_t state) { return state == kCharacterAdded || state == kCharacterRemoved; }

// Moves *i to the first record at or after it that belongs to a changed run
// (state 0 or 1); false when none is left.
bool SkipToRun(const CharacterRecord* records, int32_t count, int32_t* i) {
  while (*i < count && !IsRunState(records[*i].m_state)) ++*i;
  return *i < count;
}

// Records a link in the first free slot of [firstSlot, firstSlot + 1]; a
// record whose two slots are taken keeps them.
void AddLink(CharacterRecord& record, int firstSlot, int32_t side, int32_t index, int32_t lineNumber) {
  // Slots 0 and 1 hold runs that come before the character, slots 2 and 3 runs that follow the
  // last one. A run end of -1 means not yet known; FillRunEnds looks for it.
  for (int slot = firstSlot; slot < firstSlot + 2; ++slot) {
    CharacterLink& link = record.m_links[slot];
    if (link.m_inUse != 0) continue;
    link.m_inUse = 1;
    link.m_side = side;
    link.m_index = index;
    link.m_runEnd = -1;
    link.m_lineNumber = lineNumber;
    return;
  }
}

void FreeLinks(CharacterRecord& record) {
  for (CharacterLink& link : record.m_links) link.Free();
}

// Overwrites every slot, free ones included, so the target's own links are lost.
void CopyLinks(const CharacterRecord& from, CharacterRecord& to) {
  for (int slot = 0; slot < CharacterRecord::kLinkSlots; ++slot) to.m_links[slot] = from.m_links[slot];
}

}  // namespace

CComparisonPostProcessor::CComparisonPostProcessor() = default;

CComparisonPostProcessor::~CComparisonPostProcessor() = default;

// The records stay the caller's and must outlive Process, which changes them. A null array or a
// negative count is taken as no records.
void CComparisonPostProcessor::SetFirstLine(CharacterRecord* records, int32_t count, const CCoreString& text) {
  m_first.records = records;
  m_first.count = records == nullptr || count < 0 ? 0 : count;
  m_first.text = text;
  DecodeCodePoints(text, &m_first.codePoints);
}

void CComparisonPostProcessor::SetSecondLine(CharacterRecord* records, int32_t count, const CCoreString& text) {
  m_second.records = records;
  m_second.count = records == nullptr || count < 0 ? 0 : count;
  m_second.text = text;
  DecodeCodePoints(text, &m_second.codePoints);
}

// Last index of the stretch of equal states around index, going right; it serves unchanged gaps as
// well as runs. -1 when index names no record.
int32_t CComparisonPostProcessor::RunEnd(const CharacterRecord* records, int32_t count, int32_t index) {
  if (records == nullptr || index < 0 || index >= count) return -1;
  const int32_t state = records[index].m_state;
  int32_t end = index;
  while (end + 1 < count && records[end + 1].m_state == state) ++end;
  return end;
}

bool CComparisonPostProcessor::IsBracket(uint32_t codePoint) {
  // Zero is excluded because strchr would find the terminator, and values from 0x80 because it
  // narrows to a char: 0x128 would be searched as 0x28.
  return codePoint < 0x80 && codePoint != 0 && std::strchr(kBracketCharacters, static_cast<int>(codePoint)) != nullptr;
}

// Not the plain opposite of IsBracket: an index outside the text is false here too. Decodes the
// text on each call.
bool CComparisonPostProcessor::IsNotBracket(int32_t index, const CCoreString& text) {
  std::vector<uint32_t> codePoints;
  DecodeCodePoints(text, &codePoints);
  return index >= 0 && static_cast<size_t>(index) < codePoints.size() && !IsBracket(codePoints[index]);
}

// Indexes count code points; one outside its text makes the answer false.
bool CComparisonPostProcessor::CharactersEqual(const CCoreString& text, int32_t index, const CCoreString& otherText,
                                               int32_t otherIndex) {
  std::vector<uint32_t> codePoints;
  std::vector<uint32_t> otherCodePoints;
  DecodeCodePoints(text, &codePoints);
  DecodeCodePoints(otherText, &otherCodePoints);
  return index >= 0 && otherIndex >= 0 && static_cast<size_t>(index) < codePoints.size() &&
         static_cast<size_t>(otherIndex) < otherCodePoints.size() && codePoints[index] == otherCodePoints[otherIndex];
}

bool CComparisonPostProcessor::Equal(const Line& line, int32_t index, const Line& other, int32_t otherIndex) {
  return index >= 0 && otherIndex >= 0 && static_cast<size_t>(index) < line.codePoints.size() &&
         static_cast<size_t>(otherIndex) < other.codePoints.size() &&
         line.codePoints[index] == other.codePoints[otherIndex];
}

CComparisonPostProcessor::Line& CComparisonPostProcessor::LineOfSide(int32_t side) {
  return side == kLinkFirstLine ? m_first : m_second;
}

// False, with nothing changed, when either line has no records. The order matters: merging changes
// where runs end, so ends are filled after it, and shifting then adjusts those ends.
bool CComparisonPostProcessor::Process(int32_t firstLineNumber, int32_t secondLineNumber) {
  if (m_first.count <= 0 || m_second.count <= 0) return false;
  PairCharacters(firstLineNumber, secondLineNumber);
  for (bool changed = true; changed;) {
    // The call stands before the || on the next line too, so both directions run in each round.
    // Rounds go on because a change in one line can allow another in the other line.
    changed = MergeRepeatedRuns(m_first, m_second);
    changed = MergeRepeatedRuns(m_second, m_first) || changed;
  }
  FillRunEnds();
  for (bool changed = true; changed;) {
    changed = ShiftRunsLeft(m_first, m_second);
    changed = ShiftRunsLeft(m_second, m_first) || changed;
  }
  // Fills only ends still at -1; those already adjusted by the shifts are kept.
  FillRunEnds();
  return true;
}

// Walks both lines together. Equal states pair two characters; otherwise a changed character
// becomes removed or added, and the first of its run leaves a link on the other line's current
// character. With "abc" against "ac", b becomes removed and the c of the second line gets a link
// to index 1.
void CComparisonPostProcessor::PairCharacters(int32_t firstLineNumber, int32_t secondLineNumber) {
  CharacterRecord* first = m_first.records;
  CharacterRecord* second = m_second.records;
  const int32_t firstCount = m_first.count;
  const int32_t secondCount = m_second.count;
  int32_t i = 0;
  int32_t j = 0;
  bool firstRunMarked = false;
  bool secondRunMarked = false;
  while (i < firstCount && j < secondCount) {
    if (first[i].m_state == second[j].m_state) {
      first[i].m_partner = j;
      second[j].m_partner = i;
      ++i;
      ++j;
      // A pair ends any open run, so the next changed character leaves a link again.
      firstRunMarked = false;
      secondRunMarked = false;
    } else if (first[i].m_state == kCharacterChanged) {
      first[i].m_state = kCharacterRemoved;
      if (!firstRunMarked) {
        AddLink(second[j], 0, kLinkFirstLine, i, firstLineNumber);
        firstRunMarked = true;
      }
      ++i;
    } else {
      second[j].m_state = kCharacterAdded;
      if (!secondRunMarked) {
        AddLink(first[i], 0, kLinkSecondLine, j, secondLineNumber);
        secondRunMarked = true;
      }
      ++j;
    }
  }
  // The rest of the second line has no character to stand before, so its link goes to the slots
  // for what follows the first line's last character.
  if (i >= firstCount && j < secondCount) {
    if (!secondRunMarked) AddLink(first[firstCount - 1], 2, kLinkSecondLine, j, secondLineNumber);
    for (; j < secondCount; ++j) second[j].m_state = kCharacterAdded;
  } else if (j >= secondCount && i < firstCount) {
    if (!firstRunMarked) AddLink(second[secondCount - 1], 2, kLinkFirstLine, i, firstLineNumber);
    for (; i < firstCount; ++i) first[i].m_state = kCharacterRemoved;
  }
}

// Looks for a run R1, an unchanged gap G and a run R2 of the same state whose end repeats G. The
// unchanged text then moves to R2's end, leaving one longer run. In "xaba" with x and "ba"
// removed, the a at 1 equals the a at 3, so "xab" is removed and the last a stays.
bool CComparisonPostProcessor::MergeRepeatedRuns(Line& line, Line& other) {
  CharacterRecord* records = line.records;
  const int32_t count = line.count;
  const int32_t ownSide = &line == &m_first ? kLinkFirstLine : kLinkSecondLine;
  bool merged = false;
  int32_t i = 0;
  while (SkipToRun(records, count, &i)) {
    const int32_t state = records[i].m_state;
    const int32_t r1End = RunEnd(records, count, i);
    const int32_t g = r1End + 1;
    if (g >= count || records[g].m_state != kCharacterUnchanged) {
      i = g;
      continue;
    }
    const int32_t gEnd = RunEnd(records, count, g);
    const int32_t r2 = gEnd + 1;
    const int32_t gLength = gEnd - g + 1;
    if (r2 < count && records[r2].m_state == state) {
      const int32_t r2End = RunEnd(records, count, r2);
      // R2 must be at least as long as G, so the source and target records below do not overlap.
      bool repeats = gLength <= r2End - r2 + 1;
      for (int32_t k = 0; repeats && k < gLength; ++k) repeats = Equal(line, gEnd - k, line, r2End - k);
      if (repeats) {
        const int32_t tail = r2End - gLength + 1;
        for (int32_t k = 0; k < gLength; ++k) {
          CharacterRecord& from = records[g + k];
          CharacterRecord& to = records[tail + k];
          to.m_state = kCharacterUnchanged;
          CopyLinks(from, to);
          to.m_partner = from.m_partner;
          // The pair follows its character, so the other line names it too.
          if (to.m_partner >= 0 && to.m_partner < other.count) other.records[to.m_partner].m_partner = tail + k;
          from.m_state = state;
          FreeLinks(from);
          from.m_partner = -1;
        }
        // R2 no longer starts a run of its own: the links naming its start go.
        for (int32_t k = 0; k < other.count; ++k) {
          bool found = false;
          for (CharacterLink& link : other.records[k].m_links) {
            if (link.m_inUse != 0 && link.m_side == ownSide && link.m_index == r2) {
              link.Free();
              found = true;
            }
          }
          if (found) break;
        }
        merged = true;
      }
    }
    // The scan resumes at G's start.
    i = g;
  }
  return merged;
}

void CComparisonPostProcessor::FillRunEnds() {
  for (Line* line : {&m_first, &m_second}) {
    for (int32_t i = 0; i < line->count; ++i) {
      for (CharacterLink& link : line->records[i].m_links) {
        // Free links, links without an index and ends already known are left alone.
        if (link.m_inUse == 0 || link.m_index < 0 || link.m_runEnd != -1) continue;
        const Line& named = LineOfSide(link.m_side);
        link.m_runEnd = RunEnd(named.records, named.count, link.m_index);
      }
    }
  }
}

// Moves a run one place left when the character before it equals its last one, by exchanging their
// roles. With "abac" against "ac" and "ba" added, the run becomes "ab" and the second a pairs with
// the other line's a.
bool CComparisonPostProcessor::ShiftRunsLeft(Line& line, Line& other) {
  CharacterRecord* records = line.records;
  const int32_t count = line.count;
  bool shifted = false;
  int32_t i = 0;
  while (SkipToRun(records, count, &i)) {
    const int32_t state = records[i].m_state;
    const int32_t b = i;
    const int32_t e = RunEnd(records, count, b);
    // Set before the tests, so a run moves at most one place per pass; Process repeats the passes
    // until nothing moves.
    i = e + 1;
    if (e + 1 >= count || records[e + 1].m_state != kCharacterUnchanged) continue;
    // A run at the line's start has nothing to exchange with, and a run of one character is left
    // where it is.
    if (b <= 0 || b >= e) continue;
    const int32_t p = records[b - 1].m_partner;
    // The partner and the character after it must be records of the other line.
    if (p < 0 || p + 1 >= other.count) continue;
    if (p >= static_cast<int32_t>(other.codePoints.size()) || IsBracket(other.codePoints[p])) continue;
    if (!Equal(line, e + 1, other, p + 1) || !Equal(line, b - 1, line, e)) continue;

    // Takes over state, partner and links of the unmoved text; this must come before the record at
    // b - 1 is overwritten.
    records[e] = records[b - 1];
    records[b - 1].m_state = state;
    FreeLinks(records[b - 1]);
    records[b - 1].m_partner = -1;
    CharacterRecord& before = other.records[p];
    CharacterRecord& after = other.records[p + 1];
    CopyLinks(after, before);
    for (CharacterLink& link : before.m_links) {
      if (link.m_inUse == 0) continue;
      // The link moves one character left with its run, so its start and end both drop by one: 1
      // to 2 becomes 0 to 1.
      if (link.m_index >= 0) --link.m_index;
      if (link.m_runEnd >= 0) --link.m_runEnd;
    }
    // The record at e is the one that was at b - 1, so p pairs with e.
    before.m_partner = e;
    FreeLinks(after);
    shifted = true;
  }
  return shifted;
}
