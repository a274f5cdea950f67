// Getting the files of a project tree as of a label, a time or the latest
// state into the working folders.
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/EventNotify.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "manager/MessagePumpTimer.h"
#include "manager/ProjectWalkSupport.h"

namespace {

// Events of the get operations.
constexpr int32_t kEventProject = 1;
constexpr int32_t kEventFile = 2;
constexpr int32_t kEventOverwrite = 5;

// A project without an effective folder below one that has a folder lost
// it to a name that is no safe path step; one whose whole chain has none
// simply has no working folder.
bool HasUnusableFolderName(const CProjectEntity& project) {
  if (!project.effectiveWorkingFolder.IsEmpty()) return false;
  for (const CProjectEntity* p = project.parent; p != nullptr; p = p->parent) {
    if (!p->effectiveWorkingFolder.IsEmpty()) return true;
  }
  return false;
}

bool IsSuccess(int32_t result) {
  return result == CProjectEntity::kGetNothingWritten || result == CProjectEntity::kGetWritten;
}

}  // namespace

int32_t CProjectEntity::GetFilesAtLabel(const CLabelEntity* label, CEventNotify* notify, bool useCreationTime,
                                        bool ignoreHidden) {
  if (label == nullptr || dataManager == nullptr) return kGetBadArguments;
  const CLoadedForCall loadedForCall(this);
  if (databaseInterface != nullptr) databaseInterface->SetNameResolutionTime(label->time);
  RecomputeWorkingFolder(true);
  CMessagePumpTimer pump(dataManager);

  if (notify != nullptr) notify->text = GetResolvedName();
  bool continuing = Raise(notify, kEventProject, this, nullptr);
  if (!useCreationTime && ownLabelFlag != 0 && label->project == this) useCreationTime = true;
  const bool treatedHidden = hidden != 0 && !ignoreHidden;

  int32_t result = kGetNothingWritten;
  if (continuing && ExistedAt(label->time, useCreationTime) && !treatedHidden) {
    if (effectiveWorkingFolder.IsEmpty()) {
      if (HasUnusableFolderName(*this)) result = kGetFailed;
    } else if (!loadedForCall.Usable()) {
      // Contents that could not be had are no empty project.
      result = kGetFailed;
    } else if (m_files.empty()) {
      CreateFolderPath(effectiveWorkingFolder);
      if (!PathExists(effectiveWorkingFolder)) result = kGetFailed;
    } else if (!RefreshFileModificationTimes()) {
      result = kGetFailed;
      if (databaseInterface != nullptr && databaseInterface->CanSend()) {
        bool answered = false;
        const uint8_t exists =
            dataManager->GetServerInterface().QueryProjectExists(GetDatabaseId(), GetEntityId(), &answered);
        if (answered && exists == 0) result = kGetProjectGone;
      }
    } else {
      // The files' contents are asked for together and written in order as
      // they come; once one fails, no later one is asked for or written.
      bool failed = false;
      bool missing = false;
      bool written = false;
      {
        CClientRequestWindow window(dataManager->GetServerInterface());
        for (const std::unique_ptr<CFileEntity>& owned : m_files) {
          if (failed) break;
          CFileEntity* file = owned.get();
          continuing = Raise(notify, kEventFile, this, file);
          if (continuing && file->ExistedAtLabel(label)) {
            bool write = true;
            if (file->IsLocalCopyModifiedSince(label)) {
              write = notify != nullptr && Raise(notify, kEventOverwrite, this, file) && notify->answer != 0;
              continuing = Continuing(notify);
            }
            if (write) {
              CFileVersionEntity* version = file->FindVersionAtLabel(label, false);
              // The files before it are still written.
              if (version == nullptr) {
                missing = true;
                break;
              }
              file->GetVersionIntoWorkingFolderInWindow(window, version, &failed, [&failed, &written](bool done) {
                if (done) {
                  written = true;
                } else {
                  failed = true;
                }
              });
            }
          }
          pump.PumpWhenDue();
          if (!continuing) break;
        }
        window.Drain();
      }
      if (failed || missing) {
        result = kGetFailed;
      } else if (written) {
        result = kGetWritten;
      }
    }
    if (IsSuccess(result)) {
      for (const std::unique_ptr<CProjectEntity>& child : m_subprojects) {
        if (!Continuing(notify)) break;
        child->OverrideWorkingFolder(CCoreString());
        result = child->GetFilesAtLabel(label, notify, useCreationTime, ignoreHidden);
        child->RestoreWorkingFolder();
        if (!IsSuccess(result)) break;
      }
    }
  }

  return result;
}

int32_t CProjectEntity::GetAtTime(QVFileTime time, CEventNotify* notify, bool ignoreHidden) {
  if (dataManager == nullptr) return kGetBadArguments;
  CLabelEntity moment;
  moment.time = time;
  return GetFilesAtLabel(&moment, notify, false, ignoreHidden);
}

int32_t CProjectEntity::GetLatestVersion(CEventNotify* notify, bool ignoreHidden) {
  if (effectiveWorkingFolder.IsEmpty()) return kGetNoWorkingFolder;
  if (deleted != 0 || (hidden != 0 && !ignoreHidden) || dataManager == nullptr || databaseInterface == nullptr) {
    return kGetBadArguments;
  }
  const QVFileTime time = IsMergeInProgress() ? GetActiveMergeTime() : databaseInterface->GetServerTime();
  return GetAtTime(time, notify, ignoreHidden);
}
