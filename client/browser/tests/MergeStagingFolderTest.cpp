// The staging-folder rule a merge's folder must pass before it is written
// into or deleted: the folders the user or the program keeps data in, and
// those above them, are never wiped; a non-empty folder is taken only when
// an earlier staging run marked it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "client/browser/MergeStagingFolder.h"
#include "client/engines/HierarchyMergeManager.h"
#include "support/TemporaryFolder.h"

namespace {

// Builds a small tree of real folders, files and links in a temporary folder, then checks the
// verdict CheckStagingFolder gives on paths in and around it. The fixture sets up the tree and a
// list of protected folders before each test. One test runs a table of paths against that list;
// the other feeds the list from StagingProtectedFolders back into the check.
class MergeStagingFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    m_root = QString::fromStdString(m_temp.GetPath());
    // Path adds its own slash, so a trailing one here would put a double slash in every path.
    if (m_root.endsWith(QLatin1Char('/'))) m_root.chop(1);
    ASSERT_TRUE(QDir().mkpath(Path("work/project")));
    ASSERT_TRUE(QDir().mkpath(Path("data/user")));
    ASSERT_TRUE(QDir().mkpath(Path("empty")));
    ASSERT_TRUE(QDir().mkpath(Path("full")));
    ASSERT_TRUE(QDir().mkpath(Path("marked")));
    Write("full/keep.txt");
    Write("marked/staged.txt");
    Write(QStringLiteral("marked/") + QString::fromLatin1(CHierarchyMergeManager::kStagingMarkerName));
    // Neither link's own path is in the protected list, so refusing them requires following the
    // link to its target.
    ASSERT_TRUE(QFile::link(QDir::homePath(), Path("home-link")));
    ASSERT_TRUE(QFile::link(Path("work/project"), Path("work-link")));
    // One entry ends in a slash and the other does not, so both spellings must protect their
    // folder.
    m_protected = {Path("work/project") + QLatin1Char('/'), Path("data/user")};
  }

  [[nodiscard]] QString Path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
  // A failed ASSERT returns from this helper only and SetUp runs on, but the fatal failure still
  // keeps the test body from running.
  void Write(const QString& relative) const {
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }

  CTemporaryFolder m_temp{"merge-staging"};
  QString m_root;
  std::vector<QString> m_protected;
};

TEST_F(MergeStagingFolderTest, RefusesEveryFolderThatIsOrHoldsKeptDataAndTakesOnlyEmptyOrMarkedOnes) {
  struct Case {
    QString folder;
    EStagingFolderCheck expected;
  };
  // Home is not in m_protected, so its refusal must come from the check itself.
  const std::vector<Case> cases = {
      {QStringLiteral("/"), EStagingFolderCheck::kRefused},
      {QDir::homePath(), EStagingFolderCheck::kRefused},
      {QDir::homePath() + QLatin1Char('/'), EStagingFolderCheck::kRefused},
      {QStringLiteral("relative/x"), EStagingFolderCheck::kRefused},
      {QString(), EStagingFolderCheck::kRefused},
      {Path("work/project"), EStagingFolderCheck::kRefused},
      {Path("work/project/"), EStagingFolderCheck::kRefused},
      {Path("work"), EStagingFolderCheck::kRefused},
      {Path("data"), EStagingFolderCheck::kRefused},
      {m_root, EStagingFolderCheck::kRefused},
      {Path("home-link"), EStagingFolderCheck::kRefused},
      {Path("work-link/"), EStagingFolderCheck::kRefused},
      {Path("work/../work/project"), EStagingFolderCheck::kRefused},
      {Path("full"), EStagingFolderCheck::kRefused},
      {Path("marked/"), EStagingFolderCheck::kMarkedNotEmpty},
      {Path("empty"), EStagingFolderCheck::kUsable},
      {Path("missing/below"), EStagingFolderCheck::kUsable},
      // Below a working folder is not above it: a merge may stage there.
      {Path("work/project/staging"), EStagingFolderCheck::kUsable},
      // Letter case counts: this is another folder.
      {Path("Work"), EStagingFolderCheck::kUsable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    EXPECT_EQ(CheckStagingFolder(c.folder, m_protected), c.expected);
  }
  // Checking deletes nothing.
  EXPECT_TRUE(QFile::exists(Path("full/keep.txt")));
  // This folder is not refused although it holds files, so its contents must survive the check
  // too.
  EXPECT_TRUE(QFile::exists(Path("marked/staged.txt")));
}

TEST_F(MergeStagingFolderTest, TheClientsOwnFoldersAreProtectedWithoutADataManager) {
  const std::vector<QString> folders = StagingProtectedFolders(nullptr, Path("cache"));
  for (const QString& kept : folders) {
    // An empty path is refused anyway, as the table above shows, so it would prove nothing here.
    if (kept.isEmpty()) continue;
    SCOPED_TRACE(kept.toStdString());
    EXPECT_EQ(CheckStagingFolder(kept, folders), EStagingFolderCheck::kRefused);
  }
  // The cache folder is never created, and a missing folder is otherwise usable, like
  // "missing/below" above. The refusal therefore shows that the list covers it, even if the loop
  // had nothing to check.
  EXPECT_EQ(CheckStagingFolder(Path("cache"), folders), EStagingFolderCheck::kRefused);
}

}  // namespace
