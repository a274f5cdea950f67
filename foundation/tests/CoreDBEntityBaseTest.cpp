/*
 * Checks that an entity record stores one signed 64-bit id that can be read whole or as an
 * unsigned low and a signed high half, and that a new record holds kNoneId.
 */
#include "foundation/CoreDBEntityBase.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CoreDBEntityBaseTest, NewRecordHasNoEntity) {
  CCoreDBEntityBase entity;
  EXPECT_EQ(entity.GetIdLow(), 0xFFFFFFFFu);
  EXPECT_EQ(entity.GetIdHigh(), -1);
  EXPECT_EQ(entity.GetEntityId(), kNoneId);
}

TEST(CoreDBEntityBaseTest, IdSplitsIntoLowAndHighHalves) {
  struct Case {
    int64_t id;
    uint32_t low;
    int32_t high;
  };
  // The low half keeps its bits and the high half carries the sign: -2 is 0xFFFFFFFFFFFFFFFE, so
  // low is 0xFFFFFFFE and high is -1.
  const Case cases[] = {
      {0, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFFu, 0},
      {0x123456789ABCDEF0, 0x9ABCDEF0u, 0x12345678},
      {-2, 0xFFFFFFFEu, -1},
      {std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<int64_t>::max(), 0xFFFFFFFFu, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CCoreDBEntityBase entity;
    entity.SetEntityId(c.id);
    EXPECT_EQ(entity.GetIdLow(), c.low);
    EXPECT_EQ(entity.GetIdHigh(), c.high);
    EXPECT_EQ(entity.GetEntityId(), c.id);
  }
}

}  // namespace
