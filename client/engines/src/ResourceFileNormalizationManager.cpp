/*
 * Sorts the entries of string tables and of blocks of resource statements in a text file by name.
 * NormalizeFile decodes the lines into m_lines as UTF-8, runs the passes over them and writes the
 * result back in the file's own encoding. A pass finds a range of lines, collects it into
 * m_records through ReadRecord, sorts the records and puts them back with ReplaceLines, one line
 * each. m_lines and m_records are working state shared by these steps and are emptied before
 * NormalizeFile returns from a run.
 */
#include "client/engines/ResourceFileNormalizationManager.h"

#include <utility>

#include "LineForms.h"
#include "foundation/TextHelpers.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// An odd count before a position means that it lies inside an open string. A doubled quote within
// a string adds two and leaves the parity alone.
size_t CountQuotes(const std::string& text, size_t end) {
  size_t count = 0;
  for (size_t n = 0; n < end && n < text.size(); ++n) count += text[n] == '"' ? 1 : 0;
  return count;
}

// Cuts a "//" comment that is not inside a string (only the first "//"
// counts), then trims.
std::string RemoveComment(const std::string& text) {
  const size_t slashes = text.find("//");
  if (slashes != std::string::npos && CountQuotes(text, slashes) % 2 == 0) return Trim(text.substr(0, slashes));
  return Trim(text);
}

// Only text is raised to upper case, so word must be given in capitals.
bool EqualsNoCase(const std::string& text, const char* word) {
  size_t n = 0;
  for (; word[n] != '\0'; ++n) {
    if (n >= text.size()) return false;
    char c = text[n];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[n]) return false;
  }
  return n == text.size();
}

// The text up to the first blank outside double quotes; rest gets what
// follows that blank. Both trimmed.
std::string TakeToken(std::string* text) {
  // Only a space outside quotes splits; a tab does not end a token. From "My File" ICON x, with
  // the quotes in the text, the token is "My File" and ICON x remains.
  bool quoted = false;
  for (size_t n = 0; n < text->size(); ++n) {
    const char c = (*text)[n];
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      std::string token = Trim(text->substr(0, n));
      *text = Trim(text->substr(n + 1));
      return token;
    }
  }
  std::string token = Trim(*text);
  text->clear();
  return token;
}

}  // namespace

// The sort key is built from m_name because the parameter has already been moved from; m_name must
// therefore be declared before m_sortKey.
CResourceFileNormalizationRecordEntry::CResourceFileNormalizationRecordEntry(std::string name, std::string second,
                                                                             std::string third)
    : m_name(std::move(name)), m_sortKey(m_name.c_str()), m_second(std::move(second)), m_third(std::move(third)) {}

CResourceFileNormalizationRecordEntry::~CResourceFileNormalizationRecordEntry() = default;

CResourceFileNormalizationManager::CResourceFileNormalizationManager() = default;

CResourceFileNormalizationManager::~CResourceFileNormalizationManager() = default;

// Returns true only when a pass rewrote lines and text took the result.
bool CResourceFileNormalizationManager::NormalizeFile(CTextFileManager& text) {
  if (text.GetLineCount() <= 0 || text.GetFamily() == TextFamily::kBinary) return false;
  const TextFamily family = text.GetFamily();
  const TextKind kind = text.GetKind();
  m_lines.clear();
  m_lines.reserve(static_cast<size_t>(text.GetLineCount()));
  for (const CTextFileLineEntry* line = text.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
    std::string decoded;
    AppendLineInForm(line->GetBytes(), line->GetLength(), family, kind, TextFamily::kUnicode, TextKind::kUtf8, decoded);
    m_lines.push_back(std::move(decoded));
  }
  bool changed = StringTablePass();
  // The call stands left of the || so that the pass runs even when an earlier one has changed
  // something. The first ICON line keeps its place.
  changed = KeywordPass(" ICON ", true) || changed;
  // The spaces belong to the keyword: it matches only in capitals and with a space on both sides.
  for (const char* keyword : {" CURSOR ", " BITMAP ", " AVI ", " PNG ", " JPG ", " GIF ", " THEME "}) {
    changed = KeywordPass(keyword, false) || changed;
  }
  m_records.clear();
  bool taken = false;
  // All edits go to the working copy, so a failed delete or insert leaves text untouched.
  if (changed && m_working.CopyFrom(text)) {
    m_working.SuspendLineIndex();
    bool written = true;
    while (m_working.GetLineCount() > 0 && written) written = m_working.DeleteLine(0);
    std::string encoded;
    for (size_t n = 0; n < m_lines.size() && written; ++n) {
      encoded.clear();
      const std::string& line = m_lines[n];
      AppendLineInForm(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()),
                       TextFamily::kUnicode, TextKind::kUtf8, family, kind, encoded);
      written = m_working.InsertLine(static_cast<int32_t>(n), encoded.data(), static_cast<int32_t>(encoded.size()));
    }
    m_working.ResumeLineIndex();
    taken = written && text.LoadFrom(m_working) == TextFileReadResult::kOk;
  }
  m_working.Clear();
  m_lines.clear();
  return taken;
}

std::string CResourceFileNormalizationManager::LogicalLine(int32_t* n) const {
  std::string text = m_lines[static_cast<size_t>(*n)];
  while (!text.empty() && text.back() == '\\' && static_cast<size_t>(*n) + 1 < m_lines.size()) {
    text.pop_back();
    ++*n;
    const std::string next = Trim(m_lines[static_cast<size_t>(*n)]);
    // Inside an unfinished string the break joins the text as it stands.
    if (CountQuotes(text, text.size()) % 2 == 0 && (text.empty() || text.back() != ' ')) text.push_back(' ');
    text += next;
  }
  return text;
}

// A record may continue on the next line without a backslash once rest is used up. False means
// that the lines ran out.
bool CResourceFileNormalizationManager::TokenAcrossLines(std::string* rest, int32_t* n, std::string* token) const {
  if (rest->empty()) {
    if (static_cast<size_t>(*n) + 1 >= m_lines.size()) return false;
    ++*n;
    *rest = RemoveComment(m_lines[static_cast<size_t>(*n)]);
  }
  *token = TakeToken(rest);
  return true;
}

bool CResourceFileNormalizationManager::RestAcrossLines(std::string* rest, int32_t* n, std::string* text) const {
  if (rest->empty()) {
    if (static_cast<size_t>(*n) + 1 >= m_lines.size()) return false;
    ++*n;
    *rest = RemoveComment(m_lines[static_cast<size_t>(*n)]);
  }
  // The whole rest, so that load options and file names after the type
  // stay with the record.
  *text = Trim(*rest);
  rest->clear();
  return true;
}

// With texts 2 a record is a name and the rest; with 3 it is a name, a type and the rest, so
// IDI_APP ICON "app.ico" gives three parts. On success *n is the last line used and the caller
// steps past it. An empty name adds no record but still counts as read.
bool CResourceFileNormalizationManager::ReadRecord(const std::string& line, int32_t* n, int32_t texts) {
  std::string rest = RemoveComment(line);
  std::string name = TakeToken(&rest);
  std::string second;
  std::string third;
  if (texts == 2) {
    if (!RestAcrossLines(&rest, n, &second)) return false;
  } else {
    if (!TokenAcrossLines(&rest, n, &second) || !RestAcrossLines(&rest, n, &third)) return false;
  }
  if (!name.empty()) m_records.emplace_back(std::move(name), std::move(second), std::move(third));
  return true;
}

// Quicksort over the inclusive range s to t with the last record as pivot; records with equal
// names may change their order. For C, A, B the pivot is B: C and A swap, the scans cross at i =
// 1, and B moves there to give A, B, C.
void CResourceFileNormalizationManager::SortRecords(int32_t s, int32_t t) {
  if (s >= t) return;
  const auto name = [&](int32_t k) -> const CCoreString& { return m_records[static_cast<size_t>(k)].GetSortKey(); };
  // A copy, because the swaps move the records about.
  const CCoreString pivot = name(t);
  int32_t i = s;
  int32_t j = t;
  for (;;) {
    while (i < t && CompareTextNatural(name(i), pivot) < 0) ++i;
    do {
      --j;
    } while (j > s && CompareTextNatural(name(j), pivot) > 0);
    std::swap(m_records[static_cast<size_t>(i)], m_records[static_cast<size_t>(j)]);
    if (i >= j) {
      // The scans have crossed, so the swap just made is undone before the pivot goes to its final
      // place at i.
      std::swap(m_records[static_cast<size_t>(i)], m_records[static_cast<size_t>(j)]);
      std::swap(m_records[static_cast<size_t>(i)], m_records[static_cast<size_t>(t)]);
      break;
    }
    ++i;
  }
  SortRecords(s, i - 1);
  SortRecords(i + 1, t);
}

// Replaces the inclusive range first to last. Comments, blank lines and line breaks within it are
// not kept, so the number of lines can change. With last below first nothing is erased.
void CResourceFileNormalizationManager::ReplaceLines(int32_t first, int32_t last, bool indent) {
  std::vector<std::string> written;
  written.reserve(m_records.size());
  for (const CResourceFileNormalizationRecordEntry& record : m_records) {
    std::string line = indent ? "    " : "";
    line += record.GetName();
    for (const std::string* text : {&record.GetSecondText(), &record.GetThirdText()}) {
      if (text->empty()) continue;
      line.push_back(' ');
      line += *text;
    }
    written.push_back(std::move(line));
  }
  const auto begin = m_lines.begin() + first;
  if (last >= first) m_lines.erase(begin, m_lines.begin() + last + 1);
  // The erase invalidates begin, so the position is computed afresh.
  m_lines.insert(m_lines.begin() + first, written.begin(), written.end());
}

bool CResourceFileNormalizationManager::StringTablePass() {
  const auto count = static_cast<int32_t>(m_lines.size());
  const auto lineAt = [&](int32_t k) { return RemoveComment(m_lines[static_cast<size_t>(k)]); };
  bool changed = false;
  int32_t from = 0;
  for (;;) {
    m_records.clear();
    int32_t table = from;
    while (table < count && lineAt(table).find("STRINGTABLE") == std::string::npos) ++table;
    int32_t d = table + 1;
    while (d < count && !EqualsNoCase(lineAt(d), "BEGIN")) ++d;
    if (table >= count || d >= count) break;
    int32_t e = -1;
    int32_t n = d + 1;
    bool failed = false;
    while (n < count) {
      const std::string line = lineAt(n);
      if (line.empty() || EqualsNoCase(line, "BEGIN")) {
        ++n;
        continue;
      }
      if (EqualsNoCase(line, "END")) {
        int32_t next = n + 1;
        while (next < count && lineAt(next).empty()) ++next;
        // A string table that follows with only blank or comment lines between is merged into this
        // one: reading goes on past its header, and the range ends at the last END.
        if (next < count && lineAt(next).find("STRINGTABLE") != std::string::npos) {
          n = next + 1;
          continue;
        }
        e = n;
        break;
      }
      const std::string logical = LogicalLine(&n);
      if (!ReadRecord(logical, &n, 2)) {
        failed = true;
        break;
      }
      ++n;
    }
    // A table that cannot be read, has no END or is empty ends the whole pass. Tables sorted
    // before it keep their new order, and changed still reports them.
    if (failed || e < 0 || d >= e || m_records.empty()) break;
    SortRecords(0, static_cast<int32_t>(m_records.size()) - 1);
    ReplaceLines(d + 1, e - 1, true);
    changed = true;
    // Skips the sorted lines and END: with BEGIN at 5 and three records, END is at 9 and the
    // search resumes at 10.
    from = d + 1 + static_cast<int32_t>(m_records.size()) + 1;
  }
  m_records.clear();
  return changed;
}

// Sorts just the first run of lines holding the keyword. With exemptFirst the search restarts
// after the first such line: matches at 10, 11 and 12 sort only 11 and 12. True means that the run
// was rewritten, even if it was in order already.
bool CResourceFileNormalizationManager::KeywordPass(const std::string& keyword, bool exemptFirst) {
  m_records.clear();
  const auto count = static_cast<int32_t>(m_lines.size());
  const auto holds = [&](int32_t k) { return m_lines[static_cast<size_t>(k)].find(keyword) != std::string::npos; };
  int32_t d = 0;
  while (d < count && !holds(d)) ++d;
  if (exemptFirst) {
    ++d;
    while (d < count && !holds(d)) ++d;
  }
  if (d >= count) return false;
  int32_t e = -1;
  int32_t n = d;
  for (;;) {
    // The file ended inside the block: it has no end and stays as it is.
    if (n >= count) {
      m_records.clear();
      return false;
    }
    // Blank lines do not end the run, and they do not move e, so those after the last record stay
    // outside the replaced range.
    if (Trim(m_lines[static_cast<size_t>(n)]).empty()) {
      ++n;
      continue;
    }
    if (!holds(n)) break;
    const std::string logical = LogicalLine(&n);
    e = n;
    if (!ReadRecord(logical, &n, 3)) {
      m_records.clear();
      return false;
    }
    ++n;
  }
  // A run of a single line has nothing to sort.
  if (e <= d || m_records.empty()) {
    m_records.clear();
    return false;
  }
  SortRecords(0, static_cast<int32_t>(m_records.size()) - 1);
  ReplaceLines(d, e, false);
  m_records.clear();
  return true;
}
