/*
 * Checks a manager that keeps a text file as one unchanged buffer and describes each line by a
 * record of offset, length, CRC and number. Bytes enter through Open, Parse or Reopen. The first
 * two recognise the encoding, while Reopen holds on to the form found before. Record texts are
 * decoded from the buffer when asked for, so several cases watch what becomes of them once the
 * buffer changes or goes away. Small files are compared with hand-written values, large ones with
 * independently split lines or with the result of a single thread.
 */
#include "foundation/ReadOnlyTextFileManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFileTestSupport.h"
#include "foundation/Checksum.h"

namespace {

// Follows the links from record to record instead of asking by index, so it also checks that the
// chain is complete. With no record 0 the result is empty.
std::vector<std::u16string> WideRecordTexts(CReadOnlyTextFileManager& manager) {
  std::vector<std::u16string> texts;
  for (CReadOnlyTextFileLineEntry* record = manager.GetLineRecord(0); record != nullptr;
       record = record->GetNextLine()) {
    texts.push_back(WideText(record->GetText()));
  }
  return texts;
}

class ReadOnlyTextFileManagerTest : public TextFileTest {
 protected:
  // Replaces the file "in" and opens it. A literal passed here ends at its first zero byte, so
  // bytes that contain zeros need a std::string built with an explicit length.
  TextFileReadResult OpenText(const std::string& bytes) {
    Put("in", bytes);
    return m_manager.Open(Path("in"));
  }

  CReadOnlyTextFileManager m_manager;
};

TEST_F(ReadOnlyTextFileManagerTest, RecordsDescribeEachLineOfTheBuffer) {
  ASSERT_EQ(OpenText("ab\r\n\r\ncd"), TextFileReadResult::kOk);
  ASSERT_EQ(m_manager.GetLineCount(), 3);
  EXPECT_FALSE(m_manager.EndsWithLineBreak());
  struct Expected {
    int64_t offset;
    int32_t length;
    const char* text;
  };
  // Offsets count bytes of the file, line breaks included: "ab" takes 0 and 1, its CR LF 2 and 3,
  // the empty line starts at 4 and its own CR LF pushes "cd" to 6. Lengths leave the line break
  // out.
  const Expected expected[] = {{0, 2, "ab"}, {4, 0, ""}, {6, 2, "cd"}};
  CReadOnlyTextFileLineEntry* record = m_manager.GetLineRecord(0);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetLineNumber(), i);
    EXPECT_EQ(record->GetOffset(), expected[i].offset);
    EXPECT_EQ(record->GetLength(), expected[i].length);
    // The CRC covers the text without its line break. An empty line has the value 0, not the
    // result of a run over no bytes.
    const uint64_t crc = expected[i].length > 0
                             ? UpdateCRC64(expected[i].text, static_cast<size_t>(expected[i].length), kCRC64Start, false)
                             : 0;
    EXPECT_EQ(record->GetCRC(), crc);
    EXPECT_EQ(std::string(record->GetText().GetBuffer()), expected[i].text);
    record = record->GetNextLine();
  }
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(m_manager.GetLineRecord(3), nullptr);
  EXPECT_EQ(m_manager.GetLineRecord(-1), nullptr);
}

TEST_F(ReadOnlyTextFileManagerTest, RecognisesTheFormAsTheEditableManagerDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    TextFileReadResult result;
    TextFamily family;
    int32_t lineCount;
  };
  // The two 0xE9 cases mark the edge of the binary check: at index 99 the byte is among the first
  // 100 and makes the file binary, at index 100 it no longer counts. A mark alone is a valid text
  // of no lines, whereas an empty file is no text at all.
  const Case cases[] = {
      {"UTF-8 mark alone", "\xEF\xBB\xBF", TextFileReadResult::kOk, TextFamily::kUnicode, 0},
      {"0xE9 at 99", std::string(99, 'a') + "\xE9", TextFileReadResult::kBinary, TextFamily::kBinary, 0},
      {"0xE9 at 100", std::string(100, 'a') + "\xE9", TextFileReadResult::kOk, TextFamily::kPlain, 1},
      // Regression: UTF-32 marks were taken for UTF-16 ones.
      {"UTF-32 little-endian", std::string("\xFF\xFE\x00\x00\x61\x00\x00\x00", 8), TextFileReadResult::kBinary,
       TextFamily::kBinary, 0},
      {"UTF-32 big-endian", std::string("\x00\x00\xFE\xFF\x00\x00\x00\x61", 8), TextFileReadResult::kBinary,
       TextFamily::kBinary, 0},
      {"UTF-16 big-endian", Utf16Bytes(u"a\nb", true), TextFileReadResult::kOk, TextFamily::kUnicode, 2},
      {"empty file", "", TextFileReadResult::kNoText, TextFamily::kPlain, 0},
  };
  // One manager runs through all cases, so each Open must also wipe what the one before left; the
  // binary file after the one-line text has to bring the count back to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenText(c.bytes), c.result);
    EXPECT_EQ(m_manager.GetFamily(), c.family);
    EXPECT_EQ(m_manager.GetLineCount(), c.lineCount);
  }
  EXPECT_EQ(m_manager.Open(CCoreString("")), TextFileReadResult::kEmptyPath);
  EXPECT_EQ(m_manager.Open(Path("missing")), TextFileReadResult::kCannotOpen);
  EXPECT_EQ(m_manager.Parse(nullptr, 3), TextFileReadResult::kNoText);
  // The failed Parse before this left nothing loaded, so there is nothing to parse again.
  EXPECT_EQ(m_manager.ParseLoaded(), TextFileReadResult::kNoText);
}

// Cuts the file after every byte, so that a line break, a unit and the mark itself each get split
// once in both byte orders.
TEST_F(ReadOnlyTextFileManagerTest, EveryCutOfASmallUtf16FileGivesAClearResult) {
  const std::u16string text = u"a\r\nb\nc\u00E9";
  for (const bool bigEndian : {true, false}) {
    const std::string whole = Utf16Bytes(text, bigEndian);
    for (size_t cut = 1; cut <= whole.size(); ++cut) {
      SCOPED_TRACE((bigEndian ? "big-endian, cut at " : "little-endian, cut at ") + std::to_string(cut));
      const std::string bytes = whole.substr(0, cut);
      const TextFileReadResult result = m_manager.Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
      // An odd size leaves half a unit at the end, or half the mark at cut 1. Such bytes are
      // refused as a whole and no record remains from the cut before.
      if (cut % 2 == 1) {
        EXPECT_EQ(result, TextFileReadResult::kBinary);
        EXPECT_EQ(m_manager.GetLineRecord(0), nullptr);
      } else {
        ASSERT_EQ(result, TextFileReadResult::kOk);
        // Two bytes of mark are taken off and the rest halved: cut 6 leaves (6 - 2) / 2 = 2 units,
        // "a" and a CR. That lone CR, the first half of a split CR LF, counts as a line break at
        // the end.
        const std::u16string prefix = text.substr(0, (cut - 2) / 2);
        EXPECT_EQ(WideRecordTexts(m_manager), ExpectedLines(prefix));
        EXPECT_EQ(m_manager.EndsWithLineBreak(), !prefix.empty() && (prefix.back() == u'\n' || prefix.back() == u'\r'));
      }
    }
  }
}

TEST_F(ReadOnlyTextFileManagerTest, SaveWritesTheBufferAsItWasRead) {
  EXPECT_EQ(m_manager.Save(Path("out")), TextFileSaveResult::kNothingLoaded);
  const std::string bytes = Utf16Bytes(u"a\nb\r\n\tc", false);
  ASSERT_EQ(OpenText(bytes), TextFileReadResult::kOk);
  // Tab expansion may change what is shown, but not the saved file: the tab and the mixed LF and
  // CR LF breaks must come back byte for byte.
  ASSERT_TRUE(m_manager.SetTabExpansion(true, 4));
  EXPECT_EQ(m_manager.Save(Path("out")), TextFileSaveResult::kSaved);
  EXPECT_EQ(Contents("out"), bytes);
  EXPECT_EQ(m_manager.Save(CCoreString("")), TextFileSaveResult::kCannotCreate);
}

TEST_F(ReadOnlyTextFileManagerTest, TextsAreDecodedOnDemandAndCachedOnlyWhenKept) {
  ASSERT_EQ(OpenText(Utf16Bytes(u"one\ntwo", false)), TextFileReadResult::kOk);
  CReadOnlyTextFileLineEntry* first = m_manager.GetLineRecord(0);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->IsCached());
  EXPECT_EQ(WideText(first->GetText()), u"one");
  EXPECT_TRUE(first->IsCached());
  EXPECT_EQ(WideText(first->GetText()), u"one");

  // Set before the second record is first read, so its text is decoded for the caller but not
  // stored in the record.
  m_manager.SetKeepTexts(false);
  CReadOnlyTextFileLineEntry* second = m_manager.GetLineRecord(1);
  EXPECT_EQ(WideText(second->GetText()), u"two");
  EXPECT_FALSE(second->IsCached());
  // Without the buffer no record is given out.
  EXPECT_TRUE(m_manager.DetachBuffer());
  EXPECT_EQ(m_manager.GetLineRecord(0), nullptr);
  // The record itself outlives the detach, but it has neither a cached text nor a buffer to decode
  // from, so the text is empty.
  EXPECT_TRUE(second->GetText().IsEmpty());
}

TEST_F(ReadOnlyTextFileManagerTest, TheChecksumCoversTheWholeBuffer) {
  EXPECT_EQ(m_manager.ComputeChecksum(), kCRC64Start);
  // The letter x is no hexadecimal digit and so ends the escape before it. A letter from a to f in
  // its place would be read as part of the escape.
  const std::string bytes = "\xEF\xBB\xBFx\r\ny\n";
  ASSERT_EQ(OpenText(bytes), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.ComputeChecksum(), UpdateCRC64(bytes.data(), bytes.size(), kCRC64Start, false));
  // A file of nothing but the mark counts as having no content: the result is the starting value,
  // although the mark is included in the checksum when text follows it.
  ASSERT_EQ(OpenText("\xEF\xBB\xBF"), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.ComputeChecksum(), kCRC64Start);
}

TEST_F(ReadOnlyTextFileManagerTest, ReopenKeepsTheFormAndRefusesBytesThatDoNotFitIt) {
  ASSERT_EQ(OpenText(Utf16Bytes(u"a", false)), TextFileReadResult::kOk);
  Put("in", Utf16Bytes(u"x\ny", false));
  ASSERT_EQ(m_manager.Reopen(Path("in")), TextFileReadResult::kOk);
  EXPECT_EQ(m_manager.GetKind(), TextKind::kUtf16LittleEndian);
  EXPECT_EQ(WideRecordTexts(m_manager), (std::vector<std::u16string>{u"x", u"y"}));
  // Plain bytes are split as UTF-16 units all the same.
  Put("in", "\xFF\xFEzz");
  ASSERT_EQ(m_manager.Reopen(Path("in")), TextFileReadResult::kOk);
  // The two letters z, 0x7A each, form the single unit 0x7A7A.
  EXPECT_EQ(WideRecordTexts(m_manager), std::vector<std::u16string>{u"\u7A7A"});

  // Regression: half a unit at the end, or a file shorter than the mark,
  // was read past.
  for (const std::string& bytes : {Utf16Bytes(u"ab", false) + "c", std::string("x")}) {
    SCOPED_TRACE(bytes.size());
    Put("in", bytes);
    EXPECT_EQ(m_manager.Reopen(Path("in")), TextFileReadResult::kNoText);
    EXPECT_EQ(m_manager.GetLineCount(), 0);
    EXPECT_EQ(m_manager.GetLineRecord(0), nullptr);
  }
  EXPECT_EQ(m_manager.Reopen(Path("missing")), TextFileReadResult::kCannotOpen);
  // Neither the refused bytes nor the missing file made the manager forget the form, so a later
  // Reopen can still use it.
  EXPECT_EQ(m_manager.GetKind(), TextKind::kUtf16LittleEndian);
}

TEST_F(ReadOnlyTextFileManagerTest, AFileOfManyReadPiecesGivesTheRecordsOfASmallOne) {
  const std::string text = LongMixedText();
  const std::vector<std::string> expected = ExpectedNarrowLines(text);
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "UTF-8 mark" : "plain");
    const std::string file = (marked ? "\xEF\xBB\xBF" : "") + text;
    ASSERT_EQ(OpenText(file), TextFileReadResult::kOk);
    ASSERT_EQ(m_manager.GetLineCount(), static_cast<int32_t>(expected.size()));
    EXPECT_FALSE(m_manager.EndsWithLineBreak());
    // Offsets count from the start of the file, so the mark shifts each of them by 3.
    size_t offset = marked ? 3 : 0;
    for (int32_t i = 0; i < m_manager.GetLineCount(); ++i) {
      SCOPED_TRACE(i);
      const CReadOnlyTextFileLineEntry* record = m_manager.GetLineRecord(i);
      const std::string& line = expected[static_cast<size_t>(i)];
      ASSERT_EQ(record->GetLineNumber(), i);
      ASSERT_EQ(record->GetOffset(), static_cast<int64_t>(offset));
      ASSERT_EQ(file.compare(offset, line.size(), line), 0);
      ASSERT_EQ(record->GetCRC(), line.empty() ? 0 : UpdateCRC64(line.data(), line.size(), kCRC64Start, false));
      // The next line starts after the next LF. On the last line there is none, and npos + 1 wraps
      // to 0, which does no harm because the loop ends there.
      offset = file.find('\n', offset) + 1;
    }
  }
}

TEST_F(ReadOnlyTextFileManagerTest, ReopenCountsOnlyTheLineFeedsAfterTheMarkOfTheKeptForm) {
  ASSERT_EQ(OpenText("\xEF\xBB\xBFx"), TextFileReadResult::kOk);
  // The three bytes in the mark's place are not text of the kept form.
  Put("in", "\n\n\nab\ncd");
  // Counting the three line feeds in the mark's place would give five lines instead of two.
  ASSERT_EQ(m_manager.Reopen(Path("in")), TextFileReadResult::kOk);
  ASSERT_EQ(m_manager.GetLineCount(), 2);
  EXPECT_EQ(std::string(m_manager.GetLineRecord(0)->GetText().GetBuffer()), "ab");
  EXPECT_EQ(std::string(m_manager.GetLineRecord(1)->GetText().GetBuffer()), "cd");
}

// What the records say, for comparing two managers.
struct RecordFields {
  int64_t offset;
  int32_t length;
  uint64_t crc;
  int32_t number;
  bool operator==(const RecordFields&) const = default;
};

// Reads the records by index, where WideRecordTexts follows the links, so the two together check
// both ways of access.
std::vector<RecordFields> Records(CReadOnlyTextFileManager& manager) {
  std::vector<RecordFields> records;
  for (int32_t i = 0; i < manager.GetLineCount(); ++i) {
    const CReadOnlyTextFileLineEntry* record = manager.GetLineRecord(i);
    if (record == nullptr) {
      // ASSERT macros return without a value and cannot be used in a function that returns one.
      // Recording the failure and leaving the loop avoids the null record and hands back a shorter
      // list.
      ADD_FAILURE() << "no record " << i;
      break;
    }
    records.push_back({record->GetOffset(), record->GetLength(), record->GetCRC(), record->GetLineNumber()});
  }
  EXPECT_EQ(manager.GetLineRecord(manager.GetLineCount()), nullptr);
  return records;
}

TEST_F(ReadOnlyTextFileManagerTest, TextsDividedAmongThreadsGiveTheRecordsOfOneThread) {
  for (const PieceEdgeText& text : PieceEdgeTexts()) {
    SCOPED_TRACE(text.name);
    Put("in", text.bytes);
    CReadOnlyTextFileManager single;
    // One thread gives the reference result. Each division into pieces must match it, wherever the
    // piece edges fall in the text.
    ASSERT_TRUE(single.SetParallelism(1, CTextFileManager::kDefaultPieceBytes));
    ASSERT_EQ(single.Open(Path("in")), TextFileReadResult::kOk);
    const std::vector<RecordFields> expected = Records(single);
    const std::vector<std::u16string> texts = WideRecordTexts(single);
    for (const auto& [threads, bytes] : ParallelSettings()) {
      SCOPED_TRACE(testing::Message() << threads << " threads, pieces of at least " << bytes << " bytes");
      ASSERT_TRUE(m_manager.SetParallelism(threads, bytes));
      // Both ways in are run with the same bytes, since a file read from disk and a block in
      // memory must be divided with the same outcome.
      for (const bool parse : {false, true}) {
        SCOPED_TRACE(parse ? "Parse" : "Open");
        ASSERT_EQ(parse ? m_manager.Parse(text.bytes.data(), static_cast<int64_t>(text.bytes.size()))
                        : m_manager.Open(Path("in")),
                  TextFileReadResult::kOk);
        EXPECT_EQ(m_manager.GetKind(), single.GetKind());
        EXPECT_EQ(Records(m_manager), expected);
        EXPECT_EQ(m_manager.EndsWithLineBreak(), single.EndsWithLineBreak());
        EXPECT_EQ(m_manager.ComputeChecksum(), single.ComputeChecksum());
        // Wide texts are compared only for the Unicode kinds other than UTF-8; for the rest, equal
        // offsets, lengths and CRCs have to do.
        if (m_manager.GetFamily() == TextFamily::kUnicode && m_manager.GetKind() != TextKind::kUtf8) {
          EXPECT_EQ(WideRecordTexts(m_manager), texts);
        }
      }
    }
  }
}

TEST_F(ReadOnlyTextFileManagerTest, CopyFromTakesItsOwnBufferAndRecords) {
  CReadOnlyTextFileManager copy;
  EXPECT_FALSE(copy.CopyFrom(m_manager));
  ASSERT_EQ(OpenText("a\nbc\n"), TextFileReadResult::kOk);
  ASSERT_TRUE(copy.CopyFrom(m_manager));
  EXPECT_NE(copy.GetBuffer(), m_manager.GetBuffer());
  // Clearing the source first means that a copy still leaning on its buffer or records would fail
  // the checks below.
  EXPECT_TRUE(m_manager.Clear());
  EXPECT_EQ(copy.GetPath(), Path("in"));
  EXPECT_TRUE(copy.EndsWithLineBreak());
  // The final LF ends the second line and does not open a third.
  ASSERT_EQ(copy.GetLineCount(), 2);
  EXPECT_EQ(std::string(copy.GetLineRecord(1)->GetText().GetBuffer()), "bc");
}

}  // namespace
