/*
 * Colours rows of text by one profile's comments, keywords and block delimiters. ApplyProfile
 * comes first and prepares decoded delimiters, a keyword table and font and colour ids. ColourRows
 * then records runs of columns for the rows asked for, and GetRowInfo and FindRunAt read them
 * back. A block comment can begin many rows higher, so m_startDepths keeps the nesting depth at
 * the start of the rows reached so far, and ScanRow extends it without recording runs.
 * m_commentDepth is the running depth both share. After a text change, InvalidateFromRow drops
 * what was derived from the old text.
 */
#include "client/textcompare/model/FileColorManager.h"

#include <algorithm>

#include "client/engines/CodePoints.h"
#include "client/textcompare/model/FileDisplayEntry.h"
#include "client/textcompare/model/FileDisplayEntryManager.h"

namespace {

std::vector<uint32_t> Decode(const CCoreString& text) {
  std::vector<uint32_t> out;
  DecodeCodePoints(text, &out);
  return out;
}

uint32_t LowerAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// UTF-8 of text[first..last]; values that stand for invalid bytes give those
// bytes back, so that a word compares as the bytes it was read from.
std::string Utf8Of(const std::vector<uint32_t>& text, int32_t first, int32_t last, bool lower) {
  std::string out;
  // Both bounds are inclusive and are cut to the text; a last before first gives an empty string.
  for (int32_t i = std::max(first, 0); i <= last && i < static_cast<int32_t>(text.size()); ++i) {
    uint32_t c = text[static_cast<size_t>(i)];
    if (lower) c = LowerAscii(c);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c >= kInvalidByteBase) {
      // Tested before the lengths below, because such a value would also pass one of those tests
      // and come out as several bytes.
      out.push_back(static_cast<char>(c & 0xFFu));
    } else if (c < 0x800) {
      // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Utf8Of(const CCoreString& text, bool lower) {
  const std::vector<uint32_t> decoded = Decode(text);
  return Utf8Of(decoded, 0, static_cast<int32_t>(decoded.size()) - 1, lower);
}

uint64_t HashOf(const std::string& word) { return CCoreString(word.c_str()).GetHash(); }

}  // namespace

CFileColorManager::CFileColorManager() : m_separators(Decode(CCoreString(kSeparators))) {}

CFileColorManager::~CFileColorManager() { Reset(); }

bool CFileColorManager::ApplyProfile(const CFileColorProfileEntry& profile) {
  // Drops what the previous profile left. m_nextId keeps counting, so an old id finds nothing in
  // GetFont or GetColour rather than an entry of the new profile.
  Reset();
  using Style = CFileColorProfileEntry::Style;
  m_lineCommentStart = Decode(profile.GetLineCommentStart());
  m_blockCommentStart = Decode(profile.GetBlockCommentStart());
  m_blockCommentEnd = Decode(profile.GetBlockCommentEnd());
  m_filePatterns = profile.GetFilePatterns();
  // Block delimiters are compared with whole words and so kept as UTF-8; comment delimiters are
  // matched at a position and stay decoded.
  m_blockStart = Utf8Of(profile.GetBlockStart(), false);
  m_blockEnd = Utf8Of(profile.GetBlockEnd(), false);
  m_textFontId = CreateFont(profile.GetFont(Style::kText));
  m_textColourId = CreateColour(profile.GetColour(Style::kText));
  m_commentFontId = CreateFont(profile.GetFont(Style::kComment));
  m_commentColourId = CreateColour(profile.GetColour(Style::kComment));
  m_keywordFontId = CreateFont(profile.GetFont(Style::kKeyword));
  m_keywordColourId = CreateColour(profile.GetColour(Style::kKeyword));
  m_blockFontId = CreateFont(profile.GetFont(Style::kBlock));
  m_blockColourId = CreateColour(profile.GetColour(Style::kBlock));
  m_lineComments = profile.GetLineComments() ? 1 : 0;
  m_blockComments = profile.GetBlockComments() ? 1 : 0;
  m_blockDelimiters = profile.GetBlockDelimiters() ? 1 : 0;
  m_caseSensitive = profile.GetCaseSensitive() ? 1 : 0;
  // Stays true only if each character of the three comment delimiters lies from '!' to '~';
  // ScanEntry may then search a line's raw bytes.
  m_asciiDelimiters = true;
  m_anyDelimiterStart = false;
  std::fill(std::begin(m_delimiterStarts), std::end(m_delimiterStarts), false);
  for (const std::vector<uint32_t>* delimiter : {&m_lineCommentStart, &m_blockCommentStart, &m_blockCommentEnd}) {
    for (uint32_t c : *delimiter) m_asciiDelimiters = m_asciiDelimiters && c > ' ' && c < 0x7F;
    if (delimiter->empty()) continue;
    const uint32_t first = LowerAscii(delimiter->front());
    if (first >= 128) {
      // The table covers values below 128 only. With a delimiter that starts higher, DelimiterAt
      // has to compare at each position.
      m_anyDelimiterStart = true;
    } else {
      m_delimiterStarts[first] = true;
      // Matches ignores ASCII case, so a delimiter "REM" has to mark both 'r' and 'R'.
      if (first >= 'a' && first <= 'z') m_delimiterStarts[first - ('a' - 'A')] = true;
    }
  }
  for (const CCoreString& keyword : profile.GetKeywords()) {
    // m_caseSensitive has to be set by now: when it is 0, keywords are stored in lower case, which
    // is how IsKeywordText looks them up.
    const std::string text = Utf8Of(keyword, m_caseSensitive == 0);
    if (!text.empty()) m_keywordSet.emplace(HashOf(text), text);
  }
  return m_textFontId >= 0 && m_commentFontId >= 0 && m_keywordFontId >= 0 && m_blockFontId >= 0;
}

void CFileColorManager::Reset() {
  m_fonts.clear();
  m_colours.clear();
  ClearColouring();
  m_keywordSet.clear();
  m_commentDepth = 0;
  m_unmatchedEnds = 0;
}

void CFileColorManager::ClearColouring() {
  m_rowInfos.clear();
  m_startDepths.clear();
}

void CFileColorManager::InvalidateFromRow(int32_t row) {
  for (auto it = m_rowInfos.begin(); it != m_rowInfos.end();) {
    it = it->first >= row ? m_rowInfos.erase(it) : std::next(it);
  }
  // The depth where row starts depends only on the rows above it.
  if (row < 0) {
    m_startDepths.clear();
  } else if (static_cast<size_t>(row) + 1 < m_startDepths.size()) {
    // With 20 depths known and row 5 changed, the depths of rows 0 to 5 stay and the others go.
    m_startDepths.resize(static_cast<size_t>(row) + 1);
  }
}

int32_t CFileColorManager::CreateFont(const CFileColorProfileFont& font) {
  const int32_t id = m_nextId++;
  m_fonts.emplace(id, font);
  return id;
}

int32_t CFileColorManager::CreateColour(uint32_t rgb) {
  const int32_t id = m_nextId++;
  m_colours.emplace(id, rgb);
  return id;
}

const CFileColorProfileFont* CFileColorManager::GetFont(int32_t id) const {
  auto it = m_fonts.find(id);
  return it != m_fonts.end() ? &it->second : nullptr;
}

bool CFileColorManager::GetColour(int32_t id, uint32_t* rgb) const {
  auto it = m_colours.find(id);
  if (it == m_colours.end()) return false;
  *rgb = it->second;
  return true;
}

const CFileColorInfoEntry* CFileColorManager::GetRowInfo(int32_t row) const {
  auto it = m_rowInfos.find(row);
  return it != m_rowInfos.end() ? it->second.get() : nullptr;
}

const CFileColorCharBlockEntry* CFileColorManager::FindRunAt(const CFileColorInfoEntry& info, int32_t column) {
  for (const CFileColorCharBlockEntry& run : info.m_runs) {
    if (column >= run.m_firstColumn && column <= run.m_lastColumn) return &run;
  }
  return nullptr;
}

// Gives true only when a row coloured by this call got at least one run; rows coloured earlier are
// skipped. An empty pane makes lastRow -1, which ends the call at once.
bool CFileColorManager::ColourRows(CFileDisplayEntryManager& pane, int32_t firstRow, int32_t lastRow) {
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, pane.GetCount() - 1);
  if (firstRow > lastRow) return false;
  bool allColoured = true;
  for (int32_t row = firstRow; row <= lastRow && allColoured; ++row) {
    const CFileColorInfoEntry* info = GetRowInfo(row);
    allColoured = info != nullptr && info->m_coloured;
  }
  if (allColoured) return false;
  bool recorded = false;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    std::unique_ptr<CFileColorInfoEntry>& slot = m_rowInfos[row];
    if (slot == nullptr) slot = std::make_unique<CFileColorInfoEntry>();
    if (slot->m_coloured) continue;
    CFileDisplayEntry* entry = pane.GetAt(row);
    slot->m_entry = entry;
    slot->m_row = row;
    // Has to be set before ColourRow, which starts from m_commentDepth and leaves the depth after
    // the row in it.
    m_commentDepth = GetDepthAtRow(pane, row);
    if (entry != nullptr && entry->HasLine()) {
      ColourRow(slot.get(), entry->GetColumns());
    } else {
      slot->m_runs.clear();
      // A row without a line counts as coloured, so the next call does not take it up again.
      slot->m_coloured = true;
    }
    // The depth after this row is the start depth of the next. It is appended only when this row's
    // own depth is the last one known, which keeps index and row number equal.
    if (CanOpenBlockComments() && m_startDepths.size() == static_cast<size_t>(row) + 1) {
      m_startDepths.push_back(m_commentDepth);
    }
    if (!slot->m_runs.empty()) recorded = true;
  }
  return recorded;
}

int32_t CFileColorManager::GetDepthAtRow(CFileDisplayEntryManager& pane, int32_t row) {
  // Without a block-comment start no row can begin inside a comment, so the rows above need no
  // reading.
  if (!CanOpenBlockComments() || row <= 0) return 0;
  if (m_startDepths.empty()) m_startDepths.push_back(0);
  // ScanEntry works on m_commentDepth, so the caller's value is put back at the end.
  const int32_t saved = m_commentDepth;
  CFileDisplayEntry* entry = pane.GetAt(static_cast<int32_t>(m_startDepths.size()) - 1);
  // Goes on from the last row whose start depth is known: with 4 depths stored and row 10 asked
  // for, rows 3 to 9 are scanned and the list grows to 11.
  while (m_startDepths.size() <= static_cast<size_t>(row)) {
    m_commentDepth = m_startDepths.back();
    if (entry != nullptr && entry->HasLine()) ScanEntry(entry);
    m_startDepths.push_back(m_commentDepth);
    if (entry != nullptr) entry = entry->GetNext();
  }
  m_commentDepth = saved;
  return m_startDepths[static_cast<size_t>(row)];
}

void CFileColorManager::ScanEntry(CFileDisplayEntry* entry) {
  if (entry->GetTextManager().IsBuilt()) {
    ScanRow(entry->GetTextManager().GetColumns());
    return;
  }
  // A row scanned on the way down to the painted ones keeps no display
  // text. Bytes of 0x80 and above never match an ASCII delimiter, a tab
  // (expanded to blanks) never matches one without blanks, and CR and LF
  // are not shown.
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  m_scanBuffer.clear();
  if (m_asciiDelimiters && entry->GetLine().GetNarrowBytes(&bytes, &length)) {
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t b = bytes[i];
      // One blank for a tab is enough here whatever the display width, as only the depth is wanted
      // and no columns are recorded.
      if (b != '\r' && b != '\n') m_scanBuffer.push_back(b == '\t' ? ' ' : b);
    }
  } else {
    CCoreString text = entry->GetLine().GetText();
    ExpandTabs(text);
    DecodeCodePoints(text, &m_scanBuffer);
  }
  ScanRow(m_scanBuffer);
}

void CFileColorManager::AddRun(CFileColorInfoEntry* info, int32_t first, int32_t last, Pair pair) {
  // Callers may pass an empty range, such as 0 to -1 when a comment starts at column 0.
  if (last < first) return;
  info->m_runs.push_back({pair.colourId, pair.fontId, first, last});
}

void CFileColorManager::ColourRow(CFileColorInfoEntry* info, const std::vector<uint32_t>& text) {
  info->m_coloured = true;
  info->m_runs.clear();
  const int32_t length = static_cast<int32_t>(text.size());
  if (length == 0) return;
  Pair p = m_commentDepth > 0 ? CommentPair() : TextPair();
  const int32_t last = length - 1;
  // c is the first column still waiting for a run, w the start of the current word, and p the pair
  // that the waiting columns will get.
  int32_t c = 0;
  int32_t w = 0;
  int32_t pos = 0;
  bool finished = false;
  // pos may equal length: the end of the text is a step of its own, which records what is still
  // waiting.
  while (!finished && pos <= length) {
    switch (ClassifyAt(text, pos)) {
      case kOrdinary:
        ++pos;
        break;
      case kSeparator: {
        if (m_commentDepth > 0) {
          // Words inside a comment are not looked up; only the word start moves on.
          w = ++pos;
          break;
        }
        // With w == pos the separator itself is the word, so a block delimiter of one character
        // that is also a separator can be found.
        const int32_t wordEnd = std::max(w, pos - 1);
        const std::string word = Utf8Of(text, w, wordEnd, false);
        Pair q{};
        if (IsKeywordText(word)) {
          q = KeywordPair();
        } else if (m_blockDelimiters != 0 && IsBlockDelimiterText(word)) {
          q = BlockPair();
        } else {
          w = ++pos;
          break;
        }
        if (c < w) AddRun(info, c, w - 1, p);
        AddRun(info, w, wordEnd, q);
        // The separator itself was the word.
        if (wordEnd >= pos) ++pos;
        p = TextPair();
        // After an ordinary word pos still stands on the separator, so the next turn tests the
        // separator as a word. With a blank as separator and int as keyword, "int x" gives a
        // keyword run 0 to 2 and goes on as text from column 3.
        w = pos;
        c = wordEnd == last ? last + 1 : pos;
        break;
      }
      case kLineComment:
        AddRun(info, c, pos - 1, p);
        AddRun(info, pos, last, CommentPair());
        finished = true;
        break;
      case kBlockCommentStart:
        AddRun(info, c, pos - 1, p);
        p = CommentPair();
        ++m_commentDepth;
        // Taken before pos moves on, so the opening delimiter belongs to the comment's run.
        c = pos;
        pos += static_cast<int32_t>(m_blockCommentStart.size());
        // A word never spans a delimiter.
        w = pos;
        break;
      case kBlockCommentEnd:
        if (m_commentDepth > 0) {
          --m_commentDepth;
        } else {
          ++m_unmatchedEnds;
        }
        pos += static_cast<int32_t>(m_blockCommentEnd.size());
        if (m_commentDepth < 1) {
          m_commentDepth = 0;
          AddRun(info, c, pos - 1, p);
          p = TextPair();
        }
        c = pos;
        w = pos;
        break;
      default: {
        finished = true;
        if (c > last) break;
        // The last word has no separator behind it to start the lookup, so its beginning is found
        // by searching backwards.
        int32_t separator = -1;
        for (int32_t i = last; i >= c; --i) {
          if (IsSeparator(text[static_cast<size_t>(i)])) {
            separator = i;
            break;
          }
        }
        // Counts the waiting columns up to and including that separator. With a blank as separator
        // and c at 0, "a + int" has it at 3, so g is 4 and the last word is 4 to 6. No separator,
        // or one in the last column, gives 0 and leaves one run.
        const int32_t g = separator < 0 || separator == last ? 0 : separator - c + 1;
        int32_t wordStart = c + g;
        while (wordStart <= last && text[static_cast<size_t>(wordStart)] == ' ') ++wordStart;
        // A rest made only of blanks gets no run.
        if (wordStart > last) break;
        if (g > 0) AddRun(info, c, c + g - 1, p);
        if (m_commentDepth == 0) {
          const std::string word = Utf8Of(text, wordStart, last, false);
          if (IsKeywordText(word)) {
            p = KeywordPair();
          } else if (m_blockDelimiters != 0 && IsBlockDelimiterText(word)) {
            p = BlockPair();
          }
        }
        AddRun(info, c + g, last, p);
        break;
      }
    }
  }
}

// Has to change the depth just as ColourRow does, since either may supply the start depth of the
// next row. Words and separators do not affect the depth and are passed over.
void CFileColorManager::ScanRow(const std::vector<uint32_t>& text) {
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t pos = 0;
  while (pos < length) {
    switch (DelimiterAt(text, pos)) {
      case kLineComment:
        return;
      case kBlockCommentStart:
        ++m_commentDepth;
        pos += static_cast<int32_t>(m_blockCommentStart.size());
        break;
      case kBlockCommentEnd:
        if (m_commentDepth > 0) {
          --m_commentDepth;
        } else {
          ++m_unmatchedEnds;
        }
        pos += static_cast<int32_t>(m_blockCommentEnd.size());
        break;
      default:
        ++pos;
        break;
    }
  }
}

bool CFileColorManager::CanOpenBlockComments() const { return m_blockComments != 0 && !m_blockCommentStart.empty(); }

bool CFileColorManager::Matches(const std::vector<uint32_t>& text, int32_t position,
                                const std::vector<uint32_t>& delimiter) const {
  if (delimiter.empty() || position < 0) return false;
  if (static_cast<size_t>(position) + delimiter.size() > text.size()) return false;
  for (size_t i = 0; i < delimiter.size(); ++i) {
    // ASCII case is ignored here whatever m_caseSensitive says.
    if (LowerAscii(text[static_cast<size_t>(position) + i]) != LowerAscii(delimiter[i])) return false;
  }
  return true;
}

bool CFileColorManager::IsSeparator(uint32_t c) const {
  return std::find(m_separators.begin(), m_separators.end(), c) != m_separators.end();
}

// position has to lie inside text, as it is read unchecked; ScanRow and ClassifyAt see to that.
int32_t CFileColorManager::DelimiterAt(const std::vector<uint32_t>& text, int32_t position) const {
  const uint32_t c = text[static_cast<size_t>(position)];
  if (!m_anyDelimiterStart && (c >= 128 || !m_delimiterStarts[c])) return kOrdinary;
  // Block comments are tried before line comments: with "--[[" and "--" set, the text "--[[" opens
  // a block.
  if (m_blockComments != 0) {
    if (Matches(text, position, m_blockCommentStart)) return kBlockCommentStart;
    if (Matches(text, position, m_blockCommentEnd)) return kBlockCommentEnd;
  }
  // Inside a block comment a line-comment start is comment text like any
  // other: taking it as one would hide the comment's end.
  if (m_lineComments != 0 && m_commentDepth == 0 && Matches(text, position, m_lineCommentStart)) {
    return kLineComment;
  }
  return kOrdinary;
}

int32_t CFileColorManager::ClassifyAt(const std::vector<uint32_t>& text, int32_t position) const {
  if (position < 0 || position >= static_cast<int32_t>(text.size())) return kEndOfText;
  const int32_t delimiter = DelimiterAt(text, position);
  // A delimiter wins over a separator, so a character such as '/' may serve as both.
  if (delimiter != kOrdinary) return delimiter;
  return IsSeparator(text[static_cast<size_t>(position)]) ? kSeparator : kOrdinary;
}

int32_t CFileColorManager::ClassifyAt(const CCoreString& text, int32_t position) const {
  // position counts decoded code points, not the bytes or units of text.
  return ClassifyAt(Decode(text), position);
}

bool CFileColorManager::IsKeyword(const CCoreString& word) const { return IsKeywordText(Utf8Of(word, false)); }

bool CFileColorManager::IsBlockDelimiter(const CCoreString& word) const {
  return IsBlockDelimiterText(Utf8Of(word, false));
}

bool CFileColorManager::IsKeywordText(const std::string& word) const {
  if (word.empty() || m_keywordSet.empty()) return false;
  std::string key = word;
  if (m_caseSensitive == 0) {
    for (char& ch : key) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    }
  }
  // The hash only picks candidates; two words can share one, so the text decides.
  auto range = m_keywordSet.equal_range(HashOf(key));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == key) return true;
  }
  return false;
}

bool CFileColorManager::IsBlockDelimiterText(const std::string& word) const {
  // An empty word is refused because it would equal a delimiter that is not set.
  return !word.empty() && (word == m_blockStart || word == m_blockEnd);
}

// A tab becomes tabWidth blanks wherever it stands, without tab stops: at width 4, a tab between
// "a" and "b" puts four blanks there. tabWidth must not be negative, as the cast would make it a
// huge count. False means that text was left alone.
bool CFileColorManager::ExpandTabsWith(CCoreString& text, int32_t tabWidth) {
  const int32_t length = text.GetLength();
  bool found = false;
  if (text.IsWide()) {
    const QVWChar* units = text.GetWideBuffer();
    std::u16string out;
    for (int32_t i = 0; i < length; ++i) {
      const QVWChar u = units[i];
      if (u == u'\t') {
        out.append(static_cast<size_t>(tabWidth), u' ');
        found = true;
      } else if (u == u'\r' || u == u'\n') {
        // Dropping a CR or LF counts as a change too, although nothing is appended.
        found = true;
      } else {
        out.push_back(static_cast<char16_t>(u));
      }
    }
    if (!found) return false;
    text = out.c_str();
    return true;
  }
  const char* bytes = text.GetBuffer();
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    const char b = bytes[i];
    if (b == '\t') {
      out.append(static_cast<size_t>(tabWidth), ' ');
      found = true;
    } else if (b == '\r' || b == '\n') {
      found = true;
    } else {
      out.push_back(b);
    }
  }
  if (!found) return false;
  text = out.c_str();
  return true;
}
