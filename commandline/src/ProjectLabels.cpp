/*
 * Creates project labels stamped with the current UTC time, and gets a project's files at a label
 * found by name.
 */
#include "commandline/ProjectLabels.h"

#include "client/data/DataManager.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

CLabelEntity* CreateLabelNow(CProjectEntity& project, const CCoreString& labelName, const CCoreString& comment) {
  const QVFileTime now = GetCurrentUtcFileTime();
  // The 64-bit time goes in as two halves, low one first: 0x0000000100000002 passes 2, then 1.
  return project.CreateLabel(labelName, comment, 0, false, 0, static_cast<int32_t>(now & 0xFFFFFFFFU),
                             static_cast<int32_t>(now >> 32U), 0);
}

int32_t GetFilesAtLabelByName(CProjectEntity& project, const CCoreString& labelName, CEventNotify* notify) {
  const CLabelEntity* label = project.FindLabelByName(labelName);
  // Labels are listed only if the first lookup finds none; the first listed match is kept.
  if (label == nullptr && project.dataManager != nullptr) {
    project.dataManager->ListLabels(&project, [&](CLabelEntity* listed) {
      if (label != nullptr || !(listed->name == labelName)) return false;
      label = listed;
      return true;
    });
  }
  if (label == nullptr) return CProjectEntity::kGetBadArguments;
  return project.GetFilesAtLabel(label, notify, false, false);
}
