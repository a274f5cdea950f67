/*
 * Checks what staging writes for a file whose content changed in the source, and what it records
 * about that file. The tests put version bytes into the data double, have StageChange merge and
 * stage, then look at the staged bytes and at the records in m_control. The target's change list
 * stays empty, so the merge itself meets no conflict, and combined texts, images and open
 * conflicts come out of the staging step. Where a test sets its own base, it must do so before
 * adding the descendants, because BaseVersions empties both version lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HierarchyMergeStagingFixture.h"
#include "MergeTestTexts.h"
#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormat.h"
#include "client/engines/FileMergeResultEntry.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/ImageFileFunctions.h"
#include "foundation/Checksum.h"
#include "foundation/TextFileManager.h"

namespace {

using Manager = CHierarchyMergeManager;

// A content change of a.txt (source file 100, target copy 200, base version
// "a0\n"), staged with the versions each test gives.
class HierarchyMergeContentTest : public HierarchyMergeStagingTest {
 protected:
  // The version number 3000 + file has to match the one StageChange puts into its content change:
  // file 100 gives 3100 in both places. The target's numbers start at 4000 and the bases' at 1000
  // and 2000, so no two versions of a file pair share one.
  void SourceVersion(const std::string& bytes, int64_t file = 100) { m_data.AddVersion(file, 3000 + file, kNew, bytes); }
  void TargetVersion(const std::string& bytes, int64_t file = 200) { m_data.AddVersion(file, 4000 + file, kNew, bytes); }
  // Gives both files the same bytes, as a branch copy starts out equal to its source. Clearing
  // drops the fixture's own versions and those left by an earlier case of a loop, but also a
  // descendant added too early, so SourceVersion and TargetVersion come after this call.
  void BaseVersions(const std::string& bytes, int64_t source = 100, int64_t target = 200) {
    m_data.GetFileRecord(source).versions.clear();
    m_data.GetFileRecord(target).versions.clear();
    m_data.AddVersion(source, 1000 + source, 500, bytes);
    m_data.AddVersion(target, 2000 + target, kBranch, bytes);
  }

  // Lists the source's change and none for the target, even when TargetVersion has added one. The
  // conflict count must therefore be 0 here also for texts that overlap; their conflict shows up
  // later, in the control records. The result is the status of Stage, for the caller to check.
  int32_t StageChange(int64_t file = 100) {
    SourceChanges({ContentChange(file, kSource, 3000 + file)});
    TargetChanges({});
    EXPECT_TRUE(RunMerge());
    EXPECT_EQ(m_merge.GetConflictCount(), 0);
    return Stage();
  }

  // Checksum over the parsed lines, in contrast to the CRC over raw bytes that an unmerged file
  // gets. The bytes belong to the caller's string, so the buffer is detached before the local file
  // manager is destroyed.
  [[nodiscard]] static uint64_t LinesChecksum(const std::string& text) {
    CTextFileManager lines;
    EXPECT_EQ(lines.Parse(text.data(), static_cast<int64_t>(text.size())), TextFileReadResult::kOk);
    const uint64_t checksum = lines.ComputeChecksum();
    lines.DetachBuffer();
    return checksum;
  }

  // An empty result can mean a missing file entry as well as an entry without contributions, so a
  // test that expects none also checks that the entry exists. The pointers lead into the records
  // of m_control; staging again rebuilds those, so the list has to be fetched anew afterwards.
  [[nodiscard]] std::vector<CMergeControlEntryFileContribution*> Contributions(int64_t key) {
    std::vector<CMergeControlEntryFileContribution*> found;
    const CMergeControlFileEntry* file = m_control.FindFileEntry(key);
    if (file == nullptr) return found;
    for (const auto& [number, contribution] : file->m_contributions) found.push_back(contribution);
    return found;
  }

  // Goes through a scratch file to get the encoded bytes, and removes it so that the next call
  // starts without one.
  [[nodiscard]] std::string ImageBytes(const CCoreImage& image, int32_t format) const {
    const std::string path = m_root.PathOf("image.tmp");
    EXPECT_TRUE(SaveImageFile(image, path.c_str(), format));
    const std::vector<uint8_t> bytes = m_root.ReadFile("image.tmp");
    m_root.RemoveFile("image.tmp");
    return {bytes.begin(), bytes.end()};
  }

  // Draws on a 4 by 4 canvas, so coordinates run from 0 to 3. An empty list gives the untouched
  // picture used as the base, and a pixel listed twice is just set twice.
  [[nodiscard]] static CCoreImage Image(std::vector<std::pair<int32_t, int32_t>> red) {
    CCoreImage image;
    EXPECT_TRUE(image.Create(4, 4));
    for (const auto& [x, y] : red) EXPECT_TRUE(image.SetPixel(x, y, CCoreImagePixel(200, 0, 0, 255)));
    return image;
  }
};

TEST_F(HierarchyMergeContentTest, WithoutARelatedFileTheSourceVersionIsStagedUnlessATargetFileExists) {
  m_data.SetRelatedFile(kSource, 100, -1);
  m_data.SetRelatedFile(kTarget, 100, -1);
  SourceVersion("changed\n");
  ASSERT_EQ(StageChange(), Manager::kStaged);
  // The line end is still a bare LF: with nothing to merge against, the bytes are copied as they
  // are, and the checksum below is the CRC of those 8 bytes.
  EXPECT_EQ(Staged("a.txt"), "changed\n");
  const CMergeControlFileEntry* file = m_control.FindFileEntry(100);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->m_checksum, UpdateCRC64("changed\n", 8, kCRC64Start, false));

  Restart();
  m_data.SetRelatedFile(kTarget, 100, 200);
  EXPECT_EQ(StageChange(), Manager::kSourceChangesFailed);
}

TEST_F(HierarchyMergeContentTest, DescendantsEqualToTheBaseStageTheBaseAndOnlyItsChecksum) {
  SourceVersion("a0\n");
  ASSERT_EQ(StageChange(), Manager::kStaged);
  // Written as every merged text is, with CR LF line ends.
  EXPECT_EQ(Staged("a.txt"), "a0\r\n");
  EXPECT_TRUE(Contributions(100).empty());
  const CMergeControlFileEntry* file = m_control.FindFileEntry(100);
  ASSERT_NE(file, nullptr);
  // The expected value is taken from the LF form of the base, although the staged bytes end in CR
  // LF.
  EXPECT_EQ(file->m_checksum, LinesChecksum("a0\n"));
}

TEST_F(HierarchyMergeContentTest, TextsChangedApartAreMergedWithOneContributionPerEntry) {
  BaseVersions("l1\nl2\nl3\nl4\nl5\n");
  SourceVersion("S1\nl2\nl3\nl4\nl5\n");
  TargetVersion("l1\nl2\nl3\nl4\nT5\n");
  ASSERT_EQ(StageChange(), Manager::kStaged);
  const std::string merged = "S1\r\nl2\r\nl3\r\nl4\r\nT5\r\n";
  EXPECT_EQ(Staged("a.txt"), merged);
  const std::vector<CMergeControlEntryFileContribution*> contributions = Contributions(100);
  ASSERT_EQ(contributions.size(), 2u);
  struct Expected {
    int32_t side;
    int32_t baseStart;
    int32_t descendantStart;
    int32_t mergedFirst;
  };
  const Expected expected[] = {{CFileMergeResultEntry::kFirstSide, 0, 0, 0},
                               {CFileMergeResultEntry::kSecondSide, 4, 4, 4}};
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const CMergeControlEntryFileContribution& c = *contributions[n];
    EXPECT_EQ(c.m_side, expected[n].side);
    EXPECT_EQ(c.m_baseStart, expected[n].baseStart);
    EXPECT_EQ(c.m_baseEnd, expected[n].baseStart);
    EXPECT_EQ(c.m_descendantStart, expected[n].descendantStart);
    EXPECT_EQ(c.m_descendantStartAgain, expected[n].descendantStart);
    EXPECT_EQ(c.m_mergedFirst, expected[n].mergedFirst);
    EXPECT_EQ(c.m_mergedLast, expected[n].mergedFirst);
    EXPECT_EQ(c.m_blockKind, CFileComparisonResultEntry::kChanged);
    EXPECT_EQ(c.m_conflictFlag, 0);
    EXPECT_EQ(c.m_identical, 0);
    EXPECT_EQ(c.m_identicalAgain, 0);
  }
  EXPECT_EQ(m_control.FindFileEntry(100)->m_checksum, LinesChecksum(merged));
  EXPECT_TRUE(m_control.AreAllConflictsResolved());
}

TEST_F(HierarchyMergeContentTest, AnOverlapStagesBothSidesAndLeavesTheConflictOpen) {
  BaseVersions("l1\nl2\nl3\nl4\nl5\n");
  SourceVersion("l1\nl2\nS3\nl4\nl5\n");
  TargetVersion("l1\nl2\nT3\nl4\nl5\n");
  ASSERT_EQ(StageChange(), Manager::kStaged);
  // The source's line comes first and the target's follows, without markers between them. Staging
  // still reports kStaged, so the open conflict has to be read from the control records.
  EXPECT_EQ(Staged("a.txt"), "l1\r\nl2\r\nS3\r\nT3\r\nl4\r\nl5\r\n");
  const std::vector<CMergeControlEntryFileContribution*> contributions = Contributions(100);
  ASSERT_EQ(contributions.size(), 1u);
  EXPECT_EQ(contributions[0]->m_conflictFlag, 1);
  EXPECT_FALSE(m_control.AreAllConflictsResolved());
  // A second staging rebuilds the file's records rather than adding to them.
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Contributions(100).size(), 1u);
  EXPECT_EQ(m_control.FindFileEntry(100)->m_conflicts.size(), 1u);
}

// Regression: the normalised text of a resource script (comments dropped,
// tables rewritten) became the staged content.
TEST_F(HierarchyMergeContentTest, ResourceScriptsAreStagedFromTheirOwnTexts) {
  m_merge.m_resourcePatterns = "*.rc";
  m_data.AddFile(105, kSource, "app.rc", 100);
  // The last argument ties the target copy 205 to source file 105, as 200 is tied to 100.
  m_data.AddFile(205, kTarget, "app.rc", kBranch, 105);
  const std::string base =
      "// the script\r\nSTRINGTABLE\r\nBEGIN\r\n    IDS_A \"a\"\r\n    IDS_B \"b\"\r\nEND\r\n";
  const std::string reordered =
      "// the script\r\nSTRINGTABLE\r\nBEGIN\r\n    IDS_B \"b\"\r\n    IDS_A \"a\"\r\nEND\r\n";
  const std::string targetText =
      "// reordered by the editor\r\nSTRINGTABLE\r\nBEGIN\r\n    IDS_B \"b\"\r\n    IDS_A \"a\"\r\nEND\r\n";
  const std::string changed =
      "// the script\r\nSTRINGTABLE\r\nBEGIN\r\n    IDS_A \"x\"\r\n    IDS_B \"b\"\r\nEND\r\n";
  struct Case {
    const char* name;
    std::string source;
    std::string target;
    std::string staged;
  };
  // In the first case both sides moved IDS_B before IDS_A, and the target alone also changed the
  // comment line, so its whole text is expected. In the second the target equals the base and the
  // source's text wins. All texts use CR LF already, so rewriting the line ends cannot alter the
  // comparison.
  const Case cases[] = {
      {"only reordered", reordered, targetText, targetText},
      {"a real change", changed, base, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    BaseVersions(base, 105, 205);
    SourceVersion(c.source, 105);
    TargetVersion(c.target, 205);
    ASSERT_EQ(StageChange(105), Manager::kStaged);
    EXPECT_EQ(Staged("app.rc"), c.staged);
  }
}

// Regression: versions in different character forms never had an equal
// line, and lines taken from one side lost their characters in another's.
TEST_F(HierarchyMergeContentTest, AUtf16SourceMergesLineByLineWithUtf8BaseAndTarget) {
  BaseVersions("\xEF\xBB\xBFone\r\ntwo \xC3\xBC\r\nthree\r\n");
  // The second line holds the same character in all three versions but in different bytes, so it
  // matches only once the texts are brought to one character form.
  SourceVersion(Utf16LittleEndian("ONE \xE2\x9C\x93\r\ntwo \xC3\xBC\r\nthree\r\n"));
  TargetVersion("\xEF\xBB\xBFone\r\ntwo \xC3\xBC\r\nTHREE \xD0\x96\r\n");
  ASSERT_EQ(StageChange(), Manager::kStaged);
  // The result takes the source's form, so the target's third line has to be converted with its
  // non-ASCII character intact.
  EXPECT_EQ(Staged("a.txt"), Utf16LittleEndian("ONE \xE2\x9C\x93\r\ntwo \xC3\xBC\r\nTHREE \xD0\x96\r\n"));
  const std::vector<CMergeControlEntryFileContribution*> contributions = Contributions(100);
  ASSERT_EQ(contributions.size(), 2u);
  for (const auto* contribution : contributions) EXPECT_EQ(contribution->m_conflictFlag, 0);
}

TEST_F(HierarchyMergeContentTest, AnImageAmongTextsIsStagedUnmerged) {
  // The base is still the fixture's text, while both descendants are pictures. With no picture to
  // compare them with, the source's bytes are expected unchanged and the target's pixel at 1,1
  // does not appear.
  const std::string image = ImageBytes(Image({{0, 0}}), kImageFormatBMP);
  SourceVersion(image);
  TargetVersion(ImageBytes(Image({{1, 1}}), kImageFormatBMP));
  ASSERT_EQ(StageChange(), Manager::kStaged);
  EXPECT_EQ(Staged("a.txt"), image);
}

TEST_F(HierarchyMergeContentTest, ImagesChangedOnBothSidesAreMergedInTheSourcesFormat) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> source;
    std::vector<std::pair<int32_t, int32_t>> target;
    uint8_t changedOnBoth;
    uint8_t settled;
    uint8_t identical;
  };
  // Changing the same pixel to the same colour sets all three flags: it counts as changed on both
  // sides, yet is settled at once because the results are identical. Changes to different pixels
  // set none.
  const Case cases[] = {
      {"apart", {{0, 0}}, {{3, 3}}, 0, 0, 0},
      {"alike", {{1, 1}}, {{1, 1}}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    BaseVersions(ImageBytes(Image({}), kImageFormatBMP));
    SourceVersion(ImageBytes(Image(c.source), kImageFormatPNG));
    TargetVersion(ImageBytes(Image(c.target), kImageFormatBMP));
    ASSERT_EQ(StageChange(), Manager::kStaged);
    const CCoreString staged = m_root.PathOf("stage/a.txt").c_str();
    // The source is PNG while base and target are BMP, and the name a.txt gives no hint, so this
    // shows which side set the format.
    EXPECT_EQ(IdentifyFileFormat(staged), kImageFormatPNG);
    CCoreImage result;
    ASSERT_TRUE(LoadImageFile(result, staged));
    // The expected picture is the union of both sides' pixels. For "apart" that is 0,0 and 3,3;
    // for "alike" 1,1 is listed twice, which makes no difference.
    std::vector<std::pair<int32_t, int32_t>> red = c.source;
    red.insert(red.end(), c.target.begin(), c.target.end());
    EXPECT_EQ(result.GetPixelChecksum(), Image(red).GetPixelChecksum());
    const CMergeControlImageEntry* entry = m_control.FindImageEntry(100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_conflict, c.changedOnBoth);
    EXPECT_EQ(entry->m_resolved, c.settled);
    EXPECT_EQ(entry->m_identical, c.identical);
    // Taken over the pixels and not the encoded file, so it can be compared with the picture
    // loaded back.
    EXPECT_EQ(entry->m_checksum, result.GetPixelChecksum());
  }
}

}  // namespace
