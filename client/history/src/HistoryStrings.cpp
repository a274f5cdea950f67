/*
 * Holds the user-visible texts of the history windows and hands them out by number.
 * RegisterHistoryStrings puts the table under the history module's key, and HistoryText reads from
 * that same key, so the registration has to run before the first lookup. Some entries are finished
 * texts, others are formats that the caller fills in after fetching them.
 */
#include "client/history/HistoryStrings.h"

#include <string>

#include "platform/StringTable.h"

namespace {

// The placeholders of an entry are a contract with the code that formats it: their number, order
// and type must fit the arguments passed there, and the compiler cannot check this because the
// format is fetched at run time. The check-in text, for instance, takes a name and then a long, so
// "main.c" and 7 give "main.c (Version 7)", while its unknown-version partner takes the name
// alone. When a placeholder is added, removed or moved, change the callers of that number in the
// same step.
constexpr PlatformStringEntry kHistoryStrings[] = {
    {kStringAddCategoryCaption, "Add Change Set Category"},
    {kStringCategoryNameTaken, "A change set category named '%s' already exists."},
    {kStringChangeSetNameTaken, "A change set named '%s' already exists in %s."},
    {kStringParentCategory, "%s"},
    {kStringAddChangeSetCaption, "Add Change Set"},
    {kStringBranchTypeBase, "Base"},
    {kStringMergeCompleted, "Completed"},
    {kStringMergeInProgress, "In Progress"},
    {kStringDeliveryToBase, "Delivery To Base"},
    {kStringNotCompleted, "Not Completed"},
    {kStringRebaseOfBranch, "Rebase of Branch"},
    {kStringNo, "No"},
    {kStringSelectEndTime, "Select End Time"},
    {kStringSelectStartTime, "Select Start Time"},
    {kStringYes, "Yes"},
    {kStringAssociationFailed, "An error occurred adding the change set association between '%s' and '%s'."},
    {kStringCheckInVersion, "%s (Version %ld)"},
    {kStringCheckInVersionUnknown, "%s (Version Unknown)"},
    {kStringMergedInto, "%s merged into %s"},
    {kStringWorkspaceMergedInto, "Workspace merged into %s"},
    {kStringComparisonSide, "%s [%s]"},
    {kStringActivityComparisonTitle, "Project Comparison View for Change Set Activity [%s]"},
    {kStringAssociatedComparisonTitle, "Project Comparison View for Associated Change Set [%s/%s]"},
    {kStringChangeSetComparisonTitle, "Project Comparison View for Change Set [%s]"},
    {kStringDatabaseComparisonTitle, "Project Comparison View for Change Set Database [%s]"},
    {kStringActivityText, "%s"},
    {kStringCategoryAndName, "%s/%s"},
    {kStringSelectAssociatedCaption, "Select Associated Change Set [%s]"},
    {kStringAssociationSelectionToolBar, "Change Set Association Selection Toolbar"},
    {kStringEditCategoryFailed, "An error occurred editing change set category '%s'."},
    {kStringNoWorkItemActivity, "There is no activity for the Veltmark item."},
    {kStringNoChangeSetItems, "There are no Change Set items to display."},
    {kStringEditChangeSetFailed, "An error occurred editing change set '%s'."},
    {kStringIncludedAssociationsKey, "%I64d %s/%s"},
    {kStringAssociationsCaption, "Change Set Associations [%s]"},
    {kStringAssociationsToolBar, "Change Set Manage Associations Toolbar"},
    {kStringManagementCaption, "Change Set Management"},
    {kStringManagementToolBar, "Change Set Management Toolbar"},
    {kStringPropertiesCaption, "%s [%s]"},
    {kStringActivityDataMissing,
     "The data associated with this change set activity is not\naccessible and cannot be displayed."},
    {kStringSelectionCaption, "Select Change Set"},
    {kStringSelectionToolBar, "Change Set Selection Toolbar"},
    {kStringIncludeAssociatedQuestion,
     "'%s' contains associated change sets.\n\nDo you want to include the associated change set results?"},
    {kStringWorkItemDisplayText, "(%I64d) %s"},
    {kStringAfterActivity, "After Activity"},
    {kStringBeforeActivity, "Before Activity"},
    {kStringDeleteAssociationQuestion, "Are you sure you want to delete the association with '%s'?"},
    {kStringDeleteQuestion, "Are you sure you want to delete '%s'?"},
    {kStringEditCategoryCaption, "Edit Change Set Category"},
    {kStringEditChangeSetCaption, "Edit Change Set"},
    {kStringInMerge, "In Merge"},
    {kStringOutMerge, "Out Merge"},
    {kStringUserWorkspace, "<< User Workspace >>"},
    {kStringMovedNameTaken, "A change set '%s' already exists in category '%s'."},
    {kStringNotApplicable, "-NA-"},
    {kStringStatusMergeInProgress, "Merge In Progress"},
    {kStringStatusCommittedFeature, "Committed Feature"},
    {kStringStatusActive, "Active"},
    {kStringBranchTypeFeature, "Feature"},
    {kStringBranchTypeMaintenance, "Maintenance"},
    {kStringBranchTypeUnmanaged, "Unmanaged"},
    {kStringBranchTypeWorkspace, "Workspace"},
};

}  // namespace

// The table has static storage, so it is still there for lookups made late in the program's life.
void RegisterHistoryStrings() { PlatformRegisterStringTable(kHistoryStringModule, kHistoryStrings); }

// Returns the text by value, so the caller may keep it or use it as a format. Placeholders are
// left as they are.
CCoreString HistoryText(int32_t id) {
  char buffer[1024];
  const size_t length = PlatformLoadString(kHistoryStringModule, id, buffer, sizeof(buffer));
  // Only the reported length is taken from the buffer, which is not initialised beforehand; a
  // length of 0 therefore gives an empty string and reads none of it.
  return CCoreString(std::string(buffer, length).c_str());
}
