#pragma once
// CChangeSet: a change set of a category, with its top-level activities
// (loaded on demand). The category owns it.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/ChangeSetActivity.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CChangeSetCategory;
class CDatabaseInterface;

class CChangeSet : public CCoreDBEntityBase {
 public:
  // Creation time now; every other field as declared.
  CChangeSet();
  ~CChangeSet() override;

  CChangeSet(const CChangeSet&) = delete;
  CChangeSet& operator=(const CChangeSet&) = delete;

  // The display text when not empty, else the name.
  [[nodiscard]] const CCoreString& GetDisplayName() const;
  // No category, or a category of kind 1.
  [[nodiscard]] bool IsUncategorized() const;

  // Takes activity over: its owner becomes this change set (kind 0, this
  // id); the count follows. False for null.
  bool AddActivity(std::unique_ptr<CChangeSetActivity> activity);
  // Takes activity out (its owner cleared) and hands it back; null when it
  // is not a top-level activity of this change set.
  [[nodiscard]] std::unique_ptr<CChangeSetActivity> RemoveActivity(CChangeSetActivity* activity);
  // Frees the activities and clears the loaded byte.
  void DeleteActivities();
  // Orders the activities and every nested list.
  void SortActivities();
  // The category's database interface; null without a category.
  [[nodiscard]] CDatabaseInterface* GetDatabaseInterface() const;
  // With a category that has a database interface and the activities not
  // loaded: the interface reads them (226); on success the loaded byte is
  // set and the count follows the list. True when read.
  bool LoadActivities();
  // LoadActivities after clearing the loaded byte.
  bool ReloadActivities();

  CChangeSetCategory* category = nullptr;
  QVFileTime creationTime = 0;
  int64_t ownerId = -1;
  CCoreString name;
  CCoreString description;
  std::vector<std::unique_ptr<CChangeSetActivity>> activities;
  uint8_t activitiesLoaded = 0;
  int32_t activityCount = 0;
  // The work item the change set stands for, kept by the change-set views
  // only; -1 when none.
  int64_t workItemId = -1;
  CCoreString workItemText;
  int64_t workItemNumber = -1;
  // Shown in place of the name when not empty.
  CCoreString displayText;
};
