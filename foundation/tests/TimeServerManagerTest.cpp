/*
 * Tests a manager that holds two lists: the configured default names and a working list that
 * callers walk one name at a time. Setting the defaults leaves the working list alone until a
 * reset, fill or short-list call copies names into it. GetFirstServer starts a walk and
 * GetNextServer continues it, with an empty name marking the end.
 */
#include "foundation/TimeServerManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<CCoreString> Names(const std::vector<std::string>& texts) {
  std::vector<CCoreString> names;
  for (const std::string& text : texts) {
    names.emplace_back(text.c_str());
  }
  return names;
}

// The working list, walked from the start.
std::vector<std::string> Walk(CTimeServerManager& manager) {
  std::vector<std::string> names;
  // An empty name can serve as the end mark because the manager keeps empty names out of both
  // lists. Walking moves the manager's own position, so two walks over one manager cannot be
  // interleaved.
  for (CCoreString name = manager.GetFirstServer(); !name.IsEmpty(); name = manager.GetNextServer()) {
    names.emplace_back(name.GetBuffer());
  }
  return names;
}

TEST(TimeServerManagerTest, NothingIsConfiguredByDefault) {
  CTimeServerManager manager;
  EXPECT_TRUE(manager.GetDefaultServers().empty());
  // With no defaults these calls have nothing to copy and report false.
  EXPECT_FALSE(manager.ResetToDefaultList());
  EXPECT_FALSE(manager.FillDefaultServerList());
  EXPECT_FALSE(manager.UseShortServerList());
  EXPECT_TRUE(manager.GetFirstServer().IsEmpty());
  EXPECT_TRUE(manager.GetNextServer().IsEmpty());
}

TEST(TimeServerManagerTest, ListsAreMadeFromTheConfiguredNames) {
  CTimeServerManager manager;
  // Of the eight names the empty one is dropped, which leaves seven; "c:1234" stays one name,
  // colon included.
  manager.SetDefaultServers(Names({"a", "", "b", "c:1234", "d", "e", "f", "g"}));
  EXPECT_EQ(manager.GetDefaultServers().size(), 7u);
  EXPECT_EQ(manager.GetServerCount(), 0u);  // taken only when asked

  EXPECT_TRUE(manager.ResetToDefaultList());
  EXPECT_EQ(Walk(manager), (std::vector<std::string>{"a", "b", "c:1234", "d", "e", "f", "g"}));

  // The short list replaces the seven names with the first five instead of adding to them.
  EXPECT_TRUE(manager.UseShortServerList());
  EXPECT_EQ(Walk(manager), (std::vector<std::string>{"a", "b", "c:1234", "d", "e"}));

  // Fill appends; Reset starts again.
  EXPECT_TRUE(manager.FillDefaultServerList());
  // The five short-list names plus seven appended defaults.
  EXPECT_EQ(manager.GetServerCount(), 12u);
  EXPECT_TRUE(manager.ResetToDefaultList());
  EXPECT_EQ(manager.GetServerCount(), 7u);
}

TEST(TimeServerManagerTest, WalkGoesThroughTheListOnceAndRestarts) {
  CTimeServerManager manager;
  EXPECT_FALSE(manager.AddServer(""));
  ASSERT_TRUE(manager.AddServer("one"));
  ASSERT_TRUE(manager.AddServer("two"));
  EXPECT_EQ(manager.GetFirstServer(), "one");
  EXPECT_EQ(manager.GetNextServer(), "two");
  EXPECT_TRUE(manager.GetNextServer().IsEmpty());
  // Asking again after the end stays empty and does not wrap around; only GetFirstServer starts
  // over.
  EXPECT_TRUE(manager.GetNextServer().IsEmpty());
  EXPECT_EQ(manager.GetFirstServer(), "one");

  manager.RemoveAllServers();
  EXPECT_EQ(manager.GetServerCount(), 0u);
  // The walk stood on "one" when the list was cleared. GetNextServer is asked first, since
  // GetFirstServer would reset a stale position and hide it.
  EXPECT_TRUE(manager.GetNextServer().IsEmpty());
  EXPECT_TRUE(manager.GetFirstServer().IsEmpty());
}

}  // namespace
