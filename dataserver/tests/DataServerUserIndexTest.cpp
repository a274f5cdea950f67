/*
 * Checks a lookup table from user id to CDataServerUser pointer, first on one thread and then with
 * readers running while entries are added. The fixture owns the users and gives the index raw
 * pointers only, so clearing the index leaves the users alive. Lookups run inside a
 * CCoreReadSection, opened by the Find helper or, in the threaded test, around both the lookup and
 * the use of its result.
 */
#include "dataserver/DataServerUserIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataserver/DataServerUser.h"
#include "foundation/CoreReadSection.h"

namespace {

class DataServerUserIndexTest : public ::testing::Test {
 protected:
  CDataServerUser* MakeUser(int64_t id) {
    m_users.push_back(std::make_unique<CDataServerUser>(nullptr, id, "User", "example"));
    return m_users.back().get();
  }

  CDataServerUser* Find(int64_t id) const {
    CCoreReadSection section;
    return m_index.Find(id);
  }

  // Declared before m_index and so destroyed after it, which keeps the raw pointers in the index
  // valid as long as the index exists.
  std::vector<std::unique_ptr<CDataServerUser>> m_users;
  CDataServerUserIndex m_index;
};

TEST_F(DataServerUserIndexTest, AUserIsFoundUnderItsIdOnly) {
  CDataServerUser* user = MakeUser(7);
  EXPECT_EQ(Find(7), nullptr);
  ASSERT_TRUE(m_index.Add(7, user));
  EXPECT_EQ(Find(7), user);
  EXPECT_EQ(Find(8), nullptr);
  EXPECT_EQ(Find(-1), nullptr);
  EXPECT_EQ(m_index.GetCount(), 1);
}

TEST_F(DataServerUserIndexTest, RefusesIdMinusOneANullUserAndAnIdAddedAlready) {
  CDataServerUser* user = MakeUser(7);
  EXPECT_FALSE(m_index.Add(-1, user));
  EXPECT_FALSE(m_index.Add(7, nullptr));
  ASSERT_TRUE(m_index.Add(7, user));
  EXPECT_FALSE(m_index.Add(7, MakeUser(7)));
  EXPECT_EQ(Find(7), user);
  EXPECT_EQ(m_index.GetCount(), 1);
}

TEST_F(DataServerUserIndexTest, GrowingKeepsEveryUserAndClearForgetsThemAll) {
  std::vector<int64_t> ids;
  // The low 28 bits of each id equal i, so all 3000 ids differ. Every third one also has bits
  // above the low 32: i = 1 gives 0x10000001, i = 3 gives 0x530000003.
  for (int64_t i = 0; i < 3000; ++i) ids.push_back(i * 0x10000001 + (i % 3 == 0 ? 0x500000000 : 0));
  for (int64_t id : ids) ASSERT_TRUE(m_index.Add(id, MakeUser(id)));
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(Find(ids[i]), m_users[i].get()) << "user " << ids[i];
  }
  m_index.Clear();
  EXPECT_EQ(m_index.GetCount(), 0);
  EXPECT_EQ(Find(ids.front()), nullptr);
  ASSERT_TRUE(m_index.Add(ids.front(), m_users.front().get()));
  EXPECT_EQ(Find(ids.front()), m_users.front().get());
}

TEST_F(DataServerUserIndexTest, ReadersFindEveryUserAddedBeforeThemWhileTheIndexGrows) {
  constexpr int64_t kUsers = 2000;
  for (int64_t id = 1; id <= kUsers; ++id) MakeUser(id);
  std::atomic<int64_t> added{0};
  std::atomic<int64_t> missing{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (;;) {
        // Read once per pass: ids 1 to known were added before the store that published them, so a
        // lookup that misses one is an error. The exit test comes after the pass, so each reader
        // checks the full set once before it stops.
        const int64_t known = added.load();
        for (int64_t id = 1; id <= known; ++id) {
          CCoreReadSection section;
          const CDataServerUser* user = m_index.Find(id);
          if (user == nullptr || user->GetUserId() != id) missing.fetch_add(1);
        }
        if (known == kUsers) return;
      }
    });
  }
  // EXPECT, not ASSERT: the readers are joined in any case, and they stop
  // once every user has been added.
  for (int64_t id = 1; id <= kUsers; ++id) {
    EXPECT_TRUE(m_index.Add(id, m_users[static_cast<size_t>(id - 1)].get()));
    added.store(id);
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(missing.load(), 0);
}

}  // namespace
