/*
 * Supplies the message texts for deleting, hiding, moving and renaming projects and adds them to
 * the client's shared strings. Each entry pairs an id from the header with a printf-style text, so
 * code that shows a message names it by id and supplies the values for its placeholders. The array
 * is plain constant data. It takes effect through RegisterProjectEditStrings, which must therefore
 * run before one of these ids is looked up.
 */
#include "ProjectEditStrings.h"

#include "client/app/ClientStrings.h"
#include "platform/StringTable.h"

namespace {

// The number, type and order of the placeholders are a contract with the code that formats each
// text. kStringMoveAsk takes two strings, the project and then its destination;
// kStringTreeRenameSomeFailed takes a count first and a name second. Changing a placeholder here
// means changing the arguments there as well. Neighbouring literals are joined without a
// separator, so a text split across source lines needs its own space at the break.
constexpr PlatformStringEntry kProjectEditStrings[] = {
    {kStringDeleteBranchBase, "The project '%s' serves as the base for another managed branch and cannot be deleted."},
    {kStringDeleteInMerge,
     "The project '%s' is involved in a merge in progress that cannot be cancelled.\n\nThe project could not be "
     "deleted."},
    {kStringDeleteNoRights, "You do not have rights to delete project '%s'."},
    {kStringDeleteFailed, "An error occurred deleting the project '%s'"},
    {kStringDeleteChildBase,
     "The project '%s' contains one or more child projects that serve as a base for branches outside %s's project "
     "tree.\n\nThe project cannot be deleted."},
    {kStringDeleteMergeData,
     "The project '%s' is a managed project that has had merge operations performed on it.\nDeleting it will also "
     "remove all merge history from the associated base branch.\n\nDo you want to delete the project?"},
    {kStringDeleteAsk, "Are you sure you want to delete project '%s'?"},
    {kStringDeletePrompt, "Please confirm you want to delete project '%s'."},
    {kStringDeleteMergeAsk, "The project '%s' is involved in a merge in progress.\n\nAre you sure you want to delete it?"},
    {kStringHideRelatedAsk,
     "There are files checked out in '%s' or in its related branches.\nThose check outs will be undone to hide the "
     "projects.\n\nDo you want to continue?"},
    {kStringHideBaseAsk,
     "The project '%s' serves as the base for one or\nmore projects. Those projects will also be hidden.\n\nDo you "
     "want to continue?"},
    {kStringHideUnrelatedAsk,
     "There are files checked out in one or more projects that will be hidden.\nThose check outs will be undone to "
     "hide the projects.\n\nDo you want to continue?"},
    {kStringHideCheckedOutAsk,
     "There are files checked out in '%s' or in its child branches.\nThose check outs will be undone to hide the "
     "project.\n\nDo you want to continue?"},
    {kStringHiddenMany,
     "%ld projects were hidden successfully.\n\nUse Show Hidden Projects to restore the project's visibility."},
    {kStringHiddenNone, "No projects matched the criteria to be hidden."},
    {kStringHiddenOneRelated,
     "One project was hidden successfully.\n\nUse Show Hidden Projects to restore the project's visibility."},
    {kStringHiddenOne,
     "The project '%s' was hidden successfully.\n\nUse Show Hidden Projects to restore the project's visibility."},
    {kStringMoveNoRights, "You do not have sufficient rights to move project '%s'."},
    {kStringMoveAsk, "Are you sure you want to permanently move project '%s' to '%s'?"},
    {kStringRenameFailed, "An error occurred renaming the project '%s'."},
    {kStringRenameNoRights, "You do not have sufficient rights to rename project '%s'."},
    {kStringTreeRenameAllFailed, "The renaming failed for all matching projects and files."},
    {kStringTreeRenameCheckedOut,
     "The project '%s' contains checked out files. The project-wide rename operation cannot be performed."},
    {kStringTreeRenameRightsAsk,
     "The project '%s' contains child projects in which you do not\nhave full rights. Rename operations will fail in "
     "those projects.\n\nDo you want to continue?"},
    {kStringTreeRenameNoMatch, "There were no matching projects or files found in %s."},
    {kStringTreeRenameSomeFailed, "%ld projects or files could not be renamed due to naming conflicts in %s."},
    {kStringTreeRenameDone, "%ld projects and/or files were renamed successfully in %s."},
};

}  // namespace

// Callers can invoke this before each command without tracking whether it has run: the local flag
// turns repeat calls into no-ops, so the entries are added a single time per process. The flag is
// a plain bool without locking, which is why calls have to stay on one thread.
void RegisterProjectEditStrings() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  AddClientStrings(kProjectEditStrings);
  RegisterClientStrings();
}
