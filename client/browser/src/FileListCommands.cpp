// The file commands of the list. Each asks its questions on the GUI thread,
// then runs its server calls as one request of the runner; the rows change
// in the completion.
#include <memory>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FileListStrings.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The second button, No, is the default, so pressing Enter by habit does not confirm a risky step.
constexpr uint32_t kQuestion = kMbYesNo | kMbIconWarning | kMbDefButton2;

// An empty path counts as no copy, and the disk is not asked.
bool HasLocalCopy(const CFileEntity& file) {
  const CCoreString path = file.GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path);
}

bool InWorkingFolder(const CFileEntity& file) { return file.project != nullptr && file.project->HasWorkingFolder(); }

// The holders' display names into the data manager's cache, so that the
// rows' refresh on the GUI thread sends nothing. On the request thread.
void FetchHolderNames(CDataManager& manager, const std::vector<CFileEntity*>& files) {
  for (const CFileEntity* file : files) {
    if (file->checkedOut != 0) (void)manager.GetUserDisplayName(file->holderId);
  }
}

// What one command's request did.
struct CCommandOutcome {
  // The files whose rows are refreshed.
  std::vector<CFileEntity*> changed;
  // The failure's message (0: none) and the file it names.
  int32_t failure = 0;
  CCoreString failedName;
};

}  // namespace

// Returns the button pressed, or 0 without a frame. The callers compare with kIdYes, so a question
// that could not be shown counts as refused.
int CFileListControl::ShowText(QWidget* owner, int32_t stringId, uint32_t style) {
  if (m_frame == nullptr) return 0;
  return m_frame->ShowMessage(owner, ClientText(stringId), style);
}

int CFileListControl::ShowFileMessage(QWidget* owner, int32_t stringId, const CCoreString& name, uint32_t style) {
  if (m_frame == nullptr) return 0;
  CCoreString format = ClientText(stringId);
  // The name comes in as const, so a copy supplies the buffer that the formatting reads.
  CCoreString shown = name;
  CCoreString text;
  (void)text.FormatWithString(format, shown.GetBuffer());
  return m_frame->ShowMessage(owner, text, style);
}

// True means that the folder was found invalid and the user was told, so the caller must stop. The
// path's form picks the message: \\server\share gets the share text, D:\work the drive text.
// Without a frame nothing is checked and the answer is false.
bool CFileListControl::ReportInvalidFolder(const CCoreString& folder, int32_t driveId, int32_t shareId) {
  if (m_frame == nullptr || m_frame->ValidateFolder(folder, false)) return false;
  (void)ShowFileMessage(nullptr, IsUncPath(folder) ? shareId : driveId, folder, kMbIconError);
  return true;
}

bool CFileListControl::RunCheckInDialog(CProjectEntity* project, CFileEntity* single, CCoreString& comment,
                                        CChangeSet*& changeSet) {
  // Cleared first, so that a cancelled dialog leaves no stale pointer with the caller. The comment
  // is written on OK alone.
  changeSet = nullptr;
  CCheckInDialog dialog(CCheckInDialog::kFilesTemplate, this);
  dialog.SetOwnerFrame(m_frame);
  dialog.SetProject(project);
  if (single != nullptr) {
    dialog.SetFile(single);
    dialog.SetCaptionId(CCheckInDialog::kCaptionFile);
  } else {
    dialog.SetCaptionId(CCheckInDialog::kCaptionSelectedFiles);
  }
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk) return false;
  comment = dialog.GetComment();
  changeSet = dialog.GetChangeSet();
  return true;
}

// Locked means that a copy exists but cannot be opened. A null file or a missing copy is not
// locked, which lets CheckIn count missing and locked copies apart.
bool CFileListControl::IsLocalCopyLocked(CFileEntity* file) const {
  return file != nullptr && HasLocalCopy(*file) && !file->CanOpenLocalCopy();
}

// --- get latest version -----------------------------------------------------------------

bool CFileListControl::GetLatestVersion(Done done) {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  CClientDataManager* manager = GetDataManager();
  if (files.empty() || manager == nullptr) return false;
  (void)manager->ResetNameResolutionTime(nullptr);
  CFileEntity* last = nullptr;
  // One file that the user has checked out in a working folder stops the command for the whole
  // selection. The separate loop settles this before any question is asked.
  for (CFileEntity* file : files) {
    if (InWorkingFolder(*file) && file->IsCheckedOutByCurrentUser()) return false;
  }
  bool asked = false;
  for (CFileEntity* file : files) {
    if (!InWorkingFolder(*file)) continue;
    last = file;
    // The first writable copy raises the question for the whole selection: with ten writable
    // copies the user still answers once.
    if (!asked && HasLocalCopy(*file) && IsFileWritable(file->GetWorkingFilePath())) {
      asked = true;
      if (ShowText(nullptr, kStringWritableSelection, kQuestion) != kIdYes) return false;
    }
  }
  // No selected file has a working folder, so there is nowhere to put a version.
  if (last == nullptr) return false;
  if (ReportInvalidFolder(last->project->effectiveWorkingFolder, kStringGetDriveMissing, kStringGetShareMissing)) {
    return false;
  }
  return GuiEnvironment().Requests().Run<CCommandOutcome>(
      this,
      [files, manager] {
        CCommandOutcome outcome;
        for (CFileEntity* file : files) {
          if (!InWorkingFolder(*file)) continue;
          CFileVersionEntity* version = file->GetCurrentVersion(true);
          if (version != nullptr && file->GetVersionIntoWorkingFolder(version, false)) {
            outcome.changed.push_back(file);
            continue;
          }
          // The first failure ends the loop. If the third of five files fails, the first two stay
          // in changed and get their rows refreshed, the last two are not tried, and done receives
          // true.
          outcome.failedName = file->GetResolvedName();
          outcome.failure = kStringGetLatestFailed;
          // The general message gives way to a more exact one when the server can be asked. The
          // project comes first, since a deleted project explains the missing file as well.
          if (manager->IsLoggedIn() && file->project != nullptr) {
            if (!manager->QueryProjectExists(file->project->GetEntityId())) {
              outcome.failure = kStringProjectDeletedByOther;
            } else if (!manager->QueryFileExists(file->project->GetEntityId(), file->GetEntityId())) {
              outcome.failure = kStringFileDeletedByOther;
            }
          }
          break;
        }
        // This must come after the loop and inside the request: the completion refreshes the rows
        // on the GUI thread and relies on the names being in the cache.
        FetchHolderNames(*manager, outcome.changed);
        return outcome;
      },
      [this, done](CCommandOutcome outcome) {
        RefreshFiles(outcome.changed);
        if (outcome.failure != 0) (void)ShowFileMessage(nullptr, outcome.failure, outcome.failedName, kMbIconError);
        RefreshDisplay();
        if (done) done(!outcome.changed.empty());
      });
}

// --- check out --------------------------------------------------------------------------------

bool CFileListControl::CheckOut(Done done) {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  CClientDataManager* manager = GetDataManager();
  if (files.empty() || manager == nullptr) return false;
  (void)manager->ResetNameResolutionTime(nullptr);
  // The first file's project stands for the selection in the folder check. If that file has no
  // working folder the check is skipped, and the request passes over such files anyway.
  const CFileEntity* first = files.front();
  if (InWorkingFolder(*first) &&
      ReportInvalidFolder(first->project->effectiveWorkingFolder, kStringCheckOutDriveMissing,
                          kStringCheckOutShareMissing)) {
    return false;
  }
  // The question comes up just when the selection holds files modified without a check out. Any
  // answer but Yes ends the command before a server call.
  if (HasModifiedWithoutCheckOut() && ShowText(nullptr, kStringRenegadedSelection, kQuestion) != kIdYes) {
    return false;
  }
  return GuiEnvironment().Requests().Run<CCommandOutcome>(
      this,
      [files, manager] {
        CCommandOutcome outcome;
        for (CFileEntity* file : files) {
          if (!InWorkingFolder(*file)) continue;
          if (file->checkedOut == 0) {
            const int32_t result = file->CheckOut(true, true);
            // Results 0 and 3 both count as checked out. Any other result sets a message and ends
            // the loop, and files checked out before it remain so.
            if (result == 0 || result == 3) {
              outcome.changed.push_back(file);
              continue;
            }
            // 5: another user deleted the file meanwhile; nothing was
            // checked out.
            outcome.failure = result == 5 ? kStringFileDeletedByOther : kStringCheckOutFailed;
            outcome.failedName = file->GetResolvedName();
            break;
          }
          // A file the user already holds needs no new check out, so just its missing copy is
          // fetched. A file held by someone else, or one whose copy is present, is passed over
          // without a message.
          if (file->IsCheckedOutByCurrentUser() && !HasLocalCopy(*file)) {
            CFileVersionEntity* version = file->GetCurrentVersion(true);
            if (version != nullptr && file->GetVersionIntoWorkingFolder(version, true)) {
              outcome.changed.push_back(file);
            }
          }
        }
        FetchHolderNames(*manager, outcome.changed);
        return outcome;
      },
      [this, done](CCommandOutcome outcome) {
        RefreshFiles(outcome.changed);
        if (outcome.failure != 0) (void)ShowFileMessage(nullptr, outcome.failure, outcome.failedName, kMbIconError);
        RefreshDisplay();
        if (done) done(!outcome.changed.empty());
      });
}

// --- check in -----------------------------------------------------------------------------------

bool CFileListControl::CheckIn(Done done) {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  CClientDataManager* manager = GetDataManager();
  if (files.empty() || manager == nullptr) return false;
  (void)manager->ResetNameResolutionTime(nullptr);
  // The counts cover the files that the user has checked out in a working folder. A file without a
  // copy goes to withoutCopy and is not counted as locked.
  size_t own = 0;
  size_t locked = 0;
  std::vector<CFileEntity*> withoutCopy;
  CFileEntity* last = nullptr;
  for (CFileEntity* file : files) {
    if (!InWorkingFolder(*file)) continue;
    last = file;
    if (!file->IsCheckedOutByCurrentUser()) continue;
    ++own;
    if (!HasLocalCopy(*file)) {
      withoutCopy.push_back(file);
    } else if (IsLocalCopyLocked(file)) {
      ++locked;
    }
  }
  if (last == nullptr) return false;
  // Yes here means that the check outs of these files are undone in the request, since there is
  // nothing to check in for them.
  if (!withoutCopy.empty() && ShowText(this, kStringNoWorkingFile, kQuestion) != kIdYes) return false;
  if (locked > 0) {
    // Files without a copy are part of own, so this holds when every own file is locked. With
    // three own files, one without a copy and two locked, 2 >= 3 fails and the user is asked
    // whether to go on with the rest.
    if (locked >= own) {
      (void)ShowText(this, kStringAllLocked, kMbIconWarning);
      return false;
    }
    if (ShowText(this, kStringSomeLocked, kQuestion) != kIdYes) return false;
  }
  CCoreString comment;
  CChangeSet* changeSet = nullptr;
  // The dialog is given a file, and the caption for one file, when exactly one file row is
  // selected. Otherwise it speaks of the selected files.
  const bool single = GetSelectedFileEntries().size() == 1;
  if (!RunCheckInDialog(last->project, single ? files.front() : nullptr, comment, changeSet)) return false;
  // The list may have stopped taking input while the dialog was open, so this is tested again
  // before the request starts.
  if (!IsEnabledForInput()) return false;
  // The files are chosen afresh after the dialog, because copies can vanish or become locked while
  // it is open. Files locked by now are left out here, as the user agreed above.
  std::vector<CFileEntity*> toCheckIn;
  for (CFileEntity* file : files) {
    if (InWorkingFolder(*file) && file->IsCheckedOutByCurrentUser() && HasLocalCopy(*file) &&
        !IsLocalCopyLocked(file)) {
      toCheckIn.push_back(file);
    }
  }
  CProjectEntity* project = last->project;
  return GuiEnvironment().Requests().Run<CCommandOutcome>(
      this,
      [manager, project, withoutCopy, toCheckIn, comment, changeSet] {
        CCommandOutcome outcome;
        // The undos come before the change set is made active, so the early return on a failure
        // leaves no active change set behind and checks nothing in.
        for (CFileEntity* file : withoutCopy) {
          if (!file->UndoCheckOut(false, true)) {
            outcome.failure = kStringUndoCheckOutFailed;
            outcome.failedName = file->GetResolvedName();
            return outcome;
          }
          outcome.changed.push_back(file);
        }
        // The change set is active just around the check-ins, and null means that none was chosen.
        if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
        for (CFileEntity* file : toCheckIn) {
          if (!file->CheckIn(comment, true)) {
            outcome.failure = kStringCheckInFailed;
            outcome.failedName = file->GetResolvedName();
            // Leaving the loop, not the function, matters here: the branch flags still have to be
            // refreshed and the active change set cleared.
            break;
          }
          outcome.changed.push_back(file);
        }
        (void)project->RefreshBranchStateFlags();
        if (changeSet != nullptr) (void)manager->ClearActiveChangeSet();
        FetchHolderNames(*manager, outcome.changed);
        return outcome;
      },
      [this, done](CCommandOutcome outcome) {
        RefreshFiles(outcome.changed);
        if (outcome.failure != 0) (void)ShowFileMessage(this, outcome.failure, outcome.failedName, kMbIconError);
        RefreshDisplay();
        if (done) done(!outcome.changed.empty());
      });
}

// --- undo check out --------------------------------------------------------------------------

bool CFileListControl::UndoCheckOut(Done done) {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  CClientDataManager* manager = GetDataManager();
  if (files.empty() || manager == nullptr) return false;
  (void)manager->ResetNameResolutionTime(nullptr);
  // With a single row selected the question names the file. With more it uses a general text.
  const int answer = GetSelectedFileEntries().size() == 1
                         ? ShowFileMessage(this, kStringUndoCheckOutOne, files.front()->GetResolvedName(), kQuestion)
                         : ShowText(this, kStringUndoCheckOutAll, kQuestion);
  if (answer != kIdYes || !IsEnabledForInput()) return false;
  return GuiEnvironment().Requests().Run<CCommandOutcome>(
      this,
      [files, manager] {
        CCommandOutcome outcome;
        for (CFileEntity* file : files) {
          // The test for the holder comes first, so a file that the user does not hold skips the
          // undo. It still lands in changed and has its row refreshed.
          if (file->IsCheckedOutByCurrentUser() && !file->UndoCheckOut(true, true)) {
            outcome.failure = kStringUndoCheckOutFailed;
            outcome.failedName = file->GetResolvedName();
            break;
          }
          outcome.changed.push_back(file);
        }
        FetchHolderNames(*manager, outcome.changed);
        return outcome;
      },
      [this, done](CCommandOutcome outcome) {
        RefreshFiles(outcome.changed);
        if (outcome.failure != 0) (void)ShowFileMessage(this, outcome.failure, outcome.failedName, kMbIconError);
        RefreshDisplay();
        if (done) done(!outcome.changed.empty());
      });
}

// --- delete --------------------------------------------------------------------------------------

namespace {

// One file to delete, with what is needed of it after its entity is gone.
struct CDeletion {
  CFileEntity* file = nullptr;
  int32_t rowId = -1;
  CCoreString name;
  CCoreString localPath;
};

// Each deletion ends in exactly one of these lists: the row's id if the file was deleted, its name
// if not.
struct CDeleteOutcome {
  std::vector<int32_t> removedRows;
  std::vector<CCoreString> refused;
};

}  // namespace

// Works in three steps: a request asks about labels, its completion runs the dialog and the
// questions, and a second request deletes. True therefore tells just that the first request was
// started. If the user cancels afterwards, done is not called.
bool CFileListControl::DeleteFiles(Done done) {
  if (!IsEnabledForInput()) return false;
  std::vector<CDeletion> deletions;
  for (CFileListControlEntry* row : GetSelectedFileEntries()) {
    if (row->GetFile() == nullptr) continue;
    deletions.push_back(CDeletion{row->GetFile(), row->m_id, row->GetFile()->GetResolvedName(),
                                  row->GetFile()->GetWorkingFilePath()});
  }
  CClientDataManager* manager = GetDataManager();
  if (deletions.empty() || manager == nullptr) return false;
  // The first file's project serves the dialog and the refresh of the branch flags. The deletion
  // itself goes through each file's own project.
  CProjectEntity* project = deletions.front().file->project;
  std::vector<CFileEntity*> files;
  for (const CDeletion& deletion : deletions) files.push_back(deletion.file);
  // Whether a label is newer than a file decides the association, which
  // the server answers; the dialog and the questions follow its answer.
  return GuiEnvironment().Requests().Run<bool>(
      this,
      [files] {
        for (CFileEntity* file : files) {
          // One file with a later label is enough to offer the association, so the remaining files
          // are not asked about.
          if (file->HasLaterLabel()) return true;
        }
        return false;
      },
      [this, done, deletions, project, manager](bool laterLabel) {
        CDeleteDialog dialog(this);
        dialog.SetOwnerFrame(m_frame);
        dialog.SetProject(project);
        dialog.SetCaptionId(kStringDeleteFilesCaption);
        dialog.SetPrompt(ClientText(kStringDeleteFilesPrompt));
        dialog.SetAssociationOffered(laterLabel);
        if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsEnabledForInput()) return;
        bool anyCopy = false;
        for (const CDeletion& deletion : deletions) {
          // The question about local copies is asked if at least one of them exists on disk at
          // this moment.
          anyCopy = anyCopy || (!deletion.localPath.IsEmpty() && FileExists(deletion.localPath));
        }
        const bool deleteCopies =
            anyCopy && ShowText(nullptr, kStringDeleteLocalFiles, kMbYesNo | kMbIconError | kMbDefButton2) == kIdYes;
        // The pointer is taken out here because the dialog ends with this completion, while the
        // second request may still be running.
        CChangeSet* changeSet = dialog.GetChangeSet();
        (void)GuiEnvironment().Requests().Run<CDeleteOutcome>(
            this,
            [manager, project, deletions, deleteCopies, changeSet] {
              CDeleteOutcome outcome;
              if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
              for (const CDeletion& deletion : deletions) {
                CProjectEntity* owner = deletion.file->project;
                // The server decides first: a copy goes only with its file.
                if (owner == nullptr || !owner->DeleteFile(deletion.file)) {
                  // A refusal does not end the loop, unlike a failure in the other commands. The
                  // remaining files are still tried, and the names are reported together.
                  outcome.refused.push_back(deletion.name);
                  continue;
                }
                outcome.removedRows.push_back(deletion.rowId);
                // The disk is asked again, since a copy may have gone since the question. The path
                // comes from the saved record and not from the entity, which has been deleted by
                // now. The copy is made writable before it goes to the recycle bin.
                if (deleteCopies && !deletion.localPath.IsEmpty() && FileExists(deletion.localPath)) {
                  (void)MakeFileWritable(deletion.localPath);
                  (void)DeleteToRecycleBin(deletion.localPath);
                }
              }
              if (changeSet != nullptr) (void)manager->ClearActiveChangeSet();
              if (project != nullptr) (void)project->RefreshBranchStateFlags();
              return outcome;
            },
            [this, done](CDeleteOutcome outcome) {
              // The rows go by id, and the list is rebuilt once after the last removal, all
              // between Lock and Unlock.
              Lock();
              for (int32_t id : outcome.removedRows) (void)RemoveEntryById(id, false);
              (void)RebuildRows();
              Unlock();
              // With three files and one refusal, two rows disappear, the message lists the one
              // name on a line of its own, and done receives true.
              if (!outcome.refused.empty() || outcome.removedRows.empty()) {
                CCoreString text = ClientText(kStringDeleteFailed);
                for (const CCoreString& name : outcome.refused) {
                  text += "\n";
                  text += name;
                }
                (void)m_frame->ShowMessage(nullptr, text, kMbIconError);
              }
              RefreshDisplay();
              if (done) done(!outcome.removedRows.empty());
            });
      });
}
