#pragma once
// CChangeSetTreeLoad: one load step of the change-set tree, run on the
// request thread: the settings of the tree it needs, copied when the step
// was made, and what it computed (activity texts, association lists),
// which the build step hands to the tree. It never touches the tree, so a
// tree closed while its step runs leaves nothing behind that the step uses.
//
// Thread safety: the request thread while it runs, then the GUI thread.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/CoreString.h"

class CChangeSet;
class CChangeSetActivity;
class CChangeSetCategory;
class CDataManager;

// The file name and extension of a recorded path, a trailing separator
// removed first.
[[nodiscard]] CCoreString LastComponent(const CCoreString& recorded);

class CChangeSetTreeLoad {
 public:
  // Every category that a fill may show loads its change sets; with a change
  // set to reveal, its activities are reloaded and its expansion loaded.
  void LoadForPopulate();
  void LoadCategoryTree(CChangeSetCategory* category);
  // The activities of every database's namesake of changeSet (the
  // activities' texts computed) and, one level deep, their associations.
  void LoadChangeSetExpansion(CChangeSet* changeSet, int depth);
  void LoadActivityTexts(CChangeSetActivity* activity, bool nestedUnderAdd);
  [[nodiscard]] CCoreString ComputeActivityText(CChangeSetActivity* activity, bool nestedUnderAdd) const;
  // What an entry of kind needs before it expands.
  void LoadEntryExpansion(int32_t kind, CChangeSetCategory* category, CChangeSet* changeSet);
  // The change sets of every database with changeSet's category path and
  // name (letter case aside), its own included.
  [[nodiscard]] std::vector<CChangeSet*> MatchingChangeSets(CChangeSet* changeSet) const;

  CDataManager* dataManager = nullptr;
  bool acrossDatabases = true;
  bool showAssociations = true;
  bool currentDatabaseOnly = false;
  CChangeSet* changeSetToReveal = nullptr;
  std::unordered_map<const CChangeSetActivity*, CCoreString> texts;
  std::unordered_map<const CChangeSet*, std::vector<CChangeSet*>> associations;
};
