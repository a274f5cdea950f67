// The file history and how a file fills it.
#include "client/data/FileHistory.h"

#include <gtest/gtest.h>

#include "support/ProjectTreeFixture.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"

namespace client_test {
namespace {

using FileHistoryTest = ProjectTreeTest;

// The default label and version elements hold no entity, so they fall back to zero and an empty
// name, while the plain base element answers with the current clock time.
TEST_F(FileHistoryTest, ElementsWithoutEntityHaveNoTimeAndNoUser) {
  CFileHistoryElement base;
  // Dividing and multiplying by 10000 cuts the 100-nanosecond ticks down to a whole millisecond,
  // the precision expected of GetTime.
  EXPECT_EQ(base.GetTime(), m_clock.GetSystemFileTime() / 10000 * 10000);
  EXPECT_TRUE(base.GetUserName().IsEmpty());
  CFileHistoryElementLabel label;
  EXPECT_EQ(label.kind, kFileHistoryKindLabel);
  EXPECT_EQ(label.GetTime(), 0u);
  EXPECT_TRUE(label.GetUserName().IsEmpty());
  CFileHistoryElementFileVersion version;
  EXPECT_EQ(version.kind, kFileHistoryKindVersion);
  EXPECT_EQ(version.GetTime(), 0u);
  EXPECT_TRUE(version.GetUserName().IsEmpty());
}

TEST_F(FileHistoryTest, ClearFreesTheElementsButNotWhatTheyPointTo) {
  CProjectEntity* project = Root("P", 1);
  CLabelEntity* label = Label(project, "L", 5, kBaseTime + 9);
  CFileEntity* file = File(project, "a.txt", 6);
  auto owned = std::make_unique<CFileVersionEntity>();
  owned->checkInTime = kBaseTime + 3;
  // The raw pointer is taken before the move, because owned is null once the file holds the
  // version.
  CFileVersionEntity* version = owned.get();
  ASSERT_TRUE(file->AddVersionEntity(std::move(owned)));

  CFileHistory history;
  EXPECT_FALSE(history.AddElement(nullptr));
  auto labelElement = std::make_unique<CFileHistoryElementLabel>();
  labelElement->entity = label;
  ASSERT_TRUE(history.AddElement(std::move(labelElement)));
  auto versionElement = std::make_unique<CFileHistoryElementFileVersion>();
  versionElement->entity = version;
  ASSERT_TRUE(history.AddElement(std::move(versionElement)));

  // GetFirstElement starts the walk and GetNextElement continues it from a position kept in the
  // history, with null marking the end.
  CFileHistoryElement* first = history.GetFirstElement();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetTime(), kBaseTime + 9);
  CFileHistoryElement* next = history.GetNextElement();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetTime(), kBaseTime + 3);
  EXPECT_EQ(history.GetNextElement(), nullptr);

  history.Clear();
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(history.GetFirstElement(), nullptr);
  // These reads go through the project and the file, which still own the label and the version. If
  // the elements owned their entities, Clear would have destroyed both.
  EXPECT_EQ(project->FindLabelById(5), label);
  EXPECT_EQ(label->name, CCoreString("L"));
  ASSERT_EQ(file->GetVersions().size(), 1u);
  EXPECT_EQ(file->GetVersions().front()->checkInTime, kBaseTime + 3);
}

}  // namespace
}  // namespace client_test
