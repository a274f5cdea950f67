#pragma once
// CMergeDataEntity: the client's record of one merge of a project with
// another, as the project contents deliver it: the server writes one for
// each of the two projects, each seen from its own project (side, label
// id, partner label id, partner project id). The project holds its records
// oldest first and owns them; the branch and merge queries read them.
//
// Merge record (112 bytes, then the merge text):
//   offset  size  field
//   8       8     merge id (the entity's id)
//   20      8     merge user id
//   28      4     int32 direction: 0 a delivery to the base, 1 a rebase
//   32      4     int32 state: 1 in progress, 0 completed
//   36      4     int32 side: 0 the record's project is the source, 1 the target
//   40      8     FILETIME start time
//   48      8     FILETIME completion time
//   56      8     FILETIME merge time (of the label that fixes the merge point)
//   64      8     FILETIME fourth time
//   80      8     label id
//   88      8     partner project id
//   96      8     partner label id
//   104     8     second target label id
// The bytes not listed are not read.
//
// While the merge is in progress the client keeps its local state in a
// merge control file "Merge_%09ld.dat" in the data manager's merge-data
// folder; the data manager's merge controller maps the merge id to the
// file's number, and both survive a restart of the client.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "client/engines/MergeControlFile.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CDatabaseInterface;
class CHierarchyMergeManager;
class CLabelEntity;
class CProjectEntity;

class CMergeDataEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 112;

  // The four times now, every id -1.
  CMergeDataEntity();
  ~CMergeDataEntity() override;

  // Fills the fields of the record table from the record at offset of
  // reader and the text after it; *reserved receives 8 + S(text). False,
  // nothing changed, when the record or its text does not fit.
  // REQUIRES: reserved is not null.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset, int64_t* reserved);

  void SetMergeText(const CCoreString& text) { mergeText = text; }
  void SetControlFileName(const CCoreString& name) { controlFileName = name; }

  // --- the control file ------------------------------------------------------
  // The data manager's merge-data folder; empty without one.
  [[nodiscard]] CCoreString GetMergeDataFolder() const;
  [[nodiscard]] static CCoreString MakeControlFileName(int32_t number);
  // The lowest number whose control file does not exist and that no index
  // record holds, and its name; empty and 0 without a folder.
  // REQUIRES: number is not null.
  [[nodiscard]] CCoreString FindFreeControlFileName(int32_t* number) const;
  // The folder, '/', the control-file name; empty without a name or a
  // data manager.
  [[nodiscard]] CCoreString GetControlFilePath() const;
  // The name of the index's number for this merge; empty when none.
  [[nodiscard]] CCoreString GetIndexedControlFileName() const;
  // Loads the control file named by the index once; true when loaded.
  bool EnsureControlFileLoaded();
  bool ReloadControlFile();
  [[nodiscard]] bool ControlFileExists() const;
  // The control file exists and, when its content was staged, the staging
  // folder still exists.
  [[nodiscard]] bool CanResume();
  // The staging folder the control file records (loaded once); empty when
  // it records none or there is no control file.
  [[nodiscard]] CCoreString GetStagingFolder();
  // At the start of a merge: a control file of a free number made from
  // setup and saved, and its index record added and the index saved. The
  // save's result; false without a data manager or a free name.
  bool CreateControlFile(CHierarchyMergeManager& setup);
  // Deletes the control file and its index record (the index saved); the
  // deletion's result.
  bool DeleteControlFile();
  [[nodiscard]] bool IsInProgress() const { return state == 1; }
  // A delivery (direction 0) whose branch side is a workspace: the record's
  // project is one, or its branch record for the partner says so (which
  // holds also when the workspace project cannot be found).
  [[nodiscard]] bool IsWorkspaceDelivery() const;

  // The partner project, looked up through the data manager in
  // databaseInterface (the project's own when null); null without one.
  [[nodiscard]] CProjectEntity* FindPartnerProject(CDatabaseInterface* databaseInterface) const;
  // Side 1: the record's project; else the partner.
  [[nodiscard]] CProjectEntity* GetTargetProject(CDatabaseInterface* databaseInterface) const;
  // Direction 0: the target; 1: the source; null for any other direction
  // or without a project.
  [[nodiscard]] CProjectEntity* GetProjectOfDirection() const;
  // The merge-point label (a label of the source) and the target's label,
  // each searched in its project and up the parent chain; null without a
  // project or partner, or when no label has the id.
  [[nodiscard]] CLabelEntity* GetMergeLabel(CDatabaseInterface* databaseInterface) const;
  [[nodiscard]] CLabelEntity* GetTargetLabel(CDatabaseInterface* databaseInterface) const;
  [[nodiscard]] CLabelEntity* GetSecondTargetLabel() const;
  // The three labels of a merge by their meaning. The server keeps them so:
  //   record   label id                partner label id       second target label id
  //   source   merge-point (source's)  completion (target's)  -1
  //   target   completion (target's)   merge-point (source's) the one given at completion
  // The source label is the merge point, the target label the completion
  // label, the start label the target's label given at completion (the
  // target record's only). Null as for the three above.
  [[nodiscard]] CLabelEntity* GetSourceLabel(CDatabaseInterface* databaseInterface) const {
    return GetMergeLabel(databaseInterface);
  }
  [[nodiscard]] CLabelEntity* GetStartLabel() const { return GetSecondTargetLabel(); }

  CProjectEntity* project = nullptr;
  int32_t direction = 0;
  int32_t state = 0;
  int32_t side = 0;
  QVFileTime startTime = 0;
  QVFileTime completionTime = 0;
  QVFileTime mergeTime = 0;
  QVFileTime fourthTime = 0;
  int64_t labelId = -1;
  int64_t partnerProjectId = -1;
  int64_t partnerLabelId = -1;
  int64_t secondTargetLabelId = -1;
  int64_t mergeUserId = -1;
  CCoreString mergeText;
  CCoreString controlFileName;
  CMergeControlFile controlFile;
  int32_t controlFileNumber = -1;
  uint8_t controlFileLoaded = 0;
};
