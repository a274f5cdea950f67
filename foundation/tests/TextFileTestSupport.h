#pragma once
// The fixture of the text-file manager tests: a private temporary folder
// with verbs for its files, and builders for text in each form.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/FileFaults.h"
#include "platform/Text.h"

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = std::filesystem::temp_directory_path() / ("qv-textfile-" + std::to_string(random()));
    std::filesystem::create_directory(m_root);
  }
  void TearDown() override {
    PlatformFileFaults::Clear();
    std::filesystem::remove_all(m_root);
  }

  [[nodiscard]] CCoreString Path(const std::string& name) const {
    return CCoreString((m_root / name).string().c_str());
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_root / name, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string Contents(const std::string& name) const {
    std::ifstream in(m_root / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path m_root;
};

// The units of text as UTF-16 bytes, after the mark of that byte order
// when withMark.
inline std::string Utf16Bytes(const std::u16string& text, bool bigEndian, bool withMark = true) {
  std::string bytes;
  if (withMark) bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// Lines of text as the managers make them: split after each LF, every CR
// and LF at the end of a line cut.
inline std::vector<std::u16string> ExpectedLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    end = end == std::u16string::npos ? text.size() : end + 1;
    std::u16string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.pop_back();
    lines.push_back(line);
    start = end;
  }
  return lines;
}

// Narrow text of about 600 KB, more than one piece of a file read, with
// lines of 0 to 199 bytes ending in LF, CR LF or CR CR LF, some holding a
// lone CR, and a last line without a line end.
inline std::string LongMixedText() {
  static const char* const kEnds[] = {"\n", "\r\n", "\r\r\n"};
  std::string text;
  for (int i = 0; text.size() < 600 * 1024; ++i) {
    std::string line(static_cast<size_t>(i * 37 % 200), static_cast<char>('a' + i % 26));
    if (i % 11 == 0 && !line.empty()) line[line.size() / 2] = '\r';
    text += line + kEnds[i % 3];
  }
  return text + "last";
}

// The lines of narrow text as ExpectedLines gives them.
inline std::vector<std::string> ExpectedNarrowLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::u16string& wide : ExpectedLines(std::u16string(text.begin(), text.end()))) {
    lines.emplace_back(wide.begin(), wide.end());
  }
  return lines;
}

inline std::u16string WideText(CCoreString text) {
  return text.IsWide() ? std::u16string(text.GetWideBuffer()) : std::u16string();
}

// Texts whose lines the managers must cut the same however the text is
// divided among threads: pieces that would start on a CR LF pair, inside a
// long line or a UTF-16 unit, texts of fewer bytes than pieces.
struct PieceEdgeText {
  const char* name;
  std::string bytes;
};

inline std::vector<PieceEdgeText> PieceEdgeTexts() {
  const std::u16string wide = u"a\r\nb\u0A41c\n\u0100\u0A00\r\n\n\u0A0A\r\r\nd";
  std::string longMixed = LongMixedText();
  return {
      {"CR LF pairs", "ab\r\ncd\r\n\r\nef\r\n"},
      {"CR runs and lone CRs", "a\rb\r\r\nc\n\r\r\n\nd"},
      {"only line feeds", "\n\n\n\n\n\n\n\n\n"},
      {"a line across pieces", std::string(40, 'x') + "\n" + "y\n" + std::string(30, 'z')},
      {"fewer bytes than pieces", "a\nb"},
      {"one byte", "a"},
      {"UTF-8 mark", "\xEF\xBB\xBFone\r\ntwo\n\nthree"},
      {"UTF-16 little-endian", Utf16Bytes(wide, false)},
      {"UTF-16 big-endian", Utf16Bytes(wide, true)},
      {"UTF-16 long mark", std::string("\xFE\xFF\x00\x00", 4) + Utf16Bytes(wide, true, false)},
      {"long mixed text", longMixed},
      {"long UTF-16 text", Utf16Bytes(std::u16string(longMixed.begin(), longMixed.end()), false)},
  };
}

// Settings (most threads, least bytes per piece) for those texts.
inline std::vector<std::pair<int32_t, int64_t>> ParallelSettings() {
  return {{8, 1}, {3, 1}, {8, 2}, {5, 3}, {8, 7}, {2, 4096}, {8, 4096}};
}
