// "movechangesetactivity" finds the activity it names by text: an equal
// text first, else the only one that contains it.

#include "commandline/ActivitySearch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"

namespace {

class ActivitySearchTest : public ::testing::Test {
 protected:
  // The change set counts as loaded, so nothing is asked of a server.
  void SetUp() override { m_set.activitiesLoaded = 1; }

  CChangeSetActivity* Add(const char* path, CChangeSetActivity* parent = nullptr) {
    auto activity = std::make_unique<CChangeSetActivity>();
    activity->SetPath(path);
    CChangeSetActivity* raw = activity.get();
    if (parent != nullptr) {
      EXPECT_TRUE(parent->AddChildActivity(std::move(activity)));
    } else {
      EXPECT_TRUE(m_set.AddActivity(std::move(activity)));
    }
    return raw;
  }
  std::string Found(const char* text) {
    CChangeSetActivity* activity = FindActivityByText(m_set, text);
    if (activity == nullptr) return "(none)";
    CCoreString path(activity->path);
    return path.GetBuffer();
  }

  CChangeSet m_set;
};

// Regression: the first activity that merely contained the text was moved,
// so a short text could move one that was not meant.
TEST_F(ActivitySearchTest, AnEqualTextComesFirstAndAContainedOneMustBeUnique) {
  Add("P/fix login");
  Add("P/fix logout");
  Add("P/fix");
  CChangeSetActivity* tree = Add("P/tree");
  Add("P/tree/deep/readme.txt", Add("P/tree/deep", tree));
  struct SCase {
    const char* text;
    const char* found;
  };
  const SCase cases[] = {
      {"P/FIX LOGIN", "P/fix login"},
      {"Fix Login", "P/fix login"},
      {"logout", "P/fix logout"},
      {"p/fix", "P/fix"},
      {"fix", "(none)"},
      {"fix log", "(none)"},
      {"README", "P/tree/deep/readme.txt"},
      {"deep", "(none)"},
      {"P/tree/deep", "P/tree/deep"},
      {"nothing", "(none)"},
      {"", "(none)"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Found(c.text), c.found);
  }
}

TEST_F(ActivitySearchTest, TheFirstEqualOneIsTakenInListOrderDepthFirst) {
  CChangeSetActivity* outer = Add("P/a.txt");
  CChangeSetActivity* nested = Add("P/b.txt", outer);
  Add("P/b.txt");
  EXPECT_EQ(FindActivityByText(m_set, "p/b.txt"), nested);
  // Two check-ins of one file leave two equal texts: the first is taken.
  EXPECT_EQ(FindActivityByText(m_set, "P/a.txt"), outer);
}

TEST_F(ActivitySearchTest, ADeepNestingCostsNoStack) {
  CChangeSetActivity* parent = Add("P/0");
  for (int i = 1; i < 20000; ++i) parent = Add(("P/" + std::to_string(i)).c_str(), parent);
  EXPECT_EQ(FindActivityByText(m_set, "P/19999"), parent);
}

}  // namespace
