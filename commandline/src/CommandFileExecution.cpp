// Execute for the commands on single files that need no working folder:
// rename, delete and move them, and get one version into any folder.

#include "CommandProjectExecution.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandProcessor.h"

namespace {

// Argument 4 is the target project when moving a file and the label when getting a labelled
// version.
constexpr int32_t kFourthArgument = 4;

int32_t RenameFile(const CCommandEntryRenameFile& entry, CCommandProcessor& processor,
                   CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenCommandFile(entry, entry.m_file, false, processor, manager, &project, &file);
      opened != kResultOk) {
    return opened;
  }
  // Applied before the change, so that the rename is recorded in the selected change set. If that
  // fails, nothing has been renamed yet.
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  return project->RenameFile(file, entry.m_newName) ? kResultOk : kResultFailed;
}

// Opens only the project and looks the file up itself. A missing file therefore gives
// kResultFailed, the same as a refused delete.
int32_t DeleteFile(const CCommandEntryDeleteFile& entry, CCommandProcessor& processor,
                   CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  CFileEntity* file = project->FindFileByName(entry.m_file, true);
  // The null test must stay in front, since && keeps DeleteFile from being called without a file.
  return file != nullptr && project->DeleteFile(file) ? kResultOk : kResultFailed;
}

int32_t MoveFile(const CCommandEntryMoveFile& entry, CCommandProcessor& processor,
                 CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenCommandFile(entry, entry.m_file, false, processor, manager, &project, &file);
      opened != kResultOk) {
    return opened;
  }
  // Looked up only after the source file is open, so an error in the source arguments is reported
  // before one in the target.
  CProjectEntity* target = processor.FindProject(entry.m_targetProject);
  if (target == nullptr) return kFourthArgument;
  // Files do not cross between a workspace and a project of another kind.
  if (target->projectType != project->projectType &&
      (target->IsWorkspace() || project->IsWorkspace())) {
    // Differing types alone are no obstacle: two projects of different types may exchange files as
    // long as neither is a workspace.
    return kFourthArgument;
  }
  if (!processor.ApplyChangeSetSelection()) return kResultFailed;
  if (manager.MoveFile(file, target) != 0) return kResultFailed;
  // Done only after a successful move, so that the target's data takes in the new file.
  target->Refresh();
  return kResultOk;
}

// Writes version of file into folder, which stands in for the project's
// working folder for this one write.
int32_t GetVersionInto(CProjectEntity& project, CFileEntity& file, CFileVersionEntity* version,
                       const CCoreString& folder) {
  // Callers pass the result of their version lookup unchecked, so a file without a fitting version
  // is caught here, before the working folder is touched.
  if (version == nullptr) return kResultFailed;
  // A successful override must be paired with RestoreWorkingFolder. When it is refused, the
  // function leaves without restoring.
  if (!project.OverrideWorkingFolder(TargetFolder(folder))) return kResultFailed;
  const bool written = file.GetVersionIntoWorkingFolder(version, false);
  // Runs before the result is looked at, so a failed write also gives the project its own folder
  // back. An early return above this line would leave the override in place.
  project.RestoreWorkingFolder();
  return written ? kResultOk : kResultFailed;
}

// Getting a file changes nothing in the project, so no change set selection is applied, unlike in
// rename, delete and move.
int32_t GetLatestFile(const CCommandEntryGetLatestFile& entry, CCommandProcessor& processor,
                      CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenCommandFile(entry, entry.m_file, false, processor, manager, &project, &file);
      opened != kResultOk) {
    return opened;
  }
  return GetVersionInto(*project, *file, file->GetCurrentVersion(true), entry.m_folder);
}

int32_t GetLabelFile(const CCommandEntryGetLabelFile& entry, CCommandProcessor& processor,
                     CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  CFileEntity* file = nullptr;
  if (const int32_t opened = OpenCommandFile(entry, entry.m_file, false, processor, manager, &project, &file);
      opened != kResultOk) {
    return opened;
  }
  const CLabelEntity* label = project->FindLabelByNameInAncestors(entry.m_label);
  // An unknown label gives 4. A known label with no version of this file gives kResultFailed
  // instead, through the null test in GetVersionInto.
  if (label == nullptr) return kFourthArgument;
  return GetVersionInto(*project, *file, file->FindVersionAtLabel(label, true), entry.m_folder);
}

}  // namespace

// The command id alone decides the cast, which is not checked at run time, so each id must match
// its entry type. Ids without a case give kResultGeneralError and touch nothing.
int32_t ExecuteFileCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                           CCommandClientInterface& manager) {
  switch (entry.GetCommandId()) {
    case kCommandRenameFile:
      return RenameFile(static_cast<const CCommandEntryRenameFile&>(entry), processor, manager);
    case kCommandDeleteFile:
      return DeleteFile(static_cast<const CCommandEntryDeleteFile&>(entry), processor, manager);
    case kCommandMoveFile:
      return MoveFile(static_cast<const CCommandEntryMoveFile&>(entry), processor, manager);
    case kCommandGetLatestFile:
      return GetLatestFile(static_cast<const CCommandEntryGetLatestFile&>(entry), processor, manager);
    case kCommandGetLabelFile:
      return GetLabelFile(static_cast<const CCommandEntryGetLabelFile&>(entry), processor, manager);
    default:
      return kResultGeneralError;
  }
}
