/*
 * Exercises path info, listing, read-only switching, tree removal, protected folders, private
 * folders and unique files against a real file system. Each test works in its own mkdtemp folder,
 * filled through Put and Link and inspected through Mode. Several tests place a symbolic link next
 * to its target, to show whether a call acts on the link or on what it points to. TearDown has to
 * cope with entries whose permissions a test took away.
 */
#include "platform/Folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PlatformFolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real folder name.
    std::string pattern = fs::temp_directory_path().string() + "/qv-tree-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    // A folder left at mode 0 could not be entered or emptied by an ordinary user. The owner bits
    // are added in the loop body, before the iterator steps down into that folder. Links are
    // skipped because fs::permissions would follow them and change the target.
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored)) {
      if (!entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(m_root, ignored);
  }

  [[nodiscard]] std::string Path(const std::string& name) const { return m_root + "/" + name; }
  void Put(const std::string& name, const std::string& contents = "x") {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << contents;
  }
  void Link(const std::string& name, const std::string& target) { fs::create_symlink(target, Path(name)); }
  // Uses lstat, so a link reports its own bits and not its target's. 07777 drops the file type,
  // and a failed lookup gives 0, the same as a file with no permissions.
  [[nodiscard]] uint32_t Mode(const std::string& name) const {
    struct stat status {};
    return lstat(Path(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }

  std::string m_root;
};

TEST_F(PlatformFolderTreeTest, PathInfoTellsKindsAndFollowsLinksWhenAsked) {
  Put("file", "12345");
  fs::create_directory(Path("folder"));
  Link("link", Path("file"));
  // A pipe is neither file, folder nor link, so it must come out as kOther.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);

  PlatformPathInfo info;
  ASSERT_EQ(PlatformGetPathInfo(Path("file"), false, &info), PlatformFileResult::kOk);
  EXPECT_EQ(info.kind, PlatformPathKind::kFile);
  EXPECT_EQ(info.size, 5u);
  EXPECT_TRUE(info.ownerWritable);
  EXPECT_NE(info.lastWrite, 0u);
  EXPECT_NE(info.creation, 0u);
  // Kept as a copy because info is reused below. A link read without following has its own inode;
  // read with following, it must match this device and inode.
  const PlatformPathInfo file = info;
  ASSERT_EQ(PlatformGetPathInfo(Path("link"), false, &info), PlatformFileResult::kOk);
  EXPECT_EQ(info.kind, PlatformPathKind::kLink);
  EXPECT_NE(info.inode, file.inode);
  ASSERT_EQ(PlatformGetPathInfo(Path("link"), true, &info), PlatformFileResult::kOk);
  EXPECT_EQ(info.kind, PlatformPathKind::kFile);
  EXPECT_EQ(info.device, file.device);
  EXPECT_EQ(info.inode, file.inode);
  ASSERT_EQ(PlatformGetPathInfo(Path("folder"), true, &info), PlatformFileResult::kOk);
  EXPECT_EQ(info.kind, PlatformPathKind::kFolder);
  EXPECT_NE(info.inode, file.inode);
  ASSERT_EQ(PlatformGetPathInfo(Path("pipe"), true, &info), PlatformFileResult::kOk);
  EXPECT_EQ(info.kind, PlatformPathKind::kOther);
  EXPECT_EQ(PlatformGetPathInfo(Path("nothing"), true, &info), PlatformFileResult::kNotFound);
  // info still held kOther from the pipe, so this shows that a failed lookup overwrites the old
  // result.
  EXPECT_EQ(info.kind, PlatformPathKind::kMissing);
  EXPECT_EQ(PlatformGetPathInfo(Path("file/below"), true, &info), PlatformFileResult::kNotFound);
}

TEST_F(PlatformFolderTreeTest, ListsEntriesAsTheyAre) {
  Put("file");
  fs::create_directory(Path("folder"));
  Link("link", Path("folder"));
  std::vector<PlatformFolderEntry> entries;
  ASSERT_EQ(PlatformListFolder(m_root + "/", &entries), PlatformFileResult::kOk);
  // Directory order is unspecified, so sorting by name makes the indexes below stable. The count
  // of three also proves that "." and ".." are left out.
  std::sort(entries.begin(), entries.end(),
            [](const PlatformFolderEntry& a, const PlatformFolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "file");
  EXPECT_EQ(entries[0].kind, PlatformPathKind::kFile);
  EXPECT_EQ(entries[1].name, "folder");
  EXPECT_EQ(entries[1].kind, PlatformPathKind::kFolder);
  EXPECT_EQ(entries[2].name, "link");
  EXPECT_EQ(entries[2].kind, PlatformPathKind::kLink);
  EXPECT_EQ(PlatformListFolder(Path("nothing"), &entries), PlatformFileResult::kNotFound);
  // The vector held three entries before the failed call, so it must have been cleared.
  EXPECT_TRUE(entries.empty());
  EXPECT_NE(PlatformListFolder(Path("file"), &entries), PlatformFileResult::kOk);
}

TEST_F(PlatformFolderTreeTest, ReadOnlyChangesWriteBitsOnlyAndNeverThroughALink) {
  Put("file");
  // Set explicitly so the result doesn't depend on the umask. Read-only turns 0664 into 0444, and
  // undoing it gives 0644: only the owner's write bit returns, not the group's.
  ASSERT_EQ(chmod(Path("file").c_str(), 0664), 0);
  ASSERT_EQ(PlatformSetReadOnly(Path("file"), true), PlatformFileResult::kOk);
  EXPECT_EQ(Mode("file"), 0444u);
  ASSERT_EQ(PlatformSetReadOnly(Path("file"), false), PlatformFileResult::kOk);
  EXPECT_EQ(Mode("file"), 0644u);
  Link("link", Path("file"));
  EXPECT_EQ(PlatformSetReadOnly(Path("link"), true), PlatformFileResult::kAccessDenied);
  EXPECT_EQ(Mode("file"), 0644u);
  EXPECT_EQ(PlatformSetReadOnly(Path("nothing"), true), PlatformFileResult::kNotFound);
}

TEST_F(PlatformFolderTreeTest, RemovesATreeButNotWhatItsLinksPointTo) {
  Put("outside/kept");
  Put("tree/a");
  Put("tree/sub/b");
  Put("tree/closed/c");
  // With mode 0 an ordinary user cannot list this folder, so the removal has to open it up before
  // it can delete c.
  ASSERT_EQ(chmod(Path("tree/closed").c_str(), 0), 0);
  Link("tree/sub/out", Path("outside"));
  Link("tree/kept-link", Path("outside/kept"));
  EXPECT_EQ(PlatformRemoveFolderTree(Path("tree")), PlatformRemoveTreeResult::kRemoved);
  // symlink_status doesn't follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_TRUE(fs::exists(Path("outside/kept")));
}

TEST_F(PlatformFolderTreeTest, RemovesNothingThatIsNotAFolder) {
  Put("outside/kept");
  Link("link", Path("outside"));
  Put("file");
  EXPECT_EQ(PlatformRemoveFolderTree(Path("link")), PlatformRemoveTreeResult::kNotFolder);
  // A trailing slash normally makes the system resolve the link to its folder, so this form must
  // be refused separately.
  EXPECT_EQ(PlatformRemoveFolderTree(Path("link") + "/"), PlatformRemoveTreeResult::kNotFolder);
  EXPECT_EQ(PlatformRemoveFolderTree(Path("file")), PlatformRemoveTreeResult::kNotFolder);
  EXPECT_EQ(PlatformRemoveFolderTree(Path("nothing")), PlatformRemoveTreeResult::kNotFolder);
  EXPECT_EQ(PlatformRemoveFolderTree(""), PlatformRemoveTreeResult::kNotFolder);
  EXPECT_TRUE(fs::exists(Path("outside/kept")));
  EXPECT_TRUE(fs::exists(Path("file")));
}

TEST_F(PlatformFolderTreeTest, RefusesProtectedFolders) {
  Put("home/marker");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string savedHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
  setenv("HOME", Path("home").c_str(), 1);
  const bool homeProtected = PlatformIsProtectedFolder(Path("home/"));
  // The root is protected because it contains the home folder, while a path inside home, checked
  // below, is not.
  const bool parentProtected = PlatformIsProtectedFolder(m_root);
  const bool rootProtected = PlatformIsProtectedFolder("/");
  const bool innerProtected = PlatformIsProtectedFolder(Path("home/marker"));
  // Starts as kRemoved so that skipping the call makes the kRefused check fail. The removal is
  // tried only once home is known to be protected, and results are checked after HOME is put back.
  PlatformRemoveTreeResult removed = PlatformRemoveTreeResult::kRemoved;
  if (homeProtected) {
    removed = PlatformRemoveFolderTree(Path("home"));
  }
  setenv("HOME", savedHome.c_str(), 1);
  EXPECT_TRUE(homeProtected);
  EXPECT_TRUE(parentProtected);
  EXPECT_TRUE(rootProtected);
  EXPECT_FALSE(innerProtected);
  EXPECT_EQ(removed, PlatformRemoveTreeResult::kRefused);
  EXPECT_TRUE(fs::exists(Path("home/marker")));
}

TEST_F(PlatformFolderTreeTest, PrivateFoldersAreMadeOrTightened) {
  ASSERT_EQ(PlatformEnsurePrivateFolder(Path("made/below")), PlatformFileResult::kOk);
  EXPECT_EQ(Mode("made/below"), 0700u);
  fs::create_directory(Path("open"));
  ASSERT_EQ(chmod(Path("open").c_str(), 0755), 0);
  ASSERT_EQ(PlatformEnsurePrivateFolder(Path("open") + "/"), PlatformFileResult::kOk);
  EXPECT_EQ(Mode("open"), 0700u);
  Link("link", Path("open"));
  // The target is already 0700, so the refusal comes from the path being a link, not from its
  // mode.
  EXPECT_EQ(PlatformEnsurePrivateFolder(Path("link")), PlatformFileResult::kAccessDenied);
}

TEST_F(PlatformFolderTreeTest, UniqueFilesAreNewAndPrivate) {
  std::string first;
  std::string second;
  ASSERT_EQ(PlatformCreateUniqueFile(m_root, "pre", ".ext", &first), PlatformFileResult::kOk);
  ASSERT_EQ(PlatformCreateUniqueFile(m_root + "/", "pre", ".ext", &second), PlatformFileResult::kOk);
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.compare(0, m_root.size() + 4, m_root + "/pre"), 0);
    // Beyond the root come one slash, three prefix characters, six generated ones and four for
    // ".ext", 14 in all.
    EXPECT_EQ(path.size(), m_root.size() + 1 + 3 + 6 + 4);
    EXPECT_EQ(path.substr(path.size() - 4), ".ext");
    EXPECT_EQ(Mode(path.substr(m_root.size() + 1)), 0600u);
  }
  // Starts non-empty to show that a failed call clears it; the slash in the prefix "a/b" is what
  // gets rejected.
  std::string path = "x";
  EXPECT_EQ(PlatformCreateUniqueFile(m_root, "a/b", "", &path), PlatformFileResult::kOther);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(PlatformCreateUniqueFile(Path("nothing"), "pre", "", &path), PlatformFileResult::kNotFound);
}

}  // namespace
