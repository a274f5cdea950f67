// The conversion of a project-contents block into entities, on blocks
// built here: what each kind links, and what a malformed block links.

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "ProjectContentsBuilder.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/MergeDataEntity.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace contents_test;
using Kind = CClientDataProjectSubcomponentManager;

// No element in the blocks has this id. It appears in them only as the item of a rename record
// that belongs to the root.
constexpr int64_t kRootId = 10;
constexpr uint64_t kCreated = 1000000;

// Each test starts with one empty root project in a database of its own. Blocks go in through
// Apply, and the checks read the entity lists of the root or look entities up by id in the
// database.
class ProjectContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = m_database.NewProjectEntity("Root", kCreated, "");
    root->SetEntityId(kRootId);
    // The plain pointer is taken before the move, because the database owns the root afterwards
    // and the local pointer is then empty.
    m_root = root.get();
    ASSERT_TRUE(m_database.AddRootProject(std::move(root)));
  }

  // Applies block to the root project; whether anything was linked.
  bool Apply(const Bytes& block) {
    // A new holder for each block, so nothing is carried over from one block to the next except
    // what was linked to the root. The database interface has to be set before ApplyAll, which
    // links nothing without it.
    CClientDataProjectSubcomponentManager holder(&m_manager);
    holder.databaseInterface = &m_database;
    holder.SetBuffer(block);
    return holder.ApplyAll(m_root);
  }

  // Counts only the lists of the root itself: a file with two versions and a move adds 1, not 4.
  [[nodiscard]] size_t LinkedCount() const {
    return m_root->GetSubprojects().size() + m_root->GetFiles().size() + m_root->GetLabelEntities().size() +
           m_root->GetRenameRecords().size() + m_root->GetMoveRecords().size() + m_root->GetBranchRecords().size() +
           m_root->GetMergeRecords().size();
  }

  // The order of these members matters. The folder must exist before its path goes into the
  // environment variable, the variable is set before the manager is built, and the database takes
  // the manager's address. Destruction runs in reverse, so the database goes before its manager.
  CTemporaryFolder m_folder{"client-contents"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CDataManager m_manager;
  CDatabaseInterface m_database{&m_manager};
  CProjectEntity* m_root = nullptr;
};

TEST_F(ProjectContentsTest, EveryCountZeroLinksNothing) {
  // Still a full table: seven pairs of count and offset, 56 bytes, with no elements after it.
  EXPECT_FALSE(Apply(CContentsBlock().Build()));
  EXPECT_EQ(LinkedCount(), 0u);
  // A block of no bytes at all (L = 0) links nothing either.
  EXPECT_FALSE(Apply(Bytes()));
}

// The three nested lists follow the file's texts, each behind its own count. The rename list is
// empty here, so the move is found only if a count of 0 is stepped over correctly.
TEST_F(ProjectContentsTest, AFileTakesItsVersionsAndMoves) {
  const Bytes file = FileElement(200, "a.txt",
                                 {VersionElement(1, 1, "first comment", "Alice"),
                                  VersionElement(2, 2, "second comment", "Bob")},
                                 {}, {MoveElement(9)});
  ASSERT_TRUE(Apply(CContentsBlock().Add(Kind::kFiles, file).Build()));
  ASSERT_EQ(m_root->GetFiles().size(), 1u);
  const CFileEntity& entity = *m_root->GetFiles()[0];
  EXPECT_EQ(entity.GetEntityId(), 200);
  EXPECT_TRUE(entity.name == "a.txt");
  EXPECT_TRUE(entity.comment == "comment of a.txt");
  EXPECT_EQ(entity.project, m_root);
  ASSERT_EQ(entity.GetVersions().size(), 2u);
  // Here the comment comes before the user name.
  EXPECT_TRUE(entity.GetVersions()[0]->comment == "first comment");
  EXPECT_TRUE(entity.GetVersions()[0]->userName == "Alice");
  // The record also holds 12 (number + 10) at offset 28, so a version number read from there would
  // fail this check.
  EXPECT_EQ(entity.GetVersions()[1]->versionNumber, 2);
  EXPECT_TRUE(entity.GetRenameRecords().empty());
  ASSERT_EQ(entity.GetMoveRecords().size(), 1u);
  EXPECT_EQ(entity.GetMoveRecords()[0]->GetEntityId(), 9);
  // The file is not only in the root's list but can also be found by its id in the database, as
  // the same object.
  EXPECT_EQ(m_database.FindFile(200), &entity);
}

// The same record layout occurs in two places: nested in a file, and as a kind of its own for the
// project. Here the file's record has kind 2 and item 200, the root's has kind 1 and the root's
// id, and neither may land in the other's list.
TEST_F(ProjectContentsTest, RenameRecordsReportTheirOwnerKindAndId) {
  const Bytes file = FileElement(200, "b.txt", {}, {RenameElement(5, 77, 200, 2, "old.txt")}, {});
  CContentsBlock block;
  block.Add(Kind::kFiles, file).Add(Kind::kRenames, RenameElement(6, 88, kRootId, 1, "Old Root"));
  ASSERT_TRUE(Apply(block.Build()));
  ASSERT_EQ(m_root->GetFiles().size(), 1u);
  const auto& fileRenames = m_root->GetFiles()[0]->GetRenameRecords();
  ASSERT_EQ(fileRenames.size(), 1u);
  EXPECT_EQ(fileRenames[0]->kind, 2);
  EXPECT_EQ(fileRenames[0]->itemId, 200);
  EXPECT_TRUE(fileRenames[0]->oldName == "old.txt");
  ASSERT_EQ(m_root->GetRenameRecords().size(), 1u);
  EXPECT_EQ(m_root->GetRenameRecords()[0]->kind, 1);
  EXPECT_EQ(m_root->GetRenameRecords()[0]->itemId, kRootId);
  EXPECT_EQ(m_root->GetRenameRecords()[0]->time, 88u);
}

TEST_F(ProjectContentsTest, SubprojectsLabelsBranchesAndMergesAreLinked) {
  CContentsBlock block;
  block.Add(Kind::kSubprojects, SubprojectElement(11, "Child", 0, 2))
      .Add(Kind::kSubprojects, SubprojectElement(12, "Gone", 1))
      .Add(Kind::kLabels, LabelElement(30, kCreated + 5, "L1"))
      .Add(Kind::kMoves, MoveElement(40))
      .Add(Kind::kBranchRecords, BranchElement(50, 1, 99))
      .Add(Kind::kMergeRecords, MergeElement(60, "merged it"));
  ASSERT_TRUE(Apply(block.Build()));
  ASSERT_EQ(m_root->GetSubprojects().size(), 2u);
  CProjectEntity* child = m_database.FindProject(11);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->name == "Child");
  EXPECT_TRUE(child->description == "about Child");
  EXPECT_EQ(child->accessRight, 2);
  EXPECT_EQ(child->parent, m_root);
  EXPECT_EQ(child->databaseInterface, &m_database);
  // The deleted child is counted here and still linked, which is why the list above holds two.
  EXPECT_EQ(m_root->deletedSubprojectCount, 1);
  ASSERT_EQ(m_root->GetLabelEntities().size(), 1u);
  const CLabelEntity& label = *m_root->GetLabelEntities()[0];
  EXPECT_EQ(label.GetEntityId(), 30);
  EXPECT_EQ(label.time, kCreated + 5);
  EXPECT_EQ(label.creatorId, 42);
  EXPECT_TRUE(label.comment == "why L1");
  EXPECT_TRUE(label.creatorName == "Alice");
  EXPECT_EQ(m_root->GetMoveRecords().size(), 1u);
  ASSERT_EQ(m_root->GetMergeRecords().size(), 1u);
  EXPECT_TRUE(m_root->GetMergeRecords()[0]->mergeText == "merged it");
  // The root's side-1 record is found from the child through the chain.
  CBranchDataEntity* own = child->FindOwnBranchRecord();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetEntityId(), 50);
  EXPECT_EQ(own->otherProjectId, 99);
}

// What each malformed block links: never anything outside the block.
TEST_F(ProjectContentsTest, MalformedBlocksLinkWhatFitsAndReadNothingOutside) {
  const Bytes label = LabelElement(30, kCreated, "L");
  const Bytes twoLabels = Join(label, LabelElement(31, kCreated, "M"));
  struct Case {
    const char* name;
    Bytes block;
    size_t linked;
  };
  std::vector<Case> cases;
  {
    Bytes block = CContentsBlock().Add(Kind::kLabels, label).Build();
    // A table entry is 8 bytes, the count and then the offset, so + 4 reaches the offset of the
    // labels.
    SetFrameInt32(block.data(), 8 * Kind::kLabels + 4, 1 << 30);
    cases.push_back({"offset past the block", block, 0});
  }
  {
    Bytes block = CContentsBlock().Add(Kind::kLabels, label).Build();
    // Offsets count from the end of the 56-byte table, so -60 would point 4 bytes before the block
    // itself.
    SetFrameInt32(block.data(), 8 * Kind::kLabels + 4, -60);
    cases.push_back({"negative offset", block, 0});
  }
  // The first label is whole and is linked; the other eight announced ones have no bytes left.
  cases.push_back({"count past the records", CContentsBlock().Add(Kind::kLabels, label).SetCount(Kind::kLabels, 9).Build(), 1});
  cases.push_back({"negative count", CContentsBlock().Add(Kind::kLabels, twoLabels).SetCount(Kind::kLabels, -2).Build(), 0});
  {
    Bytes element = label;
    SetFrameInt32(element.data(), 58, 1000);  // the name's count runs past the block
    cases.push_back({"a text past its record", CContentsBlock().Add(Kind::kLabels, element).Build(), 0});
  }
  {
    Bytes file = FileElement(200, "f", {VersionElement(1, 1, "c", "u")}, {}, {});
    // The version count lies right behind the fixed 106 bytes of the file and its two texts,
    // including the zeros that pad them.
    const size_t countAt = 106 + Texts({"f", "comment of f"}).size();
    SetFrameInt32(file.data(), static_cast<int32_t>(countAt), INT32_MAX);
    cases.push_back({"a file announcing 2^31 - 1 versions", CContentsBlock().Add(Kind::kFiles, file).Build(), 1});
    // The same four bytes read as an unsigned number are 2^31, the count in the case's name; as a
    // signed number they are negative.
    SetFrameInt32(file.data(), static_cast<int32_t>(countAt), INT32_MIN);
    cases.push_back({"a file announcing 2^31 versions", CContentsBlock().Add(Kind::kFiles, file).Build(), 1});
  }
  {
    // Labels declared over the files' bytes: read as labels, within the block.
    const Bytes file = FileElement(200, "f", {}, {}, {});
    Bytes block = CContentsBlock().Add(Kind::kFiles, file).Add(Kind::kLabels, label).Build();
    // Offset 0 is where the file's bytes begin, so both kinds read the same bytes. The limit of 2
    // allows the file and at most one label made from them.
    SetFrameInt32(block.data(), 8 * Kind::kLabels + 4, 0);
    cases.push_back({"overlapping kinds", block, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use the ids 30 and 200 again, and an entity that is already known is not linked
    // twice, so what the last case left must go first.
    m_root->Unload();
    Apply(c.block);
    // The number is an upper limit, since a malformed record may be dropped whole. What Apply
    // returns is not checked for the same reason.
    EXPECT_LE(LinkedCount(), c.linked);
    if (c.linked == 0) {
      EXPECT_EQ(LinkedCount(), 0u);
    }
  }
}

// The block has one element of each of the seven kinds, so the whole links 7, and any cut that
// loses a record shows as a smaller count.
TEST_F(ProjectContentsTest, ABlockCutAtEveryLengthLinksOnlyWholeRecords) {
  CContentsBlock block;
  block.Add(Kind::kSubprojects, SubprojectElement(11, "Child"))
      .Add(Kind::kFiles, FileElement(200, "a", {VersionElement(1, 1, "c", "u")}, {RenameElement(5, 1, 200, 2, "o")},
                                     {MoveElement(9)}))
      .Add(Kind::kLabels, LabelElement(30, kCreated, "L"))
      .Add(Kind::kRenames, RenameElement(6, 1, kRootId, 1, "R"))
      .Add(Kind::kMoves, MoveElement(40))
      .Add(Kind::kBranchRecords, BranchElement(50, 0, 99))
      .Add(Kind::kMergeRecords, MergeElement(60, "m"));
  const Bytes whole = block.Build();
  ASSERT_TRUE(Apply(whole));
  EXPECT_EQ(LinkedCount(), 7u);
  // The merge record and its text are last: a cut into the text's record
  // (not just the zeros after its terminator) never leaves all seven.
  const size_t lastTextEnd = whole.size() - 3;
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    // Without this the seven entities of the whole block would still be linked and every cut would
    // appear to give 7.
    m_root->Unload();
    // The cut is a copy that holds exactly length bytes, so a read beyond the cut also leaves the
    // buffer.
    Apply(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_EQ(LinkedCount() == 7u, length >= lastTextEnd);
  }
}

TEST_F(ProjectContentsTest, NothingIsLinkedWithoutDatabaseInterface) {
  CClientDataProjectSubcomponentManager holder(&m_manager);
  holder.SetBuffer(CContentsBlock().Add(Kind::kLabels, LabelElement(30, kCreated, "L")).Build());
  EXPECT_FALSE(holder.ApplyAll(m_root));
  // The holder keeps its valid block and now has its database, so the missing project is the only
  // reason left for the second refusal.
  holder.databaseInterface = &m_database;
  EXPECT_FALSE(holder.ApplyAll(nullptr));
  EXPECT_EQ(LinkedCount(), 0u);
}

}  // namespace

namespace {

// Regression: a child or label made here before the first load came twice.
TEST_F(ProjectContentsTest, EntitiesKnownAlreadyAreNotLinkedTwice) {
  // Child 11 and label 30 exist before the block is applied, and the block brings both again under
  // the same ids.
  auto child = m_database.NewProjectEntity("Child", kCreated, "");
  child->SetEntityId(11);
  ASSERT_TRUE(m_root->AddSubprojectEntity(std::move(child)));
  auto label = std::make_unique<CLabelEntity>();
  label->SetEntityId(30);
  label->name = "L1";
  ASSERT_TRUE(m_root->AddLabelEntity(std::move(label)));
  CContentsBlock block;
  block.Add(Kind::kSubprojects, SubprojectElement(11, "Child"))
      .Add(Kind::kSubprojects, SubprojectElement(12, "New"))
      .Add(Kind::kLabels, LabelElement(30, kCreated, "L1"));
  // True because of subproject 12, the one new element. The root then has 11 and 12, and still its
  // single label.
  EXPECT_TRUE(Apply(block.Build()));
  EXPECT_EQ(m_root->GetSubprojects().size(), 2u);
  EXPECT_EQ(m_root->GetLabelEntities().size(), 1u);
}

}  // namespace
