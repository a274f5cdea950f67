/*
 * Exercises a store that keeps enciphered texts one after another in a data file and finds them by
 * id through an index. A record is a 14-byte head with its own CRC, followed by the text in blocks
 * of 16 bytes; the tests check this layout byte by byte. They then damage, cut or forge records
 * and expect a definite result for each, never a read outside the record. The last part interrupts
 * the compaction at every write, flush, rename and byte of disk space, and opens the store afresh
 * to see that it holds the texts from before or the live ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataStoreTestSupport.h"
#include "IndexTestSupport.h"
#include "foundation/Checksum.h"
#include "foundation/Encrypt.h"
#include "foundation/KeySettings.h"
#include "platform/Text.h"
#include "storage/CoreDBTextDataManager.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kData = "TextData.dat";

// A text store in a fresh database folder; the owner gives the ids.
class TextStoreTest : public ::testing::Test {
 protected:
  TextStoreTest() { Attach(); }

  // Replaces the store object by one that knows nothing yet, over the same folder and id counter.
  // Create or Open must follow before texts are used.
  void Attach() {
    m_texts = std::make_unique<CCoreDBTextDataManager>();
    m_texts->SetOwner(&m_owner);
  }

  int64_t Store(const CCoreString& text) {
    int64_t id = 0;
    EXPECT_TRUE(m_texts->StoreText(text, &id));
    return id;
  }

  // Takes the narrow buffer, so a wide text has to be read by other means.
  std::string Read(int64_t id) {
    CCoreString text;
    EXPECT_TRUE(m_texts->ReadText(id, &text));
    return text.GetBuffer();
  }

  // Rewrites the head of the record at offset with new fields and a CRC
  // that matches them: damage the head check cannot see.
  void ForgeHead(int64_t offset, int32_t total, int32_t characters, uint8_t wideFlag) {
    // The head holds the record's length at byte 0, the character count at 4, the width flag at 8
    // and the CRC of those first ten bytes at 10. Since the CRC is made anew, the store has to
    // judge the fields by their values.
    std::vector<uint8_t> bytes = m_folder.ReadFile(kData);
    const auto at = static_cast<size_t>(offset);
    StoreInt32At(bytes, at, static_cast<uint32_t>(total));
    StoreInt32At(bytes, at + 4, static_cast<uint32_t>(characters));
    bytes.at(at + 8) = wideFlag;
    StoreInt32At(bytes, at + 10, UpdateCRC32(bytes.data() + at, 10, kCRC32Start, false));
    ASSERT_TRUE(m_folder.WriteFile(kData, bytes));
  }

  CTemporaryFolder m_folder{"texts"};
  CTestRepositoryOwner m_owner{m_folder.GetPath()};
  std::unique_ptr<CCoreDBTextDataManager> m_texts;
};

TEST_F(TextStoreTest, StoresANarrowTextAsAThirtyByteRecord) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t id = Store("abc");
  EXPECT_EQ(id, 1000);
  EXPECT_EQ(m_owner.values.nextEntityId, 1001) << "the id comes from the database's counter";
  const std::vector<uint8_t> bytes = m_folder.ReadFile(kData);
  // 14 bytes of head and one block of 16, which holds the three characters with room to spare.
  ASSERT_EQ(bytes.size(), 30u);
  EXPECT_EQ(LoadInt32At(bytes, 0), 30);
  EXPECT_EQ(LoadInt32At(bytes, 4), 3);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(static_cast<uint32_t>(LoadInt32At(bytes, 10)), UpdateCRC32(bytes.data(), 10, kCRC32Start, false));
  EXPECT_NE(std::string(bytes.begin() + 14, bytes.begin() + 17), "abc") << "stored enciphered";
  EXPECT_EQ(Read(id), "abc");
  const CCoreDBIndexRecord* record = m_texts->FindRecord(id);
  ASSERT_NE(record, nullptr);
  // A text has no parent, and its index record carries its own id in that field.
  EXPECT_EQ(record->parentId, id);
  EXPECT_EQ(record->dataReference, 0);
}

TEST_F(TextStoreTest, StoresAWideTextOfEightCharactersAsAFortySixByteRecord) {
  ASSERT_TRUE(m_texts->Create());
  const QVWChar wide[] = {u'W', u'i', u'd', u'e', 0x00E9, 0x4E2D, u'!', u'?', 0};
  CCoreString text;
  text.AssignWide(wide);
  const int64_t narrowId = Store("x");
  const int64_t wideId = Store(text);
  const std::vector<uint8_t> bytes = m_folder.ReadFile(kData);
  // Eight UTF-16 units alone would fill one block of 16 bytes exactly. The record takes two, 14 +
  // 32 = 46, because the text's end needs room as well.
  ASSERT_EQ(bytes.size(), 30u + 46u);
  EXPECT_EQ(LoadInt32At(bytes, 30), 46);
  EXPECT_EQ(LoadInt32At(bytes, 34), 8);
  EXPECT_EQ(bytes[38], 1);
  // Right behind the 30 bytes of "x".
  EXPECT_EQ(m_texts->FindRecord(wideId)->dataReference, 30);

  // A new object has to find both texts from the files alone.
  Attach();
  ASSERT_TRUE(m_texts->Open());
  CCoreString read;
  ASSERT_TRUE(m_texts->ReadText(wideId, &read));
  ASSERT_TRUE(read.IsWide());
  EXPECT_EQ(QVWString(read.GetWideBuffer()), QVWString(wide));
  EXPECT_EQ(Read(narrowId), "x");
}

TEST_F(TextStoreTest, RefusesAnEmptyTextAndAStoreWithoutIds) {
  ASSERT_TRUE(m_texts->Create());
  // Starts at a value that could pass for an id, to show that a refusal overwrites it.
  int64_t id = 5;
  EXPECT_FALSE(m_texts->StoreText("", &id));
  EXPECT_EQ(id, kNoneId);
  EXPECT_EQ(m_folder.FileSize(kData), 0);

  // This owner offers a folder but no id counter, so there is nothing to take an id from.
  CTestDatabaseOwner folderOnly(m_folder.GetPath());
  CCoreDBTextDataManager texts;
  texts.SetOwner(&folderOnly);
  EXPECT_EQ(texts.TakeNextId(), kNoneId);
}

TEST_F(TextStoreTest, CreateNeverEmptiesADataFileThatHoldsTexts) {
  // Fault caught: creating a store whose index was lost emptied the data file with every text.
  ASSERT_TRUE(m_texts->Create());
  Store("precious");
  // The data file is read once the store is closed, so that the bytes compared later are final.
  m_texts->Close();
  const std::vector<uint8_t> data = m_folder.ReadFile(kData);
  ASSERT_TRUE(m_folder.RemoveFile("TextDataIndex.dat"));
  Attach();
  CCoreDBIndexFileManager opener;
  opener.SetOwner(&m_owner);
  // With the index missing, OpenOrCreate would take the way of creating. It must fail, because a
  // new data file would replace the one that still holds the text.
  EXPECT_FALSE(opener.OpenOrCreate(m_texts.get()));
  EXPECT_EQ(m_folder.ReadFile(kData), data);
}

TEST_F(TextStoreTest, OpenRemovesWhatACompactionLeftBeforeItsCommit) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t id = Store("stays");
  m_texts->Close();
  // Names a compaction uses for its new files. With no commit record beside them they were never
  // to be swapped in, and Open may delete them.
  ASSERT_TRUE(m_folder.WriteFile("TextTempData.dat", std::vector<uint8_t>(50, 1)));
  ASSERT_TRUE(m_folder.WriteFile("TextDataIndex_Compacted.dat", std::vector<uint8_t>(64, 2)));
  ASSERT_TRUE(m_texts->Open());
  EXPECT_EQ(Read(id), "stays");
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"TextData.dat", "TextDataIndex.dat"}));
}

TEST_F(TextStoreTest, ADeletedTextStaysReadableUntilTheCompaction) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t kept = Store("kept");
  const int64_t gone = Store("gone");
  EXPECT_FALSE(m_texts->DeleteText(kNoneId));
  ASSERT_TRUE(m_texts->DeleteText(gone));
  // Deleting marks the index record and leaves the data where it is.
  EXPECT_EQ(Read(gone), "gone");

  ASSERT_TRUE(m_texts->Compact(nullptr));
  CCoreString text;
  EXPECT_EQ(m_texts->ReadTextWithResult(gone, &text), CoreDBTextReadResult::kNotFound);
  EXPECT_EQ(m_texts->FindRecord(gone), nullptr);
  EXPECT_EQ(Read(kept), "kept");
  EXPECT_EQ(m_folder.FileSize(kData), 30) << "\"kept\" alone";
  // The result says whether a compaction was carried out, so false here is not an error.
  EXPECT_FALSE(m_texts->Compact(nullptr)) << "nothing left to remove";
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"TextData.dat", "TextDataIndex.dat"}));
}

TEST_F(TextStoreTest, EveryFlippedByteOfTheHeadFailsItsCrcAndOneOfTheTextReadsAsAnotherText) {
  ASSERT_TRUE(m_texts->Create());
  // The 26 letters reach into both blocks of the record. No flipped byte can therefore fall into a
  // block of mere filling and go unseen.
  const int64_t id = Store("abcdefghijklmnopqrstuvwxyz");
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_TRUE(m_folder.FlipByte(kData, i, 0x10));
    CCoreString text;
    const CoreDBTextReadResult result = m_texts->ReadTextWithResult(id, &text);
    // The CRC covers the head and not the text. Damage to the text thus comes back as kOk with
    // other characters, and a caller cannot count on the result to notice it.
    if (i < 14) {
      EXPECT_EQ(result, CoreDBTextReadResult::kBadCrc);
      EXPECT_TRUE(text.IsEmpty());
    } else {
      EXPECT_EQ(result, CoreDBTextReadResult::kOk);
      EXPECT_NE(std::string(text.GetBuffer()), "abcdefghijklmnopqrstuvwxyz");
    }
  }
}

TEST_F(TextStoreTest, ARecordCutAtAnyLengthIsTruncated) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t id = Store("abc");
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  for (uint64_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    // The store keeps its files to itself while open: the cut is found by
    // the next open, as after a crash.
    m_texts->Close();
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_TRUE(m_folder.Truncate(kData, length));
    ASSERT_TRUE(m_texts->Open());
    CCoreString text;
    // Holds for a cut inside the head as well as one inside the text, down to a file of no bytes.
    EXPECT_EQ(m_texts->ReadTextWithResult(id, &text), CoreDBTextReadResult::kTruncated);
  }
}

TEST_F(TextStoreTest, AHeadWhoseLengthsDisagreeIsRefusedWithoutReadingOutsideTheRecord) {
  // Fault caught: the character count was taken unchecked, and a damaged head read past the record.
  ASSERT_TRUE(m_texts->Create());
  const int64_t id = Store("abc");
  // With a second record behind it, reading past the first would find real bytes instead of the
  // end of the file, and the mistake could go unnoticed.
  Store("0123456789abcdefghijklmnopqrstuvwxyz");  // bytes after the first record
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  struct Case {
    const char* what;
    int32_t total;
    int32_t characters;
    uint8_t wideFlag;
    CoreDBTextReadResult expected;
  };
  // A record of 30 bytes has 16 for the text and its end. Eight wide characters need 8 * 2 + 2 =
  // 18, which is too many. The million-byte case agrees with itself, 1048575 + 1 = 1048576, so the
  // end of the file alone gives it away. The largest count, doubled for wide characters, no longer
  // fits 32 bits and must not wrap round to a small size.
  const Case cases[] = {
      {"count beyond the record", 30, 40, 0, CoreDBTextReadResult::kBadLength},
      {"count too long as UTF-16", 30, 8, 1, CoreDBTextReadResult::kBadLength},
      {"length beyond the file", 14 + 1024 * 1024, 1024 * 1024 - 1, 0, CoreDBTextReadResult::kTruncated},
      {"length short of its count", 14, 3, 0, CoreDBTextReadResult::kBadLength},
      {"length not a whole block", 31, 3, 0, CoreDBTextReadResult::kBadLength},
      {"no characters", 30, 0, 0, CoreDBTextReadResult::kBadLength},
      {"negative count", 30, -2, 0, CoreDBTextReadResult::kBadLength},
      {"negative length", -30, 3, 0, CoreDBTextReadResult::kBadLength},
      {"unknown width", 30, 3, 2, CoreDBTextReadResult::kBadLength},
      {"largest count", 30, 0x7FFFFFFF, 1, CoreDBTextReadResult::kBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ForgeHead(0, c.total, c.characters, c.wideFlag);
    CCoreString text;
    EXPECT_EQ(m_texts->ReadTextWithResult(id, &text), c.expected);
    // A refused record must not leave part of a text behind.
    EXPECT_TRUE(text.IsEmpty());
  }
}

TEST_F(TextStoreTest, TheEmptinessOfATextIsReadAsTheTextItself) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t narrow = Store("abc");
  CCoreString wideText;
  const QVWChar units[] = {u'W', 0x4E2D, 0};
  wideText.AssignWide(units);
  const int64_t wide = Store(wideText);
  const int64_t narrowAt = m_texts->FindRecord(narrow)->dataReference;
  const int64_t wideAt = m_texts->FindRecord(wide)->dataReference;
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  // Replaces the enciphered bytes of the record at offset with those of
  // plain (16 bytes) under the store's key: the text then begins as plain does.
  const auto forgePlain = [&](int64_t offset, std::vector<uint8_t> plain) {
    const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
    ASSERT_NE(settings, nullptr);
    CEncrypt cipher;
    ASSERT_TRUE(cipher.EncryptToBuffer(plain.data(), 16, plain.data(), settings->GetTextStoreKeyNumber()));
    std::vector<uint8_t> bytes = m_folder.ReadFile(kData);
    std::copy(plain.begin(), plain.end(), bytes.begin() + offset + kTextRecordHeadSize);
    ASSERT_TRUE(m_folder.WriteFile(kData, bytes));
  };
  struct Case {
    const char* what;
    int64_t id;
    std::function<void()> damage;
    CoreDBTextReadResult expected;
    bool empty;
  };
  // A text is empty when its first character is zero, whatever count its head gives. For a wide
  // text that means both bytes of the unit: 0, 1 is the unit 0x0100 and not an end, so looking at
  // the low byte alone would be wrong. Where the record cannot be read, the text counts as empty.
  const std::vector<Case> cases{
      {"narrow", narrow, [] {}, CoreDBTextReadResult::kOk, false},
      {"wide", wide, [] {}, CoreDBTextReadResult::kOk, false},
      {"narrow beginning with a zero byte", narrow,
       [&] {
         forgePlain(narrowAt, {0, 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       },
       CoreDBTextReadResult::kOk, true},
      {"wide beginning with a zero unit", wide,
       [&] {
         forgePlain(wideAt, {0, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       },
       CoreDBTextReadResult::kOk, true},
      {"wide beginning with a unit whose low byte is zero", wide,
       [&] {
         forgePlain(wideAt, {0, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       },
       CoreDBTextReadResult::kOk, false},
      {"head damaged", narrow, [&] { ASSERT_TRUE(m_folder.FlipByte(kData, static_cast<uint64_t>(narrowAt) + 2)); },
       CoreDBTextReadResult::kBadCrc, true},
      {"lengths disagree", narrow, [&] { ForgeHead(narrowAt, 30, 40, 0); }, CoreDBTextReadResult::kBadLength, true},
      {"no such text", 4242, [] {}, CoreDBTextReadResult::kNotFound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_NO_FATAL_FAILURE(c.damage());
    CCoreString text;
    // The full read settles what is right first; the shortcut below must then agree in both result
    // and answer.
    ASSERT_EQ(m_texts->ReadTextWithResult(c.id, &text), c.expected);
    ASSERT_EQ(text.IsEmpty(), c.empty);
    // Set to the opposite of what is expected, so a call that leaves it untouched fails.
    bool empty = !c.empty;
    EXPECT_EQ(m_texts->ReadTextEmptiness(c.id, &empty), c.expected);
    EXPECT_EQ(empty, c.empty);
  }
}

TEST_F(TextStoreTest, CompactionDropsADamagedTextAndKeepsTheOthers) {
  ASSERT_TRUE(m_texts->Create());
  const int64_t first = Store("first");
  const int64_t damaged = Store("damaged");
  const int64_t deleted = Store("deleted");
  const int64_t last = Store("last");
  ASSERT_TRUE(m_texts->DeleteText(deleted));
  // Byte 5 lies in the head's character count, so the CRC catches it. A flip in the text would be
  // carried along unnoticed.
  ASSERT_TRUE(m_folder.FlipByte(kData, static_cast<uint64_t>(m_texts->FindRecord(damaged)->dataReference) + 5));
  ASSERT_TRUE(m_texts->Compact(nullptr));
  // Four were stored; the deleted one and the damaged one are gone.
  EXPECT_EQ(m_texts->GetCount(), 2);
  EXPECT_EQ(Read(first), "first");
  EXPECT_EQ(Read(last), "last");
}

// Fault loops over the compaction: a fresh store finds either every text as
// before or only the live ones.
class TextStoreFaultTest : public TextStoreTest {
 protected:
  void Build() {
    m_texts->Close();
    m_folder.Empty();
    // Puts the id counter back as well, so each run gives the five texts the ids 1000 to 1004 and
    // the ids deleted below are "two" and "four".
    m_owner.values = TestDatabaseValues{};
    Attach();
    ASSERT_TRUE(m_texts->Create());
    for (const char* text : {"one", "two", "three", "four", "five"}) {
      Store(text);
    }
    ASSERT_TRUE(m_texts->DeleteText(1001));
    ASSERT_TRUE(m_texts->DeleteText(1003));
    // Collected after the deletions, yet holding all five texts, because deleted ones stay
    // readable until a compaction.
    m_before = CollectTexts(*m_texts);
  }

  void Check(const std::string& trace) {
    SCOPED_TRACE(trace);
    m_texts->Close();
    // A new object, as after a restart, so that Open has to finish or clear away what the
    // interrupted compaction left.
    Attach();
    ASSERT_TRUE(m_texts->Open());
    const auto found = CollectTexts(*m_texts);
    auto live = m_before;
    live.erase(1001);
    live.erase(1003);
    EXPECT_TRUE(found == m_before || found == live);
    // A reported success binds the store to the live texts. A reported failure leaves both
    // outcomes open, since Open may finish a swap that had already been committed.
    if (m_compacted) {
      EXPECT_EQ(found, live);
    }
    EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"TextData.dat", "TextDataIndex.dat"}));
  }

  std::map<int64_t, std::pair<int32_t, std::string>> m_before;
  // Set anew by each run's compaction and read by the Check that follows it.
  bool m_compacted = false;
};

TEST_F(TextStoreFaultTest, EachFailingWriteFlushOrRenameLeavesTheOldTextsOrTheLiveOnes) {
  // Fault caught: an interrupted compaction left indexes pointing into a data file never swapped in.
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      // Each run builds the store again, compacts it with one more step allowed before the fault,
      // and checks what is left.
      const FileFaultLoopResult loop = RunFileFaultLoop(
          kind, persistence, [&] { Build(); }, [&] { m_compacted = m_texts->Compact(nullptr); },
          [&](const FileFaultRun& run) { Check(run.Describe()); });
      EXPECT_TRUE(loop.finished);
      // Shows that the compaction really makes this kind of call; otherwise the loop would pass
      // without testing anything.
      EXPECT_GE(loop.faultedRuns, 1u) << FileFaultKindName(kind);
    }
  }
}

TEST_F(TextStoreFaultTest, ADiskThatFillsUpAtAnyByteLeavesTheOldTextsOrTheLiveOnes) {
  // Three live texts, the old index's header at the close, the new index
  // and the commit record.
  constexpr uint64_t kCommitRecord = 23 + 4 + (4 + 16) + (4 + 12) + (4 + 27) + (4 + 17) + 4;
  // 90 + 64 + 172 + 119 = 445 bytes. A change to the record sizes, the file names or what the
  // compaction writes has to be followed here.
  constexpr uint64_t kWritten = 3 * 30 + 64 + (64 + 3 * 36) + kCommitRecord;
  RunByteBudgetLoop(
      kWritten, [&] { Build(); }, [&] { m_compacted = m_texts->Compact(nullptr); },
      [&](uint64_t n) {
        Check("disk full after " + std::to_string(n) + " bytes");
        // Pins the border exactly: with room for 444 bytes the compaction must report failure,
        // with 445 success.
        EXPECT_EQ(m_compacted, n >= kWritten);
      });
}

}  // namespace
