#pragma once
// CFileColorProfileEntry: one colour profile of the text views, naming a
// kind of file by its name patterns and saying how its text is coloured:
// line-comment, block-comment and block delimiters, a font and colour for
// each of text, comments, keywords and block delimiters, four switches and
// the keywords. A CFileColorProfileManager owns the profiles; the colour
// managers of the panes read one (CFileColorManager::ApplyProfile), and the
// option-91 functions (ColorProfileOptions.h) copy them to and from the
// client options.
//
// Colours are 0x00BBGGRR. A font is a plain record; the pane turns it into a
// toolkit font.
//
// Thread safety: plain data; owned by its manager's thread.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"

class CFileColorProfileManager;

// The colour value of red, green and blue.
[[nodiscard]] constexpr uint32_t ProfileRGB(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

// A profile's font. Character set 1 is the default set; quality 5 is
// ClearType.
struct CFileColorProfileFont {
  static constexpr uint8_t kDefaultCharSet = 1;
  static constexpr uint8_t kClearTypeQuality = 5;
  static constexpr int32_t kNormalWeight = 400;

  CCoreString m_face = "Courier New";
  int32_t m_height = -12;
  int32_t m_weight = kNormalWeight;
  uint8_t m_italic = 0;
  uint8_t m_underline = 0;
  uint8_t m_strikeOut = 0;
  uint8_t m_charSet = kDefaultCharSet;
  uint8_t m_quality = kClearTypeQuality;
  uint8_t m_pitchAndFamily = 0;

  [[nodiscard]] bool operator==(const CFileColorProfileFont& other) const;
};

class CFileColorProfileEntry {
 public:
  // The four kinds of text, in the order of the colours and fonts.
  enum Style : int32_t { kText = 0, kComment = 1, kKeyword = 2, kBlock = 3 };
  static constexpr int32_t kStyleCount = 4;

  // SetDefaults; no owner, id 0.
  CFileColorProfileEntry();
  virtual ~CFileColorProfileEntry();

  CFileColorProfileEntry(const CFileColorProfileEntry&) = delete;
  CFileColorProfileEntry& operator=(const CFileColorProfileEntry&) = delete;

  // Texts empty, colours black, green (10,140,5), blue and black, every
  // font the default font, all four switches on, no keywords.
  void SetDefaults();
  // Copies id, texts, colours, fonts, switches and keywords (its own emptied
  // first, empty ones skipped); the owner stays.
  void CopyFrom(const CFileColorProfileEntry& other);
  // Every field but the owner is equal.
  [[nodiscard]] bool HasSameFields(const CFileColorProfileEntry& other) const;

  // Appends the keyword with blanks and tabs trimmed from both ends; false,
  // nothing added, when nothing is left.
  bool AddKeyword(const CCoreString& keyword);
  void ClearKeywords() { m_keywords.clear(); }
  [[nodiscard]] const std::vector<CCoreString>& GetKeywords() const { return m_keywords; }

  void SetName(CCoreString name) { m_name = std::move(name); }
  void SetFilePatterns(CCoreString patterns) { m_filePatterns = std::move(patterns); }
  void SetBlockStart(CCoreString text) { m_blockStart = std::move(text); }
  void SetBlockEnd(CCoreString text) { m_blockEnd = std::move(text); }
  void SetLineCommentStart(CCoreString text) { m_lineCommentStart = std::move(text); }
  void SetBlockCommentStart(CCoreString text) { m_blockCommentStart = std::move(text); }
  void SetBlockCommentEnd(CCoreString text) { m_blockCommentEnd = std::move(text); }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetFilePatterns() const { return m_filePatterns; }
  [[nodiscard]] const CCoreString& GetBlockStart() const { return m_blockStart; }
  [[nodiscard]] const CCoreString& GetBlockEnd() const { return m_blockEnd; }
  [[nodiscard]] const CCoreString& GetLineCommentStart() const { return m_lineCommentStart; }
  [[nodiscard]] const CCoreString& GetBlockCommentStart() const { return m_blockCommentStart; }
  [[nodiscard]] const CCoreString& GetBlockCommentEnd() const { return m_blockCommentEnd; }

  // REQUIRES: style is one of the four.
  [[nodiscard]] uint32_t GetColour(Style style) const { return m_colours[style]; }
  void SetColour(Style style, uint32_t colour) { m_colours[style] = colour; }
  [[nodiscard]] const CFileColorProfileFont& GetFont(Style style) const { return m_fonts[style]; }
  void SetFont(Style style, const CFileColorProfileFont& font) { m_fonts[style] = font; }

  [[nodiscard]] bool GetLineComments() const { return m_lineComments != 0; }
  [[nodiscard]] bool GetBlockComments() const { return m_blockComments != 0; }
  [[nodiscard]] bool GetBlockDelimiters() const { return m_blockDelimiters != 0; }
  [[nodiscard]] bool GetCaseSensitive() const { return m_caseSensitive != 0; }
  // Line comments, block comments, block delimiters, case-sensitive keywords.
  void SetSwitches(bool lineComments, bool blockComments, bool blockDelimiters, bool caseSensitive);

  [[nodiscard]] CFileColorProfileManager* GetOwner() const { return m_owner; }
  void SetOwner(CFileColorProfileManager* owner) { m_owner = owner; }
  [[nodiscard]] int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }

 private:
  CFileColorProfileManager* m_owner = nullptr;
  int32_t m_id = 0;
  CCoreString m_name;
  std::vector<CCoreString> m_keywords;
  CCoreString m_lineCommentStart;
  CCoreString m_blockCommentStart;
  CCoreString m_blockCommentEnd;
  CCoreString m_blockStart;
  CCoreString m_blockEnd;
  CCoreString m_filePatterns;
  uint32_t m_colours[kStyleCount] = {};
  CFileColorProfileFont m_fonts[kStyleCount];
  uint8_t m_lineComments = 1;
  uint8_t m_blockComments = 1;
  uint8_t m_blockDelimiters = 1;
  uint8_t m_caseSensitive = 1;
};
