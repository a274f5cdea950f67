/*
 * Checks the arguments of command entries locally: required texts are not empty, numbers lie in
 * range, some local paths exist, and old and new names differ. AllGiven and SameNoCase carry most
 * of these rules. No server is asked, so a project or file name that is unknown there passes here
 * and fails only when the command executes.
 */
#include "commandline/CommandEntries.h"

#include <initializer_list>

#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ServerAndPort.h"

namespace {

// Takes addresses, so no string is copied; a null pointer is not allowed. One empty text is enough
// for false.
bool AllGiven(std::initializer_list<const CCoreString*> texts) {
  for (const CCoreString* text : texts) {
    if (text->IsEmpty()) return false;
  }
  return true;
}

// Compares copies, which leaves the entries' const texts untouched.
bool SameNoCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left(a);
  CCoreString right(b);
  return left.CompareNoCase(right) == 0;
}

}  // namespace

bool CCommandEntryLogin::IsValid() const {
  // The sign is tested before the cast, because -1 as uint32_t would become 4294967295.
  return AllGiven({&m_server, &m_user}) && m_port >= 0 && IsValidPort(static_cast<uint32_t>(m_port));
}

bool CCommandEntryCommandFile::IsValid() const { return FileExists(m_file); }

bool CCommandEntryAddProject::IsValid() const { return AllGiven({&m_database, &m_parentPath, &m_name}); }

bool CCommandEntryDeleteProject::IsValid() const { return AllGiven({&m_database, &m_project}); }

bool CCommandEntryRenameProject::IsValid() const { return AllGiven({&m_database, &m_project, &m_newName}); }

bool CCommandEntryMoveProject::IsValid() const { return AllGiven({&m_database, &m_project, &m_newParent}); }

bool CCommandEntryCheckOutProject::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_folder, &m_mask});
}

// A project check-in is refused without a comment, while the file check-in below does not demand
// one.
bool CCommandEntryCheckInProject::IsValid() const { return AllGiven({&m_database, &m_project, &m_comment}); }

bool CCommandEntryUndoCheckOutProject::IsValid() const { return AllGiven({&m_database, &m_project}); }

bool CCommandEntrySetWorkingFolder::IsValid() const { return AllGiven({&m_database, &m_project, &m_folder}); }

bool CCommandEntryCreateLabel::IsValid() const { return AllGiven({&m_database, &m_project, &m_label}); }

// The time starts as the present moment, so it is never uninitialised. m_timeRead, tested in
// IsValid, keeps that starting value from passing as the user's date.
CCommandEntryCreateBackLabel::CCommandEntryCreateBackLabel()
    : CCommandEntryProjectBase(kCommandCreateBackLabel), m_time(GetCurrentUtcFileTime()) {}

bool CCommandEntryCreateBackLabel::IsValid() const {
  // A date that cannot be read must not label the present moment.
  return AllGiven({&m_database, &m_project, &m_dateText, &m_label}) && m_timeRead;
}

bool CCommandEntryDeleteLabel::IsValid() const { return AllGiven({&m_database, &m_project, &m_label}); }

// The folder must be named but need not exist, unlike the source folder of AddTree.
bool CCommandEntryGetLatestProject::IsValid() const { return AllGiven({&m_database, &m_project, &m_folder}); }

bool CCommandEntryGetLabelProject::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_folder, &m_label});
}

bool CCommandEntryAddTree::IsValid() const {
  // The folder is read from, so it has to exist already. The && tests the disk only once all texts
  // are given.
  return AllGiven({&m_database, &m_project, &m_folder, &m_mask}) && PathExists(m_folder);
}

bool CCommandEntryCreateBranch::IsValid() const {
  if (!AllGiven({&m_database, &m_project, &m_label, &m_typeText, &m_newName})) return false;
  // Relies on the branch kinds being numbered in one run from kBranchUnmanaged to
  // kBranchWorkspace; a new kind outside it would be refused.
  if (m_kind < kBranchUnmanaged || m_kind > kBranchWorkspace) return false;
  // Only a workspace branch may leave out the parent project.
  return m_kind == kBranchWorkspace || !m_parentProject.IsEmpty();
}

bool CCommandEntryAddFile::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_localFile}) && FileExists(m_localFile);
}

bool CCommandEntryRenameFile::IsValid() const { return AllGiven({&m_database, &m_project, &m_file, &m_newName}); }

bool CCommandEntryDeleteFile::IsValid() const { return AllGiven({&m_database, &m_project, &m_file}); }

bool CCommandEntryMoveFile::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_file, &m_targetProject});
}

bool CCommandEntryCheckOutFile::IsValid() const { return AllGiven({&m_database, &m_project, &m_file}); }

bool CCommandEntryCheckInFile::IsValid() const { return AllGiven({&m_database, &m_project, &m_file}); }

bool CCommandEntryUndoCheckOutFile::IsValid() const { return AllGiven({&m_database, &m_project, &m_file}); }

bool CCommandEntryGetLatestFile::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_file, &m_folder});
}

bool CCommandEntryGetLabelFile::IsValid() const {
  return AllGiven({&m_database, &m_project, &m_file, &m_label, &m_folder});
}

// The description is optional and therefore not checked.
bool CCommandEntryAddCategory::IsValid() const { return AllGiven({&m_database, &m_path}); }

bool CCommandEntryEditCategory::IsValid() const {
  return AllGiven({&m_database, &m_path, &m_newName}) && !SameNoCase(m_newName, m_path);
}

// The new parent is not demanded, because an empty one means the top level.
bool CCommandEntryMoveCategory::IsValid() const { return AllGiven({&m_database, &m_path}); }

bool CCommandEntryDeleteCategory::IsValid() const { return AllGiven({&m_database, &m_path}); }

bool CCommandEntryAddChangeSet::IsValid() const { return AllGiven({&m_database, &m_path, &m_name}); }

bool CCommandEntryEditChangeSet::IsValid() const {
  // Case is ignored, so renaming "Fix" to "fix" counts as no change and is refused.
  return AllGiven({&m_database, &m_path, &m_name, &m_newName}) && !SameNoCase(m_newName, m_name);
}

bool CCommandEntryDeleteChangeSet::IsValid() const { return AllGiven({&m_database, &m_path, &m_name}); }

bool CCommandEntryMoveChangeSet::IsValid() const {
  // A first check on the typed texts only; MoveChangeSet compares the categories actually found.
  return AllGiven({&m_database, &m_path, &m_name, &m_targetPath}) && !SameNoCase(m_targetPath, m_path);
}

bool CCommandEntryMoveChangeSetActivity::IsValid() const {
  return AllGiven({&m_database, &m_sourcePath, &m_sourceChangeSet, &m_targetPath, &m_targetChangeSet}) &&
         !SameNoCase(m_targetPath, m_sourcePath);
}

bool CCommandEntryChangeSetAssociation::IsValid() const {
  // The pairs may share a category or a name, but not both: "a", "x" with "a", "y" is valid, "a",
  // "x" with "A", "X" is not.
  return AllGiven({&m_database, &m_path1, &m_changeSet1, &m_path2, &m_changeSet2}) &&
         (!SameNoCase(m_path2, m_path1) || !SameNoCase(m_changeSet2, m_changeSet1));
}

bool CCommandEntrySelectChangeSet::IsValid() const { return AllGiven({&m_database, &m_name}); }
