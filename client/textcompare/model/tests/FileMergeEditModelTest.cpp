#include "client/textcompare/model/FileMergeEditModel.h"

#include <gtest/gtest.h>

#include "MergeEditTestFixture.h"

namespace {

using Flags = CMergeContributionFlags;

TEST(FileMergeEditModelTest, LoadsTheMerge) {
  CMergeEditTestFixture f;
  ASSERT_TRUE(f.BuildMerge());
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"l0", "S1", "T1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  for (const auto& s : f.RowOwners()) printf("%s ", s.c_str());
  for (const auto& s : f.RecordStates()) printf("\n%s", s.c_str());
  printf("\n");
}

}  // namespace
