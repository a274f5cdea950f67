/*
 * Exercises the path, folder and file helpers, the pure text ones through tables of inputs and the
 * others on real files in a temporary folder. The fixture builds files, folders, links and
 * read-only entries there, and a test then calls a helper and looks at the disk itself to see what
 * changed. Tests on links put something outside the tree they work on and check that it survives.
 * Data folders, the home folder and the trash are found through environment variables, which a
 * CScopedEnvironment has to set before the helper is called.
 */
#include "foundation/PathHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Folder.h"
#include "support/ScopedEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Copies the text into a std::string while the parameter is still alive, so a temporary returned
// by a helper can be passed straight in.
std::string Text(CCoreString s) { return s.GetBuffer(); }

// The texts of a list of CCoreStrings, sorted.
std::vector<std::string> Texts(CCoreList& list) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    // The list hands out untyped entries, so this cast holds only for lists filled with strings.
    texts.push_back(Text(*static_cast<CCoreString*>(list.GetAt(i))));
  }
  // A folder is read in no fixed order, so the texts are sorted to make them comparable. The sort
  // goes by byte value, which puts "B.TXT" before "a.txt".
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A temporary folder with verbs for what lies in it.
class PathHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("qv-paths-" + std::to_string(random()) + std::to_string(random()));
    // False also means that the folder already existed, so a test does not start among the files
    // of another run.
    ASSERT_TRUE(fs::create_directory(m_root));
  }

  void TearDown() override {
    std::error_code ignored;
    // Entries cannot be removed from a folder that lacks the write permission, and a test may
    // leave one like that behind. The owner's rights are added to a folder before the iterator
    // steps down into it.
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored)) {
      // Changing permissions follows a link to its target, which may lie elsewhere or be missing,
      // so links are left out.
      if (!entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(m_root, ignored);
  }

  [[nodiscard]] std::string Path(const std::string& name) const { return (m_root / name).string(); }
  [[nodiscard]] std::string Root() const { return m_root.string(); }

  // Creates the folders above the file as needed and replaces an existing file. Binary mode stores
  // the contents unchanged, which the size and CRC tests depend on.
  void Put(const std::string& name, const std::string& contents = "x") {
    fs::create_directories((m_root / name).parent_path());
    std::ofstream(Path(name), std::ios::binary) << contents;
  }
  void Folder(const std::string& name) { fs::create_directories(m_root / name); }
  // The target is stored as given and need not exist, which is how a dangling link is made.
  void Link(const std::string& name, const std::string& target) { fs::create_symlink(target, m_root / name); }
  // Looks at the entry itself without following it, so a dangling link exists here although
  // PathExists denies it.
  [[nodiscard]] bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(m_root / name)); }
  // Takes the write bit from owner, group and others and leaves the remaining bits as they are.
  void ReadOnly(const std::string& name) {
    fs::permissions(m_root / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  fs::path m_root;
};

TEST(PathTextTest, SplitsAndJoinsPaths) {
  // The first argument is treated as a folder: "/work" keeps its last part and the name is added
  // behind it, with a separator put in only where none is there. An empty folder gives an empty
  // path, not the bare name.
  EXPECT_EQ(Text(ReplaceFileNameInPath("/work", "a.txt")), "/work/a.txt");
  EXPECT_EQ(Text(ReplaceFileNameInPath("/work/", "a.txt")), "/work/a.txt");
  EXPECT_TRUE(ReplaceFileNameInPath("", "a.txt").IsEmpty());

  // Separators at the end do not count, so "/work//" has the name "work" and the parent "/". A
  // parent keeps its closing slash. The extension starts at the last dot: "a.tar.gz" splits into
  // "a.tar" and ".gz", and ".profile" is an extension with an empty title.
  const struct {
    const char* path;
    const char* name;
    const char* parent;
    const char* title;
    const char* extension;
  } cases[] = {
      {"/work/Sub/", "Sub", "/work/", "Sub", ""},
      {"/work/a.tar.gz", "a.tar.gz", "/work/", "a.tar", ".gz"},
      {"/work//", "work", "/", "work", ""},
      {"/a", "a", "/", "a", ""},
      {"/", "", "/", "", ""},
      {"name.txt", "name.txt", "", "name", ".txt"},
      {"rel/.profile", ".profile", "rel/", "", ".profile"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Text(GetFileNameWithExtension(c.path)), c.name);
    EXPECT_EQ(Text(GetParentFolder(c.path)), c.parent);
    EXPECT_EQ(Text(GetFileTitle(c.path)), c.title);
    EXPECT_EQ(Text(GetFileExtension(c.path)), c.extension);
  }
}

TEST(PathTextTest, TrailingSeparatorsAreSlashes) {
  CCoreString path("/work");
  // The return value tells whether the path was changed, not whether it now ends in a separator,
  // so a second call on the same path gives false.
  EXPECT_TRUE(AddTrailingPathSeparator(path));
  EXPECT_EQ(Text(path), "/work/");
  EXPECT_FALSE(AddTrailingPathSeparator(path));
  path = "/work///";
  EXPECT_TRUE(RemoveTrailingPathSeparators(path));
  EXPECT_EQ(Text(path), "/work");
  // The root consists of its separator alone, so it has to stay: removing it would leave an empty
  // path.
  path = "/";
  EXPECT_FALSE(RemoveTrailingPathSeparators(path));
  EXPECT_EQ(Text(path), "/");
}

TEST(PathTextTest, DrivesAndUncRootsDoNotApply) {
  EXPECT_FALSE(IsUncPath("//server1/share/dir/f.txt"));
  EXPECT_FALSE(IsUncPath("\\\\server1\\share"));
  EXPECT_TRUE(GetUncRoot("\\\\server1\\share\\dir\\f.txt").IsEmpty());
  // Asks about the root of the path and not about the path: "/" exists even though the folder
  // below it does not. A relative or empty path has no root to look for.
  EXPECT_TRUE(PathRootExists("/no/such/folder"));
  EXPECT_FALSE(PathRootExists("relative/folder"));
  EXPECT_FALSE(PathRootExists(""));
}

// TakeNextListItem returns the first item and shortens the list in place. In " ;*.txt; *.doc" it
// skips the space and semicolon, takes "*.txt" and drops the "; " behind it, leaving "*.doc".
// Separators further back stay, as in "*.b,*.c". A list of separators alone gives an empty item
// and an empty rest.
TEST(PatternListTest, TakesItemsOffTheFront) {
  const struct {
    const char* list;
    const char* item;
    const char* rest;
  } cases[] = {
      {" ;*.txt; *.doc", "*.txt", "*.doc"},
      {"*.bmp", "*.bmp", ""},
      {"*.a,*.b", "*.a", "*.b"},
      {"*.a;*.b,*.c", "*.a", "*.b,*.c"},
      {"*.a \t*.b \r\n", "*.a", "*.b"},
      {",,;", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    CCoreString list(c.list);
    EXPECT_EQ(Text(TakeNextListItem(list)), c.item);
    EXPECT_EQ(Text(list), c.rest);
  }
}

// An empty list matches any name, but a list made of separators alone matches none. "*.*" also
// takes a name without a dot, case is ignored, and an empty item between two commas does not end
// the search. "a?d x*" is two patterns, split at the space.
TEST(PatternListTest, MatchesAnyPatternOfTheList) {
  const struct {
    const char* name;
    const char* patterns;
    bool matches;
  } cases[] = {
      {"any", "", true},           {"any", ",,;", false},         {"noext", "*.*", true},
      {"a.TXT", "*.doc;*.txt", true}, {"a.bmp", "*.doc, *.txt", false}, {"b.doc", "*.txt,,b.*", true},
      {"abc", "a?c", true},        {"abc", "a?d x*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " / " << c.patterns);
    EXPECT_EQ(MatchesPatternList(c.name, c.patterns), c.matches);
  }
}

TEST_F(PathHelpersTest, ListsFilesAndSubfoldersWithoutFollowingLinks) {
  Put("a.txt");
  Put("B.TXT");
  Put("c.doc");
  Put("sub/d.txt");
  Folder("sub/deeper");
  Put("sub/deeper/e.bin");
  Folder("outside");
  Put("outside/f.txt");
  Folder("tree");
  Put("tree/g.txt");
  Link("tree/to-outside", Path("outside"));

  // The last argument chooses between bare names (true) and full paths (false).
  CCoreList bare;
  EXPECT_TRUE(FindFilesInFolder(Root().c_str(), "*.txt", bare, true));
  EXPECT_EQ(Texts(bare), (std::vector<std::string>{"B.TXT", "a.txt"}));

  CCoreList full;
  // The folder is given with a closing slash here, and the expected paths still have a single one.
  EXPECT_TRUE(FindFilesInFolder((Root() + "/").c_str(), "*.doc;*.txt", full, false));
  EXPECT_EQ(Texts(full), (std::vector<std::string>{Path("B.TXT"), Path("a.txt"), Path("c.doc")}));

  CCoreList none;
  // Finding nothing is reported as false, the same value as a refusal, and the list stays empty.
  EXPECT_FALSE(FindFilesInFolder(Root().c_str(), "*.xyz", none, true));
  EXPECT_EQ(none.GetCount(), 0);

  CCoreList subfolders;
  // Lists the direct subfolders only: "sub/deeper" is missing from the result. FindFilesInTree
  // below does go down the levels, but it lists files and leaves the folders out.
  EXPECT_TRUE(FindSubfolders(Root().c_str(), subfolders));
  EXPECT_EQ(Texts(subfolders), (std::vector<std::string>{Path("outside"), Path("sub"), Path("tree")}));

  // The link to a folder is listed as a file and never walked into.
  CCoreList tree;
  EXPECT_TRUE(FindFilesInTree(Path("tree").c_str(), tree));
  EXPECT_EQ(Texts(tree), (std::vector<std::string>{Path("tree/g.txt"), Path("tree/to-outside")}));

  CCoreList all;
  EXPECT_TRUE(FindFilesInTree(Path("sub").c_str(), all));
  EXPECT_EQ(Texts(all), (std::vector<std::string>{Path("sub/d.txt"), Path("sub/deeper/e.bin")}));
}

TEST_F(PathHelpersTest, ListsAddNothingToAListOfOtherValues) {
  Put("a.txt");
  CCoreList numbers;
  // The list is set up for numbers, so string entries would not fit its kind. The folder does hold
  // a matching file, which shows that the list is the cause of the refusal.
  numbers.UseInt32Values();
  EXPECT_FALSE(FindFilesInFolder(Root().c_str(), "*.*", numbers, true));
  EXPECT_FALSE(FindFilesInTree(Root().c_str(), numbers));
  EXPECT_EQ(numbers.GetCount(), 0);
}

TEST_F(PathHelpersTest, TellsWhatExists) {
  Put("file.txt");
  Folder("empty");
  Folder("full/inner");
  Folder("files");
  Put("files/f");
  Link("dangling", Path("nothing"));

  EXPECT_TRUE(PathExists(Path("file.txt").c_str()));
  EXPECT_TRUE(PathExists(Path("empty").c_str()));
  EXPECT_FALSE(PathExists(Path("nothing").c_str()));
  // PathExists follows the link, so a link whose target is missing counts as absent.
  EXPECT_FALSE(PathExists(Path("dangling").c_str()));
  EXPECT_FALSE(PathExists(""));
  EXPECT_TRUE(FileExists(Path("file.txt").c_str()));
  EXPECT_FALSE(FileExists(Path("empty").c_str()));

  // These questions look at the direct level: "full" holds a folder but no file, and "files" the
  // reverse.
  EXPECT_TRUE(HasSubfolders(Path("full").c_str()));
  EXPECT_FALSE(HasFiles(Path("full").c_str()));
  EXPECT_TRUE(HasFiles(Path("files").c_str()));
  EXPECT_FALSE(HasSubfolders(Path("files").c_str()));
  EXPECT_TRUE(IsFolderEmpty(Path("empty").c_str()));
  EXPECT_FALSE(IsFolderEmpty(Path("full").c_str()));
  EXPECT_FALSE(IsFolderEmpty(Path("files").c_str()));
  // A missing folder counts as empty, while an empty path does not, so a true answer is no proof
  // that the folder exists.
  EXPECT_TRUE(IsFolderEmpty(Path("nothing").c_str()));
  EXPECT_FALSE(IsFolderEmpty(""));
}

TEST_F(PathHelpersTest, AttributesOfMissingPathsAreTheCautiousOnes) {
  const CCoreString missing = Path("nothing").c_str();
  // A missing file answers as read-only, not writable and a system file. An empty path answers
  // false to all three, so read-only and writable are not opposites there.
  EXPECT_TRUE(IsFileReadOnly(missing));
  EXPECT_FALSE(IsFileWritable(missing));
  EXPECT_TRUE(IsSystemFile(missing));
  EXPECT_FALSE(IsSystemFile(""));
  EXPECT_FALSE(IsFileReadOnly(""));
  EXPECT_FALSE(IsFileWritable(""));
  EXPECT_FALSE(MakeFileWritable(""));
}

TEST_F(PathHelpersTest, ReadOnlyAndWritableFollowTheOwnersWriteBit) {
  Put("file.txt");
  const CCoreString file = Path("file.txt").c_str();
  EXPECT_TRUE(IsFileWritable(file));
  EXPECT_FALSE(IsSystemFile(file));
  ASSERT_TRUE(MakeFileReadOnly(file));
  EXPECT_TRUE(IsFileReadOnly(file));
  // Checks that write permission is gone for group and others as well as for the owner.
  EXPECT_EQ(fs::status(Path("file.txt")).permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  ASSERT_TRUE(MakeFileWritable(file));
  EXPECT_TRUE(IsFileWritable(file));
}

TEST_F(PathHelpersTest, MakingALinkWritableLeavesItsTargetAlone) {
  Folder("outside");
  Put("outside/kept.txt");
  ReadOnly("outside/kept.txt");
  Folder("tree");
  Link("tree/link", Path("outside/kept.txt"));
  // Changing permissions through the link would reach the file outside the tree. The call leaves
  // that file read-only and reports false because of the link.
  EXPECT_FALSE(MakeFolderTreeWritable(Path("tree").c_str()));
  EXPECT_TRUE(IsFileReadOnly(Path("outside/kept.txt").c_str()));
}

TEST_F(PathHelpersTest, MakesATreeWritable) {
  Put("tree/a");
  Put("tree/sub/b");
  ReadOnly("tree/a");
  ReadOnly("tree/sub/b");
  EXPECT_TRUE(MakeFolderTreeWritable(Path("tree").c_str()));
  EXPECT_TRUE(IsFileWritable(Path("tree/a").c_str()));
  EXPECT_TRUE(IsFileWritable(Path("tree/sub/b").c_str()));
}

TEST_F(PathHelpersTest, SizeAndTimesInWholeSeconds) {
  Put("five", "12345");
  // The outputs start at 1, so a value the helper failed to set can be told from the zero expected
  // after a refusal.
  uint64_t size = 1;
  QVFileTime creation = 1;
  QVFileTime access = 1;
  QVFileTime write = 1;
  ASSERT_TRUE(GetFileSizeAndTimes(Path("five").c_str(), &size, &creation, &access, &write));
  EXPECT_EQ(size, 5u);
  // The clock is read after the file was made, and whole seconds are rounded down, so no file time
  // may lie beyond it. The lower bound of one day catches a wrong epoch or unit.
  const QVFileTime now = PlatformGetSystemFileTime();
  for (const QVFileTime time : {creation, access, write}) {
    EXPECT_EQ(time % kFileTimeTicksPerSecond, 0u);
    EXPECT_LE(time, now);
    EXPECT_GT(time, now - kFileTimeTicksPerDay);
  }
  Folder("folder");
  // A folder is refused, and the outputs are set to zero instead of keeping the numbers of the
  // file before.
  EXPECT_FALSE(GetFileSizeAndTimes(Path("folder").c_str(), &size, &creation, &access, &write));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(write, 0u);
  EXPECT_FALSE(GetFileSizeAndTimes(Path("nothing").c_str(), &size, nullptr, nullptr, nullptr));
  EXPECT_FALSE(GetFileSizeAndTimes("", &size, nullptr, nullptr, nullptr));
}

TEST_F(PathHelpersTest, Crc32OfALargeFileEqualsTheStandardCrc) {
  // Three pieces: two whole ones and a short last one.
  std::vector<unsigned char> data(25000000);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (auto& byte : data) {
    byte = static_cast<unsigned char>(random());
  }
  Put("large", std::string(data.begin(), data.end()));
  uint32_t crc = 0;
  ASSERT_TRUE(GetFileCrc32(Path("large").c_str(), &crc));
  // zlib computes its value over the whole buffer in one call, so an error in carrying the CRC
  // from piece to piece would make the two differ. The 25,000,000 bytes fit the 32-bit length.
  EXPECT_EQ(crc, crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

TEST_F(PathHelpersTest, Crc32KeepsTheStatusApartFromTheValue) {
  uint32_t crc = 1;
  Put("check", "123456789");
  ASSERT_TRUE(GetFileCrc32(Path("check").c_str(), &crc));
  // This is the standard check value of CRC-32 for the text "123456789".
  EXPECT_EQ(crc, 0xCBF43926u);
  // Regression: a file whose CRC-32 is 0xFFFFFFFF was taken for a failure.
  Put("allones", std::string(4, '\xFF'));
  ASSERT_TRUE(GetFileCrc32(Path("allones").c_str(), &crc));
  EXPECT_EQ(crc, 0xFFFFFFFFu);
  Put("empty", "");
  // The CRC of an empty file is 0, the same number that a failure leaves in the output, so only
  // the return value tells the two apart.
  ASSERT_TRUE(GetFileCrc32(Path("empty").c_str(), &crc));
  EXPECT_EQ(crc, 0u);
  crc = 1;
  EXPECT_FALSE(GetFileCrc32(Path("nothing").c_str(), &crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_FALSE(GetFileCrc32("", &crc));
}

TEST_F(PathHelpersTest, CreatesTheMissingLevelsOfAFolderPath) {
  Folder("A");
  // "A" exists already, and the two levels below it are made in one call.
  EXPECT_TRUE(CreateFolderPath(Path("A/B/C").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("A/B")));
  EXPECT_TRUE(fs::is_directory(Path("A/B/C")));
  // True means that something was created, so a path that is already there gives false, with or
  // without a closing slash. A caller cannot take false as a sign that the folder is missing.
  EXPECT_FALSE(CreateFolderPath(Path("A/B/C").c_str()));
  EXPECT_FALSE(CreateFolderPath((Path("A/B/C") + "/").c_str()));
  EXPECT_FALSE(CreateFolderPath(""));
  Put("file");
  EXPECT_FALSE(CreateFolderPath(Path("file/below").c_str()));
}

TEST_F(PathHelpersTest, DeletesMatchingFilesReadOnlyOnesToo) {
  Put("a.txt");
  Put("b.txt");
  Put("c.doc");
  // A folder whose name fits the pattern: the deletion is for files, so it has to survive both
  // this call and DeleteFilesInFolder.
  Folder("d.txt");
  ReadOnly("b.txt");
  EXPECT_TRUE(DeleteMatchingFiles(Root().c_str(), "*.txt"));
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_TRUE(Exists("c.doc"));
  EXPECT_TRUE(Exists("d.txt"));
  EXPECT_FALSE(DeleteMatchingFiles(Root().c_str(), "*.txt"));
  EXPECT_FALSE(DeleteMatchingFiles("", "*.*"));
  // An empty pattern deletes nothing, although MatchesPatternList lets an empty list match any
  // name.
  EXPECT_FALSE(DeleteMatchingFiles(Root().c_str(), ""));
  EXPECT_TRUE(DeleteFilesInFolder(Root().c_str()));
  EXPECT_FALSE(Exists("c.doc"));
  EXPECT_TRUE(Exists("d.txt"));
}

TEST_F(PathHelpersTest, DeletesATreeWithoutFollowingLinksOutOfIt) {
  Folder("outside");
  Put("outside/kept.txt");
  Put("tree/a.txt");
  Put("tree/sub/b.txt");
  Put("tree/locked/c.txt");
  ReadOnly("tree/locked/c.txt");
  // Without the write permission nothing inside "locked" can be removed, so the deletion has to
  // restore the folder's rights before it empties it.
  fs::permissions(Path("tree/locked"), fs::perms::owner_read | fs::perms::owner_exec);
  Link("tree/sub/folder-link", Path("outside"));
  Link("tree/file-link", Path("outside/kept.txt"));
  EXPECT_TRUE(DeleteFolderTree((Path("tree") + "/").c_str()));
  EXPECT_FALSE(Exists("tree"));
  // The file outside was reachable through both links, so its survival shows that the links
  // themselves were removed and not followed.
  EXPECT_TRUE(Exists("outside/kept.txt"));
  EXPECT_TRUE(IsFolderEmpty(Path("nothing").c_str()));
  EXPECT_FALSE(DeleteFolderTree(""));
}

TEST_F(PathHelpersTest, DeletingALinkToAFolderLeavesTheFolder) {
  Put("target/kept.txt");
  Link("link", Path("target"));
  DeleteFolderTree(Path("link").c_str());
  // With a closing slash the system resolves the link and the path means the target folder itself,
  // so this form is tried as well. The return values are left open, and only the target's contents
  // count.
  DeleteFolderTree((Path("link") + "/").c_str());
  EXPECT_TRUE(Exists("target/kept.txt"));
}

TEST_F(PathHelpersTest, TreeDeletionRefusesTheRootHomeAndProgramFolders) {
  Put("home/marker");
  // Points the home folder into the test's own folder, so a deletion that was wrongly carried out
  // would hit a throwaway folder.
  const CScopedEnvironment home("HOME", Path("home").c_str());
  // The guard is asked first, so that a fault here cannot reach the deletion.
  ASSERT_TRUE(PlatformIsProtectedFolder("/"));
  ASSERT_TRUE(PlatformIsProtectedFolder("/tmp/.."));
  ASSERT_TRUE(PlatformIsProtectedFolder(Path("home")));
  // The test folder is protected here because it contains the home folder: deleting an ancestor
  // would take the home with it.
  ASSERT_TRUE(PlatformIsProtectedFolder(Root()));
  ASSERT_TRUE(PlatformIsProtectedFolder(Text(GetModuleFolder())));
  EXPECT_FALSE(PlatformIsProtectedFolder(Path("home/marker")));

  EXPECT_FALSE(DeleteFolderTree("/"));
  EXPECT_FALSE(DeleteFolderTree(Path("home").c_str()));
  // The detour through ".." names the same folder, so the path must be resolved before it is
  // compared.
  EXPECT_FALSE(DeleteFolderTree((Path("home") + "/../home/").c_str()));
  EXPECT_FALSE(DeleteFolderTree(Root().c_str()));
  EXPECT_TRUE(Exists("home/marker"));
}

TEST_F(PathHelpersTest, ProgramFolderItsAncestorsAndItsInsidesAreRefused) {
  const std::string program = Text(GetModuleFolder());
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  EXPECT_TRUE(fs::is_directory(program));
  EXPECT_TRUE(IsProgramFolderOrAncestor(program.c_str()));
  EXPECT_TRUE(IsProgramFolderOrAncestor(program.substr(0, program.size() - 1).c_str()));
  // The first parent_path only drops the closing slash, and the second one goes up a level:
  // "/a/b/" gives "/a/b" and then "/a".
  EXPECT_TRUE(IsProgramFolderOrAncestor(fs::path(program).parent_path().parent_path().string().c_str()));
  EXPECT_TRUE(IsProgramFolderOrAncestor("/"));
  // A path inside the program folder counts even before it exists, so the answer cannot depend on
  // finding it on disk.
  EXPECT_TRUE(IsProgramFolderOrAncestor((program + "not-made-yet").c_str()));
  EXPECT_FALSE(IsProgramFolderOrAncestor(Root().c_str()));
  EXPECT_FALSE(IsProgramFolderOrAncestor(""));
}

TEST(DataFolderTest, FollowTheEnvironment) {
  // One value ends in a slash and the other does not, and both must give a single separator before
  // the subfolder.
  const CScopedEnvironment system("QV_SYSTEM_DATA_DIR", "/srv/qv-system/");
  const CScopedEnvironment user("QV_USER_DATA_DIR", "/srv/qv-user");
  EXPECT_EQ(Text(GetCommonDataFolder()), "/srv/qv-system/Quindralvestone/");
  EXPECT_EQ(Text(GetUserDataFolder()), "/srv/qv-user/Quindralvestone/");
}

TEST(DataFolderTest, DefaultsWithoutTheEnvironment) {
  const CScopedEnvironment system("QV_SYSTEM_DATA_DIR", nullptr);
  const CScopedEnvironment user("QV_USER_DATA_DIR", nullptr);
  const CScopedEnvironment home("HOME", "/home/someone");
  EXPECT_EQ(Text(GetCommonDataFolder()), "/var/lib/quindralvestone/Quindralvestone/");
  {
    const CScopedEnvironment data("XDG_DATA_HOME", "/data/someone");
    EXPECT_EQ(Text(GetUserDataFolder()), "/data/someone/Quindralvestone/");
  }
  {
    // A relative XDG_DATA_HOME is treated as if it were not set, so the folder under HOME is used.
    // The blocks end one setting before the next is made.
    const CScopedEnvironment data("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(Text(GetUserDataFolder()), "/home/someone/.local/share/Quindralvestone/");
  }
  const CScopedEnvironment data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(Text(GetUserDataFolder()), "/home/someone/.local/share/Quindralvestone/");
}

TEST_F(PathHelpersTest, TemporaryPathsLieInThePrivateUserFolder) {
  // This folder does not exist yet, so the helper has to create it together with the program's
  // subfolder. Its name has a dot, which must not be mistaken for the start of the extension.
  const CScopedEnvironment user("QV_USER_DATA_DIR", Path("user.name").c_str());
  const std::string first = Text(GetUniqueTempFilePath("qv", ".tmpx"));
  const std::string second = Text(GetUniqueTempFilePath("qv", ".tmpx"));
  const std::string folder = Path("user.name/Quindralvestone/");
  for (const std::string& path : {first, second}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0);
    EXPECT_EQ(path.compare(folder.size(), 2, "qv"), 0);
    EXPECT_EQ(path.substr(path.size() - 5), ".tmpx");
    // The helper hands out a name and creates no file, so the two calls have to differ without
    // relying on the first file being there.
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_NE(first, second);
  // The subfolder is open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PathHelpersTest, TemporaryPathsRefuseAFolderThatIsALink) {
  Folder("elsewhere");
  Folder("user");
  Link("user/Quindralvestone", Path("elsewhere"));
  const CScopedEnvironment user("QV_USER_DATA_DIR", Path("user").c_str());
  // The program's subfolder is a link here, so temporary files would land in "elsewhere". The
  // helper returns an empty path, which callers have to check for.
  EXPECT_TRUE(GetUniqueTempFilePath("qv", ".tmp").IsEmpty());
}

TEST_F(PathHelpersTest, RecycleBinKeepsWhatWasDeleted) {
  const CScopedEnvironment data("XDG_DATA_HOME", Path("data").c_str());
  Put("doomed file.txt", "contents");
  EXPECT_TRUE(DeleteToRecycleBin(Path("doomed file.txt").c_str()));
  EXPECT_FALSE(Exists("doomed file.txt"));
  // The trash has two halves: the file goes to "files", and a record of the same name plus
  // ".trashinfo" in "info" keeps where it came from.
  EXPECT_TRUE(Exists("data/Trash/files/doomed file.txt"));
  std::ifstream info(Path("data/Trash/info/doomed file.txt.trashinfo"));
  std::string firstLine;
  std::string pathLine;
  std::getline(info, firstLine);
  std::getline(info, pathLine);
  EXPECT_EQ(firstLine, "[Trash Info]");
  std::string escaped = Path("doomed file.txt");
  // The path is stored percent-encoded, so the space of the file name becomes the three characters
  // "%20".
  escaped.replace(escaped.find(' '), 1, "%20");
  EXPECT_EQ(pathLine, "Path=" + escaped);

  Put("doomed file.txt", "again");
  EXPECT_TRUE(DeleteToRecycleBin(Path("doomed file.txt").c_str()));
  // The name is already taken in the trash, so the second file gets ".2" appended instead of
  // replacing the first.
  EXPECT_TRUE(Exists("data/Trash/files/doomed file.txt.2"));
  EXPECT_FALSE(DeleteToRecycleBin(Path("nothing").c_str()));
  EXPECT_FALSE(DeleteToRecycleBin(""));
}

}  // namespace
