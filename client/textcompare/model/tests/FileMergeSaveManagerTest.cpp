/*
 * Drives CFileMergeSaveManager against a real merge and real files, and checks what a save leaves
 * in the text, the undo history, the entry and the control file. Most cases share a fixture that
 * writes a control file to a temporary folder, points the saver at the editor's model, text and
 * control file, then edits, saves and reads the bytes back. The remaining cases cover
 * CheckMergedFile, which decides whether the merge records still describe the merged text. The
 * saver holds pointers into the edit fixture, so Set, the ids and the path have to come before
 * Save.
 */
#include "client/textcompare/model/FileMergeSaveManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MergeEditTestFixture.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Check = CFileMergeSaveManager::ECheck;

// Reads in binary, so the CRLF line ends reach the comparisons unchanged. A missing file gives an
// empty string rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FileMergeSaveManagerTest : public ::testing::Test {
 protected:
  // The staging folder is registered before the control file is saved, so both memory and disk
  // know it. That first save also gives later tests the bytes to compare against. The merged file
  // itself isn't written yet: only a test's own Save creates it. The origin id is -1, so the entry
  // is found by the second id.
  void SetUp() override {
    fs::create_directories(Staging());
    ASSERT_TRUE(f.BuildMerge());
    f.Control().SetFilePath(CCoreString(m_folder.PathOf("Merge_000000001.dat").c_str()));
    ASSERT_TRUE(f.Control().AddStagingFolder(CCoreString(Staging().c_str())));
    ASSERT_TRUE(f.Control().Save());
    saver.Set(&f.model, &f.MergedText(), &f.Control());
    saver.SetFileIds(-1, CMergeEditTestFixture::kFileId);
    saver.SetMergedPath(CCoreString(MergedPath().c_str()));
  }
  [[nodiscard]] std::string Staging() const { return m_folder.PathOf("staging/"); }
  [[nodiscard]] std::string MergedPath() const { return Staging() + "file.txt"; }
  [[nodiscard]] std::string ControlPath() const { return m_folder.PathOf("Merge_000000001.dat"); }
  // Fills the shared result, so a test reads the outcome of its latest call.
  bool Save(bool replaceTabs = false, int32_t tabSize = 3) { return saver.Save(replaceTabs, tabSize, &result); }
  // Dereferences without a check, so it needs the entry that BuildMerge creates.
  CMergeControlFileEntry& Entry() { return *f.FindControlFileEntry(); }

  // The order of declaration matters: members are destroyed in reverse, so the saver goes before
  // the fixture it points into, and the folder goes last.
  CTemporaryFolder m_folder{"mergesave"};
  CMergeEditTestFixture f;
  CFileMergeSaveManager saver;
  CFileMergeSaveManager::CResult result;
};

TEST_F(FileMergeSaveManagerTest, SaveWritesTheTextThenTheRangesAndCrcThenTheControlFile) {
  // The merged rows start as l0, S1, T1, l2, T3, l4, S5, T5, l6. Enter inside S1 makes it two
  // rows, so record 0 grows from rows 1..2 to 1..3 and record 2 moves from first row 6 to 7.
  f.Caret(1, 1);
  ASSERT_TRUE(f.model.KeyEnter());
  ASSERT_TRUE(Save());
  EXPECT_EQ(result.message, 0);
  EXPECT_TRUE(result.controlWritten);
  EXPECT_EQ(ReadFile(MergedPath()), "l0\r\nS\r\n1\r\nT1\r\nl2\r\nT3\r\nl4\r\nS5\r\nT5\r\nl6\r\n");
  EXPECT_FALSE(f.model.IsModified());
  EXPECT_TRUE(f.model.Undo().IsAtSavePoint());
  EXPECT_EQ(f.Record(0)->m_mergedLast, 3);
  EXPECT_EQ(f.Record(2)->m_mergedFirst, 7);
  EXPECT_EQ(Entry().m_checksum, f.MergedText().ComputeChecksum());
  // A second control file object loaded from disk shows that the new range and checksum were in
  // the records before the control file was written, not just in memory afterwards.
  CMergeControlFile reread;
  reread.SetFilePath(CCoreString(ControlPath().c_str()));
  ASSERT_TRUE(reread.Load());
  ASSERT_NE(reread.FindFileEntry(CMergeEditTestFixture::kFileId), nullptr);
  EXPECT_EQ(reread.FindFileEntry(CMergeEditTestFixture::kFileId)->m_checksum, f.MergedText().ComputeChecksum());
  EXPECT_EQ(reread.FindFileEntry(CMergeEditTestFixture::kFileId)->GetContribution(0)->m_mergedLast, 3);
}

TEST_F(FileMergeSaveManagerTest, NewFileModeWritesOnlyTheFileAndNoEntryStillRewritesTheControlFile) {
  // In new file mode neither the control file's bytes nor the entry's checksum may change, though
  // the text is written.
  const std::string before = ReadFile(ControlPath());
  saver.SetNewFile(true);
  f.Caret(0, 0);
  f.Type(U"x");
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(ControlPath()), before);
  EXPECT_NE(Entry().m_checksum, f.MergedText().ComputeChecksum());
  saver.SetNewFile(false);
  // No entry has the id 999. Removing the control file first means that its presence afterwards
  // can only come from this save.
  saver.SetFileIds(-1, 999);
  fs::remove(ControlPath());
  f.Type(U"y");
  ASSERT_TRUE(Save());
  EXPECT_TRUE(fs::exists(ControlPath())) << "the control file is written also without an entry";
}

// Regression: the save marker came before the write, whatever its result.
TEST_F(FileMergeSaveManagerTest, AFailedWriteLeavesTheTextModifiedAndNoSaveMarker) {
  // A regular file stands where the path needs a folder, so opening blocker/file.txt fails
  // although the path lies below the staging folder.
  std::ofstream(Staging() + "blocker") << "a file";
  saver.SetMergedPath(CCoreString((Staging() + "blocker/file.txt").c_str()));
  const std::string before = ReadFile(ControlPath());
  f.Caret(0, 2);
  f.Type(U"z");
  EXPECT_FALSE(Save());
  EXPECT_EQ(result.message, CFileMergeSaveManager::kCannotOpenForWriting);
  EXPECT_EQ(std::string(CCoreString(result.path).GetBuffer()), Staging() + "blocker/file.txt");
  EXPECT_TRUE(f.model.IsModified());
  EXPECT_FALSE(f.model.Undo().IsAtSavePoint());
  EXPECT_EQ(ReadFile(ControlPath()), before);
  // The callback counts the questions. Undoing past a save point asks for confirmation; here no
  // save succeeded, so the single typed character is undone without asking.
  int asked = 0;
  EXPECT_TRUE(f.model.UndoWithConfirmation([&] { return ++asked, true; }));
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(f.model.IsModified()) << "every edit of a never saved text is undone";
}

// Regression: the control file's save result was not checked.
TEST_F(FileMergeSaveManagerTest, AControlFileThatCannotBeWrittenIsReportedAndTheTextStaysSaved) {
  // A folder in the control file's place can't be opened for writing. The file has to go first,
  // because a folder can't be created over it.
  fs::remove(ControlPath());
  fs::create_directories(ControlPath());
  f.Caret(0, 2);
  f.Type(U"z");
  // Save answers true because the text was written, so a caller has to look at the message as well
  // to learn that the control file failed.
  EXPECT_TRUE(Save());
  EXPECT_EQ(result.message, CFileMergeSaveManager::kErrorWriting);
  EXPECT_EQ(std::string(CCoreString(result.path).GetBuffer()), ControlPath());
  EXPECT_TRUE(result.textWritten);
  EXPECT_FALSE(f.model.IsModified());
  EXPECT_EQ(ReadFile(MergedPath()).substr(0, 5), "l0z\r\n");
}

// Regression: the merged path, built from repository names, could leave the staging folder.
TEST_F(FileMergeSaveManagerTest, APathOutsideTheStagingFolderOrALinkIsRefused) {
  // Both paths name the same file. The second starts with the staging folder's own text, so
  // comparing prefixes alone would accept it.
  const std::string outside = m_folder.PathOf("outside.txt");
  for (const std::string& path : {outside, Staging() + "../outside.txt"}) {
    SCOPED_TRACE(path);
    saver.SetMergedPath(CCoreString(path.c_str()));
    EXPECT_FALSE(Save());
    EXPECT_EQ(result.message, CFileMergeSaveManager::kCannotOpenForWriting);
    EXPECT_FALSE(fs::exists(outside));
  }
  std::ofstream(outside) << "kept";
  // The link lies inside the staging folder but leads outside. Had the write followed it, "kept"
  // would have been overwritten.
  fs::create_symlink(outside, MergedPath());
  saver.SetMergedPath(CCoreString(MergedPath().c_str()));
  EXPECT_FALSE(Save());
  EXPECT_EQ(ReadFile(outside), "kept");
}

TEST_F(FileMergeSaveManagerTest, CheckMergedFileKeepsOrDropsTracking) {
  // Starting at -1 shows that the call itself sets the message to 0. No merged file is on disk
  // here, so the entry's checksum is compared with the text in memory.
  int32_t message = -1;
  EXPECT_EQ(saver.CheckMergedFile(&message), Check::kTracking);
  EXPECT_EQ(message, 0);

  // Changed outside with open conflicts: 8311, the records gone.
  Entry().m_checksum ^= 1;
  EXPECT_EQ(saver.CheckMergedFile(&message), Check::kModifiedOutside);
  EXPECT_EQ(message, CFileMergeSaveManager::kModifiedOutsideResolved);
  EXPECT_TRUE(Entry().m_contributions.empty());
  EXPECT_TRUE(Entry().m_conflicts.empty());
  // All nine rows lose their owner and carry no deletion marks.
  EXPECT_EQ(f.RowOwners(), Lines(9, "-1"));
  // Nothing in this test calls Save, so the emptied entry on disk was written by CheckMergedFile.
  CMergeControlFile reread;
  reread.SetFilePath(CCoreString(ControlPath().c_str()));
  ASSERT_TRUE(reread.Load());
  EXPECT_TRUE(reread.FindFileEntry(CMergeEditTestFixture::kFileId)->m_contributions.empty());
}

TEST(FileMergeSaveManagerCheckTest, EachStateOfTheEntryGivesItsAnswer) {
  struct Case {
    const char* name;
    std::function<void(CMergeEditTestFixture&, CFileMergeSaveManager&)> arrange;
    Check check;
    int32_t message;
  };
  // Each case changes one thing in a state that would otherwise answer kTracking. The arrange step
  // runs after the default ids are set, so it can replace them. The last case finds the entry by
  // the origin id while the second id matches nothing.
  const std::vector<Case> cases = {
      {"mismatch, all resolved", [](auto& t, auto&) {
         // With no conflict left open the message is kModifiedOutside; the same mismatch with open
         // conflicts gives kModifiedOutsideResolved.
         t.FindControlFileEntry()->ResolveAllConflicts();
         t.FindControlFileEntry()->m_checksum ^= 1;
       }, Check::kModifiedOutside, CFileMergeSaveManager::kModifiedOutside},
      {"no entry", [](auto&, auto& s) { s.SetFileIds(-1, 999); }, Check::kModifiedOutside,
       CFileMergeSaveManager::kModifiedOutside},
      {"no present contribution", [](auto& t, auto&) {
         for (auto& [n, r] : t.FindControlFileEntry()->m_contributions) CMergeContributionFlags::SetPresent(*r, false);
       }, Check::kTrackingOffSilently, 0},
      {"new file", [](auto&, auto& s) { s.SetNewFile(true); }, Check::kTrackingOffSilently, 0},
      {"the origin id first", [](auto&, auto& s) { s.SetFileIds(CMergeEditTestFixture::kFileId, 999); }, Check::kTracking,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, since the arrange step and the check both change the entry.
    CMergeEditTestFixture t;
    ASSERT_TRUE(t.BuildMerge());
    CFileMergeSaveManager saver;
    saver.Set(&t.model, &t.MergedText(), &t.Control());
    saver.SetFileIds(-1, CMergeEditTestFixture::kFileId);
    c.arrange(t, saver);
    const int32_t entries = t.Control().GetEntryCount();
    int32_t message = -1;
    EXPECT_EQ(saver.CheckMergedFile(&message), c.check);
    EXPECT_EQ(message, c.message);
    if (std::string(c.name) == "no entry") {
      EXPECT_EQ(t.Control().GetEntryCount(), entries) << "left unchanged";
    }
  }
}

// Regression: the CRC was taken of the lines in memory while the write
// expanded their leading tabs.
TEST(FileMergeSaveManagerTabsTest, SavingWithTabsReplacedThenReopeningFindsNoMismatch) {
  CTemporaryFolder folder("mergetabs");
  const std::string path = folder.PathOf("file.txt");
  CMergeEditTestFixture t;
  ASSERT_TRUE(t.BuildText("\tx\n\t\ty\n", {}));
  // The entry needs a contribution to track: with none present the check turns tracking off
  // silently, as the table above shows, and the checksums would prove nothing.
  CMergeControlContribution values;
  values.number = 0;
  values.blockKind = 2;
  ASSERT_TRUE(t.Control().AddContribution(CMergeEditTestFixture::kFileId, values));
  // A placeholder checksum, which the save has to replace for the final check to pass.
  ASSERT_TRUE(t.Control().SetMergedFileChecksum(CMergeEditTestFixture::kFileId, 0));
  t.Control().SetFilePath(CCoreString(folder.PathOf("Merge_000000002.dat").c_str()));
  CFileMergeSaveManager saver;
  saver.Set(&t.model, &t.MergedText(), &t.Control());
  saver.SetFileIds(-1, CMergeEditTestFixture::kFileId);
  saver.SetMergedPath(CCoreString(path.c_str()));
  t.Caret(0, 4);
  t.Type(U"q");
  CFileMergeSaveManager::CResult result;
  ASSERT_TRUE(saver.Save(true, 3, &result));
  // With a tab size of 3, one leading tab becomes three spaces and two become six.
  EXPECT_EQ(ReadFile(path), "   xq\r\n      y\r\n");
  // This undo goes back past the save, so the callback agrees to it. Only the q disappears: the
  // expanded tabs stay spaces in memory, matching what was written.
  EXPECT_TRUE(t.model.UndoWithConfirmation([] { return true; }));
  EXPECT_EQ(t.Lines(), Lines({"   x", "      y"}));

  // Reopens from disk alone: the control file first, then the merged text, then the editor over
  // both. A checksum taken before the tabs were expanded would differ from that of the text read
  // here.
  CMergeEditTestFixture reopened;
  reopened.Control().SetFilePath(t.Control().GetFilePath());
  ASSERT_TRUE(reopened.Control().Load());
  ASSERT_EQ(reopened.MergedText().Open(CCoreString(path.c_str())), TextFileReadResult::kOk);
  ASSERT_TRUE(reopened.Load());
  CFileMergeSaveManager check;
  check.Set(&reopened.model, &reopened.MergedText(), &reopened.Control());
  check.SetFileIds(-1, CMergeEditTestFixture::kFileId);
  int32_t message = -1;
  EXPECT_EQ(check.CheckMergedFile(&message), Check::kTracking);
}

}  // namespace
