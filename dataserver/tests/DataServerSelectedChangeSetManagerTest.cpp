/*
 * Checks the pair of ids that make up a selection and the stack of entries kept beside it. The
 * fixture gives each test a fresh manager, and -1 means "none" for both ids and for the current
 * entry. Setting a selection, even one that is refused, throws away the former ids and stack.
 */
#include "dataserver/DataServerSelectedChangeSetManager.h"

#include <gtest/gtest.h>

namespace {

// Does not fit in 32 bits, so an id cut to its low half would come back as 2 and fail the
// comparison.
constexpr int64_t kDatabase = 0x100000002;

class DataServerSelectedChangeSetManagerTest : public ::testing::Test {
 protected:
  void Push(std::initializer_list<int64_t> activities) {
    // A failed assertion here leaves Push alone; the calling test runs on.
    for (int64_t activity : activities) ASSERT_TRUE(m_selection.PushEntry(activity));
  }

  void ExpectNothingSelected() const {
    EXPECT_EQ(m_selection.GetDatabaseId(), -1);
    EXPECT_EQ(m_selection.GetChangeSetId(), -1);
    EXPECT_EQ(m_selection.GetCurrentEntry(), -1);
  }

  CDataServerSelectedChangeSetManager m_selection;
};

TEST_F(DataServerSelectedChangeSetManagerTest, StartsWithNothingSelected) {
  ExpectNothingSelected();
  EXPECT_FALSE(m_selection.ClearSelection());
}

TEST_F(DataServerSelectedChangeSetManagerTest, ASelectionNeedsBothIdsAndAFailedOneClearsTheLast) {
  struct Case {
    int64_t database;
    int64_t changeSet;
  };
  for (const Case& c : {Case{kDatabase, -1}, Case{-1, 40}, Case{-1, -1}}) {
    SCOPED_TRACE(testing::Message() << "database " << c.database << ", change set " << c.changeSet);
    ASSERT_TRUE(m_selection.SetSelection(kDatabase, 40));
    Push({7});
    EXPECT_FALSE(m_selection.SetSelection(c.database, c.changeSet));
    ExpectNothingSelected();
    EXPECT_FALSE(m_selection.ClearSelection());
  }
}

TEST_F(DataServerSelectedChangeSetManagerTest, ThreePushesAndOnePopLeaveTheSecondCurrent) {
  ASSERT_TRUE(m_selection.SetSelection(kDatabase, 40));
  Push({101, 102, 103});
  EXPECT_EQ(m_selection.GetCurrentEntry(), 103);
  EXPECT_TRUE(m_selection.PopEntry());
  EXPECT_EQ(m_selection.GetCurrentEntry(), 102);
  EXPECT_EQ(m_selection.GetDatabaseId(), kDatabase);
  EXPECT_EQ(m_selection.GetChangeSetId(), 40);
}

TEST_F(DataServerSelectedChangeSetManagerTest, ANewSelectionEmptiesTheStack) {
  ASSERT_TRUE(m_selection.SetSelection(kDatabase, 40));
  Push({101, 102});
  ASSERT_TRUE(m_selection.SetSelection(kDatabase, 41));
  EXPECT_EQ(m_selection.GetCurrentEntry(), -1);
  EXPECT_FALSE(m_selection.PopEntry());
  EXPECT_EQ(m_selection.GetChangeSetId(), 41);
}

// The push of 5 succeeds with no selection made, so the stack does not depend on one. An entry of
// -1 is refused, as it could not be told from the value an empty stack gives.
TEST_F(DataServerSelectedChangeSetManagerTest, PoppingAnEmptyStackAndPushingMinusOneFail) {
  EXPECT_FALSE(m_selection.PopEntry());
  EXPECT_EQ(m_selection.GetCurrentEntry(), -1);
  Push({5});
  EXPECT_FALSE(m_selection.PushEntry(-1));
  EXPECT_EQ(m_selection.GetCurrentEntry(), 5);
  EXPECT_TRUE(m_selection.PopEntry());
  EXPECT_FALSE(m_selection.PopEntry());
  EXPECT_EQ(m_selection.GetCurrentEntry(), -1);
}

TEST_F(DataServerSelectedChangeSetManagerTest, ClearingSaysWhetherAChangeSetWasSelected) {
  ASSERT_TRUE(m_selection.SetSelection(kDatabase, 40));
  Push({101});
  EXPECT_TRUE(m_selection.ClearSelection());
  ExpectNothingSelected();
  EXPECT_FALSE(m_selection.ClearSelection());
}

}  // namespace
