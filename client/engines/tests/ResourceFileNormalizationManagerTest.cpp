/*
 * Checks how resource scripts are brought into one sorted form, so that two scripts differing only
 * in order compare alike. Line lists go through Load into a CTextFileManager, are normalized there
 * and come back through LinesOf, so expected results are plain lines without line ends. The table
 * test compares both the lines and the returned flag. Two further tests cover a text that must
 * stay untouched and the static call that picks scripts by name pattern and handles all three
 * texts of a merge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engines/FileMergeManager.h"
#include "client/engines/ResourceFileNormalizationManager.h"
#include "foundation/TextFileManager.h"

namespace {

using Lines = std::vector<std::string>;

// Every line gets CR LF, the last one too, so a parsed list always ends with a line break; an
// empty list gives an empty string.
std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class ResourceFileNormalizationManagerTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only Load, not the calling test, which then goes on with whatever the
  // text holds.
  static void Load(CTextFileManager& text, const Lines& lines) {
    const std::string bytes = Joined(lines);
    ASSERT_EQ(text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
    // The parsed bytes belong to a local string that dies on return, so the text has to let go of
    // them first.
    text.DetachBuffer();
  }
  // Copies each line by its length, so the result stays valid after the text is gone; Normalized
  // relies on this for its local text.
  static Lines LinesOf(const CTextFileManager& text) {
    Lines lines;
    for (const CTextFileLineEntry* line = text.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
      lines.emplace_back(reinterpret_cast<const char*>(line->GetBytes()), static_cast<size_t>(line->GetLength()));
    }
    return lines;
  }
  // Normalises the lines; *changed gets NormalizeFile's result.
  Lines Normalized(const Lines& lines, bool* changed) {
    CTextFileManager text;
    Load(text, lines);
    *changed = m_normalizer.NormalizeFile(text);
    return LinesOf(text);
  }

  // Shared by all cases of a table, since the fixture is built once per test: state left over from
  // one case would show in the next.
  CResourceFileNormalizationManager m_normalizer;
};

TEST_F(ResourceFileNormalizationManagerTest, NormalizedScripts) {
  struct Case {
    const char* name;
    Lines input;
    bool changed;
    Lines output;
  };
  // Natural order compares digits as numbers: IDS_10, IDS_9, IDS_8 become 8, 9, 10, where byte
  // order would put IDS_10 first. Table entries come out indented by four spaces. Icon lines C, B,
  // A become C, A, B, as the first one holds its place, while bitmap lines B, A followed by
  // another line become A, B.
  const std::vector<Case> cases = {
      {"string table entries in natural order",
       {"STRINGTABLE", "BEGIN", "IDS_10 \"ten\"", "  IDS_9   \"nine\"", "\tIDS_8 \"eight\"", "END"},
       true,
       {"STRINGTABLE", "BEGIN", "    IDS_8 \"eight\"", "    IDS_9 \"nine\"", "    IDS_10 \"ten\"", "END"}},
      {"adjacent string tables sorted together",
       {"STRINGTABLE", "BEGIN", "IDS_B \"b\"", "END", "STRINGTABLE", "BEGIN", "IDS_A \"a\"", "END"},
       true,
       {"STRINGTABLE", "BEGIN", "    IDS_A \"a\"", "    IDS_B \"b\"", "END"}},
      {"a LANGUAGE line keeps string tables apart",
       {"STRINGTABLE", "BEGIN", "IDS_Z \"z\"", "END", "LANGUAGE 9, 1", "STRINGTABLE", "BEGIN", "IDS_A \"a\"", "END"},
       true,
       {"STRINGTABLE", "BEGIN", "    IDS_Z \"z\"", "END", "LANGUAGE 9, 1", "STRINGTABLE", "BEGIN", "    IDS_A \"a\"",
        "END"}},
      {"a string on the next line is joined; comments go unless quoted",
       {"STRINGTABLE", "BEGIN", "IDS_C \"x // y\"", "IDS_B", "    \"b\"", "IDS_A \"a\" // note", "END"},
       true,
       {"STRINGTABLE", "BEGIN", "    IDS_A \"a\"", "    IDS_B \"b\"", "    IDS_C \"x // y\"", "END"}},
      {"a tab does not split an entry",
       {"STRINGTABLE", "BEGIN", "IDS_B\t\"b\"", "\"x\"", "END"},
       true,
       {"STRINGTABLE", "BEGIN", "    IDS_B\t\"b\" \"x\"", "END"}},
      {"the first icon line keeps its place",
       {"IDI_C ICON \"c.ico\"", "IDI_B ICON \"b.ico\"", "IDI_A ICON \"a.ico\"", "IDR_MENU MENU"},
       true,
       {"IDI_C ICON \"c.ico\"", "IDI_A ICON \"a.ico\"", "IDI_B ICON \"b.ico\"", "IDR_MENU MENU"}},
      {"bitmap lines at the very end stay",
       {"IDR_MENU MENU", "IDB_B BITMAP \"b.bmp\"", "IDB_A BITMAP \"a.bmp\""},
       false,
       {"IDR_MENU MENU", "IDB_B BITMAP \"b.bmp\"", "IDB_A BITMAP \"a.bmp\""}},
      {"a last line ending in a backslash keeps it",
       {"IDB_B BITMAP \"b.bmp\"", "IDB_A BITMAP \"a.bmp\"", "IDR_X TEXTINCLUDE \\"},
       true,
       {"IDB_A BITMAP \"a.bmp\"", "IDB_B BITMAP \"b.bmp\"", "IDR_X TEXTINCLUDE \\"}},
      {"neither a string table nor resource lines",
       {"#include \"resource.h\"", "IDR_MENU MENU", "BEGIN", "END"},
       false,
       {"#include \"resource.h\"", "IDR_MENU MENU", "BEGIN", "END"}},
      // Regression: only the first three texts of a resource line were kept,
      // so the file name after a load option was dropped.
      {"every text after the type stays",
       {"IDB_Y BITMAP \"y.bmp\"", "IDB_X BITMAP DISCARDABLE \"x.bmp\"", "IDR_MENU MENU"},
       true,
       {"IDB_X BITMAP DISCARDABLE \"x.bmp\"", "IDB_Y BITMAP \"y.bmp\"", "IDR_MENU MENU"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected flag, so a result that is never stored fails the
    // check below.
    bool changed = !c.changed;
    EXPECT_EQ(Normalized(c.input, &changed), c.output);
    EXPECT_EQ(changed, c.changed);
  }
}

TEST_F(ResourceFileNormalizationManagerTest, AnUnchangedTextStaysByteForByte) {
  CTextFileManager text;
  // Ends its lines with a bare line feed, unlike Joined, so a rewrite that changed line ends would
  // alter the checksum.
  const std::string bytes = "#include \"resource.h\"\nIDR_MENU MENU\n";
  ASSERT_EQ(text.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
  text.DetachBuffer();
  const uint64_t before = text.ComputeChecksum();
  EXPECT_FALSE(m_normalizer.NormalizeFile(text));
  EXPECT_EQ(text.ComputeChecksum(), before);
  EXPECT_FALSE(text.IsModified());
  EXPECT_TRUE(text.EndsWithLineBreak());
  // A text that was never parsed has nothing to sort and has to report no change.
  CTextFileManager empty;
  EXPECT_FALSE(m_normalizer.NormalizeFile(empty));
}

TEST_F(ResourceFileNormalizationManagerTest, ResourceScriptsOfAMerge) {
  const Lines table = {"STRINGTABLE", "BEGIN", "IDS_B \"b\"", "IDS_A \"a\"", "END"};
  const Lines sorted = {"STRINGTABLE", "BEGIN", "    IDS_A \"a\"", "    IDS_B \"b\"", "END"};
  const Lines plain = {"IDR_MENU MENU"};
  struct Case {
    const char* name;
    const char* fileName;
    const char* patterns;
    // When set, both descendants hold plain and only the base has a table to sort.
    bool baseOnly;
    bool changed;
  };
  // Patterns may be parted by a space or a semicolon. For app.rc with "*.rc2;*.rc" the first
  // pattern misses and the second one matches, so the list has to be split for this case to pass.
  const std::vector<Case> cases = {
      {"a name outside the patterns", "main.cpp", "*.rc *.rc2", false, false},
      {"an empty pattern list", "app.rc", "", false, false},
      {"a matching name", "app.rc", "*.rc2;*.rc", false, true},
      {"only the base changes", "app.rc", "*.rc", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTextFileManager first;
    CTextFileManager base;
    CTextFileManager second;
    Load(first, c.baseOnly ? plain : table);
    Load(base, table);
    Load(second, c.baseOnly ? plain : table);
    // One changed text is enough for true: in the last case the descendants stay plain and only
    // the base is sorted.
    EXPECT_EQ(CFileMergeManager::NormalizeResourceScripts(c.fileName, c.patterns, first, base, second), c.changed);
    EXPECT_EQ(LinesOf(base), c.changed ? sorted : table);
    EXPECT_EQ(LinesOf(first), c.baseOnly ? plain : (c.changed ? sorted : table));
    EXPECT_EQ(LinesOf(second), c.baseOnly ? plain : (c.changed ? sorted : table));
  }
}

}  // namespace
