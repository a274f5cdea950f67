/*
 * Holds one profile's texts, colours, fonts, switches and keywords. A new entry starts from
 * SetDefaults, and the setters and AddKeyword then fill it in. CopyFrom and HasSameFields go
 * through the same fields as each other, so a field added to the class has to be added to both,
 * and to SetDefaults.
 */
#include "client/textcompare/model/FileColorProfileEntry.h"

bool CFileColorProfileFont::operator==(const CFileColorProfileFont& other) const {
  return m_face == other.m_face && m_height == other.m_height && m_weight == other.m_weight &&
         m_italic == other.m_italic && m_underline == other.m_underline && m_strikeOut == other.m_strikeOut &&
         m_charSet == other.m_charSet && m_quality == other.m_quality && m_pitchAndFamily == other.m_pitchAndFamily;
}

CFileColorProfileEntry::CFileColorProfileEntry() { SetDefaults(); }

CFileColorProfileEntry::~CFileColorProfileEntry() = default;

// Does not touch m_id, so an entry that is reset keeps its id.
void CFileColorProfileEntry::SetDefaults() {
  m_name = "";
  m_lineCommentStart = "";
  m_blockCommentStart = "";
  m_blockCommentEnd = "";
  m_blockStart = "";
  m_blockEnd = "";
  m_filePatterns = "";
  m_colours[kText] = ProfileRGB(0, 0, 0);
  m_colours[kComment] = ProfileRGB(10, 140, 5);
  m_colours[kKeyword] = ProfileRGB(0, 0, 255);
  m_colours[kBlock] = ProfileRGB(0, 0, 0);
  for (CFileColorProfileFont& font : m_fonts) font = CFileColorProfileFont();
  SetSwitches(true, true, true, true);
  m_keywords.clear();
}

void CFileColorProfileEntry::CopyFrom(const CFileColorProfileEntry& other) {
  // Copying from itself has to stop here: m_keywords.clear() below would empty the source as well.
  if (&other == this) return;
  // The id is copied too, so that a copy can pass HasSameFields; AddProfile replaces it with a new
  // one.
  m_id = other.m_id;
  m_name = other.m_name;
  m_lineCommentStart = other.m_lineCommentStart;
  m_blockCommentStart = other.m_blockCommentStart;
  m_blockCommentEnd = other.m_blockCommentEnd;
  m_blockStart = other.m_blockStart;
  m_blockEnd = other.m_blockEnd;
  m_filePatterns = other.m_filePatterns;
  for (int32_t i = 0; i < kStyleCount; ++i) {
    m_colours[i] = other.m_colours[i];
    m_fonts[i] = other.m_fonts[i];
  }
  m_lineComments = other.m_lineComments;
  m_blockComments = other.m_blockComments;
  m_blockDelimiters = other.m_blockDelimiters;
  m_caseSensitive = other.m_caseSensitive;
  m_keywords.clear();
  for (const CCoreString& keyword : other.m_keywords) {
    if (!keyword.IsEmpty()) m_keywords.push_back(keyword);
  }
}

// The id counts as a field, so two profiles with equal contents in one manager still differ. The
// keywords have to agree in their order as well.
bool CFileColorProfileEntry::HasSameFields(const CFileColorProfileEntry& other) const {
  for (int32_t i = 0; i < kStyleCount; ++i) {
    if (m_colours[i] != other.m_colours[i] || !(m_fonts[i] == other.m_fonts[i])) return false;
  }
  return m_id == other.m_id && m_name == other.m_name && m_lineCommentStart == other.m_lineCommentStart &&
         m_blockCommentStart == other.m_blockCommentStart && m_blockCommentEnd == other.m_blockCommentEnd &&
         m_blockStart == other.m_blockStart && m_blockEnd == other.m_blockEnd &&
         m_filePatterns == other.m_filePatterns && m_lineComments == other.m_lineComments &&
         m_blockComments == other.m_blockComments && m_blockDelimiters == other.m_blockDelimiters &&
         m_caseSensitive == other.m_caseSensitive && m_keywords == other.m_keywords;
}

// A keyword with blanks around it is stored without them, and blanks alone give false. One that is
// already present is added again.
bool CFileColorProfileEntry::AddKeyword(const CCoreString& keyword) {
  CCoreString trimmed(keyword);
  trimmed.TrimLeft();
  trimmed.TrimRight();
  if (trimmed.IsEmpty()) return false;
  m_keywords.push_back(std::move(trimmed));
  return true;
}

void CFileColorProfileEntry::SetSwitches(bool lineComments, bool blockComments, bool blockDelimiters,
                                         bool caseSensitive) {
  m_lineComments = lineComments ? 1 : 0;
  m_blockComments = blockComments ? 1 : 0;
  m_blockDelimiters = blockDelimiters ? 1 : 0;
  m_caseSensitive = caseSensitive ? 1 : 0;
}
