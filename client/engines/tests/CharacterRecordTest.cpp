/*
 * Pins the start values of a character record; its partner starts at -1 because 0 is a valid
 * index.
 */
#include <gtest/gtest.h>

#include "client/engines/CharacterRecord.h"

TEST(CharacterRecordTest, NewRecordIsUnchangedWithFreeSlotsAndNoPartner) {
  CharacterRecord record;
  EXPECT_EQ(record.m_state, kCharacterUnchanged);
  EXPECT_EQ(record.m_partner, -1);
  for (const CharacterLink& link : record.m_links) {
    EXPECT_TRUE(link.IsFree());
  }
}
