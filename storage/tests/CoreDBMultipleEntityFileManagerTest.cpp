/*
 * Runs the entity store on files in a temporary folder and checks the bytes on disk as well as
 * what the calls return. The fixture pairs a store with an owner that holds the database values;
 * Attach replaces both, so a case can close the store, damage the bytes and open them again as a
 * restart would. The cases go from the header and the id counter through record checks to
 * compaction and texts. The last fixture repeats a compaction while file operations are made to
 * fail, and accepts the old set of records or the compacted one, but no mixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DataStoreTestSupport.h"
#include "storage/CoreDBMultipleEntityFileManager.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kData = "HierarchyData.dat";

// A repository in a fresh database folder, with verbs to make, reopen and
// damage it.
class RepositoryTest : public ::testing::Test {
 protected:
  RepositoryTest() { Attach(); }

  // A new store object and owner for the folder, as a restart would make.
  void Attach() {
    // The store goes first because owner and store refer to each other by raw pointer. Replacing
    // the owner first would leave the old store with a pointer to a destroyed object while it is
    // being torn down.
    m_store.reset();
    m_owner = std::make_unique<CTestRepositoryOwner>(m_folder.GetPath());
    m_store = std::make_unique<CTestEntityStore>();
    m_owner->counterStore = m_store.get();
    m_store->SetOwner(m_owner.get());
  }

  // Closes the store and opens the folder again with a fresh owner.
  bool Reopen() {
    m_store->CloseAll();
    Attach();
    // Wipes the owner's values, so that what a case finds in them after Open came from the header
    // and not from the defaults of a new test owner.
    m_owner->values = TestDatabaseValues{"", "", -1, 0, 0, 0, 0, 0};
    return m_store->Open();
  }

  void CreateWithRecords() {
    ASSERT_TRUE(m_store->Create());
    // Labels and entries take turns at the id counter, which starts at 1000: labels get 1000,
    // 1002, 1004 and 1006, entries 1001, 1003, 1005 and 1007. The compaction cases name records by
    // these ids, so changing this loop changes them too.
    for (uint8_t fill = 1; fill <= 4; ++fill) {
      ASSERT_NE(m_store->Add(kRecordKindLabel, fill), kNoneId);
      ASSERT_NE(m_store->Add(kRecordKindVersionDataFile, static_cast<uint8_t>(0x10 + fill)), kNoneId);
    }
  }

  // The order of these members matters: they are destroyed in reverse, so the store goes before
  // its owner, and both before the folder that holds their files.
  CTemporaryFolder m_folder{"repository"};
  std::unique_ptr<CTestRepositoryOwner> m_owner;
  std::unique_ptr<CTestEntityStore> m_store;
};

TEST_F(RepositoryTest, ANewRepositoryIsItsHeaderAloneAndReadsBackEveryValue) {
  // The name is longer than the header keeps: of 200 characters, 127 come back. The description's
  // 511 characters come back whole.
  m_owner->values.name = CCoreString(std::string(200, 'N').c_str());
  m_owner->values.description = CCoreString(std::string(511, 'D').c_str());
  ASSERT_TRUE(m_store->Create());
  // Copied after Create, because Create stamps the creation time into the owner's values.
  const TestDatabaseValues created = m_owner->values;
  EXPECT_NE(created.creationTime, 0u) << "Create stamps the creation time";
  m_store->CloseAll();
  EXPECT_EQ(m_folder.FileSize(kData), 732);

  Attach();
  m_owner->values = TestDatabaseValues{"", "", -1, 0, 0, 0, 0, 0};
  ASSERT_TRUE(m_store->Open());
  EXPECT_FALSE(m_store->NeedsRepositoryConversion());
  const TestDatabaseValues& read = m_owner->values;
  EXPECT_EQ(std::string(CCoreString(read.name).GetBuffer()), std::string(127, 'N'));
  EXPECT_EQ(std::string(CCoreString(read.description).GetBuffer()), std::string(511, 'D'));
  EXPECT_EQ(read.databaseId, created.databaseId);
  EXPECT_EQ(read.creationTime, created.creationTime);
  EXPECT_EQ(read.nextVersionDataFile, created.nextVersionDataFile);
  EXPECT_EQ(read.nextEntityId, created.nextEntityId);
  EXPECT_EQ(read.firstSizeTotal, created.firstSizeTotal);
  EXPECT_EQ(read.secondSizeTotal, created.secondSizeTotal);
}

TEST_F(RepositoryTest, CreateNeverWritesOverAnExistingRepository) {
  ASSERT_TRUE(m_folder.WriteFile(kData, {1, 2, 3}));
  EXPECT_FALSE(m_store->Create());
  EXPECT_EQ(m_folder.ReadFile(kData), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(RepositoryTest, ACreateThatCannotWriteItsHeaderLeavesNoFileBehind) {
  // The empty name makes Create fail. The second Create also proves the cleanup, since Create
  // refuses a folder in which the data file already exists.
  m_owner->values.name = "";
  EXPECT_FALSE(m_store->Create());
  EXPECT_FALSE(m_folder.FileExists(kData));
  m_owner->values.name = "Named";
  EXPECT_TRUE(m_store->Create());
}

TEST_F(RepositoryTest, TakesSuccessiveIdsAndWritesTheCounterAtEachOne) {
  ASSERT_TRUE(m_store->Create());
  const int64_t n = m_owner->values.nextEntityId;
  for (int64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m_store->TakeNextEntityId(), n + i);
    // The header keeps the next entity id as eight bytes at offset 700, right after the four bytes
    // of the next version data file number at 696. On disk the counter is already one past the id
    // just returned, so a crash at this point cannot lead to the same id being given twice.
    EXPECT_EQ(LoadInt64At(m_folder.ReadFile(kData), 700), n + i + 1) << "on disk before anything else happens";
  }
  EXPECT_EQ(LoadInt32At(m_folder.ReadFile(kData), 696), m_owner->values.nextVersionDataFile);
}

TEST_F(RepositoryTest, IdsTakenTogetherAreCoveredByOneWriteOfTheCounter) {
  ASSERT_TRUE(m_store->Create());
  const int64_t n = m_owner->values.nextEntityId;
  EXPECT_EQ(m_store->TakeNextEntityIds(2), n);
  EXPECT_EQ(LoadInt64At(m_folder.ReadFile(kData), 700), n + 2) << "on disk before either is used";
  EXPECT_EQ(m_store->TakeNextEntityId(), n + 2);
  // Asking for no ids gives kNoneId and leaves the counter alone: the two ids and the single one
  // before it make n + 3.
  EXPECT_EQ(m_store->TakeNextEntityIds(0), kNoneId);
  EXPECT_EQ(m_owner->values.nextEntityId, n + 3);
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_EQ(m_store->TakeNextEntityIds(2), kNoneId);
  }
  // The failed call had already moved the counter in memory from n + 3 to n + 5, so its two ids
  // are skipped and not reused.
  EXPECT_EQ(m_store->TakeNextEntityId(), n + 5) << "neither of the two is handed out";
}

TEST_F(RepositoryTest, AnIdWhoseCounterCannotBeWrittenIsNotHandedOut) {
  // Fault caught: an id was handed out although its counter never reached the disk.
  ASSERT_TRUE(m_store->Create());
  const int64_t n = m_owner->values.nextEntityId;
  {
    // The first write after this point fails, and leaving the block ends the fault. The next call
    // can therefore write again, and it returns n + 1 because n was used up by the failed one.
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_EQ(m_store->TakeNextEntityId(), kNoneId);
  }
  EXPECT_EQ(m_store->TakeNextEntityId(), n + 1);
  EXPECT_EQ(LoadInt64At(m_folder.ReadFile(kData), 700), n + 2);
}

TEST_F(RepositoryTest, AChangedKindSizeOrCrcFailsTheHeadCheckAndAChangedPayloadDoesNot) {
  ASSERT_TRUE(m_store->Create());
  const int64_t id = m_store->Add(kRecordKindLabel, 0x33);
  ASSERT_NE(id, kNoneId);
  const int64_t position = m_store->IndexOf(kRecordKindLabel).GetDataReference(id);
  const std::vector<uint8_t> good = m_folder.ReadFile(kData);
  std::vector<uint8_t> record;
  // The store keeps its file to itself while open: damage is found by the
  // next open, as after a crash.
  for (int32_t i = 0; i < kLabelSize; ++i) {
    SCOPED_TRACE(i);
    m_store->CloseAll();
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_TRUE(m_folder.FlipByte(kData, static_cast<uint64_t>(position + i), 0x04));
    ASSERT_TRUE(Reopen());
    // Damage in bytes 0 to 7 or 16 to 19 makes the read fail. Bytes 8 to 15 and those from 20 on
    // are not checked by it: at i = 7 the read must fail, at i = 8 it must succeed.
    const bool covered = i < 8 || (i >= 16 && i < 20);
    EXPECT_EQ(m_store->Read(kRecordKindLabel, id, &record), !covered);
  }
  // The label is the last record in the file, so each cut shortens that one alone. The open still
  // succeeds; the missing bytes are noticed when the record is read.
  for (int64_t length = 0; length < kLabelSize; ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    m_store->CloseAll();
    ASSERT_TRUE(m_folder.WriteFile(kData, good));
    ASSERT_TRUE(m_folder.Truncate(kData, static_cast<uint64_t>(position + length)));
    ASSERT_TRUE(Reopen());
    EXPECT_FALSE(m_store->Read(kRecordKindLabel, id, &record));
  }
}

TEST_F(RepositoryTest, OpensOlderHeadersForConversionAndRefusesLaterOnesUntouched) {
  ASSERT_TRUE(m_store->Create());
  m_store->CloseAll();
  const std::vector<uint8_t> created = m_folder.ReadFile(kData);
  struct Case {
    int32_t major;
    int32_t minor;
    bool opens;
  };
  for (const Case& c : {Case{1, 3, true}, Case{1, 4, true}, Case{1, 7, false}, Case{2, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    std::vector<uint8_t> bytes = created;
    StoreInt32At(bytes, 40, static_cast<uint32_t>(c.major));
    StoreInt32At(bytes, 44, static_cast<uint32_t>(c.minor));
    ASSERT_TRUE(m_folder.WriteFile(kData, bytes));
    Attach();
    // A marker that an accepted open must replace. A header of minor version 3 yields 0, while one
    // of minor version 4 yields the 11 that Create had written.
    m_owner->values.firstSizeTotal = 99;
    EXPECT_EQ(m_store->Open(), c.opens);
    if (c.opens) {
      EXPECT_TRUE(m_store->NeedsRepositoryConversion());
      EXPECT_EQ(m_owner->values.firstSizeTotal, c.minor <= 3 ? 0u : 11u);
      m_store->CloseAll();
    } else {
      // Fault caught: the close after a refused open wrote over the header it could not read.
      m_store->CloseAll();
      EXPECT_EQ(m_folder.ReadFile(kData), bytes);
    }
  }
}

TEST_F(RepositoryTest, CompactionWithoutDeletedRecordsFailsAndChangesNoFile) {
  CreateWithRecords();
  m_store->CloseAll();
  const std::vector<uint8_t> data = m_folder.ReadFile(kData);
  const std::vector<uint8_t> labels = m_folder.ReadFile("LabelIndex.dat");
  Attach();
  ASSERT_TRUE(m_store->Open());
  EXPECT_FALSE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen));
  m_store->CloseAll();
  EXPECT_EQ(m_folder.ReadFile(kData), data);
  EXPECT_EQ(m_folder.ReadFile("LabelIndex.dat"), labels);
}

TEST_F(RepositoryTest, CompactionDropsDeletedAndDamagedRecordsAndKeepsEveryOtherById) {
  CreateWithRecords();
  const StoredRecords before = CollectRecords(*m_store);
  CCoreDBIndexFileManager& labels = m_store->IndexOf(kRecordKindLabel);
  CCoreDBIndexFileManager& entries = m_store->IndexOf(kRecordKindVersionDataFile);
  ASSERT_TRUE(labels.MarkDeleted(1000));
  ASSERT_TRUE(entries.MarkDeleted(1003));
  // The label 1004 loses its kind on disk.
  ASSERT_TRUE(m_folder.FlipByte(kData, static_cast<uint64_t>(labels.GetDataReference(1004)), 0x01));
  const int64_t sizeBefore = m_folder.FileSize(kData);

  ASSERT_TRUE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen));
  // Two labels and one entry go: 1000 and 1003 were marked deleted, and 1004 no longer passes the
  // head check.
  EXPECT_EQ(m_folder.FileSize(kData), sizeBefore - 2 * kLabelSize - kEntrySize);
  StoredRecords expected = before;
  expected.erase({kRecordKindLabel, 1000});
  expected.erase({kRecordKindVersionDataFile, 1003});
  expected.erase({kRecordKindLabel, 1004});
  EXPECT_EQ(CollectRecords(*m_store), expected);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(CollectRecords(*m_store), expected);
  // A file that the compaction had used for its work and left behind would show up as an extra
  // name here.
  EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"HierarchyData.dat", "LabelIndex.dat", "TextData.dat",
                                                            "TextDataIndex.dat", "VersionControlIndex.dat"}));
}

TEST_F(RepositoryTest, ACompactionOfTheStoreAsJustOpenedDoesWhatOneThatReopensItDoes) {
  for (const bool withDeleted : {false, true}) {
    for (const CoreDBCompactionStart start : {CoreDBCompactionStart::kReopen, CoreDBCompactionStart::kAsOpened}) {
      SCOPED_TRACE(std::string(withDeleted ? "a label deleted" : "nothing deleted") +
                   (start == CoreDBCompactionStart::kReopen ? ", reopening" : ", as opened"));
      m_store->CloseAll();
      m_folder.Empty();
      Attach();
      CreateWithRecords();
      StoredRecords expected = CollectRecords(*m_store);
      if (withDeleted) {
        ASSERT_TRUE(m_store->IndexOf(kRecordKindLabel).MarkDeleted(1000));
        expected.erase({kRecordKindLabel, 1000});
      }
      ASSERT_TRUE(Reopen());
      const int64_t sizeBefore = m_folder.FileSize(kData);

      // The result tells whether something was dropped. With nothing deleted it is false, yet the
      // store must still be open afterwards and hold the same records.
      EXPECT_EQ(m_store->CompactDataFile(nullptr, start), withDeleted);
      EXPECT_TRUE(m_store->IsDataFileOpen());
      EXPECT_EQ(m_folder.FileSize(kData), sizeBefore - (withDeleted ? kLabelSize : 0));
      EXPECT_EQ(CollectRecords(*m_store), expected);
      ASSERT_TRUE(Reopen());
      EXPECT_EQ(CollectRecords(*m_store), expected);
    }
  }
  // Taken as it is, a closed store stays closed.
  m_store->CloseAll();
  Attach();
  const std::vector<uint8_t> data = m_folder.ReadFile(kData);
  EXPECT_FALSE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kAsOpened));
  EXPECT_FALSE(m_store->IsDataFileOpen());
  EXPECT_EQ(m_folder.ReadFile(kData), data);
}

TEST_F(RepositoryTest, CompactionRaisesTheNextIdAboveEveryIdKept) {
  CreateWithRecords();
  ASSERT_TRUE(m_store->IndexOf(kRecordKindLabel).MarkDeleted(1000));
  // Set far below the ids in use. The highest id kept is 1007, so the compaction must raise the
  // counter to 1008 in memory and on disk; otherwise new records would in time be given ids that
  // are taken.
  m_owner->values.nextEntityId = 5;
  ASSERT_TRUE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen));
  EXPECT_EQ(m_owner->values.nextEntityId, 1008);
  EXPECT_EQ(LoadInt64At(m_folder.ReadFile(kData), 700), 1008);
}

TEST_F(RepositoryTest, CompactionThatCannotReopenTheStoreReportsFailure) {
  // Fault caught: the compaction reported success although the reopen after it failed.
  CreateWithRecords();
  ASSERT_TRUE(m_store->IndexOf(kRecordKindLabel).MarkDeleted(1000));
  m_store->failOpenStoresAfterCopy = true;
  // The caller is left with false and a closed store, and has to open it again before using it.
  EXPECT_FALSE(m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen));
  EXPECT_FALSE(m_store->IsDataFileOpen());
}

TEST_F(RepositoryTest, StoreTextKeepsTheIdOfAnUnchangedTextAndReplacesAChangedOne) {
  ASSERT_TRUE(m_store->Create());
  // The second argument is the id of the text being replaced, or kNoneId when there is none. An
  // equal text returns that id; a different one is stored as a new record, and the old record is
  // marked deleted.
  const int64_t first = m_store->StoreText("A comment", kNoneId);
  ASSERT_NE(first, kNoneId);
  const int32_t textsBefore = m_store->Texts().GetCount();
  EXPECT_EQ(m_store->StoreText("A comment", first), first);
  EXPECT_EQ(m_store->Texts().GetCount(), textsBefore) << "nothing added for the same text";

  const int64_t second = m_store->StoreText("Another comment", first);
  ASSERT_NE(second, kNoneId);
  EXPECT_NE(second, first);
  EXPECT_EQ(std::string(m_store->GetText(second).GetBuffer()), "Another comment");
  EXPECT_TRUE(m_store->Texts().IsDeleted(m_store->Texts().FindRecord(first)));
  EXPECT_EQ(std::string(m_store->GetText(first).GetBuffer()), "A comment") << "readable until compaction";

  // An empty text means no text: the old one is marked deleted and kNoneId comes back. A failed
  // store returns kNoneId too, so the return value alone does not tell the two apart.
  EXPECT_EQ(m_store->StoreText("", second), kNoneId);
  EXPECT_TRUE(m_store->Texts().IsDeleted(m_store->Texts().FindRecord(second)));
}

TEST_F(RepositoryTest, AFailedTextStoreKeepsTheOldText) {
  // Fault caught: the old text was deleted before the new one was stored, and a failed store lost both.
  ASSERT_TRUE(m_store->Create());
  const int64_t first = m_store->StoreText("Kept", kNoneId);
  ASSERT_NE(first, kNoneId);
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_EQ(m_store->StoreText("Lost", first), kNoneId);
  }
  EXPECT_FALSE(m_store->Texts().IsDeleted(m_store->Texts().FindRecord(first)));
}

// Fault loops over the compaction: after every run a fresh store opens the
// folder and finds either every record as before or only the live ones.
class RepositoryFaultTest : public RepositoryTest {
 protected:
  void Build() {
    m_store->CloseAll();
    m_folder.Empty();
    Attach();
    CreateWithRecords();
    ASSERT_TRUE(m_store->IndexOf(kRecordKindLabel).MarkDeleted(1002));
    ASSERT_TRUE(m_store->IndexOf(kRecordKindVersionDataFile).MarkDeleted(1007));
    // Taken after both records were marked deleted. This is the state a given-up compaction must
    // keep, and LiveRecordsOf derives from it what a finished one leaves.
    m_before = CollectRecords(*m_store);
  }

  void Check(const std::string& trace) {
    SCOPED_TRACE(trace);
    ASSERT_TRUE(Reopen());
    const StoredRecords found = CollectRecords(*m_store);
    const bool old = found == m_before;
    const bool compacted = found == LiveRecordsOf(m_before);
    EXPECT_TRUE(old || compacted);
    // A run that reported success must show the compacted set. After a reported failure either set
    // is accepted, because the fault can strike once the new files are in place.
    if (m_compacted) {
      EXPECT_TRUE(compacted);
    }
    EXPECT_EQ(m_folder.ListNames(), (std::vector<std::string>{"HierarchyData.dat", "LabelIndex.dat", "TextData.dat",
                                                              "TextDataIndex.dat", "VersionControlIndex.dat"}));
  }

  StoredRecords m_before;
  // Carries the result of the compaction step to Check, which runs after it in the loop.
  bool m_compacted = false;
};

TEST_F(RepositoryFaultTest, EachFailingWriteFlushOrRenameLeavesTheOldSetOrTheNewOneWhole) {
  // Fault caught: an interrupted compaction left indexes pointing into a data file never swapped in.
  for (const FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
    for (const FileFaultPersistence persistence : {FileFaultPersistence::kOnce, FileFaultPersistence::kFromThenOn}) {
      const FileFaultLoopResult loop = RunFileFaultLoop(
          kind, persistence, [&] { Build(); },
          [&] { m_compacted = m_store->CompactDataFile(nullptr, CoreDBCompactionStart::kReopen); },
          [&](const FileFaultRun& run) { Check(run.Describe()); });
      // Without these two checks the loop could pass and prove nothing: it must have come to its
      // end, and at least one run must have hit a fault of this kind.
      EXPECT_TRUE(loop.finished);
      EXPECT_GE(loop.faultedRuns, 1u) << FileFaultKindName(kind);
    }
  }
}

}  // namespace
