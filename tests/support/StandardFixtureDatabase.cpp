#include "support/StandardFixtureDatabase.h"

#include <set>
#include <utility>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBProjectRecord.h"

namespace {

constexpr const char* kLabelName = "Release 1.0";
constexpr const char* kLabelDescription = "the first release of Alpha";
constexpr const char* kBranchLabelName = "Delta start";
constexpr const char* kBranchLabelDescription = "where Delta left Alpha";
constexpr const char* kMergeDescription = "Delta merged back into Alpha";
constexpr const char* kCategoryName = "Fixture category";
constexpr const char* kCategoryDescription = "change sets of the fixture";
constexpr const char* kChangeSetName = "First change set";
constexpr const char* kChangeSetDescription = "the fixture's one change set";
constexpr int32_t kCategoryValue = 3;
constexpr int32_t kMergeKind = 0;

// Contents unlike every other seed's, of a size that is not a round number.
std::vector<uint8_t> MakeContents(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>((seed * 151 + i * 13 + (i >> 7)) & 0xFF);
  }
  return bytes;
}

std::string Text(CCoreString text) { return text.GetBuffer(); }

std::vector<int64_t> Values(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    values.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return values;
}

std::set<int64_t> AsSet(const std::vector<int64_t>& values) { return {values.begin(), values.end()}; }

bool Fail(std::string* problem, const std::string& what) {
  if (problem != nullptr) {
    *problem = what;
  }
  return false;
}

std::string Id(int64_t id) { return std::to_string(id); }

// Installs the clock for its life and puts back the one it found.
class CScopedProcessClock {
 public:
  explicit CScopedProcessClock(CPlatformClock* clock) : m_previous(&PlatformGetClock()) { PlatformSetClock(clock); }
  ~CScopedProcessClock() { PlatformSetClock(m_previous); }
  CScopedProcessClock(const CScopedProcessClock&) = delete;
  CScopedProcessClock& operator=(const CScopedProcessClock&) = delete;

 private:
  CPlatformClock* m_previous;
};

}  // namespace

CStandardFixtureDatabase::CStandardFixtureDatabase()
    : m_projects{{"Alpha", "the first root project", kNoneId, kNoneId, 0},
                 {"Beta", "a subproject of Alpha", kNoneId, kNoneId, 0},
                 {"Gamma", "the second root project", kNoneId, kNoneId, 0},
                 {"Delta", "a maintenance branch of Alpha", kNoneId, kNoneId, 1}},
      m_labelId(kNoneId),
      m_branchStartLabelId(kNoneId),
      m_baseBranchId(kNoneId),
      m_branchBranchId(kNoneId),
      m_firstMergeId(kNoneId),
      m_secondMergeId(kNoneId),
      m_mergeDescriptionTextId(kNoneId),
      m_categoryId(kNoneId),
      m_changeSetId(kNoneId),
      m_nextEntityId(kNoneId) {
  const auto version = [](const char* comment, uint32_t seed, size_t size) {
    return Version{comment, MakeContents(seed, size), 0x51000000U + seed, kNoneId};
  };
  m_files = {
      {"readme.txt", "what Alpha is", kAlpha, kNoneId,
       {version("first draft", 1, 300), version("spelling", 2, 310), version("", 3, 4096)}},
      {"main.cpp", "Alpha's program", kAlpha, kNoneId,
       {version("initial version", 4, 1000), version("fixes the loop", 5, 1200)}},
      {"notes.txt", "notes of Beta", kBeta, kNoneId,
       {version("notes begun", 6, 77), version("more notes", 7, 5000), version("trimmed", 8, 1)}},
      {"data.bin", "Gamma's data", kGamma, kNoneId,
       {version("data", 9, 65536 + 3), version("new data", 10, 2048)}},
  };
}

bool CStandardFixtureDatabase::Create(CCoreDBDataManager& database, const std::string& folder,
                                      std::string* problem) {
  CPlatformManualClock clock(kStartTime, 1000);
  CScopedProcessClock installed(&clock);
  if (!database.CreateDatabase(CCoreString(folder.c_str()), kDatabaseName, kDatabaseDescription)) {
    return Fail(problem, "CreateDatabase in " + folder);
  }
  return Build(database, clock, problem);
}

bool CStandardFixtureDatabase::Build(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                     std::string* problem) {
  if (!BuildProjects(database, clock, problem) || !BuildFiles(database, clock, problem) ||
      !BuildHistory(database, clock, problem) || !BuildChangeSet(database, clock, problem)) {
    return false;
  }
  if (!database.FlushDatabase()) {
    return Fail(problem, "FlushDatabase");
  }
  m_nextEntityId = database.GetNextEntityId();
  return true;
}

bool CStandardFixtureDatabase::BuildProjects(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                             std::string* problem) {
  for (size_t i = 0; i < m_projects.size(); ++i) {
    Project& project = m_projects[i];
    project.parentId = i == kBeta ? m_projects[kAlpha].id : kNoneId;
    CCoreDBProjectRecord record;
    record.creationTime = clock.GetSystemFileTime();
    record.modificationTime = record.creationTime;
    record.projectType = project.projectType;
    if (i == kDelta) {
      record.originProjectId = m_projects[kAlpha].id;
      record.branchedByUserId = kUserId;
    }
    project.id = database.CreateProject(project.parentId, &record, project.name, project.description, kUserId);
    if (project.id == kNoneId) {
      return Fail(problem, std::string("CreateProject ") + project.name);
    }
    clock.AdvanceMs(kStepMs);
  }
  return true;
}

bool CStandardFixtureDatabase::BuildFiles(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                          std::string* problem) {
  for (File& file : m_files) {
    file.id = database.AddFile(m_projects[file.project].id, file.name, file.description, kUserId, nullptr);
    if (file.id == kNoneId) {
      return Fail(problem, std::string("AddFile ") + file.name);
    }
    clock.AdvanceMs(kStepMs);
  }
  // Versions round-robin over the files, so that the contents of different
  // files lie interleaved in their project's version data file.
  for (size_t round = 0; round < 3; ++round) {
    for (File& file : m_files) {
      if (round < file.versions.size()) {
        if (!AddVersion(database, file, &file.versions[round], problem)) {
          return false;
        }
        clock.AdvanceMs(kStepMs);
      }
    }
  }
  return true;
}

bool CStandardFixtureDatabase::AddVersion(CCoreDBDataManager& database, const File& file, Version* version,
                                          std::string* problem) {
  CAddFileVersionParameters parameters;
  parameters.projectId = m_projects[file.project].id;
  parameters.fileId = file.id;
  parameters.userId = kUserId;
  parameters.contentKind = 1;
  parameters.contentCrc = version->contentCrc;
  parameters.contents = version->contents.data();
  parameters.storedSize = static_cast<int32_t>(version->contents.size());
  parameters.originalSize = parameters.storedSize * 2;
  parameters.comment = CCoreString(version->comment);
  if (!database.AddFileVersion(&parameters) || parameters.versionId == kNoneId) {
    return Fail(problem, std::string("AddFileVersion of ") + file.name);
  }
  version->id = parameters.versionId;
  return true;
}

bool CStandardFixtureDatabase::BuildHistory(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                            std::string* problem) {
  CCoreDBFileManager& files = database.GetFileManager();
  const int64_t alpha = m_projects[kAlpha].id;
  const int64_t delta = m_projects[kDelta].id;

  m_labelTime = clock.GetSystemFileTime();
  m_labelId = database.CreateLabel(alpha, kLabelName, kLabelDescription, 0, 1, m_labelTime, kUserId);
  if (m_labelId == kNoneId) {
    return Fail(problem, "CreateLabel on Alpha");
  }
  clock.AdvanceMs(kStepMs);

  // The branch as branch creation leaves it: a kept start label on the
  // branch and one record on either side.
  m_branchTime = clock.GetSystemFileTime();
  CCoreDBLabelRecord startLabel;
  if (!files.AddBranchLabel(delta, m_branchTime, kBranchLabelName, kBranchLabelDescription, &startLabel, kUserId)) {
    return Fail(problem, "AddBranchLabel on Delta");
  }
  m_branchStartLabelId = startLabel.id;
  CCoreDBBranchRecord branch;
  branch.userId = kUserId;
  branch.creationTime = m_branchTime;
  branch.branchTime = m_branchTime;
  branch.startTime = m_branchTime;
  branch.startLabelId = m_branchStartLabelId;
  branch.branchKind = m_projects[kDelta].projectType;
  branch.side = 0;
  branch.otherProjectId = delta;
  if (!files.AddBranchRecord(&branch, alpha)) {
    return Fail(problem, "AddBranchRecord under Alpha");
  }
  m_baseBranchId = branch.id;
  branch.side = 1;
  branch.otherProjectId = alpha;
  if (!files.AddBranchRecord(&branch, delta)) {
    return Fail(problem, "AddBranchRecord under Delta");
  }
  m_branchBranchId = branch.id;
  clock.AdvanceMs(kStepMs);

  // A completed merge of Delta into Alpha.
  m_mergeStartTime = clock.GetSystemFileTime();
  clock.AdvanceMs(kStepMs);
  m_mergeEndTime = clock.GetSystemFileTime();
  if (!files.AddText(kMergeDescription, &m_mergeDescriptionTextId)) {
    return Fail(problem, "AddText of the merge description");
  }
  CCoreDBMergeRecord merge;
  CCoreDBFileManager::InitMergeRecord(&merge);
  merge.userId = kUserId;
  merge.mergeKind = kMergeKind;
  merge.state = 0;
  merge.startTime = m_mergeStartTime;
  merge.secondTime = m_mergeEndTime;
  merge.labelTime = m_mergeEndTime;
  merge.latestChangeTime = m_mergeStartTime;
  merge.descriptionTextId = m_mergeDescriptionTextId;
  merge.direction = 0;
  merge.partnerProjectId = alpha;
  if (!files.AddMergeRecord(&merge, delta)) {
    return Fail(problem, "AddMergeRecord under Delta");
  }
  m_firstMergeId = merge.id;
  merge.direction = 1;
  merge.partnerProjectId = delta;
  if (!files.AddMergeRecord(&merge, alpha)) {
    return Fail(problem, "AddMergeRecord under Alpha");
  }
  m_secondMergeId = merge.id;
  clock.AdvanceMs(kStepMs);
  return true;
}

bool CStandardFixtureDatabase::BuildChangeSet(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                              std::string* problem) {
  CCoreDBChangeSetDataManager* store = database.GetFileManager().GetChangeSetStore();
  if (store == nullptr) {
    return Fail(problem, "no change-set store");
  }
  m_changeSetTime = clock.GetSystemFileTime();
  CCoreDBChangeSetCategoryRecord category;
  category.creationTime = m_changeSetTime;
  category.userId = kUserId;
  category.value = kCategoryValue;
  if (!store->AddCategory(&category, kCategoryName, kCategoryDescription)) {
    return Fail(problem, "AddCategory");
  }
  m_categoryId = category.id;
  if (!store->AddChangeSet(m_categoryId, kChangeSetName, kChangeSetDescription, m_changeSetTime, kUserId,
                           &m_changeSetId)) {
    return Fail(problem, "AddChangeSet");
  }
  clock.AdvanceMs(kStepMs);
  return true;
}

// --- check ------------------------------------------------------------------------

bool CStandardFixtureDatabase::Check(CCoreDBDataManager& database, std::string* problem) const {
  if (!database.IsOpen()) {
    return Fail(problem, "database not open");
  }
  return CheckProjects(database, problem) && CheckFiles(database, problem) && CheckHistory(database, problem) &&
         CheckChangeSet(database, problem) && CheckCounts(database, problem);
}

bool CStandardFixtureDatabase::CheckProjects(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  CCoreList roots;
  if (!database.CollectRootProjectIds(roots)) {
    return Fail(problem, "no root projects");
  }
  std::set<int64_t> expectedRoots;
  for (const Project& project : m_projects) {
    if (project.parentId == kNoneId) {
      expectedRoots.insert(project.id);
    }
  }
  if (AsSet(Values(roots)) != expectedRoots) {
    return Fail(problem, "root project ids differ");
  }
  for (const Project& project : m_projects) {
    const std::string what = std::string("project ") + project.name + " (" + Id(project.id) + ")";
    CCoreDBProjectRecord record;
    CCoreString name;
    CCoreString description;
    if (!database.GetProjectAndTexts(project.id, &record, &name, &description)) {
      return Fail(problem, what + " cannot be read");
    }
    if (record.id != project.id || Text(name) != project.name || Text(description) != project.description) {
      return Fail(problem, what + ": id, name or description differ");
    }
    if (record.projectType != project.projectType || record.deletedFlag != 0 || record.ownerUserId != kUserId) {
      return Fail(problem, what + ": type, deleted mark or owner differ");
    }
    if (files.GetProjectParentId(project.id) != project.parentId || !database.ProjectIsLive(project.id)) {
      return Fail(problem, what + ": parent differs or not live");
    }
    const int64_t found = project.parentId == kNoneId ? files.FindRootProjectByName(project.name)
                                                      : database.FindSubprojectByName(project.parentId, project.name);
    if (found != project.id) {
      return Fail(problem, what + ": not found by its name");
    }
    std::set<int64_t> expectedChildren;
    for (const Project& child : m_projects) {
      if (child.parentId == project.id) {
        expectedChildren.insert(child.id);
      }
    }
    CCoreList children;
    (void)database.ListSubprojectIds(project.id, children);
    if (AsSet(Values(children)) != expectedChildren) {
      return Fail(problem, what + ": subprojects differ");
    }
  }
  if (Text(database.GetProjectPath(m_projects[kBeta].id)) != "Alpha/Beta") {
    return Fail(problem, "path of Beta differs");
  }
  return true;
}

bool CStandardFixtureDatabase::CheckFiles(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  for (size_t p = 0; p < m_projects.size(); ++p) {
    std::set<int64_t> expected;
    for (const File& file : m_files) {
      if (file.project == p) {
        expected.insert(file.id);
      }
    }
    CCoreList ids;
    (void)database.ListFileIds(m_projects[p].id, ids);
    if (AsSet(Values(ids)) != expected) {
      return Fail(problem, std::string("files of ") + m_projects[p].name + " differ");
    }
  }
  for (const File& file : m_files) {
    const Project& project = m_projects[file.project];
    const std::string what = std::string("file ") + file.name + " (" + Id(file.id) + ")";
    CCoreDBFileRecord record;
    CCoreString name;
    CCoreString description;
    if (!database.GetFileAndTexts(file.id, &record, &name, &description)) {
      return Fail(problem, what + " cannot be read");
    }
    if (record.id != file.id || Text(name) != file.name || Text(description) != file.description ||
        record.ownerUserId != kUserId || record.deletedFlag != 0 || record.checkedOutFlag != 0) {
      return Fail(problem, what + ": id, texts, owner or flags differ");
    }
    if (record.nameChecksum != CCoreDBFileManager::NameChecksum(file.name) ||
        files.GetFileParentId(file.id) != project.id || database.FindFileByName(project.id, file.name) != file.id) {
      return Fail(problem, what + ": checksum, parent or look-up by name differ");
    }
    CCoreDBProjectRecord projectRecord;
    if (!database.GetProject(project.id, &projectRecord) || projectRecord.versionDataFileNumber < 0) {
      return Fail(problem, what + ": the project has no version data file");
    }
    CCoreList versionList;
    (void)database.ListFileVersionIds(file.id, versionList);
    const std::vector<int64_t> versionIds = Values(versionList);
    if (versionIds.size() != file.versions.size()) {
      return Fail(problem, what + ": number of versions differs");
    }
    for (size_t v = 0; v < file.versions.size(); ++v) {
      const Version& version = file.versions[v];
      const std::string versionWhat = what + " version " + std::to_string(v + 1);
      CCoreDBFileVersionRecord versionRecord;
      CCoreString comment;
      if (versionIds[v] != version.id || !database.GetFileVersionAndComment(version.id, &versionRecord, &comment)) {
        return Fail(problem, versionWhat + " missing or out of order");
      }
      if (Text(comment) != version.comment || versionRecord.versionNumber != static_cast<int32_t>(v + 1) ||
          versionRecord.userId != kUserId || versionRecord.contentCrc != version.contentCrc ||
          versionRecord.storedSize != version.contents.size() ||
          versionRecord.originalSize != version.contents.size() * 2) {
        return Fail(problem, versionWhat + ": comment, number, user, CRC or sizes differ");
      }
      std::vector<uint8_t> contents(version.contents.size() + 16);
      auto length = static_cast<int32_t>(contents.size());
      if (!files.ReadVersionContents(projectRecord.versionDataFileNumber, versionRecord.contentEntryIndex,
                                     contents.data(), &length)) {
        return Fail(problem, versionWhat + ": contents cannot be read");
      }
      contents.resize(static_cast<size_t>(length));
      if (contents != version.contents) {
        return Fail(problem, versionWhat + ": contents differ");
      }
    }
  }
  return true;
}

bool CStandardFixtureDatabase::CheckHistory(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  const int64_t alpha = m_projects[kAlpha].id;
  const int64_t delta = m_projects[kDelta].id;

  struct ExpectedLabel {
    int64_t id;
    int64_t entity;
    const char* name;
    const char* description;
    QVFileTime time;
    uint8_t flag;
    int32_t kind;
  };
  const ExpectedLabel labels[] = {
      {m_labelId, alpha, kLabelName, kLabelDescription, m_labelTime, 1, 0},
      {m_branchStartLabelId, delta, kBranchLabelName, kBranchLabelDescription, m_branchTime, 0, 3},
  };
  for (const ExpectedLabel& label : labels) {
    const std::string what = std::string("label ") + label.name + " (" + Id(label.id) + ")";
    CCoreDBLabelRecord record;
    CCoreString name;
    CCoreString description;
    if (!database.GetLabelAndTexts(label.id, &record, &name, &description)) {
      return Fail(problem, what + " cannot be read");
    }
    if (Text(name) != label.name || Text(description) != label.description || record.labelTime != label.time ||
        record.labelFlag != label.flag || record.labelKind != label.kind || record.userId != kUserId ||
        !files.LabelBelongsTo(label.entity, label.id)) {
      return Fail(problem, what + ": texts, time, flag, kind, user or entity differ");
    }
    CCoreList ids;
    (void)database.ListLabelIds(label.entity, ids);
    if (Values(ids) != std::vector<int64_t>{label.id}) {
      return Fail(problem, what + ": the entity's labels differ");
    }
  }

  struct ExpectedBranch {
    int64_t id;
    int64_t project;
    int64_t other;
    int32_t side;
  };
  const ExpectedBranch branches[] = {{m_baseBranchId, alpha, delta, 0}, {m_branchBranchId, delta, alpha, 1}};
  for (const ExpectedBranch& branch : branches) {
    const std::string what = "branch record " + Id(branch.id);
    CCoreDBBranchRecord record;
    if (!files.ReadBranchRecord(branch.id, &record)) {
      return Fail(problem, what + " cannot be read");
    }
    if (record.otherProjectId != branch.other || record.side != branch.side || record.userId != kUserId ||
        record.creationTime != m_branchTime || record.branchTime != m_branchTime ||
        record.startTime != m_branchTime || record.startLabelId != m_branchStartLabelId ||
        record.branchPointLabelId != kNoneId || record.branchKind != m_projects[kDelta].projectType) {
      return Fail(problem, what + ": fields differ");
    }
    CCoreList ids;
    (void)database.ListBranchIds(branch.project, ids);
    if (Values(ids) != std::vector<int64_t>{branch.id}) {
      return Fail(problem, what + ": the project's branch records differ");
    }
  }
  if (!database.IsBranchBase(alpha) || !database.IsBranch(delta) || database.GetBranchBaseProjectId(delta) != alpha) {
    return Fail(problem, "branch relation of Alpha and Delta not seen");
  }

  struct ExpectedMerge {
    int64_t id;
    int64_t project;
    int64_t partner;
    int32_t direction;
  };
  const ExpectedMerge merges[] = {{m_firstMergeId, delta, alpha, 0}, {m_secondMergeId, alpha, delta, 1}};
  for (const ExpectedMerge& merge : merges) {
    const std::string what = "merge record " + Id(merge.id);
    CCoreList ids;
    (void)database.ListMergeIds(merge.project, ids);
    if (Values(ids) != std::vector<int64_t>{merge.id} || files.GetMergeParentId(merge.id) != merge.project) {
      return Fail(problem, what + ": the project's merge records differ");
    }
    CCoreDBMergeRecord record;
    int64_t foundId = kNoneId;
    if (!files.FindMergeRecord(merge.partner, merge.project, m_mergeStartTime, &record, &foundId) ||
        foundId != merge.id) {
      return Fail(problem, what + " cannot be found");
    }
    if (record.direction != merge.direction || record.state != 0 || record.mergeKind != kMergeKind ||
        record.userId != kUserId || record.startTime != m_mergeStartTime || record.secondTime != m_mergeEndTime ||
        record.labelTime != m_mergeEndTime || record.latestChangeTime != m_mergeStartTime ||
        record.descriptionTextId != m_mergeDescriptionTextId || record.firstLabelId != kNoneId ||
        record.secondLabelId != kNoneId || record.completionLabelId != kNoneId) {
      return Fail(problem, what + ": fields differ");
    }
    if (database.IsMergeInProgress(merge.project)) {
      return Fail(problem, what + ": seen as in progress");
    }
  }
  CCoreString description;
  if (!database.GetText(m_mergeDescriptionTextId, &description) || Text(description) != kMergeDescription) {
    return Fail(problem, "merge description differs");
  }
  return true;
}

bool CStandardFixtureDatabase::CheckChangeSet(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBChangeSetDataManager* store = database.GetFileManager().GetChangeSetStore();
  if (store == nullptr) {
    return Fail(problem, "no change-set store");
  }
  CCoreList categories;
  if (!database.ListChangeSetCategories(categories) || Values(categories) != std::vector<int64_t>{m_categoryId}) {
    return Fail(problem, "change-set categories differ");
  }
  CCoreDBChangeSetCategoryRecord category;
  if (!store->ReadCategory(&category, m_categoryId) || category.creationTime != m_changeSetTime ||
      category.userId != kUserId || category.value != kCategoryValue || category.parentId != kNoneId ||
      Text(store->GetCategoryName(m_categoryId)) != kCategoryName) {
    return Fail(problem, "category " + Id(m_categoryId) + " differs");
  }
  CCoreString categoryDescription;
  if (!database.GetText(category.descriptionTextId, &categoryDescription) ||
      Text(categoryDescription) != kCategoryDescription) {
    return Fail(problem, "category description differs");
  }
  CCoreList changeSets;
  if (!store->ListChangeSetIds(m_categoryId, changeSets) || Values(changeSets) != std::vector<int64_t>{m_changeSetId}) {
    return Fail(problem, "change sets of the category differ");
  }
  CCoreDBChangeSetRecord changeSet;
  if (!store->ReadChangeSet(&changeSet, m_changeSetId) || changeSet.creationTime != m_changeSetTime ||
      changeSet.userId != kUserId || Text(store->GetChangeSetName(m_changeSetId)) != kChangeSetName ||
      store->GetChangeSetCategory(m_changeSetId) != m_categoryId) {
    return Fail(problem, "change set " + Id(m_changeSetId) + " differs");
  }
  CCoreString changeSetDescription;
  if (!database.GetText(changeSet.descriptionTextId, &changeSetDescription) ||
      Text(changeSetDescription) != kChangeSetDescription) {
    return Fail(problem, "change set description differs");
  }
  return true;
}

bool CStandardFixtureDatabase::CheckCounts(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  // Counters count the tree below a project: its subprojects' projects and
  // files are its own too.
  for (size_t p = 0; p < m_projects.size(); ++p) {
    const Project& project = m_projects[p];
    int32_t projects = 0;
    int32_t fileCount = 0;
    for (size_t q = 0; q < m_projects.size(); ++q) {
      for (int64_t up = m_projects[q].parentId; up != kNoneId; up = files.GetProjectParentId(up)) {
        if (up == project.id) {
          ++projects;
        }
      }
    }
    for (const File& file : m_files) {
      for (int64_t up = m_projects[file.project].id; up != kNoneId; up = files.GetProjectParentId(up)) {
        if (up == project.id) {
          ++fileCount;
        }
      }
    }
    CCoreDBAccumulationRecord counters;
    if (!database.ReadProjectCounters(project.id, &counters)) {
      return Fail(problem, std::string("counters of ") + project.name + " cannot be read");
    }
    if (counters.parentId != project.parentId || counters.projectCount != projects ||
        counters.fileCount != fileCount || counters.checkedOutCount != 0) {
      return Fail(problem, std::string("counters of ") + project.name + " differ: projects " +
                               std::to_string(counters.projectCount) + ", files " +
                               std::to_string(counters.fileCount));
    }
  }
  size_t versions = 0;
  for (const File& file : m_files) {
    versions += file.versions.size();
  }
  const std::pair<const char*, std::pair<int64_t, int64_t>> counts[] = {
      {"projects", {files.CountLiveProjects(), static_cast<int64_t>(m_projects.size())}},
      {"files", {files.CountLiveFiles(), static_cast<int64_t>(m_files.size())}},
      {"checked-out files", {files.CountCheckedOutFiles(), 0}},
      {"versions", {files.CountFileVersions(), static_cast<int64_t>(versions)}},
      {"labels", {files.CountLabels(), 2}},
      {"branch records", {files.CountBranchRecords(), 2}},
      {"merge records", {files.CountMergeRecords(), 2}},
      {"rename records", {files.CountRenameRecords(), 0}},
      {"move records", {files.CountMoveRecords(), 0}},
  };
  for (const auto& [what, values] : counts) {
    if (values.first != values.second) {
      return Fail(problem, std::string("count of ") + what + ": " + std::to_string(values.first) + ", expected " +
                               std::to_string(values.second));
    }
  }
  if (database.GetNextEntityId() < m_nextEntityId || files.GetHighestIdOfStores() >= database.GetNextEntityId()) {
    return Fail(problem, "next entity id " + Id(database.GetNextEntityId()) + " is behind the records");
  }
  return true;
}
