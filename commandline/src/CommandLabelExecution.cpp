// Execute for the label commands, the get of a project as of a label, and
// the creation of branches and workspaces.

#include "CommandProjectExecution.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandLineStrings.h"
#include "commandline/CommandProcessor.h"
#include "commandline/ProjectLabels.h"
#include "foundation/CoreTime.h"

namespace {

// Returned as results, these numbers name the argument at fault: the command processor prints 2 as
// "Error Parameter 2". They must follow the argument positions used when the entry was built.
constexpr int32_t kDatabaseArgument = 1;
constexpr int32_t kProjectArgument = 2;
constexpr int32_t kThirdArgument = 3;

// A project that cannot be opened returns the code of OpenCommandProject unchanged, so its more
// exact reason reaches the report. After that, a null label is the only sign of failure.
int32_t CreateLabel(const CCommandEntryCreateLabel& entry, CCommandProcessor& processor,
                    CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  return CreateLabelNow(*project, entry.m_label, entry.m_comment) != nullptr ? kResultOk : kResultFailed;
}

int32_t CreateBackLabel(const CCommandEntryCreateBackLabel& entry, CCommandProcessor& processor,
                        CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  // The time was read while the entry was generated; here it is only split into its low and high
  // halves for the call.
  const CLabelEntity* label =
      project->CreateLabel(entry.m_label, entry.m_comment, FileTimeLow(entry.m_time), FileTimeHigh(entry.m_time));
  return label != nullptr ? kResultOk : kResultFailed;
}

// Tells two failures apart: a name found nowhere up the project tree is an error of argument 3,
// while a label that is found but not deleted is a failed command.
int32_t DeleteLabel(const CCommandEntryDeleteLabel& entry, CCommandProcessor& processor,
                    CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  const CLabelEntity* label = project->FindLabelByNameInAncestors(entry.m_label);
  if (label == nullptr) return kThirdArgument;
  // An ancestor's label is not this project's to delete: the data layer
  // refuses it.
  return project->DeleteLabel(label->GetEntityId(), false) ? kResultOk : kResultFailed;
}

int32_t GetLabelProject(const CCommandEntryGetLabelProject& entry, CCommandProcessor& processor,
                        CCommandClientInterface& manager) {
  CProjectEntity* project = nullptr;
  if (const int32_t opened = OpenCommandProject(entry, processor, manager, &project); opened != kResultOk) {
    return opened;
  }
  // Checked before the working folder is overridden, so this return has nothing to restore.
  if (project->FindLabelByNameInAncestors(entry.m_label) == nullptr) return kThirdArgument;
  // From here until RestoreWorkingFolder the project points to another folder. A new return
  // between the two would leave it there for later commands.
  if (!project->OverrideWorkingFolder(TargetFolder(entry.m_folder))) return kResultFailed;
  const int32_t result = GetFilesAtLabelByName(*project, entry.m_label, &processor.GetEventNotify());
  project->RestoreWorkingFolder();
  // Having nothing to write also counts as success, for example when a get finds no work to do.
  return result == CProjectEntity::kGetNothingWritten || result == CProjectEntity::kGetWritten ? kResultOk
                                                                                               : kResultFailed;
}

// Puts the branch name into a text with one %s: "Creation of branch %s" with the name Beta gives
// "Creation of branch Beta". The copy supplies the buffer that the format call reads, so it has to
// outlive that call.
CCoreString BranchText(int32_t textId, const CCoreString& branchName) {
  CCoreString narrowName(branchName);
  CCoreString text;
  text.FormatWithString(LoadCommandLineText(textId), narrowName.GetBuffer());
  return text;
}

// Checks run from the connection over database and source project to the label, and the first one
// that fails decides the result. The label is looked up in the source project and its ancestors,
// because a branch may start from an inherited label. Workspace and branch use separate parameter
// types, but both end in the same test of result.
int32_t CreateBranch(const CCommandEntryCreateBranch& entry, CCommandProcessor& processor,
                     CCommandClientInterface& manager) {
  if (!manager.IsConnected()) return kResultFailed;
  if (!processor.SelectDatabase(entry.m_database)) return kDatabaseArgument;
  CProjectEntity* source = processor.FindProject(entry.m_project);
  // A workspace has no parent: its argument is only a placeholder.
  CProjectEntity* parent = entry.m_kind == kBranchWorkspace ? nullptr : processor.FindProject(entry.m_parentProject);
  if (source == nullptr) return kProjectArgument;
  CLabelEntity* label = source->FindLabelByNameInAncestors(entry.m_label);
  if (label == nullptr) return kThirdArgument;
  const CCoreString labelName = BranchText(kTextBranchCreationLabel, entry.m_newName);
  const CCoreString labelComment = BranchText(kTextBranchCreationComment, entry.m_newName);
  // Zero means success, so the starting value counts as a failure until a create call replaces it.
  int32_t result = -1;
  if (entry.m_kind == kBranchWorkspace) {
    CCreateWorkspaceParameters parameters;
    parameters.sourceProject = source;
    parameters.sourceLabel = label;
    parameters.name = entry.m_newName;
    parameters.description = entry.m_description;
    parameters.labelName = labelName;
    parameters.labelComment = labelComment;
    parameters.userId = manager.GetUserId();
    result = manager.CreateWorkspace(&parameters);
  } else {
    CCreateBranchParameters parameters;
    parameters.sourceProject = source;
    parameters.parentProject = parent;
    parameters.branchLabel = label;
    parameters.name = entry.m_newName;
    parameters.description = entry.m_description;
    parameters.branchKind = entry.m_kind;
    parameters.labelName = labelName;
    parameters.labelComment = labelComment;
    parameters.userId = manager.GetUserId();
    switch (entry.m_kind) {
      case kBranchUnmanaged:
        result = manager.CreateUnmanagedBranch(&parameters);
        break;
      case kBranchMaintenance:
        result = manager.CreateMaintenanceBranch(&parameters);
        break;
      // Workspaces were handled above, so this takes whatever is neither unmanaged nor
      // maintenance.
      default:
        result = manager.CreateFeatureBranch(&parameters);
        break;
    }
  }
  // A failed creation leaves here, without the resynchronisation that follows a successful one.
  if (result != 0) return kResultFailed;
  processor.Resynchronise();
  return kResultOk;
}

}  // namespace

// The static casts are not checked at run time: they hold only while a command id belongs to
// exactly one entry class, as the command generator pairs them. An id that is not handled here
// gives a general error.
int32_t ExecuteLabelCommand(CCommandEntryBase& entry, CCommandProcessor& processor,
                            CCommandClientInterface& manager) {
  switch (entry.GetCommandId()) {
    case kCommandCreateLabel:
      return CreateLabel(static_cast<const CCommandEntryCreateLabel&>(entry), processor, manager);
    case kCommandCreateBackLabel:
      return CreateBackLabel(static_cast<const CCommandEntryCreateBackLabel&>(entry), processor, manager);
    case kCommandDeleteLabel:
      return DeleteLabel(static_cast<const CCommandEntryDeleteLabel&>(entry), processor, manager);
    case kCommandGetLabelProject:
      return GetLabelProject(static_cast<const CCommandEntryGetLabelProject&>(entry), processor, manager);
    case kCommandCreateBranch:
      return CreateBranch(static_cast<const CCommandEntryCreateBranch&>(entry), processor, manager);
    default:
      return kResultGeneralError;
  }
}
