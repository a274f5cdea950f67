/*
 * Checks how drive-letter wire paths are turned into POSIX paths below a list of allowed root
 * folders, and how changes made beneath those roots treat symbolic links. A test writes the roots
 * file into a temporary data folder, loads it, and then resolves, splits or converts paths back.
 * Line order in the roots file decides the letters, so the first root is a: and the second b:.
 * Resolving looks at the real folders and links on disk, so the tree made in SetUp is part of the
 * input. The tests on swapped links go on from a split path to the platform calls that walk it
 * name by name.
 */
#include "dataserver/DataServerAllowedRoots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Folder.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// GetBuffer is called on a local copy, not on the caller's const string; the returned std::string
// is built before that copy goes away.
std::string Text(const CCoreString& s) {
  CCoreString copy(s);
  return copy.GetBuffer();
}

// Hands over a plain C string without a length, so a zero byte in s cannot be carried across. The
// embedded zero test therefore writes its byte in place.
CCoreString Core(const std::string& s) { return CCoreString(s.c_str()); }

// Copies by iterator, so zero bytes inside the text reach the file; the case with a zero byte in a
// line needs this.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A data folder with its roots file, and two roots beside it:
//   rootA/ holding x/, a file f, inlink -> rootA/x, outlink -> outside/,
//   dangling -> a folder that does not exist; rootB/ empty; outside/ with
//   existing/.
class DataServerAllowedRootsTest : public ::testing::Test {
 protected:
  // The folders come first because the links are created inside rootA/. The target of dangling is
  // never made, so that link stays broken.
  void SetUp() override {
    fs::create_directories(RootA() + "x");
    fs::create_directories(RootB());
    fs::create_directories(Outside() + "existing");
    fs::create_directories(DataFolder());
    ASSERT_TRUE(m_folder.WriteFile("rootA/f", Bytes("file")));
    fs::create_directory_symlink(RootA() + "x", RootA() + "inlink");
    fs::create_directory_symlink(Outside(), RootA() + "outlink");
    fs::create_directory_symlink(m_folder.PathOf("nothere"), RootA() + "dangling");
  }

  // These paths end in a slash so that tests can append names directly, and so that they compare
  // equal to the roots that GetRoots and SplitWirePath return.
  [[nodiscard]] std::string DataFolder() const { return m_folder.PathOf("data/"); }
  [[nodiscard]] std::string RootA() const { return m_folder.PathOf("rootA/"); }
  [[nodiscard]] std::string RootB() const { return m_folder.PathOf("rootB/"); }
  [[nodiscard]] std::string Outside() const { return m_folder.PathOf("outside/"); }

  // Changes the file only; m_roots keeps its earlier state until the next Load.
  void WriteRootsFile(const std::string& text) { ASSERT_TRUE(m_folder.WriteFile("data/QVDataServer.roots", Bytes(text))); }

  // The problem text may be null when a test does not look at the reason.
  [[nodiscard]] bool Load(std::string* problem = nullptr) { return m_roots.Load(Core(DataFolder()), problem); }

  // Gives the letters most tests rely on: rootA/ is a: and rootB/ is b:.
  void LoadTwoRoots() {
    WriteRootsFile(RootA() + "\n" + RootB() + "\n");
    std::string problem;
    ASSERT_TRUE(Load(&problem)) << problem;
  }

  // Keeps the order of GetRoots, where index 0 belongs to letter a.
  [[nodiscard]] std::vector<std::string> Roots() const {
    std::vector<std::string> roots;
    for (const CCoreString& root : m_roots.GetRoots()) roots.push_back(Text(root));
    return roots;
  }

  // The POSIX path of wire, or "refused".
  [[nodiscard]] std::string Resolve(const CCoreString& wire) const {
    // Starts non-empty, so the check below proves that a refusal clears the output and does not
    // merely leave it untouched.
    CCoreString path("left over");
    if (!m_roots.ResolveWirePath(wire, &path)) {
      EXPECT_TRUE(path.IsEmpty());
      return "refused";
    }
    return Text(path);
  }

  // gtest builds a new fixture for each test, so loaded roots never pass from one test to another.
  // Within a test, a further Load replaces the roots.
  CTemporaryFolder m_folder{"allowed-roots"};
  CDataServerAllowedRoots m_roots;
};

TEST_F(DataServerAllowedRootsTest, WirePathsMapInsideTheirRootOrAreRefused) {
  LoadTwoRoots();
  const struct {
    const char* wire;
    std::string expected;  // a path below the temporary folder, or "refused"
  } cases[] = {
      {"a:\\", "rootA/"},
      {"a:\\new", "rootA/new"},
      {"a:\\x", "rootA/x"},
      {"a:\\x\\", "rootA/x"},
      {"a:\\x\\y\\z", "rootA/x/y/z"},
      {"A:\\x", "rootA/x"},
      {"a:\\f", "rootA/f"},
      {"a:\\inlink\\new", "rootA/inlink/new"},
      {"a:\\with blank.d", "rootA/with blank.d"},
      {"b:\\db", "rootB/db"},
      {"c:\\db", "refused"},
      {"z:\\db", "refused"},
      {"1:\\db", "refused"},
      {"", "refused"},
      {"a", "refused"},
      {"a:", "refused"},
      {"a:x", "refused"},
      {"a:/x", "refused"},
      {"\\\\server\\share", "refused"},
      {"a:\\\\", "refused"},
      {"a:\\\\x", "refused"},
      {"a:\\x\\\\y", "refused"},
      {"a:\\.", "refused"},
      {"a:\\.\\x", "refused"},
      {"a:\\..", "refused"},
      {"a:\\..\\x", "refused"},
      {"a:\\x\\..\\..\\rootB", "refused"},
      {"a:\\x\\..", "refused"},
      // Forward slashes would be separators here: refused, not mapped.
      {"a:\\x/y", "refused"},
      {"a:\\../outside", "refused"},
      {"a:\\/etc", "refused"},
      // Regression: a symbolic link out of the root passed a check made on the text only.
      {"a:\\outlink", "refused"},
      {"a:\\outlink\\new", "refused"},
      {"a:\\outlink\\existing", "refused"},
      {"a:\\outlink\\existing\\new\\deeper", "refused"},
      {"a:\\dangling", "refused"},
      {"a:\\dangling\\new", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    // Accepted cases are written relative to the temporary folder and made absolute here; the word
    // refused must stay as it is to match what Resolve returns.
    const std::string expected = c.expected == "refused" ? c.expected : m_folder.PathOf(c.expected);
    EXPECT_EQ(Resolve(CCoreString(c.wire)), expected);
  }
}

// The check of a folder and its use were two steps: a link swapped in between led the change outside the root.
TEST_F(DataServerAllowedRootsTest, AFolderSwappedForALinkAfterItsCheckLeadsNoChangeOutside) {
  LoadTwoRoots();
  enum class EChange { kCreate, kRenameFrom, kRenameTo, kRemove };
  const struct {
    const char* what;
    EChange change;
    const char* wire;
  } cases[] = {
      {"make a folder inside", EChange::kCreate, "a:\\x\\made"},
      {"rename from inside", EChange::kRenameFrom, "a:\\x\\existing"},
      {"rename into it", EChange::kRenameTo, "a:\\x\\moved"},
      {"remove a folder inside", EChange::kRemove, "a:\\x\\existing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not what it points to, so outside/ survives even if x is still a
    // link here.
    fs::remove_all(RootA() + "x");
    // Both folders must exist for the renames and the removal to have something to work on;
    // otherwise they would fail for a reason other than the link.
    fs::create_directories(RootA() + "x/existing");
    fs::create_directories(RootA() + "other");
    // The check passes while x is a folder of the root ...
    CCoreString path;
    ASSERT_TRUE(m_roots.ResolveWirePath(Core(c.wire), &path));
    std::string root;
    std::vector<std::string> components;
    // For a:\x\made this gives rootA/ and the names x and made. The platform calls below get these
    // names and walk them again, after the swap.
    ASSERT_TRUE(m_roots.SplitWirePath(Core(c.wire), &root, &components));
    // ... then x becomes a link to outside/, which holds existing/ too.
    fs::remove_all(RootA() + "x");
    // As outside/ also holds existing/, a walk that followed the link would find a folder to
    // rename or remove, and the change would show.
    fs::create_directory_symlink(Outside(), RootA() + "x");
    switch (c.change) {
      case EChange::kCreate:
        EXPECT_NE(PlatformCreateFolderBeneath(root, components), PlatformFileResult::kOk);
        break;
      case EChange::kRenameFrom:
        // The target other/taken is free and its parent exists, so the link in the source path is
        // what must stop the rename.
        EXPECT_NE(PlatformRenameBeneath(root, components, root, {"other", "taken"}), PlatformFileResult::kOk);
        break;
      case EChange::kRenameTo:
        // Here the source is a plain folder and the link lies in the target path. The check below
        // that other/ is still there shows that nothing was moved.
        EXPECT_NE(PlatformRenameBeneath(root, {"other"}, root, components), PlatformFileResult::kOk);
        break;
      case EChange::kRemove:
        EXPECT_NE(PlatformRemoveFolderTreeBeneath(root, components), PlatformRemoveTreeResult::kRemoved);
        break;
    }
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(Outside())) outside.push_back(entry.path().filename());
    // Comparing the whole listing catches both directions: an added made or moved, and a lost
    // existing.
    EXPECT_EQ(outside, std::vector<std::string>{"existing"});
    EXPECT_TRUE(fs::is_directory(RootA() + "other"));
    fs::remove(RootA() + "x");
  }
}

// A held entry stands for the folder itself and not for its name, so writing through GetPath
// follows the folder when it is renamed.
TEST_F(DataServerAllowedRootsTest, AHeldFolderStaysTheOneTheWalkReachedWhenItsNameBecomesALink) {
  LoadTwoRoots();
  std::string root;
  std::vector<std::string> components;
  ASSERT_TRUE(m_roots.SplitWirePath(Core("a:\\x"), &root, &components));
  CPlatformHeldEntry held;
  ASSERT_EQ(PlatformOpenFolderBeneath(root, components, false, &held), PlatformFileResult::kOk);
  // The held folder is now called moved, while x leads to outside/. A path looked up again by name
  // would put the file there.
  fs::rename(RootA() + "x", RootA() + "moved");
  fs::create_directory_symlink(Outside(), RootA() + "x");
  ASSERT_EQ(PlatformAtomicReplaceFile(held.GetPath() + "/made", "made", 4), PlatformFileResult::kOk);
  EXPECT_TRUE(fs::exists(RootA() + "moved/made"));
  EXPECT_FALSE(fs::exists(Outside() + "made"));
  // Once held no more, the path leads nowhere.
  held.Close();
  EXPECT_TRUE(held.GetPath().empty());
}

TEST_F(DataServerAllowedRootsTest, OnlyARegularFileIsHeldAsAFileAndOnlyAnEmptyFolderIsRemoved) {
  LoadTwoRoots();
  // The link points to a regular file inside the same root and is still refused, so a link as the
  // last name is not followed either.
  fs::create_directory_symlink(RootA() + "f", RootA() + "filelink");
  const struct {
    std::vector<std::string> components;
    PlatformFileResult expected;
  } files[] = {
      {{"f"}, PlatformFileResult::kOk},
      {{"x"}, PlatformFileResult::kAccessDenied},
      {{"filelink"}, PlatformFileResult::kAccessDenied},
      {{"outlink", "existing"}, PlatformFileResult::kAccessDenied},
      {{"missing"}, PlatformFileResult::kNotFound},
      {{}, PlatformFileResult::kAccessDenied},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.components.empty() ? std::string("(none)") : c.components.back());
    // Starts from -1, and IsOpen must still be false after a refused open.
    CPlatformHeldEntry held(-1);
    EXPECT_EQ(PlatformOpenFileBeneath(RootA(), c.components, &held), c.expected);
    EXPECT_EQ(held.IsOpen(), c.expected == PlatformFileResult::kOk);
  }
  // Makes x non-empty, so its removal must fail with kOther, while the path through a link fails
  // with kAccessDenied.
  fs::create_directories(RootA() + "x/inside");
  EXPECT_EQ(PlatformRemoveEmptyFolderBeneath(RootA(), {"x"}), PlatformFileResult::kOther);
  // inlink leads to rootA/x, so this names the same folder inside the root. These calls refuse it
  // anyway, unlike ResolveWirePath, which accepts links that stay inside.
  EXPECT_EQ(PlatformRemoveEmptyFolderBeneath(RootA(), {"inlink", "inside"}), PlatformFileResult::kAccessDenied);
  EXPECT_TRUE(fs::is_directory(RootA() + "x/inside"));
  EXPECT_EQ(PlatformRemoveEmptyFolderBeneath(RootA(), {"x", "inside"}), PlatformFileResult::kOk);
  EXPECT_FALSE(fs::exists(RootA() + "x/inside"));
}

TEST_F(DataServerAllowedRootsTest, TheRootItselfSplitsIntoNoComponentsAndAFolderIntoItsNames) {
  LoadTwoRoots();
  std::string root;
  std::vector<std::string> components;
  ASSERT_TRUE(m_roots.SplitWirePath(Core("b:\\"), &root, &components));
  EXPECT_EQ(root, RootB());
  EXPECT_TRUE(components.empty());
  // The capital letter finds the same root as a small one, and the trailing separator adds no
  // empty name.
  ASSERT_TRUE(m_roots.SplitWirePath(Core("A:\\x\\y\\"), &root, &components));
  EXPECT_EQ(root, RootA());
  EXPECT_EQ(components, (std::vector<std::string>{"x", "y"}));
  for (const char* refused : {"c:\\x", "a:\\..", "a:\\x/y", "a:x", ""}) {
    SCOPED_TRACE(refused);
    // On the first round both outputs still hold the values of the split above, so finding them
    // empty shows that a refusal clears them.
    EXPECT_FALSE(m_roots.SplitWirePath(Core(refused), &root, &components));
    EXPECT_TRUE(root.empty());
    EXPECT_TRUE(components.empty());
  }
}

TEST_F(DataServerAllowedRootsTest, WideWirePathsResolveOnlyWhenNarrowTextSpellsThemExactly) {
  LoadTwoRoots();
  CCoreString ascii;
  // Wide text made of plain ASCII letters loses nothing when narrowed, so it resolves like its
  // narrow form.
  ascii = u"b:\\db";
  EXPECT_EQ(Resolve(ascii), m_folder.PathOf("rootB/db"));

  // Narrowing would drop the letter and name another folder.
  CCoreString accented;
  accented = u"b:\\d\u00E9";
  EXPECT_EQ(Resolve(accented), "refused");

  // Index 5 is the X, after b, colon, backslash, d and b. Overwriting it keeps the length at 6,
  // whereas reading up to the zero would name b:\db, a valid path.
  CCoreString embeddedZero("b:\\dbX");
  *embeddedZero.GetAt(5) = '\0';
  EXPECT_EQ(Resolve(embeddedZero), "refused");
}

// A root that does not exist fails neither the load nor the others, and it keeps its letter: gone
// stays a:, so rootA/ is b: and does not move up.
TEST_F(DataServerAllowedRootsTest, AMissingRootResolvesNothing) {
  WriteRootsFile(m_folder.PathOf("gone") + "\n" + RootA() + "\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Resolve(CCoreString("a:\\x")), "refused");
  EXPECT_EQ(Resolve(CCoreString("a:\\")), "refused");
  EXPECT_EQ(Resolve(CCoreString("b:\\x")), m_folder.PathOf("rootA/x"));
}

// Whether a path lies inside is judged against the link's target, but the result keeps the root as
// the file spells it. So inlink, which points to rootA/x, passes below rootLink, and outlink does
// not.
TEST_F(DataServerAllowedRootsTest, ARootReachedThroughALinkHoldsWhatLiesInItsTarget) {
  fs::create_directory_symlink(RootA(), m_folder.PathOf("rootLink"));
  WriteRootsFile(m_folder.PathOf("rootLink") + "\n");
  ASSERT_TRUE(Load());
  EXPECT_EQ(Resolve(CCoreString("a:\\x\\new")), m_folder.PathOf("rootLink/x/new"));
  EXPECT_EQ(Resolve(CCoreString("a:\\inlink")), m_folder.PathOf("rootLink/inlink"));
  EXPECT_EQ(Resolve(CCoreString("a:\\outlink\\new")), "refused");
}

TEST_F(DataServerAllowedRootsTest, WithoutRootsTheDatabasesFolderOfTheDataFolderIsTheOneRootAndIsMade) {
  const struct {
    const char* what;
    bool writeFile;
    std::string text;
  } cases[] = {
      {"no file", false, ""},
      {"empty file", true, ""},
      {"blanks and comments only", true, "\n   \n# a comment\n\t# another\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the databases/ folder made in the round before, so the check below proves that this
    // Load created it.
    fs::remove_all(DataFolder());
    fs::create_directories(DataFolder());
    if (c.writeFile) WriteRootsFile(c.text);
    std::string problem;
    ASSERT_TRUE(Load(&problem)) << problem;
    EXPECT_EQ(Roots(), std::vector<std::string>{DataFolder() + "databases/"});
    EXPECT_TRUE(fs::is_directory(DataFolder() + "databases"));
    EXPECT_EQ(Resolve(CCoreString("a:\\Default")), DataFolder() + "databases/Default");
  }
}

// There is no roots file here, so the default root applies; the separator must be added before
// databases/ is appended.
TEST_F(DataServerAllowedRootsTest, ADataFolderWithoutItsTrailingSeparatorGivesTheSameRoot) {
  std::string folder = DataFolder();
  folder.pop_back();
  ASSERT_TRUE(m_roots.Load(Core(folder), nullptr));
  EXPECT_EQ(Roots(), std::vector<std::string>{DataFolder() + "databases/"});
}

TEST_F(DataServerAllowedRootsTest, RootsAreReadInOrderWithCommentsBlanksAndLineEndsLeftOut) {
  // Two lines count: rootA/ with blanks around it and a carriage return, and rootB after a tab
  // without its slash, which the load adds. The line with # directly before rootB/ is a comment.
  WriteRootsFile("# allowed folders\n\n  " + RootA() + "  \r\n#" + RootB() + "\n\t" + RootB().substr(0, RootB().size() - 1) +
                 "\r\n");
  std::string problem;
  ASSERT_TRUE(Load(&problem)) << problem;
  EXPECT_EQ(Roots(), (std::vector<std::string>{RootA(), RootB()}));
  // The default folder is made only when the file lists no root.
  EXPECT_FALSE(fs::exists(DataFolder() + "databases"));
}

TEST_F(DataServerAllowedRootsTest, TwentySixRootsAreTheMostAndTheLastIsLetterZ) {
  std::string text;
  for (int i = 0; i < 26; ++i) {
    fs::create_directories(m_folder.PathOf("many/" + std::to_string(i)));
    text += m_folder.PathOf("many/" + std::to_string(i)) + "\n";
  }
  WriteRootsFile(text);
  std::string problem;
  ASSERT_TRUE(Load(&problem)) << problem;
  EXPECT_EQ(m_roots.GetRoots().size(), 26U);
  EXPECT_EQ(Resolve(CCoreString("z:\\db")), m_folder.PathOf("many/25/db"));

  // The comment line does not count towards the limit; the added rootA/ is root 27 and fails the
  // load, which also drops the 26 roots loaded before.
  WriteRootsFile(text + "# still 26\n" + RootA() + "\n");
  EXPECT_FALSE(Load(&problem));
  EXPECT_NE(problem.find("more than 26"), std::string::npos) << problem;
  EXPECT_TRUE(m_roots.GetRoots().empty());
}

TEST_F(DataServerAllowedRootsTest, AFileThatCannotBeUsedFailsTheLoadWithAReasonAndLeavesNoRoots) {
  const struct {
    const char* what;
    // The zero byte case passes its length, 7, because the literal would otherwise end at /srv, an
    // absolute path. The oversized text is a single comment, so its size alone must fail it.
    std::string text;
    const char* reason;
  } cases[] = {
      {"a relative root", RootA() + "\nrelative/folder\n", "not an absolute path"},
      {"a root with a drive letter", "C:\\Databases\n", "not an absolute path"},
      {"a zero byte in a line", std::string("/srv\0x\n", 7), "not an absolute path"},
      {"too large", std::string(CDataServerAllowedRoots::kMaxFileBytes + 1, '#'), "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Loads good roots first, so the empty list afterwards shows that a failed load discards the
    // old ones. In the first case a single bad line spoils the file although the line before it is
    // valid.
    LoadTwoRoots();
    WriteRootsFile(c.text);
    std::string problem;
    EXPECT_FALSE(Load(&problem));
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_TRUE(m_roots.GetRoots().empty());
    EXPECT_EQ(Resolve(CCoreString("a:\\x")), "refused");
  }
}

TEST_F(DataServerAllowedRootsTest, AnUnreadableRootsFileFailsTheLoad) {
  // A folder under the file's name exists but cannot be read as a file. That must fail, not count
  // as having no file, so databases/ must not appear.
  fs::create_directories(DataFolder() + "QVDataServer.roots");
  std::string problem;
  EXPECT_FALSE(Load(&problem));
  EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(DataFolder() + "databases"));
}

// The way back gives a small drive letter and no trailing separator except for the root, so
// A:\x\y\z returns as a:\x\y\z. A link keeps its own name.
TEST_F(DataServerAllowedRootsTest, ResolvedPathsGoBackToTheirWireForm) {
  LoadTwoRoots();
  const struct {
    const char* wire;
    const char* back;
  } cases[] = {
      {"a:\\", "a:\\"},
      {"a:\\x", "a:\\x"},
      {"a:\\x\\", "a:\\x"},
      {"A:\\x\\y\\z", "a:\\x\\y\\z"},
      {"a:\\inlink\\new", "a:\\inlink\\new"},
      {"b:\\db", "b:\\db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    CCoreString path;
    ASSERT_TRUE(m_roots.ResolveWirePath(CCoreString(c.wire), &path));
    EXPECT_EQ(Text(m_roots.ToWirePath(path)), c.back);
  }
}

TEST_F(DataServerAllowedRootsTest, PathsOutsideTheRootsOrWithoutAWireSpellingHaveNoWireForm) {
  LoadTwoRoots();
  // Without its slash the root still converts to a:\, yet adding x to it gives the sibling rootAx,
  // so a match on leading text alone is not enough.
  std::string rootAWithoutSeparator = RootA();
  rootAWithoutSeparator.pop_back();
  const struct {
    const char* what;
    std::string path;
    const char* wire;  // empty: no wire form
  } cases[] = {
      {"the root without its separator", rootAWithoutSeparator, "a:\\"},
      {"a folder with a trailing separator", RootB() + "db/", "b:\\db"},
      {"outside every root", Outside() + "existing", ""},
      {"a sibling whose name starts like the root", rootAWithoutSeparator + "x/db", ""},
      {"relative", "rootA/x", ""},
      {"empty", "", ""},
      {"a backslash in a name", RootA() + "a\\b", ""},
      {"an empty component", RootA() + "x//y", ""},
      {"a dot dot component", RootA() + "x/../y", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A backslash inside a POSIX name would read as a separator on the wire, so such a path gives
    // empty text, as do empty and dot dot components.
    EXPECT_EQ(Text(m_roots.ToWirePath(Core(c.path))), c.wire);
  }
}

}  // namespace
