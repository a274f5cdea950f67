// Execute for the commands that check projects and files out and in, undo
// check-outs, get the latest versions and add files and folder trees.

#include "CommandProjectExecution.h"

#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandProcessor.h"
#include "commandline/LocalFolderPath.h"
#include "foundation/PathHelpers.h"

namespace {

// Code 2, for the project argument, does not appear here because it comes from OpenCommandProject
// and OpenCommandFile.
constexpr int32_t kDatabaseArgument = 1;
constexpr int32_t kThirdArgument = 3;

// Makes the given folder the project's lasting working folder and then checks out into it. The
// selected change set is not applied, as it is for a check-in.
int32_t CheckOutProject(const CCommandEntryCheckOutProject& entry, CCommandProcessor& processor,
                        CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  project->SetWorkingFolder(NormaliseFolderPath(entry.m_folder), true, true);
  // Reads the project's own folder after SetWorkingFolder has set it. The manager needs this
  // record because SaveWorkingFolders writes the manager's entries and does not ask the project
  // objects; without it the next run would not know the folder.
  manager.SetProjectWorkingFolder(project, project->ownWorkingFolder);
  // The subprojects follow the new folder, in this run and the next.
  manager.RemoveSubprojectWorkingFolders(project);
  // Saved before the check-out, so that a failed one still leaves the folder.
  processor.SaveWorkingFolders(manager.GetDatabaseInterface());
  return project->CheckOutRecursive(entry.m_mask, nullptr) ? kResultOk : kResultFailed;
}

// The change set is applied only once the project is found, and before the check-in, whose changes
// are to be linked to it. The event notifier is handed along so that questions raised on the way
// are answered by OnNotify and not by a user.
int32_t CheckInProject(const CCommandEntryCheckInProject& entry, CCommandProcessor& processor,
                       CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  return project->CheckInRecursive(entry.m_comment, &processor.GetEventNotify()) ? kResultOk : kResultFailed;
}

// Every check-out of the user in the project tree, the local copies
// replaced by the current versions.
int32_t UndoCheckOutProject(const CCommandEntryUndoCheckOutProject& entry, CCommandProcessor& processor,
                            CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  return project->UndoCheckOutRecursive(false, true, nullptr) ? kResultOk : kResultFailed;
}

// Uses the given folder for this one get only. Nothing is saved, so the options file keeps the
// recorded working folder, unlike with CheckOutProject.
int32_t GetLatestProject(const CCommandEntryGetLatestProject& entry, CCommandProcessor& processor,
                         CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  if (!project->OverrideWorkingFolder(TargetFolder(entry.m_folder))) return kResultFailed;
  // The result is held until the folder is restored. Returning straight from here would leave the
  // project pointing at the target folder for the later commands of a command file.
  const int32_t result = project->GetLatestVersion(&processor.GetEventNotify(), true);
  project->RestoreWorkingFolder();
  // Both 0 and 1 count as success; any other value fails the command.
  return result == 0 || result == 1 ? kResultOk : kResultFailed;
}

// Collects the local folder tree into the parameters first and hands them to the manager in a
// single call, which adds the whole tree.
int32_t AddTree(const CCommandEntryAddTree& entry, CCommandProcessor& processor, CCommandClientInterface& manager) {
  if (!manager.IsConnected()) return kResultFailed;
  if (!processor.SelectDatabase(entry.m_database)) return kDatabaseArgument;
  CAddFolderToProjectParameters parameters;
  parameters.targetProject = processor.FindProject(entry.m_project);
  parameters.folder = NormaliseFolderPath(entry.m_folder);
  parameters.patterns = entry.m_mask;
  parameters.includeEmptyFolders = 1;
  parameters.progressNotifier = &processor.GetEventNotify();
  // Takes no arguments and works on the fields set above, so the folder and the patterns must be
  // in place before it runs.
  parameters.ScanFolder();
  // The adding walk starts at the current node.
  parameters.StartTreeWalk();
  // Stands after the local scan, directly before the first step that changes the database. If the
  // change set cannot be applied, nothing is added.
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  CProjectEntity* project = manager.AddFolderTree(&parameters);
  if (project == nullptr) return kResultFailed;
  project->EnsureLoaded();
  return kResultOk;
}

// The local path serves twice: its last part becomes the name in the project, and the whole path
// tells where the content is read. For "C:\src\main.cpp" the project receives "main.cpp".
int32_t AddFile(const CCommandEntryAddFile& entry, CCommandProcessor& processor, CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  // Checked before the change set is applied, so a mistyped path answers 3 without touching the
  // server's active change set.
  if (!FileExists(entry.m_localFile)) return kThirdArgument;
  const CCoreString name = GetFileNameWithExtension(entry.m_localFile);
  if (name.IsEmpty()) return kResultFailed;
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  // Starts as a failure, so that a call which never sets it cannot pass for a success. Both a
  // returned file and status 0 are needed below.
  int32_t status = -1;
  const CFileEntity* file = project->AddFile(name, entry.m_localFile, entry.m_comment, &status);
  return file != nullptr && status == 0 ? kResultOk : kResultFailed;
}

// Steps A, B, C, the working folder and the file named fileName.
int32_t OpenFile(const CCommandEntryProjectBase& entry, const CCoreString& fileName, CCommandProcessor& processor,
                 CCommandClientInterface& manager, CFileEntity** file) {
  // Needed only to satisfy OpenCommandFile, as the commands for single files work on the file
  // alone. The value true demands a working folder; a project without one answers 2, before the
  // file is looked up.
  CProjectEntity* project = nullptr;
  return OpenCommandFile(entry, fileName, true, processor, manager, &project, file);
}

// Like CheckOutProject it leaves the change set alone, but it takes no folder argument: the
// project must already have a working folder.
int32_t CheckOutFile(const CCommandEntryCheckOutFile& entry, CCommandProcessor& processor,
                     CCommandClientInterface& manager) {
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenFile(entry, entry.m_file, processor, manager, &file); opened != kResultOk) {
    return opened;
  }
  const int32_t result = file->CheckOut(true, true);
  // The 3 accepted here is an answer of CheckOut and has nothing to do with kThirdArgument, which
  // has the same value. A file that is not found has already returned that code above.
  return result == 0 || result == 3 ? kResultOk : kResultFailed;
}

// Finds the file first and applies the change set second, so a wrong file name answers 3 and
// leaves the active change set as it was.
int32_t CheckInFile(const CCommandEntryCheckInFile& entry, CCommandProcessor& processor,
                    CCommandClientInterface& manager) {
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenFile(entry, entry.m_file, processor, manager, &file); opened != kResultOk) {
    return opened;
  }
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  return file->CheckIn(entry.m_comment, true) ? kResultOk : kResultFailed;
}

// Undoing adds no change to link, so the selected change set is not applied, just as in
// UndoCheckOutProject.
int32_t UndoCheckOutFile(const CCommandEntryUndoCheckOutFile& entry, CCommandProcessor& processor,
                         CCommandClientInterface& manager) {
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenFile(entry, entry.m_file, processor, manager, &file); opened != kResultOk) {
    return opened;
  }
  return file->UndoCheckOut(true, true) ? kResultOk : kResultFailed;
}

}  // namespace

// Each case pairs an id with the entry class it is cast to, and nothing checks the pair at run
// time. An id that ExecuteProjectCommand sends here without a case of its own ends in
// kResultGeneralError.
int32_t ExecuteTreeCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                           CCommandClientInterface& manager) {
  switch (entry.GetCommandId()) {
    case kCommandCheckOutProject:
      return CheckOutProject(static_cast<const CCommandEntryCheckOutProject&>(entry), processor, manager);
    case kCommandCheckInProject:
      return CheckInProject(static_cast<const CCommandEntryCheckInProject&>(entry), processor, manager);
    case kCommandUndoCheckOutProject:
      return UndoCheckOutProject(static_cast<const CCommandEntryUndoCheckOutProject&>(entry), processor, manager);
    case kCommandGetLatestProject:
      return GetLatestProject(static_cast<const CCommandEntryGetLatestProject&>(entry), processor, manager);
    case kCommandAddTree:
      return AddTree(static_cast<const CCommandEntryAddTree&>(entry), processor, manager);
    case kCommandAddFile:
      return AddFile(static_cast<const CCommandEntryAddFile&>(entry), processor, manager);
    case kCommandCheckOutFile:
      return CheckOutFile(static_cast<const CCommandEntryCheckOutFile&>(entry), processor, manager);
    case kCommandCheckInFile:
      return CheckInFile(static_cast<const CCommandEntryCheckInFile&>(entry), processor, manager);
    case kCommandUndoCheckOutFile:
      return UndoCheckOutFile(static_cast<const CCommandEntryUndoCheckOutFile&>(entry), processor, manager);
    default:
      return kResultGeneralError;
  }
}
