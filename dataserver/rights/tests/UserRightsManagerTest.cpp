/*
 * Tests the rights matrix through its setters, its entries and its packed form. The helpers build
 * packed bytes by hand, independently of Pack, so that Load and Pack are each checked against a
 * layout written down here. Records are 16 bytes: a head with database id, project count and
 * level, followed by that many project records with id, level and a reserved word. Many tests feed
 * damaged forms and check both Load's result and what was kept, since a false result can still
 * leave entries in the matrix. The last one runs readers against repeated loads.
 */
#include "dataserver/rights/UserRightsManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The high half is 1 and the low half 2, so losing or swapping a half yields a different id.
constexpr int64_t kDatabase = 0x100000002;

void PutInt32(Bytes* bytes, int32_t value) {
  // Least significant byte first. The cast to unsigned makes the shift well defined for negative
  // values, so -1 becomes four 0xFF bytes.
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

void PutId(Bytes* bytes, int64_t id) {
  // Low half first: kDatabase becomes the words 2 and 1.
  PutInt32(bytes, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id))));
  PutInt32(bytes, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)));
}

// The count is written as given, not derived from the projects that follow, so tests can announce
// too many or a negative number.
Bytes Head(int64_t database, int32_t count, int32_t rights) {
  Bytes bytes;
  PutId(&bytes, database);
  PutInt32(&bytes, count);
  PutInt32(&bytes, rights);
  return bytes;
}

// A non-zero reserved word can be passed to show what Load makes of it, though the packed form
// holds 0 there.
Bytes Project(int64_t project, int32_t rights, int32_t reserved = 0) {
  Bytes bytes;
  PutId(&bytes, project);
  PutInt32(&bytes, rights);
  PutInt32(&bytes, reserved);
  return bytes;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The matrix of the examples: database 0x100000002 at level 2, project 5 at
// 1 and project 6 at 3.
Bytes ExampleBytes() { return Join({Head(kDatabase, 2, 2), Project(5, 1), Project(6, 3)}); }

class UserRightsManagerTest : public ::testing::Test {
 protected:
  bool Load(const Bytes& bytes) { return m_rights.Load(bytes.data(), static_cast<int32_t>(bytes.size())); }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void FillExample() {
    ASSERT_TRUE(m_rights.SetDatabaseRights(kDatabase, 2));
    ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 5, 1));
    ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 6, 3));
  }

  // The packed form; empty when Pack refuses.
  Bytes Pack() const {
    std::unique_ptr<uint8_t[]> buffer;
    // Starts at -1 so that the check for 0 below proves that a refusing Pack sets the length
    // itself.
    int32_t length = -1;
    if (!m_rights.Pack(&buffer, &length)) {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(length, 0);
      return {};
    }
    return Bytes(buffer.get(), buffer.get() + length);
  }

  // -1 stands for an unlisted database, to tell it from a listed one without projects, which gives
  // 0.
  int32_t ProjectCount(int64_t database) const {
    const CUserRightsManagerDatabase* entry = m_rights.FindDatabase(database);
    return entry != nullptr ? entry->GetProjectCount() : -1;
  }

  CUserRightsManager m_rights;
};

TEST_F(UserRightsManagerTest, PacksTheExampleIntoThreeRecordsAndLoadsItBack) {
  FillExample();
  // One head and two project records: 3 x 16 bytes.
  EXPECT_EQ(m_rights.GetPackedSize(), 48);
  const Bytes packed = Pack();
  ASSERT_EQ(packed.size(), 48U);
  std::vector<int32_t> words;
  for (size_t i = 0; i < packed.size(); i += 4) {
    words.push_back(static_cast<int32_t>(uint32_t{packed[i]} | (uint32_t{packed[i + 1]} << 8) |
                                         (uint32_t{packed[i + 2]} << 16) | (uint32_t{packed[i + 3]} << 24)));
  }
  // Four words a record: id 2 + (1 << 32), count 2, level 2; then project 5 at level 1 and project
  // 6 at level 3, each with reserved 0.
  EXPECT_EQ(words, (std::vector<int32_t>{2, 1, 2, 2, 5, 0, 1, 0, 6, 0, 3, 0}));

  CUserRightsManager loaded;
  ASSERT_TRUE(loaded.Load(packed.data(), static_cast<int32_t>(packed.size())));
  EXPECT_EQ(loaded.GetDatabaseRights(kDatabase), 2);
  EXPECT_EQ(loaded.GetProjectRights(kDatabase, 5), 1);
  EXPECT_EQ(loaded.GetProjectRights(kDatabase, 6), 3);
  std::unique_ptr<uint8_t[]> again;
  int32_t length = 0;
  ASSERT_TRUE(loaded.Pack(&again, &length));
  EXPECT_EQ(Bytes(again.get(), again.get() + length), packed);
}

TEST_F(UserRightsManagerTest, DatabasesAndProjectsPackInTheOrderTheyWereAdded) {
  ASSERT_TRUE(m_rights.SetProjectRights(9, 300, 2));
  ASSERT_TRUE(m_rights.SetDatabaseRights(4, 1));
  ASSERT_TRUE(m_rights.SetProjectRights(9, 100, 1));
  // Neither databases (9 before 4) nor projects (300 before 100) are sorted by id. Database 9 has
  // level 0, full rights, because only its projects were set.
  EXPECT_EQ(Pack(), Join({Head(9, 2, 0), Project(300, 2), Project(100, 1), Head(4, 0, 1)}));
}

TEST_F(UserRightsManagerTest, AHeadWithoutProjectsListsTheDatabase) {
  ASSERT_TRUE(Load(Head(kDatabase, 0, 2)));
  EXPECT_EQ(m_rights.GetDatabaseCount(), 1);
  EXPECT_EQ(ProjectCount(kDatabase), 0);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), 2);
}

TEST_F(UserRightsManagerTest, WhatTheMatrixDoesNotListIsFull) {
  FillExample();
  // An unlisted project does not inherit its database's level.
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 7), kRightsFull);  // database at 2, project unlisted
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase + 1, 5), kRightsFull);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase + 1), kRightsFull);
  EXPECT_EQ(m_rights.FindDatabase(kDatabase + 1), nullptr);
}

TEST_F(UserRightsManagerTest, HasDatabasesOnlyWhileADatabaseIsListed) {
  EXPECT_FALSE(m_rights.HasDatabases());
  // A project of an unlisted database lists the database at full rights.
  ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 5, 2));
  EXPECT_TRUE(m_rights.HasDatabases());
  ASSERT_NE(m_rights.FindDatabase(kDatabase), nullptr);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), kRightsFull);
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 5), 2);
  // Reset keeps the database listed; only Clear empties the matrix.
  m_rights.ResetDatabaseRights(kDatabase);
  EXPECT_TRUE(m_rights.HasDatabases());
  EXPECT_TRUE(m_rights.Clear());
  EXPECT_FALSE(m_rights.HasDatabases());
}

TEST_F(UserRightsManagerTest, AnEmptyMatrixPacksToNothingAndNothingLoadsToAnEmptyMatrix) {
  EXPECT_EQ(m_rights.GetPackedSize(), 0);
  EXPECT_TRUE(Pack().empty());

  const Bytes example = ExampleBytes();
  struct Case {
    const char* name;
    const uint8_t* bytes;
    int32_t length;
  };
  for (const Case& c : {Case{"length 0", example.data(), 0}, Case{"negative length", example.data(), -16},
                        Case{"no bytes", nullptr, 48}}) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case, so that the checks below show a refused Load emptying the matrix
    // and not merely finding it empty.
    FillExample();
    EXPECT_FALSE(m_rights.Load(c.bytes, c.length));
    EXPECT_EQ(m_rights.GetDatabaseCount(), 0);
    EXPECT_TRUE(Pack().empty());
  }
}

TEST_F(UserRightsManagerTest, ACutFormLoadsOnlyItsWholeRecords) {
  const Bytes example = ExampleBytes();
  for (size_t length = 1; length <= example.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes cut(example.begin(), example.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(Load(cut), length == example.size());
    // A length of 40 holds 2 whole records: the head and project 5. Project 6 is cut, so it is
    // unlisted and answers 0, and Load returns false although the rest was kept.
    const size_t wholeRecords = length / 16;
    EXPECT_EQ(ProjectCount(kDatabase), wholeRecords == 0 ? -1 : static_cast<int32_t>(wholeRecords) - 1);
    EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 5), wholeRecords >= 2 ? 1 : 0);
    EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), wholeRecords >= 3 ? 3 : 0);
  }
}

TEST_F(UserRightsManagerTest, AHeadAnnouncingMoreProjectsThanFollowLoadsThoseThatDo) {
  // The second head announces 5 projects and 2 follow. Both are kept, as is the complete database
  // before them; only the result tells that something was missing.
  const Bytes bytes = Join({Head(1, 1, 0), Project(10, 2), Head(kDatabase, 5, 1), Project(5, 1), Project(6, 2)});
  EXPECT_FALSE(Load(bytes));
  EXPECT_EQ(m_rights.GetProjectRights(1, 10), 2);
  EXPECT_EQ(ProjectCount(kDatabase), 2);
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), 2);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), 1);
}

TEST_F(UserRightsManagerTest, ANegativeProjectCountReadsTheNextRecordAsAHead) {
  // The count -1 is taken as 0, so the record at offset 16 is read as the head of kDatabase and
  // not as a project of database 1.
  EXPECT_FALSE(Load(Join({Head(1, -1, 2), Head(kDatabase, 0, 1)})));
  EXPECT_EQ(ProjectCount(1), 0);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), 1);
}

// Regression: a level outside 0..3 was kept, and a -1 granted more than full.
TEST_F(UserRightsManagerTest, ALevelOutsideTheKnownOnesCountsAsNone) {
  for (int32_t level : {4, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE("level " + std::to_string(level));
    EXPECT_FALSE(Load(Join({Head(kDatabase, 2, level), Project(5, level), Project(6, 1)})));
    EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), kRightsNone);
    EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 5), kRightsNone);
    // A bad level spoils only its own field; the record after it still loads.
    EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), 1);

    // The setters accept the same levels that make Load return false, and store them as
    // kRightsNone.
    ASSERT_TRUE(m_rights.SetDatabaseRights(kDatabase, level));
    ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 6, level));
    EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), kRightsNone);
    EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), kRightsNone);
  }
}

TEST_F(UserRightsManagerTest, EachFlippedByteChangesOnlyItsField) {
  const Bytes example = ExampleBytes();
  for (size_t offset = 0; offset < example.size(); ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    Bytes flipped = example;
    // Inverts all eight bits, so the byte is sure to change: a lowest byte of 2 becomes 253.
    flipped[offset] ^= 0xFF;
    const size_t field = offset % 16;
    const bool head = offset < 16;
    const bool loaded = Load(flipped);
    // The id now names another database, which is a valid form: one database is listed, just not
    // kDatabase.
    if (head && field < 8) {  // database id
      EXPECT_TRUE(loaded);
      EXPECT_EQ(m_rights.FindDatabase(kDatabase), nullptr);
      EXPECT_EQ(m_rights.GetDatabaseCount(), 1);
    } else if (head && field < 12) {  // project count
      // The count becomes either larger than the two records that follow (253 for the lowest byte)
      // or, through the highest byte, negative.
      EXPECT_FALSE(loaded);
    } else if (head) {  // database level
      EXPECT_FALSE(loaded);
      EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), kRightsNone);
    } else if (field < 8) {  // project id
      EXPECT_TRUE(loaded);
      EXPECT_EQ(ProjectCount(kDatabase), 2);
      // Offsets 16 to 31 are the record of project 5, 32 to 47 that of project 6.
      EXPECT_EQ(m_rights.FindDatabase(kDatabase)->FindProject(offset < 32 ? 5 : 6), nullptr);
    } else if (field < 12) {  // project level
      EXPECT_FALSE(loaded);
      EXPECT_EQ(m_rights.GetProjectRights(kDatabase, offset < 32 ? 5 : 6), kRightsNone);
    } else {  // reserved
      EXPECT_TRUE(loaded);
      // Load ignores the reserved word and Pack writes it as 0, so the unflipped bytes come back.
      EXPECT_EQ(Pack(), example);
    }
  }
}

TEST_F(UserRightsManagerTest, ARecordMetTwiceTakesTheLaterLevel) {
  // The second head for the same database replaces its level but keeps the projects read under the
  // first, so 5 and 6 are both listed at the end.
  ASSERT_TRUE(Load(Join({Head(kDatabase, 2, 1), Project(5, 1), Project(5, 2), Head(kDatabase, 1, 2), Project(6, 3)})));
  EXPECT_EQ(m_rights.GetDatabaseCount(), 1);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), 2);
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 5), 2);
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), 3);
  EXPECT_EQ(ProjectCount(kDatabase), 2);
}

TEST_F(UserRightsManagerTest, ResetRemoveAndClearEmptyWhatTheySay) {
  FillExample();
  EXPECT_TRUE(m_rights.RemoveProject(kDatabase, 5));
  EXPECT_FALSE(m_rights.RemoveProject(kDatabase, 5));
  EXPECT_FALSE(m_rights.RemoveProject(kDatabase + 1, 6));
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 6), 3);

  // True because project 6 was still there to remove; the database itself stays listed, with no
  // projects and full rights.
  EXPECT_TRUE(m_rights.ResetDatabaseRights(kDatabase));
  EXPECT_EQ(ProjectCount(kDatabase), 0);
  EXPECT_EQ(m_rights.GetDatabaseRights(kDatabase), kRightsFull);
  EXPECT_FALSE(m_rights.ResetDatabaseRights(kDatabase));  // no projects left
  EXPECT_FALSE(m_rights.ResetDatabaseRights(kDatabase + 1));
  // Resetting an unlisted database must not list it as a side effect.
  EXPECT_EQ(m_rights.FindDatabase(kDatabase + 1), nullptr);

  EXPECT_TRUE(m_rights.Clear());
  // The result tells whether there was anything to clear.
  EXPECT_FALSE(m_rights.Clear());
  EXPECT_EQ(m_rights.GetDatabaseCount(), 0);
}

TEST_F(UserRightsManagerTest, EntriesAreMadeOnceAndFoundAfterwards) {
  CUserRightsManagerDatabase* database = m_rights.GetOrAddDatabase(kDatabase);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetDatabaseId(), kDatabase);
  EXPECT_EQ(database->GetRights(), kRightsFull);
  // The same pointer must come back: a second entry for one id would split its projects and level
  // between two objects.
  EXPECT_EQ(m_rights.GetOrAddDatabase(kDatabase), database);
  EXPECT_EQ(m_rights.FindDatabase(kDatabase), database);

  EXPECT_EQ(database->FindProject(5), nullptr);
  CUserRightsManagerProject* project = database->GetOrAddProject(5);
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetProjectId(), 5);
  EXPECT_EQ(project->GetRights(), kRightsFull);
  EXPECT_EQ(database->GetOrAddProject(5), project);
  EXPECT_EQ(database->FindProject(5), project);
}

TEST_F(UserRightsManagerTest, ReadersSeeOneWholeMatrixWhileLoadsReplaceIt) {
  // Project 5 is at 1 in one form and at 2 in the other, so the level 0 of an unlisted project
  // would show a reader that caught the matrix between clearing and filling.
  const Bytes first = Join({Head(kDatabase, 1, 2), Project(5, 1)});
  const Bytes second = Join({Head(kDatabase, 1, 1), Project(5, 2)});
  ASSERT_TRUE(Load(first));
  std::vector<std::thread> readers;
  // One counter per reader, sized before the threads start, so no two threads write the same
  // element and the vector never moves.
  std::vector<int> bad(4, 0);
  for (size_t r = 0; r < bad.size(); ++r) {
    readers.emplace_back([this, &bad, r] {
      for (int i = 0; i < 2000; ++i) {
        const int32_t level = m_rights.GetProjectRights(kDatabase, 5);
        if (level != 1 && level != 2) ++bad[r];  // never the cleared matrix
      }
    });
  }
  // The first form is already loaded, so beginning with the second makes every load change the
  // levels.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(Load(i % 2 == 0 ? second : first));
  // The counters are read only after the joins, which make the readers' writes visible here.
  for (std::thread& reader : readers) reader.join();
  for (int count : bad) EXPECT_EQ(count, 0);
}

}  // namespace
