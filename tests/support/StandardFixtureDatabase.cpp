/*
 * Fills a database with a fixed set of projects, files, versions, labels, branches, merges,
 * renames and removals, then reads a database back and compares it with what was built. The build
 * steps run in a fixed order, since later ones use ids that earlier ones stored, and a manual
 * clock is moved between operations so their times can be told apart. Ids and times learned on the
 * way stay in the members, so the check needs an object that has been through a successful build.
 * Both halves stop at the first failure and describe it in an optional string.
 */
#include "support/StandardFixtureDatabase.h"

#include <set>
#include <utility>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "support/ClientVersionContents.h"
#include "storage/CoreCopyBranchParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBHierarchyMergeManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "support/ScopedTestClock.h"

namespace {

// Texts such as this one serve both the build and the check, so a changed text alters what is
// stored and what is expected together; a database built before the change then fails the check.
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
// Epsilon and its file were made under these names and renamed later.
constexpr const char* kEpsilonDraftName = "Epsilon draft";
constexpr const char* kTodoDraftName = "todo draft.txt";
constexpr const char* kBranchPointLabelName = "Epsilon 1";
constexpr const char* kBranchPointLabelDescription = "where Zeta branches";
constexpr const char* kZetaLabelName = "Zeta start";
constexpr const char* kZetaLabelDescription = "where Zeta left Epsilon";
constexpr const char* kEtaLabelName = "Eta start";
constexpr const char* kEtaLabelDescription = "where the copy of Zeta began";
constexpr const char* kZetaMergeLabelName = "Zeta merge";
constexpr const char* kZetaGivenLabelName = "Epsilon with Zeta";
constexpr const char* kZetaCompletionLabelName = "Zeta merged";
constexpr const char* kZetaCompletionLabelDescription = "Zeta is back in Epsilon";
constexpr const char* kZetaMergeDescription = "Zeta merged back into Epsilon";
constexpr const char* kDeletedProjectName = "Iota";
constexpr const char* kPurgedFileName = "scratch.txt";
// The projects and files BuildProjects and BuildFiles make; the rest are
// made by the later steps (Epsilon's and Theta's, or a branch's copies).
constexpr size_t kCreatedProjects = 4;
// Like kCreatedProjects this is the length of a leading part: BuildFiles takes entries 0 to 3 of
// m_files, so entries that other steps make must stay behind them.
constexpr size_t kCreatedFiles = 4;
constexpr size_t kTodo = 4;      // "todo.txt" in Epsilon
constexpr size_t kZetaTodo = 5;  // its branch copy in Zeta
constexpr size_t kEtaTodo = 6;   // and the one in Zeta's copy

// Contents unlike every other seed's, of a size that is not a round number.
std::vector<uint8_t> MakeContents(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // Without the last term the bytes would repeat every 256 positions, since 256 * 13 is a
    // multiple of 256. With it, seed 1 gives 151 at position 0 and 153 at position 256, so a block
    // read from the wrong offset shows up.
    bytes[i] = static_cast<uint8_t>((seed * 151 + i * 13 + (i >> 7)) & 0xFF);
  }
  return bytes;
}

// A version of MakeContents(seed, size) in the form a client sends it:
// compressed, then enciphered under the plain bytes' CRC-32. Empty stored
// bytes when that fails; AddVersion then reports it.
CStandardFixtureDatabase::Version MakeVersion(const char* comment, uint32_t seed, size_t size) {
  // The id stays kNoneId until AddVersion stores the one the database assigned. CRC and stored
  // bytes are set together or not at all, so empty stored bytes are a reliable sign of a failed
  // encoding.
  CStandardFixtureDatabase::Version version{comment, MakeContents(seed, size), 0, kNoneId, {}};
  CClientVersionContents client;
  if (EncodeClientContents(version.contents, &client)) {
    version.contentCrc = client.contentCrc;
    version.stored = std::move(client.stored);
  }
  return version;
}

// Copies the characters out, so the result may outlive the CCoreString, and comparing it with a
// const char* compares the text and not the pointers.
std::string Text(CCoreString text) { return text.GetBuffer(); }

// Reads each payload as an int64_t, so it fits only lists that hold ids. The list's order is kept,
// which the checks of versions and activities rely on; an empty list gives an empty vector.
std::vector<int64_t> Values(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    values.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return values;
}

// For comparisons where the order is not part of what is expected. Only membership counts: {7, 5,
// 7} and {5, 7} come out equal.
std::set<int64_t> AsSet(const std::vector<int64_t>& values) { return {values.begin(), values.end()}; }

// Returns false so that a caller can report and leave in one statement. The text is overwritten,
// not appended: when AddVersion fails inside BuildOperations, the caller's own message replaces
// the more detailed one.
bool Fail(std::string* problem, const std::string& what) {
  if (problem != nullptr) {
    *problem = what;
  }
  return false;
}

std::string Id(int64_t id) { return std::to_string(id); }

}  // namespace

CStandardFixtureDatabase::CStandardFixtureDatabase()
    : m_projects{{"Alpha", "the first root project", kNoneId, kNoneId, 0},
                 {"Beta", "a subproject of Alpha", kNoneId, kNoneId, 0},
                 {"Gamma", "the second root project", kNoneId, kNoneId, 0},
                 {"Delta", "a maintenance branch of Alpha", kNoneId, kNoneId, 1},
                 {"Epsilon", "a renamed root project", kNoneId, kNoneId, 0},
                 {"Zeta", "a branch of Epsilon", kNoneId, kNoneId, 1},
                 {"Eta", "a copy of Zeta", kNoneId, kNoneId, 1},
                 {"Theta", "a project moved below Gamma", kNoneId, kNoneId, 0}},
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
  // Each call gives a comment, a seed and a size. The seeds 1 to 12 are used once each, so
  // versions mixed up in storage are seen as different contents. The sizes run from 1 byte to
  // 65539 (65536 + 3), and the third version of readme.txt has an empty comment, which must read
  // back as empty.
  const auto version = &MakeVersion;
  m_files = {
      {"readme.txt", "what Alpha is", kAlpha, kNoneId,
       {version("first draft", 1, 300), version("spelling", 2, 310), version("", 3, 4096)}},
      {"main.cpp", "Alpha's program", kAlpha, kNoneId,
       {version("initial version", 4, 1000), version("fixes the loop", 5, 1200)}},
      {"notes.txt", "notes of Beta", kBeta, kNoneId,
       {version("notes begun", 6, 77), version("more notes", 7, 5000), version("trimmed", 8, 1)}},
      {"data.bin", "Gamma's data", kGamma, kNoneId,
       {version("data", 9, 65536 + 3), version("new data", 10, 2048)}},
      {"todo.txt", "what Epsilon plans", kEpsilon, kNoneId,
       {version("todo begun", 11, 500), version("todo in a change set", 12, 700)}},
      {"todo.txt", "what Epsilon plans", kZeta, kNoneId, {}},
      {"todo.txt", "what Epsilon plans", kEta, kNoneId, {}},
  };
  // A branch's copy has one version naming the stored contents of the
  // version current at the branch point.
  for (size_t copy : {kZetaTodo, kEtaTodo}) {
    Version branched = m_files[kTodo].versions[1];
    // The build never passes this text to the database: CheckFiles expects to find it as the
    // comment that CreateBranch and CopyBranch leave on the copied version.
    branched.comment = "Branched from version 2";
    m_files[copy].versions.push_back(branched);
  }
}

bool CStandardFixtureDatabase::Create(CCoreDBDataManager& database, const std::string& folder,
                                      std::string* problem) {
  // Installed before the database is created, so that creation too reads the fixed start time, and
  // gone on every return, failed ones included, which puts the earlier process clock back. Build
  // gets the same clock in order to move it.
  CScopedTestClock clock(kStartTime, 1000);
  if (!database.CreateDatabase(CCoreString(folder.c_str()), kDatabaseName, kDatabaseDescription)) {
    return Fail(problem, "CreateDatabase in " + folder);
  }
  return Build(database, clock.GetClock(), problem);
}

bool CStandardFixtureDatabase::Build(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                     std::string* problem) {
  if (!BuildProjects(database, clock, problem) || !BuildFiles(database, clock, problem) ||
      !BuildHistory(database, clock, problem) || !BuildChangeSet(database, clock, problem) ||
      !BuildOperations(database, clock, problem) || !BuildBranches(database, clock, problem) ||
      !BuildRemovals(database, clock, problem) || !BuildHierarchyMerge(database, clock, problem)) {
    return false;
  }
  if (!database.FlushDatabase()) {
    return Fail(problem, "FlushDatabase");
  }
  // Read after the last record is made, so it is a lower bound from then on: CheckCounts accepts a
  // higher next id, as after further work on the database, but not a lower one.
  m_nextEntityId = database.GetNextEntityId();
  return true;
}

bool CStandardFixtureDatabase::BuildProjects(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                             std::string* problem) {
  for (size_t i = 0; i < kCreatedProjects; ++i) {
    Project& project = m_projects[i];
    // Works because Alpha stands before Beta in m_projects: its id is stored in an earlier turn of
    // this loop. A parent placed after its child would still be kNoneId here, and the child would
    // become a root project.
    project.parentId = i == kBeta ? m_projects[kAlpha].id : kNoneId;
    CCoreDBProjectRecord record;
    record.creationTime = clock.GetSystemFileTime();
    record.modificationTime = record.creationTime;
    record.projectType = project.projectType;
    // Delta is made as an ordinary project that merely names its origin and the user who branched
    // it. The start label and the two branch records that tie it to Alpha are added by
    // BuildHistory, and no files are copied, so Delta stays empty.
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
  for (size_t f = 0; f < kCreatedFiles; ++f) {
    File& file = m_files[f];
    file.id = database.AddFile(m_projects[file.project].id, file.name, file.description, kUserId, nullptr);
    if (file.id == kNoneId) {
      return Fail(problem, std::string("AddFile ") + file.name);
    }
    clock.AdvanceMs(kStepMs);
  }
  // Versions round-robin over the files, so that the contents of different
  // files lie interleaved in their project's version data file.
  for (size_t round = 0; round < 3; ++round) {
    for (size_t f = 0; f < kCreatedFiles; ++f) {
      File& file = m_files[f];
      // The four files have 3, 2, 3 and 2 versions, so rounds 0 and 1 add one to each file and
      // round 2 one to readme.txt and notes.txt only: ten versions in all. In Alpha the order is
      // readme.txt, main.cpp, readme.txt, main.cpp, readme.txt. A file with a fourth version would
      // need a higher bound on the outer loop.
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

// Stores one version in its client form and writes the assigned id back into the version, where
// later steps and the check look for it. The project and the file must have their ids already. The
// database is handed the encoded bytes together with both sizes and never the plain contents, so
// CheckFiles can prove that the bytes come back as they were sent.
bool CStandardFixtureDatabase::AddVersion(CCoreDBDataManager& database, const File& file, Version* version,
                                          std::string* problem) {
  CAddFileVersionParameters parameters;
  parameters.projectId = m_projects[file.project].id;
  parameters.fileId = file.id;
  parameters.userId = kUserId;
  parameters.contentKind = 1;
  // MakeVersion has no way to report a failed encoding, so it is caught here, before an empty
  // version reaches the database.
  if (version->stored.empty()) {
    return Fail(problem, std::string("client form of a version of ") + file.name);
  }
  parameters.contentCrc = version->contentCrc;
  parameters.contents = version->stored.data();
  parameters.storedSize = static_cast<int32_t>(version->stored.size());
  parameters.originalSize = static_cast<int32_t>(version->contents.size());
  parameters.comment = CCoreString(version->comment);
  // A true result alone is not enough: without an id the version could not be found again by the
  // check.
  if (!database.AddFileVersion(&parameters) || parameters.versionId == kNoneId) {
    return Fail(problem, std::string("AddFileVersion of ") + file.name);
  }
  version->id = parameters.versionId;
  return true;
}

// Writes the label, the branch of Alpha and its finished merge record by record through the file
// manager, so each field has a known value that CheckHistory can compare. BuildBranches covers the
// same ground through the database's own operations, where the database fills in the fields.
bool CStandardFixtureDatabase::BuildHistory(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                            std::string* problem) {
  CCoreDBFileManager& files = database.GetFileManager();
  const int64_t alpha = m_projects[kAlpha].id;
  const int64_t delta = m_projects[kDelta].id;

  // The time is kept before the call, so that CheckHistory can ask for exactly this value. It also
  // expects this label to read back with flag 1 and kind 0, unlike the branch label below, which
  // has flag 0 and kind 3.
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
  // One record object serves both sides. The first copy goes under Alpha with side 0 and names
  // Delta as the other project; the second goes under Delta with side 1 and names Alpha. Times,
  // user and start label are the same in both.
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
  // Must be taken before the object is used again, since the second AddBranchRecord leaves its own
  // id in the same field.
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
  // The step between start and end makes the two times differ, so a check can tell a start time
  // stored in place of an end time. Of the four times in the record, startTime and
  // latestChangeTime take the start, secondTime and labelTime the end.
  clock.AdvanceMs(kStepMs);
  m_mergeEndTime = clock.GetSystemFileTime();
  if (!files.AddText(kMergeDescription, &m_mergeDescriptionTextId)) {
    return Fail(problem, "AddText of the merge description");
  }
  CCoreDBMergeRecord merge;
  // Gives the fields not assigned below their starting values. CheckHistory relies on this: it
  // expects completionLabelId to be kNoneId in both records, and secondLabelId in the first.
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
  merge.firstLabelId = m_branchStartLabelId;
  if (!files.AddMergeRecord(&merge, delta)) {
    return Fail(problem, "AddMergeRecord under Delta");
  }
  m_firstMergeId = merge.id;
  // The same object now becomes Alpha's half: direction 1, with Delta as partner. Start time, end
  // time and description stay as they are, which is what makes the two records a pair.
  merge.direction = 1;
  merge.partnerProjectId = delta;
  // Must be cleared because the object is reused. Otherwise Alpha's record would still name
  // Delta's start label, while CheckHistory expects no first label there and m_labelId as the
  // second.
  merge.firstLabelId = kNoneId;
  merge.secondLabelId = m_labelId;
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
  // One time serves both the category and the change set, and CheckChangeSet compares both with
  // it, so the clock must not move between the two calls.
  m_changeSetTime = clock.GetSystemFileTime();
  CCoreDBChangeSetCategoryRecord category;
  category.creationTime = m_changeSetTime;
  category.userId = kUserId;
  category.value = kCategoryValue;
  if (!store->AddCategory(&category, kCategoryName, kCategoryDescription)) {
    return Fail(problem, "AddCategory");
  }
  m_categoryId = category.id;
  // The id written to m_changeSetId is what BuildOperations selects next, so this step has to run
  // before it.
  if (!store->AddChangeSet(m_categoryId, kChangeSetName, kChangeSetDescription, m_changeSetTime, kUserId,
                           &m_changeSetId)) {
    return Fail(problem, "AddChangeSet");
  }
  clock.AdvanceMs(kStepMs);
  return true;
}

bool CStandardFixtureDatabase::BuildOperations(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                               std::string* problem) {
  Project& epsilon = m_projects[kEpsilon];
  CCoreDBProjectRecord record;
  record.creationTime = clock.GetSystemFileTime();
  record.modificationTime = record.creationTime;
  epsilon.id = database.CreateProject(kNoneId, &record, kEpsilonDraftName, epsilon.description, kUserId);
  if (epsilon.id == kNoneId) {
    return Fail(problem, "CreateProject Epsilon");
  }
  clock.AdvanceMs(kStepMs);
  File& todo = m_files[kTodo];
  todo.id = database.AddFile(epsilon.id, kTodoDraftName, todo.description, kUserId, nullptr);
  // The first version is added while no change set is selected, so it is not among the expected
  // activities; only the second version is.
  if (todo.id == kNoneId || !AddVersion(database, todo, &todo.versions[0], problem)) {
    return Fail(problem, "AddFile or first version of todo.txt");
  }
  clock.AdvanceMs(kStepMs);

  // With the change set selected each of these records an activity.
  database.SetRequestingUser(kUserId);
  database.SetSelectedChangeSet(m_changeSetId);
  const bool recorded = AddVersion(database, todo, &todo.versions[1], problem);
  clock.AdvanceMs(kStepMs);
  m_renameTime = clock.GetSystemFileTime();
  // Each call runs only if the one before succeeded. The file is renamed before the project, and
  // the activities are expected in that order. The clock stands still between the two renames, so
  // m_renameTime holds for both records.
  const bool renamed = recorded && database.RenameFile(epsilon.id, todo.id, todo.name, kUserId) &&
                       database.RenameProject(epsilon.id, epsilon.name, kUserId);
  // Comes before the test of the result, so the selection ends after a failure too. Left in place,
  // it would put the work of later steps into the change set, and CheckOperations expects exactly
  // three activities.
  database.ClearActivityContext();
  if (!renamed) {
    return Fail(problem, "check-in or renames with the change set selected");
  }
  clock.AdvanceMs(kStepMs);
  CCoreList projectRenames;
  CCoreList fileRenames;
  if (!database.ListRenameIds(epsilon.id, projectRenames) || !database.ListRenameIds(todo.id, fileRenames) ||
      Values(projectRenames).size() != 1 || Values(fileRenames).size() != 1) {
    // Each entity was renamed once, so one record apiece is required. This also makes it certain
    // that the first id taken below is the record of that rename.
    return Fail(problem, "rename records of Epsilon and todo.txt");
  }
  m_projectRenameId = Values(projectRenames)[0];
  m_fileRenameId = Values(fileRenames)[0];
  CCoreList activities;
  if (!database.GetFileManager().GetChangeSetStore()->ListActivityIds(m_changeSetId, activities)) {
    return Fail(problem, "activities of the change set");
  }
  // Kept in the order the store lists them. CheckOperations compares both the order and the
  // meaning: index 0 is the check-in, 1 the file's rename, 2 the project's.
  m_activityIds = Values(activities);
  return true;
}

bool CStandardFixtureDatabase::CopiedVersionId(CCoreDBDataManager& database, File* file) {
  CCoreList ids;
  if (file->id == kNoneId || !database.ListFileVersionIds(file->id, ids) || Values(ids).size() != 1) {
    return false;
  }
  file->versions[0].id = Values(ids)[0];
  return true;
}

// Lets the database do the work that BuildHistory does by hand: it branches Epsilon into Zeta from
// a label, copies that branch to Eta, merges Zeta back and moves a project. The order counts,
// since the branch record ids are told apart by reading Epsilon's list once after the first branch
// and again after the copy.
bool CStandardFixtureDatabase::BuildBranches(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                             std::string* problem) {
  const int64_t epsilon = m_projects[kEpsilon].id;
  m_branchPointLabelId = database.CreateLabel(epsilon, kBranchPointLabelName, kBranchPointLabelDescription, 0, 1,
                                              clock.GetSystemFileTime(), kUserId);
  if (m_branchPointLabelId == kNoneId) {
    return Fail(problem, "CreateLabel on Epsilon");
  }
  clock.AdvanceMs(kStepMs);

  // The clock has moved one step since the label was made. CheckBranches uses the difference: the
  // record's creation time must be this time, its branch time that of the label.
  m_zetaBranchTime = clock.GetSystemFileTime();
  CCoreCreateBranchParameters branch;
  branch.sourceProjectId = epsilon;
  branch.branchPointLabelId = m_branchPointLabelId;
  branch.name = m_projects[kZeta].name;
  branch.description = m_projects[kZeta].description;
  branch.kind = m_projects[kZeta].projectType;
  branch.labelName = kZetaLabelName;
  branch.labelDescription = kZetaLabelDescription;
  branch.userId = kUserId;
  if (!database.CreateBranch(&branch) || branch.newProjectId == kNoneId) {
    return Fail(problem, "CreateBranch of Epsilon");
  }
  m_projects[kZeta].id = branch.newProjectId;
  // The copied file has an id of its own, which CreateBranch does not hand back, so it is looked
  // up by name in the new project.
  m_files[kZetaTodo].id = database.FindFileByName(branch.newProjectId, m_files[kZetaTodo].name);
  if (!CopiedVersionId(database, &m_files[kZetaTodo])) {
    return Fail(problem, "the version of todo.txt in " + std::string(m_projects[m_files[kZetaTodo].project].name));
  }
  CCoreList baseRecords;
  (void)database.ListBranchIds(epsilon, baseRecords);
  // Must be read before the copy is made. At this point Epsilon has the one record of its branch
  // to Zeta; afterwards it has two, and the list alone would not say which is which.
  if (Values(baseRecords).size() != 1) {
    return Fail(problem, "branch record of Epsilon");
  }
  m_epsilonBranchRecordId = Values(baseRecords)[0];
  clock.AdvanceMs(kStepMs);

  CCoreCopyBranchParameters copy;
  // The copy is taken from Zeta, yet the checks expect Eta to have Epsilon as its base, which is
  // why its branch record is looked for under Epsilon below.
  copy.sourceProjectId = m_projects[kZeta].id;
  copy.name = m_projects[kEta].name;
  copy.description = m_projects[kEta].description;
  copy.kind = m_projects[kEta].projectType;
  copy.labelName = kEtaLabelName;
  copy.labelDescription = kEtaLabelDescription;
  copy.userId = kUserId;
  if (!database.CopyBranch(&copy) || copy.newProjectId == kNoneId) {
    return Fail(problem, "CopyBranch of Zeta");
  }
  m_projects[kEta].id = copy.newProjectId;
  m_files[kEtaTodo].id = database.FindFileByName(copy.newProjectId, m_files[kEtaTodo].name);
  if (!CopiedVersionId(database, &m_files[kEtaTodo])) {
    return Fail(problem, "the version of todo.txt in " + std::string(m_projects[m_files[kEtaTodo].project].name));
  }
  // The copy is a second branch of Epsilon.
  CCoreList allBaseRecords;
  (void)database.ListBranchIds(epsilon, allBaseRecords);
  // Of the two records now listed, the one that is not Zeta's belongs to the copy. The comparison
  // by id makes the order of the list unimportant.
  for (int64_t id : Values(allBaseRecords)) {
    if (id != m_epsilonBranchRecordId) {
      m_copyBranchRecordId = id;
    }
  }
  clock.AdvanceMs(kStepMs);

  // Zeta merged back into Epsilon.
  m_zetaMergeLabelId = database.CreateLabel(m_projects[kZeta].id, kZetaMergeLabelName, "", 0, 1,
                                            clock.GetSystemFileTime(), kUserId);
  clock.AdvanceMs(kStepMs);
  // Taken after the step that follows the label and directly before StartMerge, so this is the
  // start time that both merge records must show. The result of CreateLabel is tested only in the
  // next condition, which stops StartMerge from running without a label.
  m_zetaMergeStartTime = clock.GetSystemFileTime();
  if (m_zetaMergeLabelId == kNoneId ||
      !database.StartMerge(m_projects[kZeta].id, epsilon, m_zetaMergeLabelId, kMergeKind, kUserId)) {
    return Fail(problem, "StartMerge of Zeta into Epsilon");
  }
  clock.AdvanceMs(kStepMs);
  // The label the completion is given lies on the project merged into.
  m_zetaGivenLabelId = database.CreateLabel(epsilon, kZetaGivenLabelName, "", 0, 1, clock.GetSystemFileTime(), kUserId);
  clock.AdvanceMs(kStepMs);
  // Two labels on Epsilon play a part here: the one given, made just above, and the completion
  // label, which the call makes from the name and description passed. CheckBranches finds them in
  // different fields of the merge records.
  if (m_zetaGivenLabelId == kNoneId ||
      !database.CompleteMerge(m_projects[kZeta].id, epsilon, m_zetaGivenLabelId, kZetaCompletionLabelName,
                              kZetaCompletionLabelDescription, kZetaMergeDescription)) {
    return Fail(problem, "CompleteMerge of Zeta into Epsilon");
  }
  clock.AdvanceMs(kStepMs);

  // Theta made at the root and moved below Gamma.
  Project& theta = m_projects[kTheta];
  CCoreDBProjectRecord record;
  record.creationTime = clock.GetSystemFileTime();
  record.modificationTime = record.creationTime;
  theta.id = database.CreateProject(kNoneId, &record, theta.name, theta.description, kUserId);
  if (theta.id == kNoneId) {
    return Fail(problem, "CreateProject Theta");
  }
  clock.AdvanceMs(kStepMs);
  // The project must keep its id when it moves. CheckProjects looks Theta up under the id stored
  // at its creation, so a different id coming back counts as a failure.
  if (!database.MoveProject(theta.id, m_projects[kGamma].id, kUserId, &m_movedProjectId) ||
      m_movedProjectId != theta.id) {
    return Fail(problem, "MoveProject of Theta below Gamma");
  }
  // Set only after the move, so that the checks expect Theta among Gamma's subprojects and no
  // longer among the roots.
  theta.parentId = m_projects[kGamma].id;
  clock.AdvanceMs(kStepMs);
  return true;
}

// Leaves two kinds of removal behind: Iota, which is marked deleted but can still be read, and
// scratch.txt, which is gone altogether. Neither is added to m_projects or m_files, since those
// rows describe what must be live; their ids are kept in members for CheckRemovals.
bool CStandardFixtureDatabase::BuildRemovals(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                             std::string* problem) {
  CCoreDBProjectRecord record;
  record.creationTime = clock.GetSystemFileTime();
  record.modificationTime = record.creationTime;
  m_deletedProjectId = database.CreateProject(kNoneId, &record, kDeletedProjectName, "marked deleted", kUserId);
  if (m_deletedProjectId == kNoneId) {
    return Fail(problem, "CreateProject Iota");
  }
  clock.AdvanceMs(kStepMs);
  // Read directly before the deletion, after the clock has moved, so the deletion time differs
  // from Iota's creation time and CheckRemovals can compare it exactly.
  m_deletionTime = clock.GetSystemFileTime();
  if (!database.DeleteProject(m_deletedProjectId, false, kUserId, nullptr)) {
    return Fail(problem, "DeleteProject of Iota");
  }
  clock.AdvanceMs(kStepMs);

  // Gamma has no label after the file, so deleting it purges it.
  const int64_t gamma = m_projects[kGamma].id;
  m_purgedFileId = database.AddFile(gamma, kPurgedFileName, "purged again", kUserId, nullptr);
  if (m_purgedFileId == kNoneId) {
    return Fail(problem, "AddFile scratch.txt");
  }
  // A local row, just enough for AddVersion to find the project and the file. The file gets a
  // version, so the purge has stored contents to remove as well, and CheckCounts would see a
  // version left behind.
  File scratch{kPurgedFileName, "", kGamma, m_purgedFileId, {}};
  Version version = MakeVersion("soon gone", 13, 900);
  if (!AddVersion(database, scratch, &version, problem)) {
    return false;
  }
  clock.AdvanceMs(kStepMs);
  if (!database.DeleteFile(gamma, m_purgedFileId, kUserId)) {
    return Fail(problem, "DeleteFile of scratch.txt");
  }
  clock.AdvanceMs(kStepMs);
  return true;
}

// --- check ------------------------------------------------------------------------

bool CStandardFixtureDatabase::Check(CCoreDBDataManager& database, std::string* problem) const {
  if (!database.IsOpen()) {
    return Fail(problem, "database not open");
  }
  // The projects come first, because the later checks work with their ids and parents. CheckCounts
  // comes last and finds what the single checks do not look for, such as a surplus label or
  // record. Nothing in this object changes, so the same object can check a database again after it
  // has been closed and reopened.
  return CheckProjects(database, problem) && CheckFiles(database, problem) && CheckHistory(database, problem) &&
         CheckChangeSet(database, problem) && CheckOperations(database, problem) &&
         CheckBranches(database, problem) && CheckRemovals(database, problem) &&
         CheckHierarchyMerge(database, problem) && CheckCounts(database, problem);
}

// Compares the tree in both directions: the root list must hold exactly the expected ids, and each
// expected project must have the right texts, type, owner, parent and subprojects and be found by
// its name.
bool CStandardFixtureDatabase::CheckProjects(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  CCoreList roots;
  if (!database.CollectRootProjectIds(roots)) {
    return Fail(problem, "no root projects");
  }
  // A project marked deleted keeps its place until it is purged.
  std::set<int64_t> expectedRoots{m_deletedProjectId};
  // Alpha, Gamma, Delta, Epsilon, Zeta and Eta have no parent, so with Iota seven roots are
  // expected. Beta and Theta must not be among them.
  for (const Project& project : m_projects) {
    if (project.parentId == kNoneId) {
      expectedRoots.insert(project.id);
    }
  }
  const std::vector<int64_t> rootIds = Values(roots);
  if (AsSet(rootIds) != expectedRoots) {
    // The ids actually found go into the message, because the sets alone would not show which
    // project is missing or too many.
    std::string found;
    for (int64_t id : rootIds) {
      found += " " + Id(id);
    }
    return Fail(problem, "root project ids differ:" + found);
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
    // Root projects and subprojects are found through different look-ups, so the one that fits the
    // parent is used. For Epsilon this also shows that the look-up knows the new name and not just
    // the draft.
    const int64_t found = project.parentId == kNoneId ? files.FindRootProjectByName(project.name)
                                                      : database.FindSubprojectByName(project.parentId, project.name);
    if (found != project.id) {
      return Fail(problem, what + ": not found by its name");
    }
    // Worked out from the parent ids in the rows: Alpha must have Beta, Gamma must have Theta, and
    // the others must have none.
    std::set<int64_t> expectedChildren;
    for (const Project& child : m_projects) {
      if (child.parentId == project.id) {
        expectedChildren.insert(child.id);
      }
    }
    CCoreList children;
    (void)database.ListSubprojectIds(project.id, children);
    // The result of the listing call is ignored, because the comparison decides: an empty list is
    // right for a project without subprojects and wrong for Alpha or Gamma.
    if (AsSet(Values(children)) != expectedChildren) {
      return Fail(problem, what + ": subprojects differ");
    }
  }
  if (Text(database.GetProjectPath(m_projects[kBeta].id)) != "Alpha/Beta") {
    return Fail(problem, "path of Beta differs");
  }
  return true;
}

// Goes from the outside in: first which files each project lists, then each file's record and
// look-ups, then each version's record, and at last the stored bytes. A difference is therefore
// reported at the level where it first shows.
bool CStandardFixtureDatabase::CheckFiles(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  // Looks from the projects' side, so a surplus file is found too, such as a purged one still
  // listed in Gamma. Delta and Theta have no files, and for them the list must be empty.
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
    // The number says which data file holds the contents read below; a negative one counts as
    // none. It is required even for a file that has no versions.
    if (!database.GetProject(project.id, &projectRecord) || projectRecord.versionDataFileNumber < 0) {
      return Fail(problem, what + ": the project has no version data file");
    }
    CCoreList versionList;
    (void)database.ListFileVersionIds(file.id, versionList);
    const std::vector<int64_t> versionIds = Values(versionList);
    // Tested before the loop, which uses the same index for both lists. The copies in Zeta and Eta
    // must have one version, and merged.txt in Epsilon none.
    if (versionIds.size() != file.versions.size()) {
      return Fail(problem, what + ": number of versions differs");
    }
    for (size_t v = 0; v < file.versions.size(); ++v) {
      const Version& version = file.versions[v];
      const std::string versionWhat = what + " version " + std::to_string(v + 1);
      CCoreDBFileVersionRecord versionRecord;
      CCoreString comment;
      // The ids must come in the order of the rows, oldest first. The loop counts from 0 and
      // version numbers from 1, so index 0 must hold version number 1.
      if (versionIds[v] != version.id || !database.GetFileVersionAndComment(version.id, &versionRecord, &comment)) {
        return Fail(problem, versionWhat + " missing or out of order");
      }
      if (Text(comment) != version.comment || versionRecord.versionNumber != static_cast<int32_t>(v + 1) ||
          versionRecord.userId != kUserId || versionRecord.contentCrc != version.contentCrc ||
          versionRecord.storedSize != version.stored.size() ||
          versionRecord.originalSize != version.contents.size()) {
        return Fail(problem, versionWhat + ": comment, number, user, CRC or sizes differ");
      }
      // The buffer is 16 bytes longer than expected, so contents that are a little too long can
      // still be read and are then reported as different. For 300 stored bytes it holds 316;
      // length goes in as that capacity and comes back as the number of bytes read, to which the
      // buffer is then cut.
      std::vector<uint8_t> stored(version.stored.size() + 16);
      auto length = static_cast<int32_t>(stored.size());
      if (!files.ReadVersionContents(projectRecord.versionDataFileNumber, versionRecord.contentEntryIndex,
                                     stored.data(), &length)) {
        return Fail(problem, versionWhat + ": contents cannot be read");
      }
      stored.resize(static_cast<size_t>(length));
      std::vector<uint8_t> plain;
      // Two things are asked for: the stored bytes are exactly those that were sent, and they
      // decode to the original contents with the size and CRC taken from the database's record.
      // The second shows that the record alone is enough to read a version.
      if (stored != version.stored ||
          !DecodeClientContents(stored, static_cast<int32_t>(versionRecord.originalSize), versionRecord.contentCrc,
                                &plain) ||
          plain != version.contents) {
        return Fail(problem, versionWhat + ": contents differ");
      }
    }
  }
  return true;
}

// Compares, field by field, what BuildHistory wrote. Each table holds the values that differ
// between its rows, and the loop below it tests them together with the values that all rows share.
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
  // The last two columns are flag and kind: the ordinary label has 1 and 0, the branch's start
  // label 0 and 3.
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
    // Compared as a whole list, so each of the two projects must have this one label and no other.
    // A label that a later step put on Alpha or Delta would fail here.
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
    // All three times are the one that BuildHistory used. No branch point label is expected, since
    // none was named there; Zeta's record in CheckBranches does have one.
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
  // Asks the same relation through the database's own questions, which shows that the two records
  // written by hand are understood as a branch.
  if (!database.IsBranchBase(alpha) || !database.IsBranch(delta) || database.GetBranchBaseProjectId(delta) != alpha) {
    return Fail(problem, "branch relation of Alpha and Delta not seen");
  }

  struct ExpectedMerge {
    int64_t id;
    int64_t project;
    int64_t partner;
    int32_t direction;
    int64_t firstLabelId;
    int64_t secondLabelId;
  };
  // Delta's record has direction 0 and the start label first; Alpha's has direction 1 and the
  // release label second. The label missing on each side must read as kNoneId.
  const ExpectedMerge merges[] = {{m_firstMergeId, delta, alpha, 0, m_branchStartLabelId, kNoneId},
                                  {m_secondMergeId, alpha, delta, 1, kNoneId, m_labelId}};
  for (const ExpectedMerge& merge : merges) {
    const std::string what = "merge record " + Id(merge.id);
    CCoreList ids;
    (void)database.ListMergeIds(merge.project, ids);
    if (Values(ids) != std::vector<int64_t>{merge.id} || files.GetMergeParentId(merge.id) != merge.project) {
      return Fail(problem, what + ": the project's merge records differ");
    }
    CCoreDBMergeRecord record;
    int64_t foundId = kNoneId;
    // Both records share the start time, so the order of the two projects selects the record: the
    // partner comes first, then the project that the record lies under. The id is compared because
    // the other half of the pair would be a plausible wrong answer.
    if (!files.FindMergeRecord(merge.partner, merge.project, m_mergeStartTime, &record, &foundId) ||
        foundId != merge.id) {
      return Fail(problem, what + " cannot be found");
    }
    if (record.direction != merge.direction || record.state != 0 || record.mergeKind != kMergeKind ||
        record.userId != kUserId || record.startTime != m_mergeStartTime || record.secondTime != m_mergeEndTime ||
        record.labelTime != m_mergeEndTime || record.latestChangeTime != m_mergeStartTime ||
        record.descriptionTextId != m_mergeDescriptionTextId || record.firstLabelId != merge.firstLabelId ||
        record.secondLabelId != merge.secondLabelId || record.completionLabelId != kNoneId) {
      return Fail(problem, what + ": fields differ");
    }
    if (database.IsMergeInProgress(merge.project)) {
      return Fail(problem, what + ": seen as in progress");
    }
  }
  CCoreString description;
  // Both records name this one text, so it is read once, after the loop has shown that each refers
  // to it.
  if (!database.GetText(m_mergeDescriptionTextId, &description) || Text(description) != kMergeDescription) {
    return Fail(problem, "merge description differs");
  }
  return true;
}

// Reads the category and its change set back from the top down. Names come from the store,
// descriptions through the text ids in the records, so both ways to a text are tried. The lists
// are compared whole, so a second category or change set is an error.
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

// Checks the two traces that BuildOperations left, the rename records and the activities. The
// current names are not looked at here, since CheckProjects and CheckFiles have compared them
// already.
bool CStandardFixtureDatabase::CheckOperations(CCoreDBDataManager& database, std::string* problem) const {
  const int64_t epsilon = m_projects[kEpsilon].id;
  const File& todo = m_files[kTodo];
  const struct {
    int64_t id;
    int64_t entity;
    const char* oldName;
  } renames[] = {{m_projectRenameId, epsilon, kEpsilonDraftName}, {m_fileRenameId, todo.id, kTodoDraftName}};
  for (const auto& rename : renames) {
    const std::string what = "rename record " + Id(rename.id);
    CCoreList ids;
    (void)database.ListRenameIds(rename.entity, ids);
    if (Values(ids) != std::vector<int64_t>{rename.id}) {
      return Fail(problem, what + ": the entity's rename records differ");
    }
    CCoreDBRenameRecord record;
    CCoreString oldName;
    if (!database.GetRenameAndName(rename.id, &record, &oldName)) {
      return Fail(problem, what + " cannot be read");
    }
    // The record keeps the name that was given up, so the draft name is expected here. Both
    // renames were made at the same clock time and share m_renameTime.
    if (record.id != rename.id || record.entityId != rename.entity || record.userId != kUserId ||
        record.renameTime != m_renameTime || Text(oldName) != rename.oldName) {
      return Fail(problem, what + ": fields or old name differ");
    }
  }

  // The check-in and both renames, in the order they were made.
  CCoreDBChangeSetDataManager* store = database.GetFileManager().GetChangeSetStore();
  CCoreList activityList;
  if (store == nullptr || !store->ListActivityIds(m_changeSetId, activityList) ||
      Values(activityList) != m_activityIds) {
    return Fail(problem, "activities of change set " + Id(m_changeSetId) + " differ");
  }
  // What the two ids mean depends on the kind. For the check-in the entity is the new version and
  // the second the file; for a rename the entity is the rename record and the second the file or
  // project renamed.
  const struct {
    int32_t kind;
    int64_t entity;
    int64_t second;
  } activities[] = {{kActivityKindFileCheckIn, todo.versions[1].id, todo.id},
                    {kActivityKindFileRenamed, m_fileRenameId, todo.id},
                    {kActivityKindProjectRenamed, m_projectRenameId, epsilon}};
  // Must come before the loop, which uses one index for both lists and would run past the end of
  // the table if a fourth activity had been recorded.
  if (m_activityIds.size() != std::size(activities)) {
    return Fail(problem, "activities of change set: " + std::to_string(m_activityIds.size()) + ", expected 3");
  }
  for (size_t a = 0; a < m_activityIds.size(); ++a) {
    const std::string what = "activity " + Id(m_activityIds[a]);
    CCoreDBChangeSetActivityRecord record;
    if (!store->ReadActivity(&record, m_activityIds[a])) {
      return Fail(problem, what + " cannot be read");
    }
    if (record.activityKind != activities[a].kind || record.entityId != activities[a].entity ||
        record.secondEntityId != activities[a].second || record.userId != kUserId || record.nestedFlag != 0 ||
        store->GetActivityParent(m_activityIds[a]) != m_changeSetId) {
      return Fail(problem, what + ": kind " + std::to_string(record.activityKind) + ", entity " +
                               Id(record.entityId) + " or other fields differ");
    }
  }
  return true;
}

// Compares what CreateBranch, CopyBranch, StartMerge, CompleteMerge and MoveProject left behind.
// Where the database chose an id itself, as for the start label and the completion label, the id
// is taken from a record and the label behind it is then compared by name.
bool CStandardFixtureDatabase::CheckBranches(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  const int64_t epsilon = m_projects[kEpsilon].id;
  const int64_t zeta = m_projects[kZeta].id;
  const int64_t eta = m_projects[kEta].id;

  CCoreDBLabelRecord branchPoint;
  CCoreString name;
  CCoreString description;
  // The record is kept for its time, which the branch record below must repeat as its branch time.
  if (!database.GetLabelAndTexts(m_branchPointLabelId, &branchPoint, &name, &description) ||
      Text(name) != kBranchPointLabelName || Text(description) != kBranchPointLabelDescription ||
      !files.LabelBelongsTo(epsilon, m_branchPointLabelId)) {
    return Fail(problem, std::string("label ") + kBranchPointLabelName + " differs");
  }
  CCoreList epsilonBranches;
  (void)database.ListBranchIds(epsilon, epsilonBranches);
  CCoreDBBranchRecord base;
  // Compared as sets, because the order of the two records is not part of what is expected.
  if (AsSet(Values(epsilonBranches)) != std::set<int64_t>{m_epsilonBranchRecordId, m_copyBranchRecordId} ||
      !files.ReadBranchRecord(m_epsilonBranchRecordId, &base)) {
    return Fail(problem, "branch records of Epsilon differ");
  }
  CCoreDBLabelRecord startLabel;
  // Side 0 marks the base's half of the pair, so the other project must be Zeta. The start label
  // lies on Epsilon here, unlike Delta's, which BuildHistory put on the branch itself.
  if (base.side != 0 || base.otherProjectId != zeta || base.userId != kUserId ||
      base.creationTime != m_zetaBranchTime || base.branchTime != branchPoint.labelTime ||
      base.branchPointLabelId != m_branchPointLabelId || base.branchKind != m_projects[kZeta].projectType ||
      !database.GetLabelAndTexts(base.startLabelId, &startLabel, &name, &description) ||
      Text(name) != kZetaLabelName || !files.LabelBelongsTo(epsilon, base.startLabelId)) {
    return Fail(problem, "branch record " + Id(m_epsilonBranchRecordId) + " of Epsilon: fields differ");
  }
  if (!database.IsBranchBase(epsilon) || !database.IsBranch(zeta) ||
      database.GetBranchBaseProjectId(zeta) != epsilon) {
    return Fail(problem, "branch relation of Epsilon and Zeta not seen");
  }
  // The copy is a branch of Zeta's base, hidden.
  CCoreDBProjectRecord copy;
  CCoreDBBranchRecord copyBase;
  // Although it was copied from Zeta, Eta must name Epsilon as its base. The hidden mark is read
  // from the project record, since the branch record tested here does not show it.
  if (!files.ReadBranchRecord(m_copyBranchRecordId, &copyBase) || copyBase.side != 0 ||
      copyBase.otherProjectId != eta || copyBase.userId != kUserId || !database.IsBranch(eta) || database.GetBranchBaseProjectId(eta) != epsilon ||
      !database.GetProject(eta, &copy) || copy.hiddenFlag == 0) {
    return Fail(problem, "branch copy Eta (" + Id(eta) + ") differs");
  }

  const struct {
    int64_t project;
    int64_t partner;
    int32_t direction;
  } merges[] = {{zeta, epsilon, 0}, {epsilon, zeta, 1}};
  for (const auto& merge : merges) {
    CCoreList ids;
    (void)database.ListMergeIds(merge.project, ids);
    const std::vector<int64_t> mergeIds = Values(ids);
    const std::string what = "merge record of project " + Id(merge.project);
    CCoreDBMergeRecord record;
    CCoreString mergeDescription;
    // The first merge; the project-tree merge comes after it.
    if (mergeIds.size() != 2 || !database.ReadMergeRecord(mergeIds[0], &record)) {
      return Fail(problem, what + " missing");
    }
    if (record.direction != merge.direction || record.partnerProjectId != merge.partner || record.state != 0 ||
        record.mergeKind != kMergeKind || record.userId != kUserId || record.startTime != m_zetaMergeStartTime ||
        !database.GetText(record.descriptionTextId, &mergeDescription) ||
        Text(mergeDescription) != kZetaMergeDescription || database.IsMergeInProgress(merge.project)) {
      return Fail(problem, what + ": fields differ");
    }
    // The completion label lies on Epsilon; the first record names it
    // second, the second names it first and the merge label second.
    const int64_t completionId = merge.direction == 1 ? record.firstLabelId : record.secondLabelId;
    const int64_t mergeLabelId = merge.direction == 1 ? record.secondLabelId : record.firstLabelId;
    // Despite its name, completionLabelId does not hold the completion label. In Epsilon's record
    // (direction 1) it must be the label given to CompleteMerge, in Zeta's (direction 0) kNoneId.
    const int64_t givenId = merge.direction == 1 ? m_zetaGivenLabelId : kNoneId;
    CCoreDBLabelRecord completion;
    if (mergeLabelId != m_zetaMergeLabelId || record.completionLabelId != givenId ||
        !database.GetLabelAndTexts(completionId, &completion, &name, &description) ||
        Text(name) != kZetaCompletionLabelName || Text(description) != kZetaCompletionLabelDescription ||
        completion.labelKind != 1 || completion.labelFlag != 0 || !files.LabelBelongsTo(epsilon, completionId)) {
      return Fail(problem, what + ": labels differ");
    }
  }
  CCoreDBLabelRecord mergeLabel;
  // The label was created with the same arguments as Alpha's release label, which reads back with
  // flag 1; after the merge, 0 is expected here. It lies on Zeta, the given label on Epsilon.
  if (!database.GetLabelAndTexts(m_zetaMergeLabelId, &mergeLabel, &name, &description) ||
      Text(name) != kZetaMergeLabelName || mergeLabel.labelFlag != 0 ||
      !files.LabelBelongsTo(zeta, m_zetaMergeLabelId) || !files.LabelBelongsTo(epsilon, m_zetaGivenLabelId)) {
    return Fail(problem, std::string("label ") + kZetaMergeLabelName + " differs");
  }

  CCoreDBProjectRecord theta;
  if (m_movedProjectId != m_projects[kTheta].id || !database.GetProject(m_movedProjectId, &theta) ||
      files.GetProjectParentId(m_movedProjectId) != m_projects[kGamma].id) {
    return Fail(problem, "moved project Theta differs");
  }
  return true;
}

// A project marked deleted must still be readable with its name, the user and the time of
// deletion, but must not count as live. For the purged file the test is turned round: a successful
// read by id, or any hit by its name in Gamma, is the failure.
bool CStandardFixtureDatabase::CheckRemovals(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBProjectRecord record;
  CCoreString name;
  CCoreString description;
  if (!database.GetProjectAndTexts(m_deletedProjectId, &record, &name, &description) ||
      Text(name) != kDeletedProjectName || record.deletedFlag == 0 || record.deletedByUserId != kUserId ||
      record.deletionTime != m_deletionTime || database.ProjectIsLive(m_deletedProjectId)) {
    return Fail(problem, "deleted project Iota (" + Id(m_deletedProjectId) + ") differs");
  }
  CCoreDBFileRecord file;
  if (database.GetFileAndTexts(m_purgedFileId, &file, &name, &description) ||
      database.FindFileByName(m_projects[kGamma].id, kPurgedFileName) != kNoneId) {
    return Fail(problem, "purged file scratch.txt (" + Id(m_purgedFileId) + ") still there");
  }
  return true;
}

// Compares the counters kept for each project with numbers worked out from the rows, then the
// totals of the whole database. It relies on CheckProjects having confirmed the parent ids, since
// the climbs below follow the parents stored in the database.
bool CStandardFixtureDatabase::CheckCounts(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  // Counters count the tree below a project: its subprojects' projects and
  // files are its own too.
  for (size_t p = 0; p < m_projects.size(); ++p) {
    const Project& project = m_projects[p];
    int32_t projects = 0;
    int32_t fileCount = 0;
    for (size_t q = 0; q < m_projects.size(); ++q) {
      // Starts at the parent, so a project does not count itself, and climbs until there is no
      // parent. Beta adds one to Alpha and Theta one to Gamma; the other projects are roots and
      // add to none.
      for (int64_t up = m_projects[q].parentId; up != kNoneId; up = files.GetProjectParentId(up)) {
        if (up == project.id) {
          ++projects;
        }
      }
    }
    for (const File& file : m_files) {
      // Starts at the file's own project, so direct files count as well as those further down.
      // Alpha gets readme.txt and main.cpp of its own and notes.txt from Beta, which makes 3.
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
      // Alpha's and Delta's; Epsilon's branch point; two for each branch
      // (Zeta, Eta); the merge label, the label given to the completion and
      // the completion label.
      // the merge label, the label given to the completion and
      // the completion label; the same three of the project-tree merge.
      {"labels", {files.CountLabels(), 13}},
      {"branch records", {files.CountBranchRecords(), 6}},
      {"merge records", {files.CountMergeRecords(), 6}},
      {"rename records", {files.CountRenameRecords(), 2}},
      {"move records", {files.CountMoveRecords(), 0}},
  };
  for (const auto& [what, values] : counts) {
    if (values.first != values.second) {
      return Fail(problem, std::string("count of ") + what + ": " + std::to_string(values.first) + ", expected " +
                               std::to_string(values.second));
    }
  }
  // Two rules hold for the next id: it never falls below the value seen at the end of the build,
  // and it lies above every id in the stores. With a highest stored id of 40 it must be at least
  // 41; otherwise a new record could get an id already in use.
  if (database.GetNextEntityId() < m_nextEntityId || files.GetHighestIdOfStores() >= database.GetNextEntityId()) {
    return Fail(problem, "next entity id " + Id(database.GetNextEntityId()) + " is behind the records");
  }
  return true;
}

// --- the project-tree merge -------------------------------------------------------------
// Kept apart from the rest of the build: it comes last and adds only the two
// files, the relation, three labels and a merge record pair.

namespace {

constexpr const char* kTreeMergeFileName = "merged.txt";
constexpr const char* kTreeMergeFileDescription = "carried over by a tree merge";

}  // namespace

// Adds a file to Zeta and carries it into Epsilon by a project-tree merge, set between StartMerge
// and CompleteMerge like the first merge. It must follow BuildBranches, which makes Zeta, and
// CheckBranches counts on the tree merge being the second merge of both projects.
bool CStandardFixtureDatabase::BuildHierarchyMerge(CCoreDBDataManager& database, CPlatformManualClock& clock,
                                                   std::string* problem) {
  const int64_t zeta = m_projects[kZeta].id;
  const int64_t epsilon = m_projects[kEpsilon].id;
  // Taken a step before the file is added, so that the file falls inside the source window set
  // below. A start taken after the addition would leave it outside.
  const QVFileTime windowStart = clock.GetSystemFileTime();
  clock.AdvanceMs(kStepMs);
  m_treeMergeSourceFileId = database.AddFile(zeta, kTreeMergeFileName, kTreeMergeFileDescription, kUserId, nullptr);
  if (m_treeMergeSourceFileId == kNoneId) {
    return Fail(problem, "AddFile merged.txt to Zeta");
  }
  // The row is appended with its id known, and back() is used afresh each time, since a reference
  // kept across a push_back could be left dangling. The pointer handed to AddVersion holds,
  // because nothing is appended until the call returns.
  m_files.push_back({kTreeMergeFileName, kTreeMergeFileDescription, kZeta, m_treeMergeSourceFileId, {}});
  m_files.back().versions.push_back(MakeVersion("to be merged", 17, 700));
  if (!AddVersion(database, m_files.back(), &m_files.back().versions.back(), problem)) {
    return false;
  }
  clock.AdvanceMs(kStepMs);
  const int64_t mergeLabel = database.CreateLabel(zeta, "Tree merge", "", 0, 1, clock.GetSystemFileTime(), kUserId);
  clock.AdvanceMs(kStepMs);
  if (mergeLabel == kNoneId || !database.StartMerge(zeta, epsilon, mergeLabel, kMergeKind, kUserId)) {
    return Fail(problem, "StartMerge of the tree merge");
  }
  clock.AdvanceMs(kStepMs);
  CCoreDBHierarchyMergeManager merge;
  merge.SetFileManager(&database.GetFileManager());
  merge.SetSourceId(zeta);
  merge.SetBaseSideId(epsilon);
  merge.SetTargetId(epsilon);
  // The window runs from before the file was added to the present, and the target's window starts
  // at the same moment. The base side and the target are both Epsilon, because Zeta was branched
  // from it and is merged back into it.
  merge.SetSourceWindow(windowStart, clock.GetSystemFileTime());
  merge.SetTargetWindowStart(windowStart);
  merge.SetActingUserId(kUserId);
  if (!merge.Analyse() || merge.GetConflictCount() != 0 || !database.ApplyHierarchyMerge(&merge) ||
      merge.GetAddedFilePairs().size() != 1) {
    return Fail(problem, "project-tree merge of Zeta into Epsilon");
  }
  m_treeMergeTargetFileId = merge.GetAddedFilePairs()[0].targetFileId;
  // The target file gets a row without versions, so CheckFiles expects merged.txt in Epsilon with
  // an empty version list. The row also puts it into the file counts of CheckCounts.
  m_files.push_back({kTreeMergeFileName, kTreeMergeFileDescription, kEpsilon, m_treeMergeTargetFileId, {}});
  clock.AdvanceMs(kStepMs);
  const int64_t givenLabel = database.CreateLabel(epsilon, "Tree merged", "", 0, 1, clock.GetSystemFileTime(), kUserId);
  clock.AdvanceMs(kStepMs);
  CCoreDBMergeRecord record;
  // The id of the newest merge record of Epsilon is fetched right after the completion, while the
  // tree merge is certain to be the latest. Zeta's half of the pair is not kept.
  if (givenLabel == kNoneId ||
      !database.CompleteMerge(zeta, epsilon, givenLabel, "Tree merge done", "", "the tree merge") ||
      !database.GetLatestMergeRecord(epsilon, &record, &m_treeMergeRecordId)) {
    return Fail(problem, "CompleteMerge of the tree merge");
  }
  clock.AdvanceMs(kStepMs);
  return true;
}

bool CStandardFixtureDatabase::CheckHierarchyMerge(CCoreDBDataManager& database, std::string* problem) const {
  CCoreDBFileManager& files = database.GetFileManager();
  // The relation between the two copies of merged.txt must be readable from either end, so the
  // pair is tried in both orders. Both must show kind 2 and an open flag of 1.
  for (const auto& [entity, partner] : {std::pair{m_treeMergeSourceFileId, m_treeMergeTargetFileId},
                                        std::pair{m_treeMergeTargetFileId, m_treeMergeSourceFileId}}) {
    CCoreDBUnbasedRecord relation;
    if (!files.GetUnbasedDataByPartner(entity, partner, &relation) || relation.relationKind != 2 ||
        relation.openFlag != 1) {
      return Fail(problem, "unbased relation of merged.txt " + Id(entity) + " towards " + Id(partner));
    }
  }
  const struct {
    int64_t project;
    int64_t partner;
    int32_t direction;
  } merges[] = {{m_projects[kZeta].id, m_projects[kEpsilon].id, 0}, {m_projects[kEpsilon].id, m_projects[kZeta].id, 1}};
  for (const auto& merge : merges) {
    CCoreDBMergeRecord record;
    int64_t mergeId = kNoneId;
    // The latest record must be that of the tree merge and not the earlier merge of the same two
    // projects, and it must be finished. For Epsilon the id kept by the build proves this; for
    // Zeta no id was kept, so just the state, direction and partner are compared.
    if (!database.GetLatestMergeRecord(merge.project, &record, &mergeId) || record.state != 0 ||
        record.direction != merge.direction || record.partnerProjectId != merge.partner ||
        (merge.direction == 1 && mergeId != m_treeMergeRecordId) || database.IsMergeInProgress(merge.project)) {
      return Fail(problem, "merge record of project " + Id(merge.project) + ": the tree merge differs");
    }
  }
  return true;
}
