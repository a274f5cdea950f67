#pragma once
// Line lists for the merge tests (the base "1" .. "10" and the edits that
// make its descendants) and their fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engines/FileMergeManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "platform/Text.h"

using Lines = std::vector<std::string>;

// The text's bytes as UTF-16 little-endian with its mark.
inline std::string Utf16LittleEndian(const std::string& utf8) {
  const QVWString units = PlatformUtf8ToUtf16(utf8.data(), utf8.size());
  std::string bytes = "\xFF\xFE";
  for (const QVWChar unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

inline Lines BaseLines() {
  Lines lines;
  for (int n = 1; n <= 10; ++n) lines.push_back(std::to_string(n));
  return lines;
}

// Lines [from, to] taken out.
inline Lines Removed(Lines lines, int from, int to) {
  lines.erase(lines.begin() + from, lines.begin() + to + 1);
  return lines;
}

// added put in before line at.
inline Lines Inserted(Lines lines, int at, const Lines& added) {
  lines.insert(lines.begin() + at, added.begin(), added.end());
  return lines;
}

// Lines from at on replaced by texts.
inline Lines Replaced(Lines lines, int at, const Lines& texts) {
  for (size_t n = 0; n < texts.size(); ++n) lines[static_cast<size_t>(at) + n] = texts[n];
  return lines;
}

// Each line followed by a line feed, the last one too unless finalBreak is off.
inline std::string Joined(const Lines& lines, bool finalBreak = true) {
  std::string text;
  for (size_t n = 0; n < lines.size(); ++n) {
    text += lines[n];
    if (n + 1 < lines.size() || finalBreak) text += "\n";
  }
  return text;
}

// Three texts and the manager that merges them.
class MergeTest : public ::testing::Test {
 protected:
  // Parses the three texts and merges them.
  int32_t MergeTexts(const std::string& first, const std::string& base, const std::string& second) {
    Load(m_first, first);
    Load(m_base, base);
    Load(m_second, second);
    return m_merge.Merge(m_first, m_base, m_second);
  }
  // Merges descendants of BaseLines.
  int32_t MergeLines(const Lines& first, const Lines& second) {
    return MergeTexts(Joined(first), Joined(BaseLines()), Joined(second));
  }

  // An empty text has no lines.
  static void Load(CReadOnlyTextFileManager& text, const std::string& bytes) {
    text.Clear();
    if (!bytes.empty()) {
      ASSERT_EQ(text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
    }
  }

  CReadOnlyTextFileManager m_first;
  CReadOnlyTextFileManager m_base;
  CReadOnlyTextFileManager m_second;
  CFileMergeManager m_merge;
};
