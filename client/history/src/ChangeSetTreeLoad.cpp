/*
 * Gathers on the request thread what a change-set tree needs before it can be filled or one of its
 * entries opened. LoadForPopulate starts a full fill and LoadEntryExpansion a single entry; both
 * can reach LoadChangeSetExpansion, which finds the namesakes of a change set, loads their
 * activities and records their associations. Results collect in the two public maps, texts and
 * associations, keyed by the address of the data object, so those objects must outlive the maps'
 * use. The settings, dataManager above all, have to be set before a load starts.
 */
#include "ChangeSetTreeLoad.h"

#include <string>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/ChangeSetCrossDatabaseEntry.h"
#include "client/history/ChangeSetDisplayControlEntry.h"
#include "client/history/HistoryStrings.h"

namespace {

// Decides whether the children of an activity are shown by name only, because the parent's text
// already gives the path. Check-ins and merges do not count, and null gives false.
bool IsAddActivity(const CChangeSetActivity* activity) {
  return activity != nullptr &&
         (activity->kind == kActivityAddProjectTree || activity->kind == kActivityAddProject);
}

}  // namespace

// Trailing separators of either kind go first, so "C:\work\lib\" becomes "C:\work\lib"; the last
// separator is then at index 7 and the result is "lib". Text without a separator is returned
// whole, and text made of separators alone comes back empty.
CCoreString LastComponent(const CCoreString& recorded) {
  // std::string copies the characters before the temporary is destroyed at the end of this
  // statement.
  std::string text = CCoreString(recorded).GetBuffer();
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  const size_t cut = text.find_last_of("\\/");
  return CCoreString((cut == std::string::npos ? text : text.substr(cut + 1)).c_str());
}


// --- load steps (request thread; nothing of the tree is touched) ---------------------

void CChangeSetTreeLoad::LoadCategoryTree(CChangeSetCategory* category) {
  // The recursion is depth first over the subcategories, and a null category ends it quietly.
  if (category == nullptr) return;
  category->LoadChangeSets();
  for (CChangeSetCategory* sub : category->subcategories) LoadCategoryTree(sub);
}

void CChangeSetTreeLoad::LoadForPopulate() {
  // Both maps are emptied before the manager is tested, so a fill without a data manager leaves no
  // results of an earlier one.
  texts.clear();
  associations.clear();
  if (dataManager == nullptr) return;
  // The databases are collected first and visited only after the iteration has ended, so loading a
  // category never runs inside an open iteration of the manager.
  std::vector<CDatabaseInterface*> databases;
  if (currentDatabaseOnly) {
    if (dataManager->GetDatabaseInterface() != nullptr) databases.push_back(dataManager->GetDatabaseInterface());
  } else {
    for (CDatabaseInterface* database = dataManager->GetFirstDatabaseInterface(); database != nullptr;
         database = dataManager->GetNextDatabaseInterface()) {
      databases.push_back(database);
    }
    dataManager->EndDatabaseInterfaceIteration();
  }
  for (CDatabaseInterface* database : databases) {
    for (CChangeSetCategory* root : database->GetCategories().GetRoots()) {
      // Uncategorized roots are skipped together with everything below them.
      if (root->kind != kCategoryKindUncategorized) LoadCategoryTree(root);
    }
  }
  if (changeSetToReveal != nullptr) {
    // The reload comes before the expansion because texts is keyed by activity address: the texts
    // must belong to the activities the change set holds afterwards.
    changeSetToReveal->ReloadActivities();
    LoadChangeSetExpansion(changeSetToReveal, 0);
  }
}

std::vector<CChangeSet*> CChangeSetTreeLoad::MatchingChangeSets(CChangeSet* changeSet) const {
  std::vector<CChangeSet*> matches;
  // Without a category there is no path to compare, so such a change set matches only itself; null
  // gives an empty list.
  if (changeSet == nullptr || changeSet->category == nullptr) {
    if (changeSet != nullptr) matches.push_back(changeSet);
    return matches;
  }
  if (!acrossDatabases || dataManager == nullptr) {
    matches.push_back(changeSet);
    return matches;
  }
  // Both sides of each comparison go through ChangeSetIndexKeyText; comparing raw text on one side
  // would lose matches that differ only in letter case.
  const CCoreString path = ChangeSetIndexKeyText(changeSet->category->GetPath());
  const CCoreString name = ChangeSetIndexKeyText(changeSet->name);
  for (CDatabaseInterface* database = dataManager->GetFirstDatabaseInterface(); database != nullptr;
       database = dataManager->GetNextDatabaseInterface()) {
    for (const auto& category : database->GetCategories().GetAll()) {
      if (ChangeSetIndexKeyText(category->GetPath()) != path) continue;
      // A category's change sets are loaded only once its path matches, which spares the load for
      // the others. The returned pointers are borrowed from the categories.
      category->LoadChangeSets();
      for (const auto& candidate : category->changeSets) {
        if (ChangeSetIndexKeyText(candidate->name) == name) matches.push_back(candidate.get());
      }
    }
  }
  dataManager->EndDatabaseInterfaceIteration();
  return matches;
}

void CChangeSetTreeLoad::LoadChangeSetExpansion(CChangeSet* changeSet, int depth) {
  if (changeSet == nullptr || dataManager == nullptr) return;
  // The matches arrive as a finished list, with the manager's iteration already ended, so the
  // recursive call below can start another one.
  for (CChangeSet* match : MatchingChangeSets(changeSet)) {
    match->LoadActivities();
    for (const auto& activity : match->activities) LoadActivityTexts(activity.get(), false);
    // A change set that already has a list is not asked again. This also protects the list being
    // walked below: if A and B are associated with each other, A's list is not refilled while B is
    // loaded.
    if (!showAssociations || match->GetDatabaseInterface() == nullptr || associations.contains(match)) continue;
    // The reference stays valid while the recursion adds other keys, because an unordered_map
    // keeps its elements in place when it rehashes.
    std::vector<CChangeSet*>& list = associations[match];
    (void)match->GetDatabaseInterface()->GetAssociatedChangeSets(match, [&list](CChangeSet* associated) {
      list.push_back(associated);
      return true;
    });
    // One level more, so that an associated entry knows whether it has
    // anything to show below it.
    if (depth < 1) {
      for (CChangeSet* associated : list) LoadChangeSetExpansion(associated, depth + 1);
    }
  }
}

void CChangeSetTreeLoad::LoadActivityTexts(CChangeSetActivity* activity, bool nestedUnderAdd) {
  if (activity == nullptr) return;
  texts[activity] = ComputeActivityText(activity, nestedUnderAdd);
  // Once set, the flag holds for the whole subtree, so a file two levels below an added project is
  // still shown by name alone.
  const bool underAdd = nestedUnderAdd || IsAddActivity(activity);
  for (const auto& child : activity->children) LoadActivityTexts(child.get(), underAdd);
}

// Kinds other than these three load nothing.
void CChangeSetTreeLoad::LoadEntryExpansion(int32_t kind, CChangeSetCategory* category, CChangeSet* changeSet) {
  if (kind == kEntryCategory && category != nullptr) category->LoadChangeSets();
  if (kind == kEntryChangeSet || kind == kEntryAssociatedChangeSet) LoadChangeSetExpansion(changeSet, 0);
}

// Expects a non-null activity and dataManager. The recorded path is the starting text, and a case
// replaces it only when the entity it needs is found, so a missing project or file still leaves
// something to show.
CCoreString CChangeSetTreeLoad::ComputeActivityText(CChangeSetActivity* activity, bool nestedUnderAdd) const {
  CCoreString detail = activity->path;
  CDatabaseInterface* database = activity->GetDatabaseInterface();
  const QVFileTime time = activity->time;
  const bool nested = !activity->IsTopLevel();
  switch (activity->kind) {
    case kActivityAddProjectTree: {
      CProjectEntity* project = dataManager->FindProjectInDatabase(database, activity->projectId);
      CCoreString text;
      if (project != nullptr) {
        // The parent's path at the activity's own time is used, so a later rename does not alter
        // the text. Without the project the database name stands in for it.
        text = project->GetPathAtTime(time);
      } else if (database != nullptr) {
        text = database->GetName();
      }
      text += "\\";
      text += LastComponent(activity->path);
      detail = text;
      break;
    }
    case kActivityAddProject: {
      CProjectEntity* project = dataManager->FindProjectInDatabase(database, activity->projectId);
      if (project != nullptr) detail = nestedUnderAdd ? project->GetNameAtTime(time) : project->GetPathAtTime(time);
      break;
    }
    case kActivityAddFile: {
      CFileEntity* file = dataManager->FindFileInDatabase(database, activity->projectId);
      if (file != nullptr) {
        if (nestedUnderAdd) {
          detail = file->GetNameAtTime(time);
        } else {
          detail = file->GetDatabasePath();
        }
      }
      break;
    }
    case kActivityCheckInProject: {
      // A top-level check-in keeps its recorded path; a nested one shows just the project name.
      if (!nested) break;
      CProjectEntity* project = dataManager->FindProjectInDatabase(database, activity->projectId);
      if (project != nullptr) detail = project->GetNameAtTime(time);
      break;
    }
    case kActivityCheckInFile: {
      CFileEntity* file = dataManager->FindFileInDatabase(database, activity->fileId);
      if (file == nullptr) break;
      const CCoreString name = file->GetNameAtTime(time);
      CFileVersionEntity* version = file->FindVersionById(activity->projectId, false);
      // The format is chosen with its arguments: the version text takes a name and a number, the
      // unknown one a name only.
      CCoreString format = HistoryText(version != nullptr ? kStringCheckInVersion : kStringCheckInVersionUnknown);
      CCoreString text;
      if (version != nullptr) {
        text.FormatWithString(format, CCoreString(name).GetBuffer(), version->versionNumber);
      } else {
        text.FormatWithString(format, CCoreString(name).GetBuffer());
      }
      detail = text;
      break;
    }
    case kActivityMerge: {
      if (database == nullptr) break;
      CProjectEntity* target = dataManager->FindProjectInDatabase(database, activity->mergeData.value);
      if (target == nullptr) break;
      const CCoreString targetName = target->GetNameAtTime(time);
      CCoreString text;
      // This form names only the target; the other also takes the source from texts[0].
      if (activity->mergeData.firstValue == 3 && !dataManager->IsLoggedInUser(activity->mergeData.id)) {
        text.FormatWithString(HistoryText(kStringWorkspaceMergedInto), CCoreString(targetName).GetBuffer());
      } else {
        text.FormatWithString(HistoryText(kStringMergedInto), CCoreString(activity->mergeData.texts[0]).GetBuffer(),
                              CCoreString(targetName).GetBuffer());
      }
      detail = text;
      break;
    }
    default:
      break;
  }
  CCoreString result;
  // The detail is passed as an argument, not as the format, so a percent sign in a path is shown
  // as it is.
  result.FormatWithString(HistoryText(kStringActivityText), detail.GetBuffer());
  return result;
}

