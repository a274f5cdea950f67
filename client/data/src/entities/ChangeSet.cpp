/*
 * Holds the top level of a change set's activity tree and hands that tree to shared code for
 * sorting and freeing. AddActivity takes ownership and writes the back links that activities climb
 * to reach their change set, while RemoveActivity gives ownership back. Loading goes through the
 * category's database interface, so a set without a category cannot load.
 */
#include "client/data/ChangeSet.h"

#include <algorithm>

#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "foundation/CoreTime.h"

CChangeSet::CChangeSet() : creationTime(GetCurrentUtcFileTime()) {}

CChangeSet::~CChangeSet() { DeleteActivityTree(activities); }

const CCoreString& CChangeSet::GetDisplayName() const { return displayText.IsEmpty() ? name : displayText; }

bool CChangeSet::IsUncategorized() const {
  return category == nullptr || category->kind == kCategoryKindUncategorized;
}

bool CChangeSet::AddActivity(std::unique_ptr<CChangeSetActivity> activity) {
  if (activity == nullptr) return false;
  activity->ownerChangeSet = this;
  activity->ownerActivity = nullptr;
  activity->ownerKind = kActivityOwnedByChangeSet;
  // The id is copied here, so the change set needs its entity id before activities are added.
  activity->ownerId = GetEntityId();
  activities.push_back(std::move(activity));
  activityCount = static_cast<int32_t>(activities.size());
  return true;
}

std::unique_ptr<CChangeSetActivity> CChangeSet::RemoveActivity(CChangeSetActivity* activity) {
  auto it = std::find_if(activities.begin(), activities.end(),
                         [activity](const std::unique_ptr<CChangeSetActivity>& held) { return held.get() == activity; });
  if (activity == nullptr || it == activities.end()) return nullptr;
  // The pointer is moved out first, since erasing the slot while it still owned the activity would
  // free it.
  std::unique_ptr<CChangeSetActivity> out = std::move(*it);
  activities.erase(it);
  out->ownerChangeSet = nullptr;
  out->ownerId = -1;
  activityCount = static_cast<int32_t>(activities.size());
  return out;
}

void CChangeSet::DeleteActivities() {
  DeleteActivityTree(activities);
  activitiesLoaded = 0;
  activityCount = 0;
}

void CChangeSet::SortActivities() { CChangeSetActivity::SortTree(activities); }

CDatabaseInterface* CChangeSet::GetDatabaseInterface() const {
  return category != nullptr ? category->databaseInterface : nullptr;
}

bool CChangeSet::LoadActivities() {
  CDatabaseInterface* database = GetDatabaseInterface();
  // A set that is already loaded also gives false, so false does not mean failure alone.
  // ReloadActivities clears the flag to get past this test.
  if (database == nullptr || activitiesLoaded != 0) return false;
  if (!database->LoadActivities(this)) return false;
  activitiesLoaded = 1;
  activityCount = static_cast<int32_t>(activities.size());
  return true;
}

bool CChangeSet::ReloadActivities() {
  activitiesLoaded = 0;
  return LoadActivities();
}
