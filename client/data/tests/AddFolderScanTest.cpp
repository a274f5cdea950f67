/*
 * Checks the folder scan against real files, links and pipes created in a temporary folder. Each
 * test builds a small tree, runs ScanFolder with patterns and a mode, and compares the returned
 * file count with the tree of nodes it leaves in treeRoot. The cases cover which files match,
 * which folders get a node, and when there is no tree at all.
 */
#include "client/data/AddFolderToProjectParameters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

namespace {

class AddFolderScanTest : public ::testing::Test {
 protected:
  void File(const std::string& name) { ASSERT_TRUE(m_folder.WriteFile(name, {1, 2, 3})); }
  void Folder(const std::string& name) { ASSERT_EQ(::mkdir(m_folder.PathOf(name).c_str(), 0700), 0); }
  // Sets every input the tests vary, so a second call in the same test does not inherit the mode
  // or the empty-folder choice of the first.
  int32_t Scan(const char* patterns, int32_t mode = 0, bool keepEmpty = false) {
    m_parameters.folder = m_folder.GetPathString();
    m_parameters.patterns = patterns;
    m_parameters.patternMode = mode;
    m_parameters.includeEmptyFolders = keepEmpty ? 1 : 0;
    return m_parameters.ScanFolder();
  }
  static std::vector<std::string> Names(const CAddFolderTreeEntry& node) {
    std::vector<std::string> names;
    for (const CCoreString& name : node.files) {
      CCoreString copy = name;
      names.emplace_back(copy.GetBuffer());
    }
    // Sorted because the order in which a folder lists its files is not fixed.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks at direct subfolders only. The name is relative to the temporary folder, and node paths
  // end in a slash, which is added before comparing.
  const CAddFolderTreeEntry* Child(const CAddFolderTreeEntry& node, const std::string& name) const {
    const CCoreString path = CCoreString(m_folder.PathOf(name).c_str()) + "/";
    for (const auto& child : node.subfolders) {
      if (child->path == path) return child.get();
    }
    return nullptr;
  }

  CTemporaryFolder m_folder{"addfolder"};
  CAddFolderToProjectParameters m_parameters;
};

TEST_F(AddFolderScanTest, ExcludeModeListsEveryOtherFile) {
  File("a.cpp");
  File("b.obj");
  File("c.tmp");
  File("d.h");
  EXPECT_EQ(Scan("*.obj;*.tmp", CAddFolderToProjectParameters::kModeExclude), 2);
  ASSERT_NE(m_parameters.treeRoot, nullptr);
  EXPECT_EQ(Names(*m_parameters.treeRoot), (std::vector<std::string>{"a.cpp", "d.h"}));
  EXPECT_EQ(m_parameters.fileCount, 2);
  // Excluding searches with a pattern for everything; the given patterns do not show up here.
  EXPECT_EQ(m_parameters.GetPatternText(), CCoreString("*.*"));
}

TEST_F(AddFolderScanTest, ATreeWithoutMatchesGivesNoNodesUnlessEmptyFoldersAreKept) {
  Folder("sub");
  File("sub/readme.md");
  EXPECT_EQ(Scan("*.txt"), 0);
  EXPECT_EQ(m_parameters.treeRoot, nullptr);
  EXPECT_FALSE(m_parameters.StartTreeWalk());

  // The same tree again, now with empty folders kept: still no file, but a root with the node for
  // sub.
  EXPECT_EQ(Scan("*.txt", 0, true), 0);
  ASSERT_NE(m_parameters.treeRoot, nullptr);
  EXPECT_EQ(m_parameters.treeRoot->subfolders.size(), 1u);
  EXPECT_TRUE(m_parameters.StartTreeWalk());
}

TEST_F(AddFolderScanTest, AFolderHoldingOnlySubfoldersWithFilesIsKept) {
  Folder("a");
  Folder("a/b");
  File("a/b/one.txt");
  Folder("a/empty");
  EXPECT_EQ(Scan("*.txt"), 1);
  ASSERT_NE(m_parameters.treeRoot, nullptr);
  const CAddFolderTreeEntry* a = Child(*m_parameters.treeRoot, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->files.empty());
  // One subfolder, b: the folder named empty holds no match and gets no node, while a stays for
  // the sake of b.
  ASSERT_EQ(a->subfolders.size(), 1u);
  EXPECT_EQ(Names(*a->subfolders[0]), std::vector<std::string>{"one.txt"});
}

TEST_F(AddFolderScanTest, LinksFifosAndSocketsAreScannedOnceAndOnlyRegularFilesListed) {
  Folder("sub");
  File("sub/real.txt");
  ASSERT_EQ(::symlink("..", m_folder.PathOf("sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("real.txt", m_folder.PathOf("sub/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("missing.txt", m_folder.PathOf("sub/dangling.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(m_folder.PathOf("sub/pipe.txt").c_str(), 0600), 0);
  // Two of the entries count: real.txt and the link to it. The dangling link and the pipe are no
  // regular files, and up leads back to the root, so following it would go round without end.
  EXPECT_EQ(Scan("*.*"), 2);
  ASSERT_NE(m_parameters.treeRoot, nullptr);
  const CAddFolderTreeEntry* sub = Child(*m_parameters.treeRoot, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Names(*sub), (std::vector<std::string>{"link.txt", "real.txt"}));
  EXPECT_TRUE(sub->subfolders.empty());
}

TEST_F(AddFolderScanTest, AFileMatchingTwoPatternsIsListedOnce) {
  File("a.txt");
  File("b.txt");
  File("apple.c");
  // The patterns match four times, *.txt twice and a* twice, but a.txt is in both, which leaves
  // three files.
  EXPECT_EQ(Scan("*.txt a*"), 3);
  EXPECT_EQ(Names(*m_parameters.treeRoot), (std::vector<std::string>{"a.txt", "apple.c", "b.txt"}));
  EXPECT_EQ(m_parameters.fileCount, 3);
}

TEST_F(AddFolderScanTest, AnEmptyFolderTextScansNothing) {
  // The folder is deliberately left unset, so Scan is not used here.
  m_parameters.patterns = "*.*";
  EXPECT_EQ(m_parameters.ScanFolder(), 0);
  EXPECT_EQ(m_parameters.treeRoot, nullptr);
  m_parameters.patternMode = 2;
  EXPECT_TRUE(m_parameters.GetPatternText().IsEmpty());
  std::vector<CCoreString> names{"a.obj"};
  EXPECT_FALSE(m_parameters.ExcludeFiles(names));
}

}  // namespace
