/*
 * Decides whether one file matches the criteria of the status search, and keeps the three
 * checked-out boxes consistent. MatchesCriteria first rules out deleted files and those that miss
 * the pattern, then goes through the ticked criteria in order, and each one that applies sets the
 * result anew. The user filter is not a step of its own: each criterion applies it to the holder,
 * to the creator of the last version or to the creator of the file.
 */
#include "client/browser/FileStatusSearchCriteria.h"

#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"

namespace {

bool HasLocalCopy(const CFileEntity& file) {
  const CCoreString path = file.GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path);
}

}  // namespace

bool MatchesCriteria(CFileEntity* file, const CFileStatusSearchCriteria& c, QVFileTime now) {
  if (file == nullptr || file->deleted != 0 || !file->MatchesPatterns(c.pattern)) return false;
  const bool anyUser = c.userId == -1;
  const auto holderTest = [&] { return anyUser || file->holderId == c.userId; };
  const auto lastVersionTest = [&] {
    if (anyUser) return true;
    const CFileVersionEntity* version = file->GetCurrentVersion(false);
    // A file without a current version passes the filter for any user.
    return version == nullptr || version->creatorId == c.userId;
  };
  const auto creatorTest = [&] { return anyUser || file->creatorId == c.userId; };

  // With no status criterion the file starts as a match; otherwise one of the tests below has to
  // make it one.
  bool result = !c.HasStatusCriterion();
  if (c.checkedOut && file->checkedOut != 0) {
    // Without a local copy there is nothing to compare, so Edited and Not Edited are not asked and
    // only the holder counts.
    if (!HasLocalCopy(*file)) {
      result = holderTest();
    } else {
      const bool current = file->IsLocalCopyCurrent(false);
      if ((current && c.notEdited) || (!current && c.edited)) result = holderTest();
    }
  }
  if (c.notCheckedOut && file->checkedOut == 0) result = lastVersionTest();
  if (c.renegade && file->project != nullptr && file->IsModifiedWithoutCheckOut()) result = lastVersionTest();
  if (c.stale && file->project != nullptr && file->IsLocalCopyOutOfDate()) result = lastVersionTest();
  if (c.missing && file->project != nullptr && (!file->project->HasWorkingFolder() || !HasLocalCopy(*file))) {
    result = lastVersionTest();
  }
  if (c.fileDate) {
    QVFileTime date = now;
    if (c.dateAdded) {
      date = file->creationTime;
    } else if (const CFileVersionEntity* version = file->GetCurrentVersion(false)) {
      date = version->checkInTime;
    }
    if (date >= c.limit) {
      // With Checked Out the date narrows the checked-out files: a file
      // that is not checked out, or held by another user, does not match.
      if (c.checkedOut) {
        result = file->checkedOut != 0 && holderTest();
      } else {
        result = c.dateAdded ? creatorTest() : lastVersionTest();
      }
    }
  }
  return result;
}

// Expects the new state of the clicked box to be in the struct already. Checked Out passes its
// state on to both other boxes. Clearing Edited ticks Not Edited and the reverse, so a click
// cannot leave both of them empty: from Edited alone, clearing it leaves Not Edited alone.
void ApplyCheckRules(CCheckedOutBoxes& boxes, ECheckedOutBox clicked) {
  switch (clicked) {
    case ECheckedOutBox::kCheckedOut:
      boxes.edited = boxes.checkedOut;
      boxes.notEdited = boxes.checkedOut;
      break;
    case ECheckedOutBox::kEdited:
      if (!boxes.edited) boxes.notEdited = true;
      break;
    case ECheckedOutBox::kNotEdited:
      if (!boxes.notEdited) boxes.edited = true;
      break;
  }
}
