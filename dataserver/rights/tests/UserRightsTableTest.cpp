/*
 * Checks that a table built from a rights matrix answers as the matrix does, and that its change
 * count shows when it no longer may. The first tests compare both for listed and unlisted ids,
 * from an empty matrix up to one with many entries. The last two change the matrix after copying
 * and compare the change counts: each real change must move the matrix's count away from the
 * copy's, and a call that changes nothing must leave them equal.
 */
#include "dataserver/rights/UserRightsTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"

namespace {

constexpr int64_t kDatabase = 0x100000002;
// Differs from kDatabase in the high half only, so an id cut to 32 bits would mix up the two.
constexpr int64_t kOther = 0x200000002;
constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();

class UserRightsTableTest : public ::testing::Test {
 protected:
  // The expectation here records a failure but still returns null, so callers assert before they
  // use the table.
  std::unique_ptr<const CUserRightsTable> Copy() const {
    std::unique_ptr<const CUserRightsTable> table = CUserRightsTable::Build(m_rights);
    EXPECT_NE(table, nullptr);
    return table;
  }

  // The copy answers every question as the matrix does.
  void ExpectCopyAnswersAsTheMatrix(const std::vector<int64_t>& databases, const std::vector<int64_t>& projects) {
    const std::unique_ptr<const CUserRightsTable> table = Copy();
    ASSERT_NE(table, nullptr);
    // Holds because nothing changes the matrix between the copy and this check.
    EXPECT_EQ(table->GetChangeCount(), m_rights.GetChangeCount());
    for (int64_t database : databases) {
      SCOPED_TRACE("database " + std::to_string(database));
      EXPECT_EQ(table->GetDatabaseRights(database), m_rights.GetDatabaseRights(database));
      for (int64_t project : projects) {
        SCOPED_TRACE("project " + std::to_string(project));
        EXPECT_EQ(table->GetProjectRights(database, project), m_rights.GetProjectRights(database, project));
      }
    }
  }

  CUserRightsManager m_rights;
};

// With no entries both tables still get 2 slots, both empty, so a lookup stops at its first slot
// with full rights instead of probing for ever.
TEST_F(UserRightsTableTest, AnEmptyMatrixCopiesToFullRightsEverywhere) {
  const std::unique_ptr<const CUserRightsTable> table = Copy();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetDatabaseRights(kDatabase), kRightsFull);
  EXPECT_EQ(table->GetProjectRights(kDatabase, 5), kRightsFull);
}

TEST_F(UserRightsTableTest, TheCopyAnswersAsTheMatrixListedOrNot) {
  ASSERT_TRUE(m_rights.SetDatabaseRights(kDatabase, 2));
  ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 5, 1));
  ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 6, 3));
  // The same project id under another database, and a database without
  // projects.
  ASSERT_TRUE(m_rights.SetProjectRights(kOther, 5, 2));
  ASSERT_TRUE(m_rights.SetDatabaseRights(kOther, 3));
  ASSERT_TRUE(m_rights.SetDatabaseRights(-1, 1));
  ASSERT_TRUE(m_rights.SetProjectRights(kLowest, kLowest, 2));
  ASSERT_TRUE(m_rights.SetProjectRights(kLowest, -1, 3));
  // Databases 0 and kDatabase + 1 and projects 7 and 0 are listed nowhere, so missing keys are
  // compared along with present ones, negative ids included.
  ExpectCopyAnswersAsTheMatrix({kDatabase, kOther, -1, kLowest, 0, kDatabase + 1}, {5, 6, 7, -1, 0, kLowest});
}

TEST_F(UserRightsTableTest, ManyDatabasesAndProjectsAreAllFound) {
  std::vector<int64_t> databases;
  std::vector<int64_t> projects;
  for (int64_t d = 0; d < 40; ++d) {
    // The ids share the low half 2 and differ only in the high half, so the low bits that pick a
    // slot must come from the mixing.
    const int64_t database = (d << 32) + 2;
    databases.push_back(database);
    ASSERT_TRUE(m_rights.SetDatabaseRights(database, static_cast<int32_t>(d % 4)));
    // The step is 1, 2 or 3, giving 60, 30 or 20 projects a database and 1490 in all. That makes
    // 4096 project slots, enough entries for probes to run into occupied slots.
    for (int64_t p = 0; p < 60; p += 1 + d % 3) {
      ASSERT_TRUE(m_rights.SetProjectRights(database, p * 7919, static_cast<int32_t>((p + d) % 4)));
    }
  }
  // Projects 60 to 69 were never set, and databases with a step above 1 also lack some of the
  // lower ones.
  for (int64_t p = 0; p < 70; ++p) projects.push_back(p * 7919);
  ExpectCopyAnswersAsTheMatrix(databases, projects);
}

TEST_F(UserRightsTableTest, EveryChangeOfTheMatrixMakesACopyOutOfDate) {
  struct Case {
    const char* name;
    std::function<void(CUserRightsManager&)> change;
  };
  // The cases that go through FindDatabase change an entry directly, past the matrix's own
  // methods, and must still move the matrix's count. The refused load counts as well, because it
  // empties the matrix.
  const std::vector<Case> cases = {
      {"database level", [](CUserRightsManager& m) { (void)m.SetDatabaseRights(kDatabase, 1); }},
      {"project level", [](CUserRightsManager& m) { (void)m.SetProjectRights(kDatabase, 5, 2); }},
      {"new project", [](CUserRightsManager& m) { (void)m.SetProjectRights(kDatabase, 8, 0); }},
      {"new database", [](CUserRightsManager& m) { (void)m.GetOrAddDatabase(kOther); }},
      {"removed project", [](CUserRightsManager& m) { m.RemoveProject(kDatabase, 5); }},
      {"reset database", [](CUserRightsManager& m) { m.ResetDatabaseRights(kDatabase); }},
      {"cleared", [](CUserRightsManager& m) { m.Clear(); }},
      {"loaded", [](CUserRightsManager& m) { (void)m.Load(nullptr, 0); }},
      {"entry level", [](CUserRightsManager& m) { m.FindDatabase(kDatabase)->SetRights(3); }},
      {"entry project", [](CUserRightsManager& m) { (void)m.FindDatabase(kDatabase)->SetProjectRights(5, 3); }},
      {"entry new project", [](CUserRightsManager& m) { (void)m.FindDatabase(kDatabase)->GetOrAddProject(9); }},
      {"entry removed project", [](CUserRightsManager& m) { m.FindDatabase(kDatabase)->RemoveProject(5); }},
      {"entry all projects", [](CUserRightsManager& m) { m.FindDatabase(kDatabase)->RemoveAllProjects(); }},
      {"project entry", [](CUserRightsManager& m) { m.FindDatabase(kDatabase)->FindProject(5)->SetRights(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases remove project 5 or clear everything, so both are set again, and before the
    // copy, so that only the change under test separates the counts.
    ASSERT_TRUE(m_rights.SetDatabaseRights(kDatabase, 2));
    ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 5, 1));
    const std::unique_ptr<const CUserRightsTable> table = Copy();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetChangeCount(), m_rights.GetChangeCount());
    c.change(m_rights);
    EXPECT_NE(table->GetChangeCount(), m_rights.GetChangeCount());
  }
}

TEST_F(UserRightsTableTest, WhatChangesNothingKeepsTheCopyCurrent) {
  ASSERT_TRUE(m_rights.SetProjectRights(kDatabase, 5, 1));
  const std::unique_ptr<const CUserRightsTable> table = Copy();
  ASSERT_NE(table, nullptr);
  // Removing or resetting what is not listed changes no answer, so it must not make holders
  // rebuild their copy.
  EXPECT_FALSE(m_rights.RemoveProject(kDatabase, 6));
  EXPECT_FALSE(m_rights.RemoveProject(kOther, 5));
  EXPECT_FALSE(m_rights.ResetDatabaseRights(kOther));
  // The database is already listed, so this only finds it; adding a new one would move the count.
  ASSERT_NE(m_rights.GetOrAddDatabase(kDatabase), nullptr);
  EXPECT_EQ(m_rights.GetProjectRights(kDatabase, 5), 1);
  EXPECT_EQ(table->GetChangeCount(), m_rights.GetChangeCount());
}

}  // namespace
