#pragma once
// CFileColorManager: the syntax colouring of one pane. The line model
// (CFileDisplayManager) gives it the profile of the shown file
// (ApplyProfile) and the tab width; it expands tabs for the rows' display
// texts and splits each painted row into colour runs of font and colour ids
// (ColourRows). It also keeps the fixed row colours the display control
// paints with.
//
// Block comments run across rows: the comment depth at the start of every
// row down to the lowest one coloured is kept, so that a row inside a
// comment opened far above is coloured without scanning up again. An edit
// invalidates that from the edited row down (InvalidateFromRow).
//
// Columns are display columns: code points of the display text.
//
// Thread safety: the user-interface thread, under the display control's
// lock.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/textcompare/model/FileColorProfileEntry.h"
#include "foundation/CoreString.h"

class CFileDisplayEntry;
class CFileDisplayEntryManager;
class CFileDisplayManager;

// One colour run: columns first..last of a row, both included.
struct CFileColorCharBlockEntry {
  int32_t m_colourId = -1;
  int32_t m_fontId = -1;
  int32_t m_firstColumn = 0;
  int32_t m_lastColumn = -1;
};

// The colouring of one row.
struct CFileColorInfoEntry {
  CFileDisplayEntry* m_entry = nullptr;
  std::vector<CFileColorCharBlockEntry> m_runs;
  int32_t m_row = 0;
  bool m_coloured = false;
};

class CFileColorManager {
 public:
  // What ClassifyAt finds at a position.
  static constexpr int32_t kOrdinary = 0;
  static constexpr int32_t kSeparator = 1;
  static constexpr int32_t kLineComment = 2;
  static constexpr int32_t kBlockCommentStart = 3;
  static constexpr int32_t kBlockCommentEnd = 4;
  static constexpr int32_t kEndOfText = 5;

  // The fixed row colours of the display control.
  static constexpr uint32_t kLineNumberColour = ProfileRGB(9, 116, 247);
  static constexpr uint32_t kBandColour = ProfileRGB(240, 240, 240);
  static constexpr uint32_t kAddedColour = ProfileRGB(192, 220, 192);
  static constexpr uint32_t kDeletedColour = ProfileRGB(195, 213, 253);
  static constexpr uint32_t kChangedColour = ProfileRGB(255, 200, 175);
  static constexpr uint32_t kNoLineColour = ProfileRGB(240, 240, 240);
  static constexpr uint32_t kMovedColour = ProfileRGB(132, 193, 193);
  static constexpr uint32_t kConflictColour = ProfileRGB(255, 20, 20);
  static constexpr uint32_t kSelectedRowsColour = ProfileRGB(230, 230, 230);
  static constexpr uint32_t kFrameColour = ProfileRGB(0, 0, 255);
  static constexpr const char* kSeparators = " (){}[]~!@$%^&*-=+\\|;:'/.>, <";
  static constexpr int32_t kDefaultTabWidth = 3;

  CFileColorManager();
  virtual ~CFileColorManager();

  CFileColorManager(const CFileColorManager&) = delete;
  CFileColorManager& operator=(const CFileColorManager&) = delete;

  // Reset, then the profile's texts, four fonts and colours, switches and
  // keywords (lower-cased without CaseSensitive). False when a font or
  // colour could not be made.
  bool ApplyProfile(const CFileColorProfileEntry& profile);
  // Fonts, colours and row colouring deleted, no keywords, depth 0.
  void Reset();
  // Every row's colouring and the kept comment depths dropped.
  void ClearColouring();
  // The colouring of row and below, and the depths below row, dropped.
  void InvalidateFromRow(int32_t row);

  // A new id for the font (or colour); -1 when it cannot be made.
  int32_t CreateFont(const CFileColorProfileFont& font);
  int32_t CreateColour(uint32_t rgb);
  // Null (false) for an unknown id.
  [[nodiscard]] const CFileColorProfileFont* GetFont(int32_t id) const;
  [[nodiscard]] bool GetColour(int32_t id, uint32_t* rgb) const;

  // Colours the rows first..last of pane that are not coloured yet; false
  // when all were. True when any run was recorded.
  bool ColourRows(CFileDisplayEntryManager& pane, int32_t firstRow, int32_t lastRow);
  // The row's colouring; null when it has none.
  [[nodiscard]] const CFileColorInfoEntry* GetRowInfo(int32_t row) const;
  // The first run of the row containing column; null when none.
  [[nodiscard]] static const CFileColorCharBlockEntry* FindRunAt(const CFileColorInfoEntry& info, int32_t column);
  // The comment depth at the start of row, scanning the rows above that are
  // not known yet.
  [[nodiscard]] int32_t GetDepthAtRow(CFileDisplayEntryManager& pane, int32_t row);

  // Colours one row's columns from the current comment depth, which it
  // leaves as the row ends. REQUIRES: info is not null.
  void ColourRow(CFileColorInfoEntry* info, const std::vector<uint32_t>& text);

  // Tabs become TabWidth blanks, CR and LF go, in the text's own width;
  // false, untouched, when it has none of them.
  bool ExpandTabs(CCoreString& text) const { return ExpandTabsWith(text, m_tabWidth); }
  static bool ExpandTabsWith(CCoreString& text, int32_t tabWidth);

  // kOrdinary .. kEndOfText at position of text (code points). A block
  // comment's start or end comes before a line comment, which is found only
  // while no block comment is open.
  [[nodiscard]] int32_t ClassifyAt(const std::vector<uint32_t>& text, int32_t position) const;
  [[nodiscard]] int32_t ClassifyAt(const CCoreString& text, int32_t position) const;
  [[nodiscard]] bool IsKeyword(const CCoreString& word) const;
  [[nodiscard]] bool IsBlockDelimiter(const CCoreString& word) const;

  void SetTabWidth(int32_t width) { m_tabWidth = width; }
  [[nodiscard]] int32_t GetTabWidth() const { return m_tabWidth; }
  void SetOwner(CFileDisplayManager* owner) { m_owner = owner; }
  [[nodiscard]] CFileDisplayManager* GetOwner() const { return m_owner; }
  [[nodiscard]] int32_t GetCommentDepth() const { return m_commentDepth; }
  void SetCommentDepth(int32_t depth) { m_commentDepth = depth; }
  [[nodiscard]] int32_t GetUnmatchedEnds() const { return m_unmatchedEnds; }
  [[nodiscard]] int32_t GetTextFontId() const { return m_textFontId; }
  [[nodiscard]] int32_t GetTextColourId() const { return m_textColourId; }
  [[nodiscard]] int32_t GetCommentFontId() const { return m_commentFontId; }
  [[nodiscard]] int32_t GetCommentColourId() const { return m_commentColourId; }
  [[nodiscard]] int32_t GetKeywordFontId() const { return m_keywordFontId; }
  [[nodiscard]] int32_t GetKeywordColourId() const { return m_keywordColourId; }
  [[nodiscard]] int32_t GetBlockFontId() const { return m_blockFontId; }
  [[nodiscard]] int32_t GetBlockColourId() const { return m_blockColourId; }

 private:
  struct Pair {
    int32_t fontId;
    int32_t colourId;
  };

  [[nodiscard]] Pair TextPair() const { return {m_textFontId, m_textColourId}; }
  [[nodiscard]] Pair CommentPair() const { return {m_commentFontId, m_commentColourId}; }
  [[nodiscard]] Pair KeywordPair() const { return {m_keywordFontId, m_keywordColourId}; }
  [[nodiscard]] Pair BlockPair() const { return {m_blockFontId, m_blockColourId}; }
  // Runs whose last column is before their first are not recorded.
  static void AddRun(CFileColorInfoEntry* info, int32_t first, int32_t last, Pair pair);
  // The comment state carried through a row without runs.
  void ScanRow(const std::vector<uint32_t>& text);
  // The same for a row not yet shown, read from its line.
  void ScanEntry(CFileDisplayEntry* entry);
  // kLineComment, kBlockCommentStart or kBlockCommentEnd at position, or
  // kOrdinary when no delimiter starts there.
  [[nodiscard]] int32_t DelimiterAt(const std::vector<uint32_t>& text, int32_t position) const;
  // Whether a block comment can open at all: depth is then always 0.
  [[nodiscard]] bool CanOpenBlockComments() const;
  [[nodiscard]] bool Matches(const std::vector<uint32_t>& text, int32_t position,
                             const std::vector<uint32_t>& delimiter) const;
  [[nodiscard]] bool IsSeparator(uint32_t c) const;
  [[nodiscard]] bool IsKeywordText(const std::string& word) const;
  [[nodiscard]] bool IsBlockDelimiterText(const std::string& word) const;

  CFileDisplayManager* m_owner = nullptr;
  std::unordered_map<int32_t, CFileColorProfileFont> m_fonts;
  std::unordered_map<int32_t, uint32_t> m_colours;
  std::unordered_map<int32_t, std::unique_ptr<CFileColorInfoEntry>> m_rowInfos;
  int32_t m_nextId = 0;
  // Keywords by the hash of their UTF-8 text, compared as text after it.
  std::unordered_multimap<uint64_t, std::string> m_keywordSet;
  std::vector<uint32_t> m_lineCommentStart;
  std::vector<uint32_t> m_blockCommentStart;
  std::vector<uint32_t> m_blockCommentEnd;
  CCoreString m_filePatterns;
  std::string m_blockStart;
  std::string m_blockEnd;
  int32_t m_textFontId = -1;
  int32_t m_textColourId = -1;
  int32_t m_commentFontId = -1;
  int32_t m_commentColourId = -1;
  int32_t m_keywordFontId = -1;
  int32_t m_keywordColourId = -1;
  int32_t m_blockFontId = -1;
  int32_t m_blockColourId = -1;
  int32_t m_commentDepth = 0;
  int32_t m_unmatchedEnds = 0;
  std::vector<uint32_t> m_separators;
  uint8_t m_lineComments = 1;
  uint8_t m_blockComments = 1;
  uint8_t m_blockDelimiters = 1;
  uint8_t m_caseSensitive = 1;
  int32_t m_tabWidth = kDefaultTabWidth;
  // m_startDepths[r]: the comment depth where row r starts, for the rows
  // scanned or coloured in order from row 0.
  std::vector<int32_t> m_startDepths;
  // The delimiters are printable ASCII without blanks, so that a narrow
  // line's bytes can be scanned as they are.
  bool m_asciiDelimiters = false;
  // Which characters below 128 can start a delimiter (both cases); a
  // delimiter starting above that switches the shortcut off.
  bool m_delimiterStarts[128] = {};
  bool m_anyDelimiterStart = true;
  std::vector<uint32_t> m_scanBuffer;
};
