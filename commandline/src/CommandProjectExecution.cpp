// Execute for the project commands: the shared steps and what the commands
// that create, delete, rename and move projects and set their working
// folders ask of the data layer.

#include "CommandProjectExecution.h"

#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandProcessor.h"
#include "commandline/LocalFolderPath.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

// Results that name the wrong argument by its place in the command, counted from 1.
constexpr int32_t kDatabaseArgument = 1;
constexpr int32_t kProjectArgument = 2;
constexpr int32_t kThirdArgument = 3;

// An exact comparison: "//" does not count as the top level, although FindProject answers null for
// it as well.
bool IsTopLevelPath(const CCoreString& path) { return path == "/" || path == "\\"; }

// Takes the steps of OpenCommandProject itself, because a null parent is no error here when the
// path names the top level. A name already taken at the chosen level is reported as the project
// argument, 2.
int32_t AddProject(const CCommandEntryAddProject& entry, CCommandProcessor& processor,
                   CCommandClientInterface& manager) {
  if (!manager.IsConnected()) return kResultFailed;
  if (!processor.SelectDatabase(entry.m_database)) return kDatabaseArgument;
  CProjectEntity* parent = processor.FindProject(entry.m_parentPath);
  if (parent == nullptr) {
    // Only "/" names the top level: a mistyped parent must not put the
    // project somewhere else.
    if (!IsTopLevelPath(entry.m_parentPath)) return kProjectArgument;
    if (manager.FindRootProjectByName(entry.m_name, false) != nullptr) return kProjectArgument;
  } else {
    // A deleted subproject does not block its name, so the name can be used again.
    const CProjectEntity* existing = parent->FindSubprojectByName(entry.m_name);
    if (existing != nullptr && existing->deleted == 0) return kProjectArgument;
  }
  // Comes after the argument checks, so that a refused command leaves the active change set alone,
  // and before the creation, so that the new project is linked to the selected one. The other
  // changing commands here keep the same order.
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  const QVFileTime now = GetCurrentUtcFileTime();
  int32_t result = 0;
  CProjectEntity* created = parent != nullptr
                                ? parent->CreateSubproject(entry.m_name, entry.m_description, now, &result)
                                : manager.CreateRootProject(entry.m_name, now, entry.m_description, &result);
  // The returned pointer alone decides about success; the code in result is not looked at.
  if (created == nullptr) return kResultFailed;
  created->RecomputeWorkingFolder(true);
  return kResultOk;
}

// Has no change set step, since the folder goes to the local options file.
int32_t SetWorkingFolder(const CCommandEntrySetWorkingFolder& entry, CCommandProcessor& processor,
                         CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  // Must precede the saving, which writes the folder entries the manager holds at that moment. The
  // command also fails when the database is offline, because SaveWorkingFolders refuses it then.
  project->SetAndStoreWorkingFolder(NormaliseFolderPath(entry.m_folder));
  return processor.SaveWorkingFolders(manager.GetDatabaseInterface()) ? kResultOk : kResultFailed;
}

// A subproject is deleted through its parent, a top-level project, which has none, through the
// manager.
int32_t DeleteProject(const CCommandEntryDeleteProject& entry, CCommandProcessor& processor,
                      CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  const int32_t result =
      project->parent != nullptr ? project->parent->DeleteSubproject(project) : manager.DeleteProject(project);
  // Both 0 and 1 count as done here, whereas renaming and moving accept only 0.
  return result == 0 || result == 1 ? kResultOk : kResultFailed;
}

int32_t RenameProject(const CCommandEntryRenameProject& entry, CCommandProcessor& processor,
                      CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  CCoreString newName(entry.m_newName);
  // A new name that differs only in case counts as unchanged: renaming "Docs" to "docs" answers 3
  // and sends nothing to the server.
  if (newName.IsEmpty() || newName.CompareNoCase(project->name) == 0) return kThirdArgument;
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  return manager.RenameProject(project, newName) == 0 ? kResultOk : kResultFailed;
}

// Both projects are looked up in the database of argument 1, which OpenCommandProject has made
// current, so a move cannot name a parent in another database.
int32_t MoveProject(const CCommandEntryMoveProject& entry, CCommandProcessor& processor,
                    CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  // The top level is no valid target: FindProject answers null for "/", and the command ends with
  // 3.
  CProjectEntity* newParent = processor.FindProject(entry.m_newParent);
  if (newParent == nullptr) return kThirdArgument;
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  // Required by the call as a place for the new id; the command has no use for it.
  int64_t newId = -1;
  return manager.MoveProject(project, newParent, &newId) == 0 ? kResultOk : kResultFailed;
}

}  // namespace

// The order matters: FindProject searches the current database, so SelectDatabase has to come
// first. That database stays current afterwards, and callers rely on this when they apply the
// change set or save working folders. The project pointer is cleared at the start, so it is null
// after each failure.
int32_t OpenCommandProject(const CCommandEntryProjectBase& entry, CCommandProcessor& processor,
                           CCommandClientInterface& manager, CProjectEntity** project) {
  *project = nullptr;
  if (!manager.IsConnected()) return kResultFailed;
  if (!processor.SelectDatabase(entry.m_database)) return kDatabaseArgument;
  *project = processor.FindProject(entry.m_project);
  return *project == nullptr ? kProjectArgument : kResultOk;
}

// On failure the file pointer is null, but the project pointer may be set: with a known project
// and an unknown file the answer is 3 and the project is filled in. Callers must therefore go by
// the result and not by the project pointer.
int32_t OpenCommandFile(const CCommandEntryProjectBase& entry, const CCoreString& fileName, bool needsWorkingFolder,
                        CCommandProcessor& processor, CCommandClientInterface& manager, CProjectEntity** project,
                        CFileEntity** file) {
  *file = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, project); opened != kResultOk) {
    return opened;
  }
  if (needsWorkingFolder && !(*project)->HasWorkingFolder()) return kProjectArgument;
  *file = (*project)->FindFileByName(fileName, true);
  return *file == nullptr ? kThirdArgument : kResultOk;
}

// The separator is added after normalising, so the result ends with one however the argument was
// typed.
CCoreString TargetFolder(const CCoreString& argument) {
  CCoreString folder = NormaliseFolderPath(argument);
  AddTrailingPathSeparator(folder);
  return folder;
}

// The casts are unchecked: they hold only as long as each command id belongs to the entry class
// named beside it. A new command needs its case here, and its id must lie in the range that
// CCommandEntryBase::Execute sends to this function.
int32_t ExecuteProjectCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                              CCommandClientInterface& manager) {
  switch (entry.GetCommandId()) {
    case kCommandAddProject:
      return AddProject(static_cast<const CCommandEntryAddProject&>(entry), processor, manager);
    case kCommandDeleteProject:
      return DeleteProject(static_cast<const CCommandEntryDeleteProject&>(entry), processor, manager);
    case kCommandRenameProject:
      return RenameProject(static_cast<const CCommandEntryRenameProject&>(entry), processor, manager);
    case kCommandMoveProject:
      return MoveProject(static_cast<const CCommandEntryMoveProject&>(entry), processor, manager);
    case kCommandSetWorkingFolder:
      return SetWorkingFolder(static_cast<const CCommandEntrySetWorkingFolder&>(entry), processor, manager);
    // These groups are passed on with the entry uncast; the function called switches on the id
    // again, so a new id of such a group has to be added in both places.
    case kCommandCreateLabel:
    case kCommandCreateBackLabel:
    case kCommandDeleteLabel:
    case kCommandGetLabelProject:
    case kCommandCreateBranch:
      return ExecuteLabelCommand(entry, processor, manager);
    case kCommandRenameFile:
    case kCommandDeleteFile:
    case kCommandMoveFile:
    case kCommandGetLatestFile:
    case kCommandGetLabelFile:
      return ExecuteFileCommand(entry, processor, manager);
    case kCommandCheckOutProject:
    case kCommandCheckInProject:
    case kCommandGetLatestProject:
    case kCommandAddTree:
    case kCommandAddFile:
    case kCommandUndoCheckOutProject:
    case kCommandCheckOutFile:
    case kCommandCheckInFile:
    case kCommandUndoCheckOutFile:
      return ExecuteTreeCommand(entry, processor, manager);
    default:
      return kResultGeneralError;
  }
}
