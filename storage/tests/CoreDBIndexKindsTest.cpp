/*
 * Takes every index kind through the same round trip: create the file, add one record, close, open
 * it with a new manager and find the record by id and by parent. A table pairs each file name with
 * a factory and with the meaning of its records, which decides the parent and data reference to
 * store. All kinds share one folder, so two kinds using the same file would show in the counts at
 * the end.
 */
#include "storage/CoreDBIndexKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "support/TemporaryFolder.h"

namespace {

// What a record of a kind holds, as its owner fills it.
enum class Meaning {
  kEntityUnderParent,   // an entity listed below its parent, pointing at its record
  kRootWithoutParent,   // listed under none
  kOwnParent,           // a text: its own parent
  kNoRecordOfItsOwn,    // the activity-entity index: data reference 0
};

// The manager is given as a factory, not an object, because the test needs two separate ones per
// kind: one that writes and one that reads.
struct Kind {
  const char* fileName;
  std::function<std::unique_ptr<CCoreDBIndexFileManager>()> make;
  Meaning meaning;
};

// Wraps a concrete manager type in a function returning the base pointer, so that one table can
// hold them all.
template <typename T>
std::function<std::unique_ptr<CCoreDBIndexFileManager>()> Make() {
  return [] { return std::make_unique<T>(); };
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"ProjectIndex.dat", Make<CProjectIndexFileManager>(), Meaning::kEntityUnderParent},
      {"FileIndex.dat", Make<CFileIndexFileManager>(), Meaning::kEntityUnderParent},
      {"FileVersionIndex.dat", Make<CFileVersionIndexFileManager>(), Meaning::kEntityUnderParent},
      {"LabelIndex.dat", Make<CLabelIndexFileManager>(), Meaning::kEntityUnderParent},
      {"VersionControlIndex.dat", Make<CVersionControlIndexManager>(), Meaning::kRootWithoutParent},
      {"BranchIndex.dat", Make<CBranchDataIndexFileManager>(), Meaning::kEntityUnderParent},
      {"MergeIndex.dat", Make<CMergeDataIndexFileManager>(), Meaning::kEntityUnderParent},
      {"RenameIndex.dat", Make<CRenameDataIndexFileManager>(), Meaning::kEntityUnderParent},
      {"UnbasedIndex.dat", Make<CUnbasedDataIndexFileManager>(), Meaning::kEntityUnderParent},
      {"MoveIndex.dat", Make<CMoveDataIndexFileManager>(), Meaning::kEntityUnderParent},
      {"TextDataIndex.dat", Make<CTextDataIndexFileManager>(), Meaning::kOwnParent},
      {"AccumulationIndex.dat", Make<CCoreDBAccumulationDataIndexFileManager>(), Meaning::kRootWithoutParent},
      {"ChangeSetCategoryIndex.dat", Make<CCoreDBChangeSetCategoryIndexFileManager>(), Meaning::kEntityUnderParent},
      {"ChangeSetIndex.dat", Make<CCoreDBChangeSetIndexFileManager>(), Meaning::kEntityUnderParent},
      {"ChangeSetActivityIndex.dat", Make<CCoreDBChangeSetActivityIndexFileManager>(), Meaning::kEntityUnderParent},
      {"ChangeSetActivityEntityIndex.dat", Make<CCoreDBChangeSetActivityEntityIndexFileManager>(),
       Meaning::kNoRecordOfItsOwn},
      {"ChangeSetAssociationIndex.dat", Make<CCoreDBChangeSetAssociationIndexFileManager>(),
       Meaning::kEntityUnderParent},
  };
  return kinds;
}

TEST(CoreDBIndexKindsTest, EachKindHasItsOwnFileInTheDatabaseFolderAndKeepsWhatItsRecordsMean) {
  CTemporaryFolder folder("index-kinds");
  std::string withoutSlash = folder.GetPath();
  // The owner gets the path without its last character, the separator, while the path check below
  // expects it between folder and file name, so it has to be put back on the way.
  withoutSlash.pop_back();
  CTestDatabaseOwner owner(withoutSlash);
  std::set<std::string> names;
  // Ids run on from kind to kind, 40 to 56 for the 17 kinds, so a manager that opened another
  // kind's file would not find its own id.
  int64_t nextId = 40;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.fileName);
    names.insert(kind.fileName);
    std::unique_ptr<CCoreDBIndexFileManager> index = kind.make();
    CCoreString name = index->GetFileName();
    EXPECT_EQ(std::string(name.GetBuffer()), kind.fileName);
    index->SetOwner(&owner);
    CCoreString path = index->GetFilePath();
    EXPECT_EQ(std::string(path.GetBuffer()), folder.GetPath() + kind.fileName);
    ASSERT_TRUE(index->Create());

    const int64_t id = nextId++;
    int64_t parentId = 7;
    // The reference differs with the id as well, starting at 732 + 40 = 772. These defaults stand
    // for an entity under a parent; the switch changes only what another meaning needs.
    int64_t dataReference = 732 + id;
    switch (kind.meaning) {
      case Meaning::kEntityUnderParent:
        break;
      case Meaning::kRootWithoutParent:
        parentId = kNoneId;
        break;
      case Meaning::kOwnParent:
        parentId = id;
        break;
      case Meaning::kNoRecordOfItsOwn:
        dataReference = 0;
        break;
    }
    ASSERT_TRUE(index->AddRecord(id, parentId, dataReference));
    index->Close();
    EXPECT_EQ(folder.FileSize(kind.fileName), 64 + 36);

    // A new manager has nothing in memory, so the values below must come from the file.
    std::unique_ptr<CCoreDBIndexFileManager> reopened = kind.make();
    reopened->SetOwner(&owner);
    ASSERT_TRUE(reopened->Open());
    EXPECT_EQ(reopened->GetDataReference(id), dataReference);
    EXPECT_EQ(reopened->GetParentId(id), parentId);
    // A text is read as the child of itself; a counter record is found by
    // its project id alone.
    CCoreList children;
    ASSERT_TRUE(reopened->GetChildren(parentId, children));
    EXPECT_EQ(RecordIds(children), std::vector<int64_t>{id});
  }
  // The set drops duplicates, so 17 means that no two table rows share a name.
  EXPECT_EQ(names.size(), 17u);
  // The folder listing also shows that no kind left an extra file behind after closing.
  EXPECT_EQ(folder.ListNames().size(), 17u);
}

}  // namespace
