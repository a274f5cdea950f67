#pragma once
// The integrity check as the crash and fault tests run it after each crash
// or fault: clean, or clean after one repair of what the interrupted
// operation left.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityErrorEntry.h"
#include "storage/CoreDBIntegrityManager.h"

// " [kind K code C id I]" for each error the checker listed.
inline std::string DescribeIntegrityErrors(const CCoreDBIntegrityManager& checker) {
  std::string text;
  for (const auto& error : checker.GetErrors()) {
    text += " [kind " + std::to_string(error->kind) + " code " + std::to_string(error->entityCode) + " id " +
            std::to_string(error->entityId) + "]";
  }
  return text;
}

// Checks the open database (verificationThreads as for
// CCoreDBIntegrityManager::SetVerificationThreads); when the check lists
// errors, repairs them once and expects the next check clean. True when a
// repair was needed.
inline bool ExpectCleanAfterAtMostOneRepair(CCoreDBDataManager& database, int32_t verificationThreads) {
  CCoreDBIntegrityManager checker;
  checker.SetVerificationThreads(verificationThreads);
  if (database.CheckIntegrity(checker)) {
    return false;
  }
  const std::string found = DescribeIntegrityErrors(checker);
  EXPECT_TRUE(checker.RepairErrors()) << found;
  CCoreDBIntegrityManager again;
  again.SetVerificationThreads(verificationThreads);
  EXPECT_TRUE(database.CheckIntegrity(again)) << "after one repair of" << found << ":"
                                              << DescribeIntegrityErrors(again);
  return true;
}

// " [kind K code C id I]" for each error the checker listed other than bad
// contents (which the raw contents most storage tests store always give);
// empty when the check passed.
inline std::string DescribeStructuralErrors(CCoreDBDataManager& database, CCoreDBIntegrityManager& checker) {
  if (database.CheckIntegrity(checker)) {
    return "";
  }
  std::string text;
  for (const auto& error : checker.GetErrors()) {
    if (error->kind != kIntegrityBadContents) {
      text += " [kind " + std::to_string(error->kind) + " code " + std::to_string(error->entityCode) + " id " +
              std::to_string(error->entityId) + "]";
    }
  }
  return text;
}

// As ExpectCleanAfterAtMostOneRepair, bad contents aside: for tests whose
// versions hold raw bytes rather than contents as a client sends them.
// True when a repair was needed.
inline bool ExpectStructureCleanAfterAtMostOneRepair(CCoreDBDataManager& database) {
  CCoreDBIntegrityManager checker;
  checker.SetVerificationThreads(0);
  const std::string found = DescribeStructuralErrors(database, checker);
  if (found.empty()) {
    return false;
  }
  EXPECT_TRUE(checker.RepairErrors()) << found;
  CCoreDBIntegrityManager again;
  again.SetVerificationThreads(0);
  EXPECT_EQ(DescribeStructuralErrors(database, again), "") << "after one repair of" << found;
  return true;
}
