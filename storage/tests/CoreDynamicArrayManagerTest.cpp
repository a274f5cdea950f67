/*
 * Checks that the arena hands out elements chunk by chunk, keeps earlier pointers valid while it
 * grows, and lets Reserve size only the first chunk.
 */
#include "storage/CoreDynamicArrayManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storage/CoreDBIndexFileManager.h"

namespace {

TEST(CoreDynamicArrayManagerTest, HandsOutZeroedElementsThatStayWhereTheyAreAsItGrows) {
  CCoreDynamicArrayManager<CCoreDBIndexRecord> arena(3);
  std::vector<CCoreDBIndexRecord*> elements;
  for (int i = 0; i < 7; ++i) {
    CCoreDBIndexRecord* element = arena.Allocate();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->id, kNoneId);
    element->id = i;
    elements.push_back(element);
  }
  // Seven elements at three per chunk need three chunks, the last partly used.
  EXPECT_EQ(arena.GetChunkCount(), 3);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(elements[static_cast<size_t>(i)]->id, i);
  }
  EXPECT_TRUE(arena.FreeAll());
  EXPECT_FALSE(arena.FreeAll());
  EXPECT_EQ(arena.GetChunkCount(), 0);
}

TEST(CoreDynamicArrayManagerTest, ReserveMakesTheFirstChunkOnly) {
  CParentEntityDynamicArrayManager arena(2);
  ASSERT_TRUE(arena.Reserve(5));
  EXPECT_TRUE(arena.Reserve(50));  // a chunk exists: nothing happens
  for (int i = 0; i < 5; ++i) {
    CParentEntity* entity = arena.Allocate();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->firstChild, nullptr);
  }
  EXPECT_EQ(arena.GetChunkCount(), 1);
  // The reserved chunk of 5 is used up, so this sixth element opens a chunk of the growth step, 2.
  ASSERT_NE(arena.Allocate(), nullptr);
  EXPECT_EQ(arena.GetChunkCount(), 2);
  EXPECT_FALSE(arena.Reserve(5));

  CCoreDynamicArrayManager<CIndexChildNode> empty;
  // A request for no elements is refused; the step of 1000 applies when none is given.
  EXPECT_FALSE(empty.Reserve(0));
  EXPECT_EQ(empty.GetGrowthStep(), 1000);
}

}  // namespace
