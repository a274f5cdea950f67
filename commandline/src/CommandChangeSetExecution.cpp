// Execute for the change-set commands. Every category argument is a typed
// path, normalised to the data layer's "|||" form before it is looked up.

#include "CommandChangeSetExecution.h"

#include <memory>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "commandline/ActivitySearch.h"
#include "commandline/CategoryPath.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandProcessor.h"

namespace {

// A failure tied to one argument is reported as that argument's position; the database comes
// first.
constexpr int32_t kDatabaseArgument = 1;

// Steps A and B: kResultOk, else the command's result.
int32_t OpenDatabase(const CCommandEntryDatabase& entry, CCommandProcessor& processor,
                     const CCommandClientInterface& manager) {
  // The connection is tested before the database is selected, so a lost connection is not reported
  // as a bad database argument.
  if (!manager.IsConnected()) return kResultFailed;
  return processor.SelectDatabase(entry.m_database) ? kResultOk : kDatabaseArgument;
}

// Works on a copy, because NormaliseCategoryPath rewrites its argument in place. Its return value
// only tells whether a slash was turned, which no caller here needs.
CCoreString Normalised(const CCoreString& typed) {
  CCoreString path(typed);
  NormaliseCategoryPath(path);
  return path;
}

// The category of a typed path in the current database; null when none.
CChangeSetCategory* FindCategory(CCommandClientInterface& manager, const CCoreString& typed) {
  const CCoreString path = Normalised(typed);
  // A path made of a lone separator, such as "/", is empty once normalised and counts as not
  // found, without a lookup.
  return path.IsEmpty() ? nullptr : manager.FindChangeSetCategoryByPath(path);
}

// A category and a change set of it, as two arguments name them.
struct SChangeSetLookup {
  // Both pointers are borrowed from the data layer; nothing here frees them. They stay null until
  // FindTwoChangeSets fills them.
  CChangeSetCategory* category = nullptr;
  CChangeSet* set = nullptr;
};

// The argument positions of two change sets' category paths and names.
struct SChangeSetArguments {
  // The positions are passed in because the commands lay out their arguments differently: moving
  // an activity has the activity text between the two pairs, an association does not.
  int32_t firstPath;
  int32_t firstName;
  int32_t secondPath;
  int32_t secondName;
};

// Two change sets by category path and name: the first category, then the
// second, then the first change set, then the second; within a pair a
// missing second wins. With sameCategoryRefused, one category named twice
// gives kResultFailed before the change sets are looked up. kResultOk with
// both found, else the result.
int32_t FindTwoChangeSets(CCommandClientInterface& manager, const CCoreString& path1, const CCoreString& name1,
                          const CCoreString& path2, const CCoreString& name2, const SChangeSetArguments& arguments,
                          bool sameCategoryRefused, SChangeSetLookup* first, SChangeSetLookup* second) {
  int32_t result = kResultOk;
  first->category = FindCategory(manager, path1);
  second->category = FindCategory(manager, path2);
  // The second test overwrites the first. With positions {2, 3, 5, 6} and both categories missing,
  // the result is 5, not 2.
  if (first->category == nullptr) result = arguments.firstPath;
  if (second->category == nullptr) result = arguments.secondPath;
  if (result != kResultOk) return result;
  // Compares the categories found, not the typed texts, so two spellings of one path are
  // recognised as the same category.
  if (sameCategoryRefused && first->category == second->category) return kResultFailed;
  // Both categories are known to be non-null here because of the return above; the name lookups
  // must stay below it.
  first->set = first->category->FindChangeSetByName(name1);
  second->set = second->category->FindChangeSetByName(name2);
  if (first->set == nullptr) result = arguments.firstName;
  if (second->set == nullptr) result = arguments.secondName;
  return result;
}

// Splits the normalised path at its last separator: "a/b/c" gives the parent "a|||b" and the name
// "c". The parent path goes through FindOrCreateCategoryPath, so its levels need not exist
// beforehand.
int32_t AddCategory(const CCommandEntryAddCategory& entry, CCommandProcessor& processor,
                    CCommandClientInterface& manager) {
  constexpr int32_t kPathArgument = 2;
  const CCoreString path = Normalised(entry.m_path);
  const CCoreString parentPath = GetTextBeforeSeparator(path);
  const CCoreString name = GetTextAfterSeparator(path);
  // Tested before the parent path is touched, so a path without a name cannot cause parents to be
  // created.
  if (name.IsEmpty()) return kPathArgument;
  // Stays null for a path of one level, which puts the new category at the top.
  CChangeSetCategory* parent = nullptr;
  if (!parentPath.IsEmpty()) {
    parent = processor.FindOrCreateCategoryPath(parentPath);
    if (parent == nullptr) return kPathArgument;
  }
  CDatabaseInterface* database = manager.GetDatabaseInterface();
  if (database == nullptr) return kResultFailed;
  auto category = std::make_unique<CChangeSetCategory>();
  category->name = name;
  category->description = entry.m_description;
  // Name, description and parent must be set by now, since the next call gives the object away.
  category->SetParent(parent);
  // A refused category is freed with the pointer that held it.
  return database->AddChangeSetCategory(std::move(category)) == 0 ? kResultOk : kPathArgument;
}

// Only the path that finds the category is normalised; the new name and description are passed on
// as typed. A refused edit is reported against the path, like a category that was not found.
int32_t EditCategory(const CCommandEntryEditCategory& entry, CCommandClientInterface& manager) {
  constexpr int32_t kPathArgument = 2;
  CChangeSetCategory* category = FindCategory(manager, entry.m_path);
  if (category == nullptr) return kPathArgument;
  return manager.EditChangeSetCategory(category, entry.m_newName, entry.m_newDescription) == 0 ? kResultOk
                                                                                                 : kPathArgument;
}

int32_t MoveCategory(const CCommandEntryMoveCategory& entry, CCommandClientInterface& manager) {
  constexpr int32_t kPathArgument = 2;
  constexpr int32_t kParentArgument = 3;
  CChangeSetCategory* category = FindCategory(manager, entry.m_path);
  // The category is looked up before its new parent, so when both paths are wrong the result is 2,
  // not 3.
  if (category == nullptr) return kPathArgument;
  // Only an empty parent path names the top level: a mistyped one must not
  // move the category there.
  CChangeSetCategory* parent = nullptr;
  if (!entry.m_newParentPath.IsEmpty()) {
    parent = FindCategory(manager, entry.m_newParentPath);
    if (parent == nullptr) return kParentArgument;
  }
  // A null parent here can only come from an empty argument, and asks for a move to the top level.
  return manager.MoveChangeSetCategory(category, parent) == 0 ? kResultOk : kPathArgument;
}

int32_t DeleteCategory(const CCommandEntryDeleteCategory& entry, CCommandClientInterface& manager) {
  constexpr int32_t kPathArgument = 2;
  CChangeSetCategory* category = FindCategory(manager, entry.m_path);
  if (category == nullptr) return kPathArgument;
  // This call reports success as true, whereas the edit and move calls report it as 0. Mixing up
  // the two conventions would turn every result round.
  return manager.DeleteChangeSetCategory(category) ? kResultOk : kPathArgument;
}

// The category must already exist: unlike AddCategory, this command creates no missing levels.
int32_t AddChangeSet(const CCommandEntryAddChangeSet& entry, CCommandClientInterface& manager) {
  constexpr int32_t kPathArgument = 2;
  CChangeSetCategory* category = FindCategory(manager, entry.m_path);
  if (category == nullptr) return kPathArgument;
  auto set = std::make_unique<CChangeSet>();
  set->name = entry.m_name;
  set->description = entry.m_description;
  // Ownership of the new set leaves this function here, so the set must not be used afterwards.
  // Success is 0, and a refusal is reported against the category path.
  return manager.AddChangeSet(category, std::move(set)) == 0 ? kResultOk : kPathArgument;
}

// A change set by category path (argument 2) and name (argument 3):
// kResultOk with *set, else 2 or 3.
int32_t FindChangeSet(CCommandClientInterface& manager, const CCoreString& path, const CCoreString& name,
                      CChangeSet** set) {
  constexpr int32_t kPathArgument = 2;
  constexpr int32_t kNameArgument = 3;
  *set = nullptr;
  CChangeSetCategory* category = FindCategory(manager, path);
  // The name is looked up only inside the category, so a wrong path gives 2 whatever the name is.
  if (category == nullptr) return kPathArgument;
  *set = category->FindChangeSetByName(name);
  return *set == nullptr ? kNameArgument : kResultOk;
}

// Finds the set first and returns 2 or 3 from FindChangeSet unchanged. A refused update also gives
// 3, so that result does not tell a missing set from a refusal.
int32_t EditChangeSet(const CCommandEntryEditChangeSet& entry, CCommandClientInterface& manager) {
  CChangeSet* set = nullptr;
  if (const int32_t found = FindChangeSet(manager, entry.m_path, entry.m_name, &set); found != kResultOk) {
    return found;
  }
  constexpr int32_t kNameArgument = 3;
  return manager.UpdateChangeSet(set, entry.m_newName, entry.m_newDescription) == 0 ? kResultOk : kNameArgument;
}

int32_t DeleteChangeSet(const CCommandEntryDeleteChangeSet& entry, CCommandClientInterface& manager) {
  CChangeSet* set = nullptr;
  if (const int32_t found = FindChangeSet(manager, entry.m_path, entry.m_name, &set); found != kResultOk) {
    return found;
  }
  // A selection of this change set is dropped at the next step D, when it
  // is no longer found.
  constexpr int32_t kNameArgument = 3;
  // True means deleted. After that the set pointer must not be used again.
  return manager.DeleteChangeSet(set) ? kResultOk : kNameArgument;
}

// Resolves both categories before the change set. With both missing the result is 4, since the
// target test comes last; the name is judged only once both are found.
int32_t MoveChangeSet(const CCommandEntryMoveChangeSet& entry, CCommandClientInterface& manager) {
  constexpr int32_t kSourceArgument = 2;
  constexpr int32_t kNameArgument = 3;
  constexpr int32_t kTargetArgument = 4;
  CChangeSetCategory* source = FindCategory(manager, entry.m_path);
  CChangeSetCategory* target = FindCategory(manager, entry.m_targetPath);
  int32_t result = kResultOk;
  if (source == nullptr) result = kSourceArgument;
  if (target == nullptr) result = kTargetArgument;
  if (result != kResultOk) return result;
  // The entry's own check compares only typed texts, so "a/b" and "a\b" pass it as different. Both
  // lead to the same category and are stopped here.
  if (source == target) return kResultFailed;
  CChangeSet* set = source->FindChangeSetByName(entry.m_name);
  if (set == nullptr) return kNameArgument;
  // By now each argument has been resolved, so a refusal is a general failure and names none of
  // them.
  return manager.MoveChangeSet(set, target) == 0 ? kResultOk : kResultFailed;
}

// Argument 4 is the activity; the source takes 2 and 3, the target 5 and 6. Both change sets are
// resolved before the activity is searched, so their errors come first.
int32_t MoveChangeSetActivity(const CCommandEntryMoveChangeSetActivity& entry, CCommandClientInterface& manager) {
  constexpr int32_t kActivityArgument = 4;
  SChangeSetLookup source;
  SChangeSetLookup target;
  // The true refuses a source and target in the same category, with kResultFailed and before any
  // change set is looked up.
  if (const int32_t found = FindTwoChangeSets(manager, entry.m_sourcePath, entry.m_sourceChangeSet, entry.m_targetPath,
                                              entry.m_targetChangeSet, {2, 3, 5, 6}, true, &source, &target);
      found != kResultOk) {
    return found;
  }
  // An unknown, ambiguous or empty text gives null. Only a full path or a text contained in
  // exactly one path picks an activity.
  CChangeSetActivity* activity = FindActivityByText(*source.set, entry.m_activity);
  if (activity == nullptr) return kActivityArgument;
  return manager.MoveActivityToChangeSet(activity, target.set) == 0 ? kResultOk : kResultFailed;
}

// Serves both adding and deleting an association, told apart by the command id. Both name their
// change sets in the same arguments.
int32_t ChangeAssociation(const CCommandEntryChangeSetAssociation& entry, CCommandClientInterface& manager) {
  constexpr int32_t kSecondSetArgument = 5;
  SChangeSetLookup first;
  SChangeSetLookup second;
  // The false lets both change sets lie in one category, which is a valid association.
  if (const int32_t found = FindTwoChangeSets(manager, entry.m_path1, entry.m_changeSet1, entry.m_path2,
                                              entry.m_changeSet2, {2, 3, 4, 5}, false, &first, &second);
      found != kResultOk) {
    return found;
  }
  // Deleting returns before the search below, which only adding needs.
  if (entry.GetCommandId() == kCommandDeleteAssociation) {
    return manager.DeleteChangeSetAssociation(first.set, second.set) ? kResultOk : kResultFailed;
  }
  bool associated = false;
  // The sets are compared by entity id, so the match does not depend on both being the same object
  // in memory.
  const int64_t secondId = second.set->GetEntityId();
  manager.GetAssociatedChangeSets(first.set, [&](CChangeSet* other) {
    if (other != nullptr && other->GetEntityId() == secondId) associated = true;
    // False from the first match on. The flag is only ever set, so a further call could not undo
    // the match.
    return !associated;
  });
  // An existing association is reported against the second change set, argument 5, instead of
  // being added twice.
  if (associated) return kSecondSetArgument;
  return manager.AddChangeSetAssociation(first.set, second.set) ? kResultOk : kResultFailed;
}

int32_t SelectChangeSet(const CCommandEntrySelectChangeSet& entry, CCommandProcessor& processor,
                        CCommandClientInterface& manager) {
  // The old selection goes before any check, so a failed select leaves nothing selected and later
  // commands cannot record into the former change set.
  processor.ClearSelectedChangeSet();
  if (const int32_t opened = OpenDatabase(entry, processor, manager); opened != kResultOk) return opened;
  CChangeSet* set = nullptr;
  // Must follow OpenDatabase, because the category is looked up in the current database.
  if (const int32_t found = FindChangeSet(manager, entry.m_path, entry.m_name, &set); found != kResultOk) {
    return found;
  }
  // The selection is stored first, then applied; ApplyChangeSetSelection takes no argument and
  // works from what the processor holds.
  processor.SelectChangeSet(*set);
  // A refused activation would leave the following changes unrecorded
  // while the run reports a selection.
  if (!processor.ApplyChangeSetSelection()) {
    processor.ClearSelectedChangeSet();
    return kResultFailed;
  }
  return kResultOk;
}

// Needs a connection but no database, which is why the dispatcher calls it before its database
// step.
int32_t UnselectChangeSet(CCommandProcessor& processor, const CCommandClientInterface& manager) {
  if (!manager.IsConnected()) return kResultFailed;
  // Cleared before it is applied, so that the empty selection is what gets applied. The outcome of
  // that step is ignored: once connected, this command succeeds.
  processor.ClearSelectedChangeSet();
  (void)processor.ApplyChangeSetSelection();
  return kResultOk;
}

}  // namespace

// Picks the handler by command id and opens the database once for those that share that step.
// Selecting and unselecting branch off earlier: the first must clear the old selection even if the
// database fails, the second uses no database.
int32_t ExecuteChangeSetCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                                CCommandClientInterface& manager) {
  const int32_t id = entry.GetCommandId();
  if (id == kCommandUnselectChangeSet) return UnselectChangeSet(processor, manager);
  if (id == kCommandSelectChangeSet) {
    return SelectChangeSet(static_cast<const CCommandEntrySelectChangeSet&>(entry), processor, manager);
  }
  // Guards the casts below: an id outside the range belongs to an entry that may not be a database
  // entry at all.
  if (id < kCommandAddCategory || id > kCommandDeleteAssociation) return kResultGeneralError;
  if (const int32_t opened = OpenDatabase(static_cast<const CCommandEntryDatabase&>(entry), processor, manager);
      opened != kResultOk) {
    return opened;
  }
  // static_cast checks nothing at run time, so each case must name the entry type that really
  // carries its id.
  switch (id) {
    case kCommandAddCategory:
      return AddCategory(static_cast<const CCommandEntryAddCategory&>(entry), processor, manager);
    case kCommandEditCategory:
      return EditCategory(static_cast<const CCommandEntryEditCategory&>(entry), manager);
    case kCommandMoveCategory:
      return MoveCategory(static_cast<const CCommandEntryMoveCategory&>(entry), manager);
    case kCommandDeleteCategory:
      return DeleteCategory(static_cast<const CCommandEntryDeleteCategory&>(entry), manager);
    case kCommandAddChangeSet:
      return AddChangeSet(static_cast<const CCommandEntryAddChangeSet&>(entry), manager);
    case kCommandEditChangeSet:
      return EditChangeSet(static_cast<const CCommandEntryEditChangeSet&>(entry), manager);
    case kCommandDeleteChangeSet:
      return DeleteChangeSet(static_cast<const CCommandEntryDeleteChangeSet&>(entry), manager);
    case kCommandMoveChangeSet:
      return MoveChangeSet(static_cast<const CCommandEntryMoveChangeSet&>(entry), manager);
    case kCommandMoveChangeSetActivity:
      return MoveChangeSetActivity(static_cast<const CCommandEntryMoveChangeSetActivity&>(entry), manager);
    // Adding and deleting an association share one entry type and end here. A new command id
    // inside the range needs its own case, or its entry would be cast to the wrong type.
    default:
      return ChangeAssociation(static_cast<const CCommandEntryChangeSetAssociation&>(entry), manager);
  }
}
