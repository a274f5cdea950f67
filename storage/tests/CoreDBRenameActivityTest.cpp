// Renames of projects and files, the find-and-replace over a project tree,
// the sibling-name test and the change-set activities the entity
// operations record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ProjectFileRecordTestSupport.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRenameRecord.h"

namespace {

// The two users differ so that a test can tell the user passed to a rename, kept in the rename
// record, from the requesting user, kept in the activity.
constexpr int64_t kRenamingUser = 31;
constexpr int64_t kRequestingUser = 55;

// Fixture for renames and activities. Activities are recorded once SelectChangeSet has run, so the
// place of that call in a test decides what is counted: before the tree is built, the adds are
// recorded as well; after it, the list starts empty.
class RenameActivityTest : public ProjectFileRecordTest {
 protected:
  // A change set in a new category, selected for kRequestingUser.
  int64_t SelectChangeSet() {
    CCoreDBChangeSetDataManager* changeSets = Files().GetChangeSetStore();
    CCoreDBChangeSetCategoryRecord category;
    int64_t changeSetId = kNoneId;
    // The order matters: AddCategory fills category.id, which AddChangeSet needs, and a failure of
    // the first skips the second.
    if (!changeSets->AddCategory(&category, "Work", "") ||
        !changeSets->AddChangeSet(category.id, "Change", "", kRecordTestNow, kRequestingUser, &changeSetId)) {
      // The ASSERT macros need a function that returns void. This one returns an id, so it reports
      // the failure and hands back kNoneId.
      ADD_FAILURE() << "no change set";
      return kNoneId;
    }
    m_database.SetRequestingUser(kRequestingUser);
    m_database.SetSelectedChangeSet(changeSetId);
    return changeSetId;
  }

  // The parent may be a change set or an activity that groups others. A list that cannot be read
  // gives an empty vector, which the callers notice by its size.
  std::vector<CCoreDBChangeSetActivityRecord> Activities(int64_t parentId) {
    std::vector<CCoreDBChangeSetActivityRecord> activities;
    CCoreList ids;
    if (Files().GetChangeSetStore()->ListActivityIds(parentId, ids)) {
      for (const int64_t id : Values(ids)) {
        CCoreDBChangeSetActivityRecord record;
        // A record that cannot be read is reported and still pushed, so positions in the result
        // keep matching the list of ids.
        EXPECT_TRUE(Files().GetChangeSetStore()->ReadActivity(&record, id));
        activities.push_back(record);
      }
    }
    return activities;
  }

  // The result of the read is dropped. Callers compare with a text that is not empty, so one left
  // empty by a failed read shows up there.
  CCoreString Text(int64_t textId) {
    CCoreString text;
    (void)Files().GetText(textId, &text);
    return text;
  }

  CCoreString ProjectName(int64_t projectId) { return Files().GetProjectText(projectId); }
  CCoreString FileName(int64_t fileId) { return Files().GetFileNameById(fileId); }

  // The rename record ids of one project or file, empty when the list cannot be read. Callers test
  // the size or use at(0), which throws on an empty vector.
  std::vector<int64_t> Renames(int64_t entityId) {
    CCoreList ids;
    (void)Files().CollectRenameIds(entityId, ids);
    return Values(ids);
  }

  // The head of the rename record as it lies in the repository.
  CCoreDBRecordHead RawRenameHead(int64_t renameId) {
    // Goes past ReadRenameRecord: the index entry gives the place of the record, and the stored
    // bytes are decoded here. The null test comes first in the condition, so a missing entry fails
    // the check without being dereferenced.
    CCoreDBRecordHead head;
    const CCoreDBIndexRecord* entry = Files().GetRenameIndex()->FindRecord(renameId);
    std::array<uint8_t, CCoreDBRenameRecord::kSize> bytes{};
    EXPECT_TRUE(entry != nullptr && Files().ReadBytesAt(bytes, entry->dataReference) &&
                DecodeCoreDBRecordHead(bytes, &head));
    return head;
  }
};

TEST_F(RenameActivityTest, RenamingToTheCurrentNameWritesNothing) {
  const int64_t changeSet = SelectChangeSet();
  const int64_t project = NewProject(kNoneId, "Alpha");
  const int64_t file = NewFile(project, "main.c");
  // Adding the file has already recorded an activity, so the list is compared with this snapshot
  // and not with 0.
  const std::vector<CCoreDBChangeSetActivityRecord> before = Activities(changeSet);

  // A rename to the same name succeeds as having nothing to do, unlike the refused renames further
  // down, which return false.
  EXPECT_TRUE(Files().RenameProject(project, "Alpha", kRenamingUser));
  EXPECT_TRUE(Files().RenameFile(project, file, "main.c", kRenamingUser));
  EXPECT_EQ(Files().CountRenameRecords(), 0);
  EXPECT_EQ(Activities(changeSet).size(), before.size());
}

TEST_F(RenameActivityTest, ACaseChangeIsARenameThatKeepsTheOldName) {
  const int64_t project = NewProject(kNoneId, "Alpha");
  // Moves the rename 100 ticks past the creation, so that the name before it and the name after it
  // can be asked for separately.
  m_clock.SetSystemFileTime(kRecordTestNow + 100);
  ASSERT_TRUE(Files().RenameProject(project, "alpha", kRenamingUser));

  const std::vector<int64_t> renames = Renames(project);
  ASSERT_EQ(renames.size(), 1U);
  const CCoreDBRecordHead head = RawRenameHead(renames[0]);
  // Checked on the stored bytes, because kind and size belong to the storage format and must not
  // change with the class that reads them.
  EXPECT_EQ(head.kind, 8);
  EXPECT_EQ(head.size, 56);
  CCoreDBRenameRecord rename;
  ASSERT_TRUE(Files().ReadRenameRecord(renames[0], &rename));
  // Entity kind 1 marks a project; the file rename in the next test has kind 2.
  EXPECT_EQ(rename.entityKind, 1);
  EXPECT_EQ(rename.entityId, project);
  EXPECT_EQ(rename.userId, kRenamingUser);
  EXPECT_EQ(rename.renameTime, kRecordTestNow + 100);
  // The old name has a text entry of its own, so changing the project's current name cannot alter
  // the history.
  EXPECT_NE(rename.oldNameTextId, Project(project).nameTextId);
  EXPECT_EQ(Text(rename.oldNameTextId), CCoreString("Alpha"));

  EXPECT_EQ(ProjectName(project), CCoreString("alpha"));
  // The rename lies at +100. For a time before it, the old name kept in the rename record is the
  // answer. At +101 no later rename is left and the current name, passed as the third argument,
  // comes back.
  EXPECT_EQ(Files().GetNameAtTime(project, kRecordTestNow, ProjectName(project)), CCoreString("Alpha"));
  EXPECT_EQ(Files().GetNameAtTime(project, kRecordTestNow + 101, ProjectName(project)), CCoreString("alpha"));
  EXPECT_EQ(Counters(project).latestChangeTime, kRecordTestNow + 100);
}

TEST_F(RenameActivityTest, AFileRenameReplacesNameAndChecksum) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t file = NewFile(project, "old.c");
  // Taken before the rename, since the old name's text id can no longer be read from the file
  // record afterwards.
  const CCoreDBFileRecord before = File(file);
  ASSERT_TRUE(Files().RenameFile(project, file, "new.c", kRenamingUser));

  const CCoreDBFileRecord after = File(file);
  EXPECT_EQ(FileName(file), CCoreString("new.c"));
  // The checksum is derived from the name and stored beside it, so a rename has to write both or
  // the record would contradict itself.
  EXPECT_EQ(after.nameChecksum, CCoreDBFileManager::NameChecksum("new.c"));
  // The text the file used is deleted, yet the rename record below still yields "old.c". It
  // therefore cannot share that text and needs its own.
  EXPECT_TRUE(TextIsDeleted(before.nameTextId));
  // The lookup ignores case, although a rename that changes case alone is carried out as a real
  // one.
  EXPECT_EQ(Files().FindFileByName(project, "NEW.C"), file);
  const std::vector<int64_t> renames = Renames(file);
  ASSERT_EQ(renames.size(), 1U);
  CCoreString oldName;
  CCoreDBRenameRecord rename;
  ASSERT_TRUE(Files().GetRenameAndName(renames[0], &rename, &oldName));
  EXPECT_EQ(rename.entityKind, 2);
  EXPECT_EQ(oldName, CCoreString("old.c"));
}

TEST_F(RenameActivityTest, BadRenamesAreRefusedWithNothingWritten) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t other = NewProject(kNoneId, "Other");
  const int64_t file = NewFile(project, "a.c");
  EXPECT_FALSE(Files().RenameProject(kNoneId, "x", kRenamingUser));
  // The id exists but belongs to a file, so a project rename has to look at what the id stands for
  // and not just whether it is known.
  EXPECT_FALSE(Files().RenameProject(file, "x", kRenamingUser));
  // An emptied name would leave the entity without one.
  EXPECT_FALSE(Files().RenameProject(project, "", kRenamingUser));
  EXPECT_FALSE(Files().RenameFile(project, file, "", kRenamingUser));
  // A file renamed under another project would touch that project's times.
  EXPECT_FALSE(Files().RenameFile(other, file, "b.c", kRenamingUser));
  EXPECT_FALSE(Files().RenameFile(project, kNoneId, "b.c", kRenamingUser));
  // One check after all the attempts is enough: a single rename record written by any of them
  // would make the count differ from 0.
  EXPECT_EQ(Files().CountRenameRecords(), 0);
  EXPECT_EQ(ProjectName(project), CCoreString("Root"));
  EXPECT_EQ(FileName(file), CCoreString("a.c"));
}

TEST_F(RenameActivityTest, RenamesRecordActivitiesWithTheNewPath) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t sub = NewProject(root, "Sub");
  const int64_t file = NewFile(sub, "a.c");
  // Selected after the tree is built, so the adds are left out and the two renames are the whole
  // list.
  const int64_t changeSet = SelectChangeSet();

  // The project goes first. The file's activity then has to show the path with the new project
  // name, "Root/Renamed/b.c", which proves that the path is built at the time of recording.
  ASSERT_TRUE(Files().RenameProject(sub, "Renamed", kRenamingUser));
  ASSERT_TRUE(Files().RenameFile(sub, file, "b.c", kRenamingUser));

  const std::vector<CCoreDBChangeSetActivityRecord> activities = Activities(changeSet);
  ASSERT_EQ(activities.size(), 2U);
  // An activity of a rename points to the rename record first and to the renamed project or file
  // second. Kind 6 is for projects, kind 7 for files.
  struct Expected {
    int32_t kind;
    int64_t rename;
    int64_t entity;
    const char* path;
  } const expected[] = {
      {6, Renames(sub).at(0), sub, "Root/Renamed"},
      {7, Renames(file).at(0), file, "Root/Renamed/b.c"},
  };
  for (size_t i = 0; i < activities.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(activities[i].activityKind, expected[i].kind);
    EXPECT_EQ(activities[i].entityId, expected[i].rename);
    EXPECT_EQ(activities[i].secondEntityId, expected[i].entity);
    EXPECT_EQ(Text(activities[i].textId), CCoreString(expected[i].path));
    // The activity carries the user set on the database, not kRenamingUser, who was passed to the
    // call.
    EXPECT_EQ(activities[i].userId, kRequestingUser);
    EXPECT_EQ(activities[i].nestedFlag, 0);
  }
}

TEST_F(RenameActivityTest, ActivitiesNestUnderTheCurrentGroup) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t changeSet = SelectChangeSet();
  // Starts at a value that is neither kNoneId nor a real result, so a call that leaves the output
  // alone would be noticed.
  int64_t group = 99;
  ASSERT_TRUE(Files().RecordProjectActivity(root, kActivityKindProjectCheckIn, "check-in", &group));
  ASSERT_NE(group, kNoneId);
  // From here on new activities are placed under the group instead of directly under the change
  // set.
  m_database.SetCurrentActivity(group);

  ASSERT_TRUE(Files().RenameProject(root, "Top", kRenamingUser));
  const std::vector<CCoreDBChangeSetActivityRecord> nested = Activities(group);
  ASSERT_EQ(nested.size(), 1U);
  EXPECT_EQ(nested[0].nestedFlag, 1);
  EXPECT_EQ(nested[0].activityKind, 6);
  // The change set still lists one activity, the group itself. The rename is found through the
  // group and is not listed twice.
  EXPECT_EQ(Activities(changeSet).size(), 1U);
  EXPECT_EQ(Activities(changeSet)[0].secondEntityId, kNoneId);
}

TEST_F(RenameActivityTest, NothingIsRecordedWithoutASelectedChangeSet) {
  const int64_t root = NewProject(kNoneId, "Root");
  int64_t activity = 99;
  EXPECT_FALSE(Files().RecordProjectActivity(root, kActivityKindAddProjectTree, "tree", &activity));
  // The failed call still writes its output: 99 is replaced by kNoneId, so a caller does not go on
  // with an old id.
  EXPECT_EQ(activity, kNoneId);
  EXPECT_EQ(Files().RecordChangeSetActivity(4, root, kNoneId, "x"), kNoneId);
  // Recording is a side effect that may be missing; the rename succeeds without a change set.
  EXPECT_TRUE(Files().RenameProject(root, "Top", kRenamingUser));
  EXPECT_FALSE(m_database.RecordProjectActivity(root, kActivityKindAddProjectTree, "tree", &activity));
}

TEST_F(RenameActivityTest, AddsRecordTheirActivities) {
  const int64_t changeSet = SelectChangeSet();
  CCoreDBProjectRecord rootRecord;
  CCoreDBFileManager::InitProjectRecord(&rootRecord);
  // The name is stored first because the project record holds just its text id.
  ASSERT_TRUE(Files().AddText("Root", &rootRecord.nameTextId));
  ASSERT_TRUE(Files().AddProjectRecord(kNoneId, &rootRecord, nullptr));
  CCoreDBProjectRecord subRecord;
  CCoreDBFileManager::InitProjectRecord(&subRecord);
  ASSERT_TRUE(Files().AddText("Sub", &subRecord.nameTextId));
  // Needs the id that the first AddProjectRecord put into rootRecord, so the root has to be added
  // before its subproject.
  ASSERT_TRUE(Files().AddProjectRecord(rootRecord.id, &subRecord, nullptr));
  const int64_t file = NewFile(subRecord.id, "a.c");

  const std::vector<CCoreDBChangeSetActivityRecord> activities = Activities(changeSet);
  ASSERT_EQ(activities.size(), 3U);
  // For an added project or file, the second id is the project it was put into, which a root does
  // not have.
  struct Expected {
    int32_t kind;
    int64_t entity;
    int64_t second;
    const char* text;
  } const expected[] = {
      // A root project's path would be its own name: the database's is shown.
      {2, rootRecord.id, kNoneId, "Records"},
      {2, subRecord.id, rootRecord.id, "Root/Sub"},
      {3, file, subRecord.id, "Root/Sub/a.c"},
  };
  for (size_t i = 0; i < activities.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(activities[i].activityKind, expected[i].kind);
    EXPECT_EQ(activities[i].entityId, expected[i].entity);
    EXPECT_EQ(activities[i].secondEntityId, expected[i].second);
    EXPECT_EQ(Text(activities[i].textId), CCoreString(expected[i].text));
  }
}

TEST_F(RenameActivityTest, FindSiblingByNameNeverReturnsTheProjectItself) {
  const int64_t alpha = NewProject(kNoneId, "Alpha");
  const int64_t beta = NewProject(kNoneId, "Beta");
  const int64_t child = NewProject(alpha, "Child");
  const int64_t other = NewProject(alpha, "Other");
  const int64_t cousin = NewProject(beta, "Cousin");
  // The flag goes in before the table runs, because one case asks for a sibling that is marked
  // deleted and expects to find it: its name still counts as taken.
  CCoreDBProjectRecord deleted = Project(other);
  deleted.deletedFlag = 1;
  ASSERT_TRUE(Files().WriteProjectRecord(other, deleted));

  // Names match without regard to case, and candidates must have the same parent. Asking for
  // "OTHER" from Child finds Other, as both lie under Alpha, while "Cousin" is not found because
  // it lies under Beta.
  struct Case {
    const char* what;
    int64_t project;
    const char* name;
    int64_t expected;
  } const cases[] = {
      {"a root's own name", alpha, "ALPHA", kNoneId},
      {"another root", alpha, "beta", beta},
      {"a child's own name", child, "child", kNoneId},
      {"a sibling marked deleted", child, "OTHER", other},
      {"a project under another parent", child, "Cousin", kNoneId},
      {"a child is no sibling of a root", beta, "Cousin", kNoneId},
      {"no project", kNoneId, "Alpha", kNoneId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files().FindSiblingByName(c.project, c.name), c.expected);
  }
  (void)cousin;
}

// One find-and-replace over the tree Tree{ Alpha{ f1.c, g1.c, f2.c, tmp },
// Beta{ Gamma } } and what it counts.
TEST_F(RenameActivityTest, RenameInProjectTreeRefusesCollisionsAndGoesOn) {
  // The result is true when at least one name was changed. With "f" to "g", f1.c would become
  // g1.c, which exists, and is refused; f2.c becomes g2.c and is renamed, giving 1 and 1. File
  // names collide without regard to case even when the search respects it: "G1.c" is refused
  // because of g1.c. A change of case alone counts as refused here, although RenameProject accepts
  // it.
  struct Case {
    const char* what;
    const char* search;
    const char* replacement;
    bool ignoreCase;
    bool result;
    int32_t renamed;
    int32_t refused;
    const char* f2Name;
    const char* gammaName;
  } const cases[] = {
      {"a change of case alone", "alpha", "ALPHA", true, false, 0, 1, "f2.c", "Gamma"},
      {"a name emptied", "tmp", "", false, false, 0, 1, "f2.c", "Gamma"},
      {"a file name the project has", "f1", "G1", false, false, 0, 1, "f2.c", "Gamma"},
      {"one refused, the next renamed", "f", "g", false, true, 1, 1, "g2.c", "Gamma"},
      {"a sibling's name", "Alpha", "Beta", false, false, 0, 1, "f2.c", "Gamma"},
      {"deep in the tree", "GAMMA", "Delta", true, true, 1, 0, "f2.c", "Delta"},
      {"nothing matches", "zzz", "y", false, false, 0, 0, "f2.c", "Gamma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a new database, since names changed by one row would alter what the
    // next one finds.
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t tree = NewProject(kNoneId, "Tree");
    const int64_t alpha = NewProject(tree, "Alpha");
    const int64_t beta = NewProject(tree, "Beta");
    const int64_t gamma = NewProject(beta, "Gamma");
    const int64_t f1 = NewFile(alpha, "f1.c");
    const int64_t g1 = NewFile(alpha, "g1.c");
    const int64_t f2 = NewFile(alpha, "f2.c");
    const int64_t tmp = NewFile(alpha, "tmp");

    // The counts are added to, never reset.
    int32_t renamed = 10;
    int32_t refused = 20;
    EXPECT_EQ(Files().RenameInProjectTree(tree, c.search, c.replacement, c.ignoreCase, renamed, refused,
                                          kRenamingUser),
              c.result);
    EXPECT_EQ(renamed, 10 + c.renamed);
    EXPECT_EQ(refused, 20 + c.refused);
    // A refused name leaves no rename record, so the stored records must agree with the number
    // counted as renamed.
    EXPECT_EQ(Files().CountRenameRecords(), c.renamed);

    // Refused names stay; the walk went on past them.
    EXPECT_EQ(ProjectName(alpha), CCoreString("Alpha"));
    EXPECT_EQ(ProjectName(beta), CCoreString("Beta"));
    EXPECT_EQ(FileName(f1), CCoreString("f1.c"));
    EXPECT_EQ(FileName(g1), CCoreString("g1.c"));
    EXPECT_EQ(FileName(tmp), CCoreString("tmp"));
    // f2.c and Gamma are the two names that some row changes, so their expected values come from
    // the table while the others are fixed.
    EXPECT_EQ(FileName(f2), CCoreString(c.f2Name));
    EXPECT_EQ(ProjectName(gamma), CCoreString(c.gammaName));
  }
}

TEST_F(RenameActivityTest, RenameInProjectTreeOfAMissingProjectCountsNothing) {
  int32_t renamed = 0;
  int32_t refused = 0;
  // Neither the none id nor an id that no project has is counted as refused. The false result is
  // the one sign that nothing was walked.
  EXPECT_FALSE(Files().RenameInProjectTree(kNoneId, "a", "b", false, renamed, refused, kRenamingUser));
  EXPECT_FALSE(Files().RenameInProjectTree(12345, "a", "b", false, renamed, refused, kRenamingUser));
  EXPECT_EQ(renamed + refused, 0);
}

// A damaged index whose projects form a circle sent the walk into endless recursion.
TEST_F(RenameActivityTest, RenameInProjectTreeWalksACircleOnce) {
  const int64_t top = NewProject(kNoneId, "Top x");
  const int64_t below = NewProject(top, "Below x");
  // Top gets Below as its parent while Below still has Top, so following the children comes back
  // to the start.
  ASSERT_TRUE(Files().ReparentProject(top, kNoneId, below));
  int32_t renamed = 0;
  int32_t refused = 0;
  // The walk renames "Below x" to "Below", goes on to "Top x" and renames it to "Top", then meets
  // Below again and has to stop. That makes 2 renames, and neither name is emptied by the
  // replacement.
  EXPECT_TRUE(Files().RenameInProjectTree(below, " x", "", false, renamed, refused, kRenamingUser));
  EXPECT_EQ(renamed, 2);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ProjectName(top), CCoreString("Top"));
}

// Adds merge records to the rename fixture, whose change-set and text helpers these tests use as
// they are.
class MergeActivityTest : public RenameActivityTest {
 protected:
  // A completed merge of project with partner, its label fields as given.
  int64_t MergeRecord(int64_t projectId, int64_t partnerId, int64_t firstLabel, int64_t secondLabel) {
    CCoreDBMergeRecord record;
    CCoreDBFileManager::InitMergeRecord(&record);
    // A user different from the other two, so the merge's user can be recognised in the activity's
    // secondUserId.
    record.userId = 808;
    record.mergeKind = 2;
    record.startTime = kRecordTestNow + 10;
    record.secondTime = kRecordTestNow + 20;
    record.partnerProjectId = partnerId;
    record.firstLabelId = firstLabel;
    record.secondLabelId = secondLabel;
    EXPECT_TRUE(Files().AddMergeRecord(&record, projectId));
    // The id is read after the add, which receives the record by pointer and fills it in.
    return record.id;
  }
};

TEST_F(MergeActivityTest, AMergeActivityCarriesTheMergesData) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t target = NewProject(root, "Target");
  // The last argument is the project type, which the activity has to repeat as partnerType.
  const int64_t partner = NewProject(root, "Partner", 2);
  // The two labels lie in different projects and have different names, so a mix-up of the two
  // fields would show in the activity.
  const int64_t first = Files().CreateLabel(target, "At 80", "", 0, 0, kRecordTestNow, kRecordTestUser);
  const int64_t second = Files().CreateLabel(partner, "At 96", "", 0, 0, kRecordTestNow, kRecordTestUser);
  const int64_t merge = MergeRecord(target, partner, first, second);
  const int64_t changeSet = SelectChangeSet();

  int64_t activityId = kNoneId;
  ASSERT_TRUE(m_database.RecordMergeActivity(target, kActivityKindMerge, merge, &activityId));
  CCoreDBChangeSetActivityRecord activity;
  ASSERT_TRUE(Files().GetChangeSetStore()->ReadActivity(&activity, activityId));
  EXPECT_EQ(Files().GetChangeSetStore()->GetActivityParent(activityId), changeSet);
  EXPECT_EQ(activity.entityId, merge);
  EXPECT_EQ(activity.secondEntityId, target);
  // The merged project is given by its name alone, whereas the partner below appears with its full
  // path, "Root/Partner".
  EXPECT_EQ(Text(activity.textId), CCoreString("Target"));
  EXPECT_EQ(activity.mergeProjectId, target);
  EXPECT_EQ(Text(activity.partnerPathTextId), CCoreString("Root/Partner"));
  // The labels change places on the way: the activity's first label is the merge's second, "At 96"
  // of the partner, and its second is the merge's first, "At 80" of the target.
  EXPECT_EQ(Text(activity.firstLabelTextId), CCoreString("At 96"));
  EXPECT_EQ(Text(activity.secondLabelTextId), CCoreString("At 80"));
  EXPECT_EQ(activity.partnerType, 2);
  EXPECT_EQ(activity.mergeKind, 2);
  EXPECT_EQ(activity.secondUserId, 808);
  EXPECT_EQ(activity.startTime, kRecordTestNow + 10);
  EXPECT_EQ(activity.secondTime, kRecordTestNow + 20);
}

TEST_F(MergeActivityTest, WhatCannotBeReadLeavesFieldsAtTheirStart) {
  const int64_t target = NewProject(kNoneId, "Target");
  const int64_t partner = NewProject(kNoneId, "Partner");
  const int64_t noLabels = MergeRecord(target, partner, kNoneId, kNoneId);
  // The activities need a selected change set to be recorded at all. Its id is not used, because
  // the activity is read by its own id.
  SelectChangeSet();

  int64_t activityId = kNoneId;
  ASSERT_TRUE(Files().RecordMergeActivity(target, kActivityKindMerge, noLabels, &activityId));
  CCoreDBChangeSetActivityRecord activity;
  ASSERT_TRUE(Files().GetChangeSetStore()->ReadActivity(&activity, activityId));
  // The merge itself could be read, so its project is filled in. The labels it does not have stay
  // at kNoneId and cause no failure.
  EXPECT_EQ(activity.mergeProjectId, target);
  EXPECT_EQ(activity.firstLabelTextId, kNoneId);
  EXPECT_EQ(activity.secondLabelTextId, kNoneId);

  // A merge record that cannot be read still gives an activity, unfilled.
  ASSERT_TRUE(Files().RecordMergeActivity(target, kActivityKindMerge, 4242424, &activityId));
  // Reads into the record used before, which held Target as mergeProjectId. The checks for kNoneId
  // therefore also show that reading replaces old values.
  ASSERT_TRUE(Files().GetChangeSetStore()->ReadActivity(&activity, activityId));
  // The id is kept as it was given even though no merge can be read under it.
  EXPECT_EQ(activity.entityId, 4242424);
  EXPECT_EQ(activity.mergeProjectId, kNoneId);
  EXPECT_EQ(activity.partnerPathTextId, kNoneId);
  EXPECT_EQ(activity.mergeKind, 0);
}

}  // namespace
