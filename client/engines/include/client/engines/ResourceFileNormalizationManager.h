#pragma once
// CResourceFileNormalizationManager: rewrites a resource script so that mere
// reordering by a resource editor does not show as a change: the entries of
// string tables (adjacent tables joined) and the lines of icon, cursor,
// bitmap, AVI, PNG, JPEG, GIF and theme resources are sorted by name in
// natural order and written back in one fixed layout. The text comparison
// windows and the three-way merge pass every version of a resource script
// through it before comparing or merging. Not for any other kind of text.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/TextFileManager.h"

// One entry of the block being sorted: the name (the sort key) and up to two
// further texts, held as UTF-8.
class CResourceFileNormalizationRecordEntry {
 public:
  CResourceFileNormalizationRecordEntry(std::string name, std::string second, std::string third);
  virtual ~CResourceFileNormalizationRecordEntry();

  [[nodiscard]] const std::string& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetSortKey() const { return m_sortKey; }
  [[nodiscard]] const std::string& GetSecondText() const { return m_second; }
  [[nodiscard]] const std::string& GetThirdText() const { return m_third; }

 private:
  std::string m_name;
  CCoreString m_sortKey;
  std::string m_second;
  std::string m_third;
};

class CResourceFileNormalizationManager {
 public:
  CResourceFileNormalizationManager();
  virtual ~CResourceFileNormalizationManager();

  CResourceFileNormalizationManager(const CResourceFileNormalizationManager&) = delete;
  CResourceFileNormalizationManager& operator=(const CResourceFileNormalizationManager&) = delete;

  // Runs the string-table pass, the " ICON " pass and one pass each for
  // " CURSOR ", " BITMAP ", " AVI ", " PNG ", " JPG ", " GIF " and
  // " THEME ". True when a pass rewrote a block: text then holds the
  // normalised lines (LoadFrom of the working text). False for a text
  // without lines and when nothing was rewritten; text is unchanged then.
  [[nodiscard]] virtual bool NormalizeFile(CTextFileManager& text);

 private:
  using Records = std::vector<CResourceFileNormalizationRecordEntry>;

  [[nodiscard]] bool StringTablePass();
  // exemptFirst: the first line holding the keyword keeps its place.
  [[nodiscard]] bool KeywordPass(const std::string& keyword, bool exemptFirst);

  // The line with its continuation lines joined; *n moves to the last line used.
  [[nodiscard]] std::string LogicalLine(int32_t* n) const;
  // Reads a record from the text of line *n (already joined); texts is 2 or
  // 3. False when a further text is missing (end of file).
  [[nodiscard]] bool ReadRecord(const std::string& line, int32_t* n, int32_t texts);
  // The next token of rest, or of the next physical line when rest is empty.
  [[nodiscard]] bool TokenAcrossLines(std::string* rest, int32_t* n, std::string* token) const;
  // The rest of the line, or the next physical line when nothing remains.
  [[nodiscard]] bool RestAcrossLines(std::string* rest, int32_t* n, std::string* text) const;
  // Sorts positions s to t of the records.
  void SortRecords(int32_t s, int32_t t);
  // Replaces lines first..last by one line per record, at first.
  void ReplaceLines(int32_t first, int32_t last, bool indent);

  // The working text, as UTF-8 lines; written back in the text's own form.
  std::vector<std::string> m_lines;
  Records m_records;
  CTextFileManager m_working;
};
