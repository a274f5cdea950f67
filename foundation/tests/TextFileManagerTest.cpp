/*
 * Checks CTextFileManager from raw bytes to lines and back: recognising the form, splitting,
 * editing, converting, checksums and saving. Most tests put bytes into a file "in", open it, work
 * on the lines and compare the bytes saved to "out". Lines can be reached in two ways, through
 * their links and through an index by number, and the tests compare both because an edit has to
 * keep them in step. Parse and DetectOnly borrow the caller's buffer, so those bytes must live
 * until DetachBuffer is called.
 */
#include "foundation/TextFileManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TextFileTestSupport.h"
#include "foundation/Checksum.h"
#include "platform/FileFaults.h"

namespace {

// Follows the links from the first line and does not use the index, so it also works as a check on
// the index. The length is passed along because UTF-16 lines contain zero bytes, at which a plain
// C string would end.
std::vector<std::string> LineBytes(const CTextFileManager& manager) {
  std::vector<std::string> lines;
  for (const CTextFileLineEntry* line = manager.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
    lines.emplace_back(reinterpret_cast<const char*>(line->GetBytes()), static_cast<size_t>(line->GetLength()));
  }
  return lines;
}

// The same walk as LineBytes, but over the decoded text, so one expected value serves both byte
// orders.
std::vector<std::u16string> WideLines(const CTextFileManager& manager) {
  std::vector<std::u16string> lines;
  for (const CTextFileLineEntry* line = manager.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
    lines.push_back(WideText(line->GetText()));
  }
  return lines;
}

class TextFileManagerTest : public TextFileTest {
 protected:
  TextFileReadResult OpenText(const std::string& bytes) {
    Put("in", bytes);
    return m_manager.Open(Path("in"));
  }
  // Saves under a second name, so "in" keeps the bytes that were opened. A failed save is recorded
  // by EXPECT and the test goes on to compare the contents.
  std::string SaveText() {
    EXPECT_EQ(m_manager.Save(Path("out")), TextFileSaveResult::kSaved);
    return Contents("out");
  }
  bool Insert(int32_t n, const std::string& bytes) {
    return m_manager.InsertLine(n, bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // Each test gets a new fixture and so a new manager, but the rows of one table share it. Every
  // Open must therefore replace what the row before left behind.
  CTextFileManager m_manager;
};

TEST_F(TextFileManagerTest, SplitsAtLineFeedsAndWritesTheFinalBreakBackOnlyWhenThereWasOne) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    bool endsWithLineBreak;
    std::string saved;
  };
  // Carriage returns directly before a line feed, or at the very end, belong to the line end:
  // "a\r\r\nb\r" gives "a" and "b" with a final break. One inside a line, as in "a\rb", is kept as
  // text. Saving writes CR LF whatever the input used.
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}, false, "a\r\nb"},
      {"a\nb\n", {"a", "b"}, true, "a\r\nb\r\n"},
      {"a\r\r\nb\r", {"a", "b"}, true, "a\r\nb\r\n"},
      {"a\rb\n", {"a\rb"}, true, "a\rb\r\n"},
      {"\n\nx", {"", "", "x"}, false, "\r\n\r\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(OpenText(c.input), TextFileReadResult::kOk);
    EXPECT_EQ(m_manager.GetFamily(), TextFamily::kPlain);
    EXPECT_EQ(LineBytes(m_manager), c.lines);
    EXPECT_EQ(m_manager.GetLineCount(), static_cast<int32_t>(c.lines.size()));
    EXPECT_EQ(m_manager.EndsWithLineBreak(), c.endsWithLineBreak);
    EXPECT_FALSE(m_manager.IsModified());
    EXPECT_EQ(SaveText(), c.saved);
  }
}

// Regression: the final line end could not be set, so a text could only
// take it over from bytes parsed with or without one.
TEST_F(TextFileManagerTest, TheFinalLineEndCanBeSetAndIsWrittenSo) {
  struct Case {
    std::string input;
    bool ends;
    std::string saved;
    bool modified;
  };
  // The last row sets the value the text already has, which must not mark it as modified.
  const Case cases[] = {
      {"a\r\nb", true, "a\r\nb\r\n", true},
      {"a\r\nb\r\n", false, "a\r\nb", true},
      {"a\r\nb", false, "a\r\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (c.ends ? " set" : " cleared"));
    ASSERT_EQ(OpenText(c.input), TextFileReadResult::kOk);
    m_manager.SetEndsWithLineBreak(c.ends);
    EXPECT_EQ(m_manager.EndsWithLineBreak(), c.ends);
    EXPECT_EQ(m_manager.IsModified(), c.modified);
    EXPECT_EQ(SaveText(), c.saved);
  }
}

TEST_F(TextFileManagerTest, RecognisesTheFormFromTheFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    TextFileReadResult result;
    TextFamily family;
    TextKind kind;
    int32_t markLength;
    int32_t lineCount;
  };
  // The first 100 bytes decide. A lone 0xE9, which is not valid UTF-8, makes the file binary at
  // index 50 or 99, but at index 100 it is past them and the file opens as plain text.
  const std::string hundred(100, 'a');
  const Case cases[] = {
      {"UTF-8 mark alone", "\xEF\xBB\xBF", TextFileReadResult::kNoText, TextFamily::kUnicode, TextKind::kUtf8, 3, 0},
      {"UTF-8 mark and text", "\xEF\xBB\xBFx\xC3\xA9\n", TextFileReadResult::kOk, TextFamily::kUnicode, TextKind::kUtf8,
       3, 1},
      {"0xE9 at 50", std::string(50, 'a') + "\xE9", TextFileReadResult::kBinary, TextFamily::kBinary, TextKind::kUtf8,
       0, 0},
      {"0xE9 at 99", std::string(99, 'a') + "\xE9", TextFileReadResult::kBinary, TextFamily::kBinary, TextKind::kUtf8,
       0, 0},
      {"0xE9 at 100", hundred + "\xE9", TextFileReadResult::kOk, TextFamily::kPlain, TextKind::kUtf8, 0, 1},
      // Regression: valid UTF-8 without a mark was binary.
      {"UTF-8 without a mark", "x\xC3\xA9\n\xE2\x82\xAC\n", TextFileReadResult::kOk, TextFamily::kPlain,
       TextKind::kUtf8, 0, 2},
      {"control byte", std::string("a\x01z", 3), TextFileReadResult::kBinary, TextFamily::kBinary, TextKind::kUtf8, 0,
       0},
      {"tab, CR and LF", "\ta\r\n", TextFileReadResult::kOk, TextFamily::kPlain, TextKind::kUtf8, 0, 1},
      {"UTF-16 big-endian", Utf16Bytes(u"a", true), TextFileReadResult::kOk, TextFamily::kUnicode,
       TextKind::kUtf16BigEndian, 2, 1},
      {"UTF-16 little-endian", Utf16Bytes(u"a", false), TextFileReadResult::kOk, TextFamily::kUnicode,
       TextKind::kUtf16LittleEndian, 2, 1},
      {"FE FF 00 00", std::string("\xFE\xFF\x00\x00\x00\x61", 6), TextFileReadResult::kOk, TextFamily::kUnicode,
       TextKind::kUtf16BigEndianLongMark, 4, 1},
      // Regression: UTF-32 marks were taken for UTF-16 ones.
      {"UTF-32 little-endian", std::string("\xFF\xFE\x00\x00\x61\x00\x00\x00", 8), TextFileReadResult::kBinary,
       TextFamily::kBinary, TextKind::kUtf8, 0, 0},
      {"UTF-32 big-endian", std::string("\x00\x00\xFE\xFF\x00\x00\x00\x61", 8), TextFileReadResult::kBinary,
       TextFamily::kBinary, TextKind::kUtf8, 0, 0},
      // Regression: half a UTF-16 unit at the end was read past.
      {"odd UTF-16", Utf16Bytes(u"ab", false) + "c", TextFileReadResult::kBinary, TextFamily::kBinary, TextKind::kUtf8,
       0, 0},
      {"empty file", "", TextFileReadResult::kNoText, TextFamily::kPlain, TextKind::kUtf8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary rows follow rows with a mark, so the kind, mark length and line count compared below
    // also show that a refused file keeps nothing of the one before.
    EXPECT_EQ(OpenText(c.bytes), c.result);
    EXPECT_EQ(m_manager.GetFamily(), c.family);
    EXPECT_EQ(m_manager.GetKind(), c.kind);
    EXPECT_EQ(m_manager.GetMarkLength(), c.markLength);
    EXPECT_EQ(m_manager.GetLineCount(), c.lineCount);
  }
}

TEST_F(TextFileManagerTest, OpenReportsAnEmptyPathAndAFileItCannotOpen) {
  EXPECT_EQ(m_manager.Open(CCoreString("")), TextFileReadResult::kEmptyPath);
  EXPECT_EQ(m_manager.Open(Path("missing")), TextFileReadResult::kCannotOpen);
  // The path is taken over even when the open fails.
  EXPECT_EQ(m_manager.GetPath(), Path("missing"));
  std::filesystem::create_directory(m_root / "folder");
  // A folder exists under its name but cannot be read as a file, so it gives the same result as a
  // missing one.
  EXPECT_EQ(m_manager.Open(Path("folder")), TextFileReadResult::kCannotOpen);
  EXPECT_EQ(m_manager.Parse(nullptr, 5), TextFileReadResult::kNoText);
  EXPECT_EQ(m_manager.Parse("x", 0), TextFileReadResult::kNoText);
}

TEST_F(TextFileManagerTest, DecodesAndWritesUtf16InEitherByteOrder) {
  // Little-endian a CR LF: one line, the wide string "a".
  ASSERT_EQ(OpenText(Utf16Bytes(u"a\r\n", false)), TextFileReadResult::kOk);
  EXPECT_EQ(WideLines(m_manager), std::vector<std::u16string>{u"a"});
  EXPECT_TRUE(m_manager.EndsWithLineBreak());
  // The line end is given in the file's own form: two units of two bytes each, low byte first.
  EXPECT_EQ(m_manager.GetLineEndBytes(), std::string("\x0D\x00\x0A\x00", 4));
  EXPECT_EQ(SaveText(), Utf16Bytes(u"a\r\n", false));

  // A 0A byte that is not a whole line-feed unit does not end a line.
  for (const bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    // The 0A bytes are placed to mislead a search by single bytes. In big-endian the last unit is
    // 0A 00, which is a line feed in little-endian, and in little-endian it is 00 0A, a line feed
    // in big-endian. Only the one real \n may split the text, so there are two lines.
    const std::u16string text = u"\u0A0A\u410A\nb\u0A00";
    ASSERT_EQ(OpenText(Utf16Bytes(text, bigEndian)), TextFileReadResult::kOk);
    EXPECT_EQ(m_manager.GetKind(), bigEndian ? TextKind::kUtf16BigEndian : TextKind::kUtf16LittleEndian);
    EXPECT_EQ(WideLines(m_manager), ExpectedLines(text));
    EXPECT_FALSE(m_manager.EndsWithLineBreak());
    EXPECT_EQ(SaveText(), Utf16Bytes(u"\u0A0A\u410A\r\nb\u0A00", bigEndian));
  }
}

TEST_F(TextFileManagerTest, EveryCutOfASmallUtf16FileGivesAClearResult) {
  const std::u16string text = u"a\r\nb\nc\u00E9";
  for (const bool bigEndian : {true, false}) {
    // The mark takes 2 bytes and the seven units 14, so the cuts run from 1 to 16 bytes.
    const std::string whole = Utf16Bytes(text, bigEndian);
    for (size_t cut = 1; cut <= whole.size(); ++cut) {
      SCOPED_TRACE((bigEndian ? "big-endian, cut at " : "little-endian, cut at ") + std::to_string(cut));
      const std::string bytes = whole.substr(0, cut);
      const TextFileReadResult result = m_manager.Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
      // Parse only borrowed the bytes, and the string holding them ends with this pass of the
      // loop. The lines compared below must stand without it.
      m_manager.DetachBuffer();
      // An odd cut splits a unit or the mark itself, and a cut at 2 leaves the mark alone.
      if (cut % 2 == 1) {
        EXPECT_EQ(result, TextFileReadResult::kBinary);
        EXPECT_EQ(m_manager.GetLineCount(), 0);
      } else if (cut == 2) {
        EXPECT_EQ(result, TextFileReadResult::kNoText);
      } else {
        ASSERT_EQ(result, TextFileReadResult::kOk);
        // Cut 8, for example, leaves (8 - 2) / 2 = 3 units, the text "a\r\n".
        EXPECT_EQ(WideLines(m_manager), ExpectedLines(text.substr(0, (cut - 2) / 2)));
      }
    }
  }
}

TEST_F(TextFileManagerTest, KeepsInvalidUtf8AfterTheMarkByteForByte) {
  // C3 28 is not a valid pair and E2 82 is a three-byte character cut short. With the mark in
  // front the file still counts as text, and no byte may be replaced or dropped. The line ends are
  // CR LF already and there is no final one, so the saved file must equal the input.
  const std::string bytes = "\xEF\xBB\xBFok\r\n\xC3\x28\r\n\xE2\x82";
  ASSERT_EQ(OpenText(bytes), TextFileReadResult::kOk);
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"ok", "\xC3\x28", "\xE2\x82"}));
  EXPECT_EQ(std::string(m_manager.GetLastLine()->GetText().GetBuffer()), "\xE2\x82");
  EXPECT_EQ(SaveText(), bytes);
}

TEST_F(TextFileManagerTest, ExpandsLeadingTabsWhenWritingOnlyWhileExpansionIsOn) {
  ASSERT_EQ(OpenText("\t\tx\nx\ty\n"), TextFileReadResult::kOk);
  EXPECT_EQ(SaveText(), "\t\tx\r\nx\ty\r\n");
  // A tab width of 0 is refused.
  EXPECT_FALSE(m_manager.SetTabExpansion(true, 0));
  ASSERT_TRUE(m_manager.SetTabExpansion(true, 4));
  // Two leading tabs of width 4 become eight spaces, while the tab after the x stays because it is
  // not leading.
  EXPECT_EQ(SaveText(), "        x\r\nx\ty\r\n");
  // Saving with expansion on changes the lines in memory as well, not just the bytes written.
  EXPECT_EQ(LineBytes(m_manager)[0], "        x");

  ASSERT_EQ(OpenText(Utf16Bytes(u"\tx", false)), TextFileReadResult::kOk);
  ASSERT_TRUE(m_manager.SetTabExpansion(true, 4));
  EXPECT_EQ(SaveText(), Utf16Bytes(u"    x", false));
}

TEST_F(TextFileManagerTest, LineAtClampsAndInsertingAtTheCountAppends) {
  ASSERT_EQ(OpenText("a\nb\nc"), TextFileReadResult::kOk);
  // With three lines, LineAt takes 7 as the last line. LookupLine does not clamp and gives null
  // past the end, as the check for 5 below shows.
  EXPECT_EQ(m_manager.LineAt(7), m_manager.GetLastLine());
  EXPECT_EQ(m_manager.LineAt(0), m_manager.GetFirstLine());
  // The insertion number may equal the line count, here 3, which appends. The line end passed with
  // the bytes is not kept as part of the line.
  ASSERT_TRUE(Insert(3, "d\r\n"));
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(m_manager.IsModified());
  ASSERT_TRUE(Insert(0, "z"));
  // Inserting at 0 must move every later number up by one, and the index has to give the new line
  // at once.
  EXPECT_EQ(m_manager.LookupLine(0)->GetLength(), 1);
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"z", "a", "b", "c", "d"}));
  EXPECT_EQ(m_manager.LookupLine(4), m_manager.GetLastLine());
  EXPECT_EQ(m_manager.LookupLine(5), nullptr);
}

TEST_F(TextFileManagerTest, EditsWhileTheIndexIsSuspendedAreNumberedOnResume) {
  ASSERT_EQ(OpenText("a\nb\nc\nd\n"), TextFileReadResult::kOk);
  m_manager.SuspendLineIndex();
  // While the index is suspended LookupLine finds nothing, but LineAt and the edits still reach
  // lines by number. Each number below refers to the list as the edit before left it, as the notes
  // beside the calls show.
  EXPECT_EQ(m_manager.LookupLine(0), nullptr);
  ASSERT_TRUE(Insert(1, "x"));      // a x b c d
  ASSERT_TRUE(Insert(3, "y"));      // a x b y c d
  ASSERT_TRUE(m_manager.DeleteLine(5));  // a x b y c
  ASSERT_TRUE(m_manager.DeleteLine(0));  // x b y c
  ASSERT_TRUE(m_manager.SetLine(2, "Y\r\n", 3));
  EXPECT_EQ(m_manager.LineAt(1)->GetLength(), 1);
  EXPECT_EQ(m_manager.GetLineCount(), 4);
  m_manager.ResumeLineIndex();
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"x", "b", "Y", "c"}));
  // Resuming must renumber the lines as well as index them, since inserting and deleting moved
  // them.
  for (int32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(m_manager.LookupLine(n), nullptr);
    EXPECT_EQ(m_manager.LookupLine(n)->GetLineNumber(), n);
  }
  // The former last line "d" is gone, but the final break belongs to the text and not to that
  // line, so it is still written after "c".
  EXPECT_EQ(SaveText(), "x\r\nb\r\nY\r\nc\r\n");
}

TEST_F(TextFileManagerTest, RefusesLineNumbersAndBytesThatDoNotFit) {
  // Regression: a number past the end deleted or replaced the last line.
  ASSERT_EQ(OpenText("a\nb\nc"), TextFileReadResult::kOk);
  // Three lines have the numbers 0 to 2. Deleting and setting stop there, while inserting also
  // takes 3, so 4 is the first number it refuses.
  EXPECT_FALSE(m_manager.DeleteLine(3));
  EXPECT_FALSE(m_manager.DeleteLine(-1));
  EXPECT_FALSE(m_manager.SetLine(5, "x", 1));
  EXPECT_FALSE(Insert(4, "x"));
  EXPECT_FALSE(Insert(-1, "x"));
  EXPECT_FALSE(m_manager.InsertLine(0, nullptr, 1));
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"a", "b", "c"}));
  // A refused edit must not mark the text as modified.
  EXPECT_FALSE(m_manager.IsModified());

  ASSERT_EQ(OpenText(Utf16Bytes(u"a", false)), TextFileReadResult::kOk);
  // Three bytes are not a whole number of UTF-16 units, so both the manager and the line refuse
  // them.
  EXPECT_FALSE(Insert(0, "odd"));
  EXPECT_FALSE(m_manager.GetFirstLine()->SetText("odd", 3));
  // The bytes 62 00 are one little-endian unit, the letter b.
  EXPECT_TRUE(m_manager.GetFirstLine()->SetText("b\0", 2));
  EXPECT_EQ(WideLines(m_manager), std::vector<std::u16string>{u"b"});
}

TEST_F(TextFileManagerTest, ALookupAfterADeletionWithTheIndexActiveNeverGivesTheDeletedLine) {
  // Regression: the index kept the deleted line.
  ASSERT_EQ(OpenText("a\nb\nc\n"), TextFileReadResult::kOk);
  ASSERT_TRUE(m_manager.DeleteLine(1));
  ASSERT_NE(m_manager.LookupLine(1), nullptr);
  // "c" moves from number 2 to number 1, so the index must give it there with its own number
  // changed to match, and number 2 must be empty.
  EXPECT_EQ(m_manager.LookupLine(1)->GetBytes()[0], 'c');
  EXPECT_EQ(m_manager.LookupLine(1)->GetLineNumber(), 1);
  EXPECT_EQ(m_manager.LookupLine(2), nullptr);
}

TEST_F(TextFileManagerTest, GetWholeTextEndsEveryLineTheLastOneToo) {
  std::unique_ptr<uint8_t[]> bytes;
  int64_t length = -1;
  // Nothing has been opened yet, so there is no text to give. A null output pointer is reported
  // with a result of its own.
  EXPECT_EQ(m_manager.GetWholeText(&bytes, &length), TextFileWholeTextResult::kNothingToGive);
  EXPECT_EQ(m_manager.GetWholeText(nullptr, &length), TextFileWholeTextResult::kNoOutput);
  ASSERT_EQ(OpenText("a\r\nb"), TextFileReadResult::kOk);
  ASSERT_TRUE(m_manager.SetLine(0, "A", 1));
  ASSERT_EQ(m_manager.GetWholeText(&bytes, &length), TextFileWholeTextResult::kDone);
  // The opened file has no final line break, yet the whole text gets one after "b". Save differs
  // here, since it writes the final break only when the text has one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length)), "A\r\nb\r\n");
  // Taking the whole text clears the modified mark that SetLine set, although no file was written.
  EXPECT_FALSE(m_manager.IsModified());

  ASSERT_EQ(OpenText(Utf16Bytes(u"a", true)), TextFileReadResult::kOk);
  ASSERT_EQ(m_manager.GetWholeText(&bytes, &length), TextFileWholeTextResult::kDone);
  // The whole text starts with the file's mark, so its bytes could stand as a complete file.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length)),
            Utf16Bytes(u"a\r\n", true));
}

TEST_F(TextFileManagerTest, LineCRCsAndTheChecksumCoverTheLinesWithoutLineEnds) {
  ASSERT_EQ(OpenText("ab\r\n\r\ncd"), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.GetFirstLine()->GetCRC(), UpdateCRC64("ab", 2, kCRC64Start, false));
  // An empty line has the CRC 0 and not that of a started and finished register.
  EXPECT_EQ(m_manager.LookupLine(1)->GetCRC(), 0u);
  // The register runs on from line to line: "ab", the empty line and "cd" give the same checksum
  // as "abcd" in one call. An empty line in the middle changes nothing.
  EXPECT_EQ(m_manager.ComputeChecksum(), UpdateCRC64("abcd", 4, kCRC64Start, false));
  // An empty last line leaves the register uninverted.
  ASSERT_EQ(OpenText("ab\ncd\n\n"), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.ComputeChecksum(), UpdateCRC64("abcd", 4, kCRC64Start, true));
}

TEST_F(TextFileManagerTest, ConvertsBetweenFormsAndKeepsPathAndFinalBreak) {
  ASSERT_EQ(OpenText("a\tb\nc"), TextFileReadResult::kOk);
  // Binary is not a form that text can be converted to.
  EXPECT_FALSE(m_manager.ConvertEncoding(TextFamily::kBinary, TextKind::kUtf8));
  EXPECT_TRUE(m_manager.ConvertEncoding(TextFamily::kPlain, TextKind::kUtf16BigEndian));
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kUnicode, TextKind::kUtf16LittleEndian));
  EXPECT_EQ(m_manager.GetPath(), Path("in"));
  // The length of the mark follows the new form, and the path stays that of the opened file.
  EXPECT_EQ(m_manager.GetMarkLength(), 2);
  EXPECT_EQ(WideLines(m_manager), (std::vector<std::u16string>{u"a\tb", u"c"}));
  EXPECT_EQ(SaveText(), Utf16Bytes(u"a\tb\r\nc", false));
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kUnicode, TextKind::kUtf16BigEndianLongMark));
  // The long mark takes four bytes, so it is written out here and Utf16Bytes is told to leave out
  // its own.
  EXPECT_EQ(SaveText(), std::string("\xFE\xFF\x00\x00", 4) + Utf16Bytes(u"a\tb\r\nc", true, false));
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kPlain, TextKind::kUtf8));
  EXPECT_EQ(SaveText(), "a\tb\r\nc");

  // Regression: UTF-8 was widened byte by byte and narrowed to ASCII.
  ASSERT_EQ(OpenText("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\n"), TextFileReadResult::kOk);
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kUnicode, TextKind::kUtf16LittleEndian));
  // The two bytes C3 A9 must become the single unit 00E9. Widening each byte alone would give two
  // units.
  EXPECT_EQ(WideLines(m_manager), std::vector<std::u16string>{u"\u00E9t\u00E9"});
  EXPECT_TRUE(m_manager.EndsWithLineBreak());
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kUnicode, TextKind::kUtf8));
  EXPECT_EQ(SaveText(), "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n");
  // Plain text holds 7-bit text only.
  ASSERT_TRUE(m_manager.ConvertEncoding(TextFamily::kPlain, TextKind::kUtf8));
  EXPECT_EQ(m_manager.ToFileEncoding(CCoreString("x")), "x");

  ASSERT_EQ(OpenText(std::string(50, 'a') + "\xE9"), TextFileReadResult::kBinary);
  // A binary file has no lines to convert, so even plain text is refused as the target.
  EXPECT_FALSE(m_manager.ConvertEncoding(TextFamily::kPlain, TextKind::kUtf8));
}

TEST_F(TextFileManagerTest, ToFileEncodingGivesTheFilesForm) {
  CCoreString wide;
  ASSERT_TRUE(wide.AssignWide(u"a\u00E9"));
  // A manager that has opened nothing gives plain bytes.
  EXPECT_EQ(m_manager.ToFileEncoding(CCoreString("ab")), "ab");
  ASSERT_EQ(OpenText(Utf16Bytes(u"x", true)), TextFileReadResult::kOk);
  // The result never carries the mark, in these cases, because it is meant for a piece of text:
  // only the units in the file's byte order are expected.
  EXPECT_EQ(m_manager.ToFileEncoding(CCoreString("ab")), Utf16Bytes(u"ab", true, false));
  EXPECT_EQ(m_manager.ToFileEncoding(wide), Utf16Bytes(u"a\u00E9", true, false));
  ASSERT_EQ(OpenText(Utf16Bytes(u"x", false)), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.ToFileEncoding(wide), Utf16Bytes(u"a\u00E9", false, false));
  ASSERT_EQ(OpenText("\xEF\xBB\xBFx"), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.ToFileEncoding(wide), "a\xC3\xA9");
}

TEST_F(TextFileManagerTest, AFailedSaveLeavesTheOldFileWhole) {
  // Regression: a failing write left the target cut short.
  ASSERT_EQ(OpenText("old\n"), TextFileReadResult::kOk);
  // The edit makes the text differ from the file, so a write that got through, even in part, would
  // show in "in".
  ASSERT_TRUE(m_manager.SetLine(0, "new", 3));
  PlatformFileFaults::FailWrite(1);
  EXPECT_EQ(m_manager.Save(Path("in")), TextFileSaveResult::kWriteFailed);
  PlatformFileFaults::Clear();
  EXPECT_EQ(Contents("in"), "old\n");
  // After a failed save the text still counts as modified, so the edit is not taken for stored.
  EXPECT_TRUE(m_manager.IsModified());
  EXPECT_EQ(m_manager.Save(CCoreString("")), TextFileSaveResult::kCannotCreate);
  // "in" is a plain file, so no folder of that name can be made for the target.
  EXPECT_EQ(m_manager.Save(Path("in/below")), TextFileSaveResult::kCannotCreate);
  // Missing folders on the way to the target are made by Save. Only this successful save clears
  // the modified mark.
  EXPECT_EQ(m_manager.Save(Path("new/folder/out")), TextFileSaveResult::kSaved);
  EXPECT_EQ(Contents("new/folder/out"), "new\r\n");
  EXPECT_FALSE(m_manager.IsModified());
}

TEST_F(TextFileManagerTest, SaveRefusesToWriteABinaryFileOverItself) {
  // Regression: saving a binary file wrote an empty file over it.
  const std::string binary = std::string("\x01\x02\x03", 3);
  ASSERT_EQ(OpenText(binary), TextFileReadResult::kBinary);
  // A binary file leaves no lines in the manager, so Save must stop before it touches the target,
  // which here is the file that was opened.
  EXPECT_EQ(m_manager.Save(Path("in")), TextFileSaveResult::kNothingLoaded);
  EXPECT_EQ(Contents("in"), binary);
}

TEST_F(TextFileManagerTest, CopiesAndLoadsKeepTheTextAndItsForm) {
  ASSERT_EQ(OpenText(Utf16Bytes(u"a\nb", false)), TextFileReadResult::kOk);
  CTextFileManager copy;
  ASSERT_TRUE(copy.CopyFrom(m_manager));
  EXPECT_EQ(copy.GetPath(), Path("in"));
  EXPECT_EQ(copy.GetKind(), TextKind::kUtf16LittleEndian);
  EXPECT_EQ(WideLines(copy), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(copy.LookupLine(1)->GetCRC(), m_manager.LookupLine(1)->GetCRC());
  // Copying a manager onto itself is refused.
  EXPECT_FALSE(copy.CopyFrom(copy));

  // Regression: a loaded copy gained a final line break.
  CTextFileManager loaded;
  ASSERT_EQ(loaded.LoadFrom(m_manager), TextFileReadResult::kOk);
  EXPECT_EQ(WideLines(loaded), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_FALSE(loaded.EndsWithLineBreak());
  EXPECT_EQ(loaded.Save(Path("loaded")), TextFileSaveResult::kSaved);
  EXPECT_EQ(Contents("loaded"), Utf16Bytes(u"a\r\nb", false));

  const std::string bytes = "x\ny\n";
  CTextFileManager detected;
  // DetectOnly recognises the form and keeps the borrowed buffer but makes no lines.
  // LoadFromBuffer then builds the lines in another manager, which holds no buffer itself.
  ASSERT_EQ(detected.DetectOnly(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
  EXPECT_EQ(detected.GetBuffer(), reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(detected.GetLineCount(), 0);
  ASSERT_EQ(loaded.LoadFromBuffer(detected), TextFileReadResult::kOk);
  EXPECT_EQ(loaded.GetBuffer(), nullptr);
  EXPECT_EQ(LineBytes(loaded), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(detected.DetachBuffer());
  // The first call gave the buffer up, so the second has nothing to detach, and a load from this
  // manager finds no text.
  EXPECT_FALSE(detected.DetachBuffer());
  EXPECT_EQ(loaded.LoadFromBuffer(detected), TextFileReadResult::kNoText);
}

TEST_F(TextFileManagerTest, AFileOfManyReadPiecesGivesTheLinesOfASmallOne) {
  const std::string text = LongMixedText();
  const std::vector<std::string> expected = ExpectedNarrowLines(text);
  ASSERT_EQ(OpenText(text), TextFileReadResult::kOk);
  EXPECT_EQ(LineBytes(m_manager), expected);
  EXPECT_FALSE(m_manager.EndsWithLineBreak());
  for (int32_t i = 0; i < m_manager.GetLineCount(); ++i) {
    SCOPED_TRACE(i);
    const CTextFileLineEntry* line = m_manager.LookupLine(i);
    const std::string& bytes = expected[static_cast<size_t>(i)];
    ASSERT_EQ(line->GetLineNumber(), i);
    // ASSERT stops at the first wrong line, since one shift in a long text would otherwise report
    // every line after it.
    ASSERT_EQ(line->GetCRC(), bytes.empty() ? 0 : UpdateCRC64(bytes.data(), bytes.size(), kCRC64Start, false));
  }
  // Edits in the middle, then every line found through the index again.
  const int32_t middle = m_manager.GetLineCount() / 2;
  // Deleting a line and inserting at the same number replaces it, so the count is unchanged until
  // "first" is added at 1.
  ASSERT_TRUE(m_manager.DeleteLine(middle));
  ASSERT_TRUE(Insert(middle, "new"));
  ASSERT_TRUE(Insert(1, "first"));
  std::vector<std::string> edited = expected;
  // The expected list must follow the same order: once "first" is in at 1, the middle line stands
  // one place further on.
  edited[static_cast<size_t>(middle)] = "new";
  edited.insert(edited.begin() + 1, "first");
  EXPECT_EQ(LineBytes(m_manager), edited);
  for (int32_t i = 0; i < m_manager.GetLineCount(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(m_manager.LookupLine(i)->GetLength(), static_cast<int32_t>(edited[static_cast<size_t>(i)].size()));
  }
}

// Asking for the whole text clears the modified mark, so a caller that wants to check the mark
// must do it before. On a failure the empty pointer gives an empty string.
std::string WholeText(CTextFileManager& manager) {
  std::unique_ptr<uint8_t[]> bytes;
  int64_t length = 0;
  EXPECT_EQ(manager.GetWholeText(&bytes, &length), TextFileWholeTextResult::kDone);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length)) : "";
}

// What a parse made, for comparing two managers line by line.
struct ParsedLines {
  TextFamily family;
  TextKind kind;
  std::vector<std::string> bytes;
  std::vector<uint64_t> crcs;
  bool endsWithLineBreak;
  uint64_t checksum;
  bool operator==(const ParsedLines&) const = default;
};

ParsedLines Parsed(CTextFileManager& manager) {
  // The fields are filled in the order they are declared. The CRCs start empty and are added line
  // by line below.
  ParsedLines parsed{manager.GetFamily(), manager.GetKind(), LineBytes(manager), {}, manager.EndsWithLineBreak(),
                     manager.ComputeChecksum()};
  // Numbers, links and the index are checked here, so that the comparison
  // needs only the fields that two managers share.
  const CTextFileLineEntry* previous = nullptr;
  for (int32_t i = 0; i < manager.GetLineCount(); ++i) {
    CTextFileLineEntry* line = manager.LookupLine(i);
    // The null check has to come first, as the other conditions read the line.
    if (line == nullptr || line->GetLineNumber() != i || line->GetPreviousLine() != previous ||
        line->GetManager() != &manager) {
      ADD_FAILURE() << "line " << i << " is not numbered, linked or indexed as the "
                    << (previous == nullptr ? "first" : "next") << " line";
      // One broken link would make each later line look wrong too, so the walk stops at the first.
      break;
    }
    parsed.crcs.push_back(line->GetCRC());
    previous = line;
  }
  // The last line reached by number must be the one the manager holds as its last, or null for a
  // text without lines.
  EXPECT_EQ(manager.GetLastLine(), previous);
  return parsed;
}

TEST_F(TextFileManagerTest, TextsDividedAmongThreadsGiveTheLinesOfOneThread) {
  // At least one thread and one byte per piece are needed, and kMaxThreads is the upper bound for
  // threads.
  EXPECT_FALSE(m_manager.SetParallelism(0, 1));
  EXPECT_FALSE(m_manager.SetParallelism(CTextFileManager::kMaxThreads + 1, 1));
  EXPECT_FALSE(m_manager.SetParallelism(2, 0));
  for (const PieceEdgeText& text : PieceEdgeTexts()) {
    SCOPED_TRACE(text.name);
    Put("in", text.bytes);
    CTextFileManager single;
    // One thread gives the reference that every divided run below has to match in bytes, CRCs,
    // form, final break and checksum.
    ASSERT_TRUE(single.SetParallelism(1, CTextFileManager::kDefaultPieceBytes));
    ASSERT_EQ(single.Open(Path("in")), TextFileReadResult::kOk);
    const ParsedLines expected = Parsed(single);
    const std::string whole = WholeText(single);
    for (const auto& [threads, bytes] : ParallelSettings()) {
      SCOPED_TRACE(testing::Message() << threads << " threads, pieces of at least " << bytes << " bytes");
      ASSERT_TRUE(m_manager.SetParallelism(threads, bytes));
      ASSERT_EQ(m_manager.Open(Path("in")), TextFileReadResult::kOk);
      EXPECT_EQ(Parsed(m_manager), expected);
      // A borrowed buffer is copied out in pieces too.
      ASSERT_EQ(m_manager.Parse(text.bytes.data(), static_cast<int64_t>(text.bytes.size())), TextFileReadResult::kOk);
      EXPECT_TRUE(m_manager.DetachBuffer());
      // The lines are compared after the buffer is detached, so they must be complete copies by
      // then.
      EXPECT_EQ(Parsed(m_manager), expected);
      // The settings outlive Clear, and edits work on lines made in pieces.
      EXPECT_TRUE(m_manager.Clear());
      ASSERT_EQ(m_manager.Open(Path("in")), TextFileReadResult::kOk);
      ASSERT_TRUE(m_manager.DeleteLine(m_manager.GetLineCount() - 1));
      // The count is read again after the deletion. With five lines, number 4 is deleted, the
      // count becomes 4, and inserting at 4 puts the same bytes back at the end.
      ASSERT_TRUE(m_manager.InsertLine(m_manager.GetLineCount(), expected.bytes.back().data(),
                                       static_cast<int32_t>(expected.bytes.back().size())));
      EXPECT_EQ(LineBytes(m_manager), expected.bytes);
      EXPECT_EQ(WholeText(m_manager), whole);
    }
  }
}

TEST_F(TextFileManagerTest, ParseBorrowsTheBytesAndCopiesTheLinesOut) {
  std::string bytes = "one\ntwo\n";
  ASSERT_EQ(m_manager.Parse(bytes.data(), static_cast<int64_t>(bytes.size())), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.GetBuffer(), reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_TRUE(m_manager.DetachBuffer());
  // The new content has the same size, so it overwrites the bytes that Parse read. Lines still
  // pointing into them would now read as z.
  bytes.assign(bytes.size(), 'z');
  EXPECT_EQ(LineBytes(m_manager), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(m_manager.Clear());
  // The first call removed the text, so the second has nothing to clear and returns false.
  EXPECT_FALSE(m_manager.Clear());
  EXPECT_EQ(m_manager.GetFirstLine(), nullptr);
}

}  // namespace
