/*
 * Merges two changed versions of an image against their common base and checks the grid of cells,
 * the counters and the resulting image. Start makes the base and both sides equal; a test then
 * reshapes or paints them, calls Merge, and reads the cells or calls Build. BuildResult and
 * SaveResult are handed only the base, so the sides come from the preceding Merge. A change on one
 * side is taken over, equal changes on both are accepted, and clashing ones appear as
 * kConflictValue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ImageTestFiles.h"
#include "client/engines/CoreImageFormat.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/ImageMergeManager.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// The tests need these two to differ from each other and from the numbered pixels they are painted
// over, or a painted pixel would not count as changed.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

using image_test::NumberedValue;
using image_test::ValueAt;

// The record flags the project-tree merge keeps from the counters.
struct Flags {
  bool conflict, resolved, identical;
};

// conflict is set as soon as both sides changed a cell, even if they agree; resolved then says
// that no clash is left, and identical requires resolved. With one cell changed alike and another
// differently, the counters are 2 for both sides, 1 identical and 1 conflict, so the flags are
// true, false, false.
Flags FlagsOf(const CImageMergeManager& merge) {
  const bool conflict = merge.GetChangedOnBothSides() > 0;
  const bool resolved = conflict && merge.GetConflicts() == 0;
  return Flags{conflict, resolved, resolved && merge.GetIdenticalOnBothSides() > 0};
}

class ImageMergeManagerTest : public testing::Test {
 protected:
  // Base and both sides 21 x 6 and equal: wider than one block of the map
  // walk, so blocks and tails are both crossed.
  ImageMergeManagerTest() { Start(); }

  // Tests with a table call this again for each case. Reset drops the cells and counters of the
  // previous case, and Shape replaces each image whole, which removes earlier paint.
  void Start(int32_t width = 21, int32_t height = 6) {
    m_merge.Reset();
    Shape(m_base, width, height);
    Shape(m_first, width, height);
    Shape(m_second, width, height);
  }
  // Because the image is made anew, Shape has to come before Paint. Pixel values follow from the
  // position alone, so a side shaped to 20 x 6 equals the 21 x 6 base except for the column it
  // lacks.
  static void Shape(CCoreImage& image, int32_t width, int32_t height) {
    image = image_test::NumberedImage(width, height);
    ASSERT_TRUE(image.IsValid());
  }
  static void Paint(CCoreImage& image, int32_t x, int32_t y, uint32_t value) {
    ASSERT_TRUE(image.SetPixel(x, y, CCoreImagePixel::FromValue(value)));
  }
  // Paints up to the right edge. With fromX at 21, the width of the base, exactly the columns that
  // a side has added get the colour, and the shared ones stay unchanged.
  static void PaintColumns(CCoreImage& image, int32_t fromX, uint32_t value) {
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      for (int32_t x = fromX; x < image.GetWidth(); ++x) Paint(image, x, y, value);
    }
  }

  int32_t Merge() { return m_merge.Merge(&m_first, &m_base, &m_second); }
  CCoreImage Build() {
    CCoreImage result;
    EXPECT_EQ(m_merge.BuildResult(&m_base, result), CImageMergeManager::kBuilt);
    return result;
  }
  // Outside the grid the index is -1, and the static cell is returned instead of reading before
  // the start of the array. Being static, it can be returned by reference, and its values of -1
  // make the checks in ExpectCell fail rather than crash.
  const CImageMergeCell& Cell(int32_t x, int32_t y) {
    static const CImageMergeCell kNone{-1, -1, -1};
    const int64_t index = m_merge.GetCellIndex(x, y);
    EXPECT_GE(index, 0) << "(" << x << ", " << y << ")";
    return index < 0 ? kNone : m_merge.GetCells()[index];
  }
  // The expected kinds match the values of the comparison maps as seen from the base: 0 is
  // untouched, 1 a pixel the base does not have, 2 one that a side cut off and 3 a changed one.
  // Where conflict is 1, source is kUnresolved.
  void ExpectCell(int32_t x, int32_t y, int32_t conflict, int32_t kind, int32_t source) {
    SCOPED_TRACE(testing::Message() << "cell (" << x << ", " << y << ")");
    const CImageMergeCell& cell = Cell(x, y);
    EXPECT_EQ(cell.conflict, conflict);
    EXPECT_EQ(cell.kind, kind);
    EXPECT_EQ(cell.source, source);
  }
  // The first number is the count of changed cells, those changed on both sides included, and not
  // of changes made by one side alone. A single pixel painted on both sides gives 1 for oneSided
  // and 1 for both.
  void ExpectCounters(int32_t oneSided, int32_t both, int32_t identical, int32_t conflicts) {
    EXPECT_EQ(m_merge.GetOneSidedChanges(), oneSided);
    EXPECT_EQ(m_merge.GetChangedOnBothSides(), both);
    EXPECT_EQ(m_merge.GetIdenticalOnBothSides(), identical);
    EXPECT_EQ(m_merge.GetConflicts(), conflicts);
  }
  CCoreString Path(const std::string& name) const { return m_folder.PathOf(name).c_str(); }

  CTemporaryFolder m_folder{"imagemerge"};
  CCoreImage m_base;
  CCoreImage m_first;
  CCoreImage m_second;
  CImageMergeManager m_merge;
};

}  // namespace

TEST_F(ImageMergeManagerTest, BothSidesEqualToTheBaseLeaveNothingToMerge) {
  EXPECT_EQ(Merge(), CImageMergeManager::kNothingToMerge);
  EXPECT_EQ(m_merge.GetCells(), nullptr);
  uint64_t checksum = 0;
  // kNothingToMerge is not an error for saving: without any cells SaveResult still gives kBuilt
  // and writes the pixels of the base.
  ASSERT_EQ(m_merge.SaveResult(&m_base, Path("merged.png"), kImageFormatPNG, &checksum), CImageMergeManager::kBuilt);
  EXPECT_EQ(checksum, m_base.GetPixelChecksum());
  CCoreImage saved;
  ASSERT_TRUE(LoadImageFile(saved, Path("merged.png")));
  EXPECT_EQ(saved.GetPixelChecksum(), m_base.GetPixelChecksum());
}

TEST_F(ImageMergeManagerTest, OneSidedChangesAreTakenFromTheirSide) {
  Paint(m_first, 3, 1, kRed);
  Paint(m_second, 17, 4, kGreen);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.GetGridWidth(), 21);
  EXPECT_EQ(m_merge.GetGridHeight(), 6);
  ExpectCell(3, 1, 0, 3, CImageMergeManager::kFromFirst);
  ExpectCell(17, 4, 0, 3, CImageMergeManager::kFromSecond);
  ExpectCell(0, 0, 0, 0, 0);
  // Two cells changed, at different places, so neither counts for both sides.
  ExpectCounters(2, 0, 0, 0);
  const CCoreImage result = Build();
  EXPECT_EQ(ValueAt(result, 3, 1), kRed);
  EXPECT_EQ(ValueAt(result, 17, 4), kGreen);
  EXPECT_EQ(ValueAt(result, 4, 1), NumberedValue(4, 1));
}

TEST_F(ImageMergeManagerTest, APixelChangedOnBothSides) {
  struct Case {
    const char* name;
    uint32_t firstColour, secondColour;
    int32_t conflict, source, identical, conflicts;
    uint32_t resultColour;
  };
  // The only change of the merge, so that nothing else makes it go on.
  for (const Case& c : {Case{"alike", kRed, kRed, 0, CImageMergeManager::kFromFirst, 1, 0, kRed},
                        Case{"differently", kRed, kGreen, 1, CImageMergeManager::kUnresolved, 0, 1,
                             CImageMergeManager::kConflictValue}}) {
    SCOPED_TRACE(c.name);
    Start();
    // (20, 5) is the last pixel of a 21 x 6 image, behind the last full block of its row.
    Paint(m_first, 20, 5, c.firstColour);
    Paint(m_second, 20, 5, c.secondColour);
    ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
    ExpectCell(20, 5, c.conflict, 3, c.source);
    ExpectCounters(1, 1, c.identical, c.conflicts);
    EXPECT_EQ(ValueAt(Build(), 20, 5), c.resultColour);
  }
  // Regression: the conflict colour is opaque red 255, green 20, blue 20,
  // not the transparent blue its colour value reads as in an image.
  CCoreImagePixel pixel;
  // This builds from the merge of the last case in the table, so "differently" has to stay last
  // for a conflict pixel to be found here.
  ASSERT_TRUE(Build().GetPixel(20, 5, &pixel));
  EXPECT_EQ(pixel.GetRed(), 255);
  EXPECT_EQ(pixel.GetGreen(), 20);
  EXPECT_EQ(pixel.GetBlue(), 20);
  EXPECT_EQ(pixel.GetAlpha(), 255);
}

// The first side cuts off column 20 while the second paints (20, 3) in it. Only that cell clashes;
// (20, 2) is a plain removal with the first side as its source.
TEST_F(ImageMergeManagerTest, AChangeInAColumnTheOtherSideRemovedConflicts) {
  Shape(m_first, 20, 6);
  Paint(m_second, 20, 3, kGreen);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  ExpectCell(20, 3, 1, 3, CImageMergeManager::kUnresolved);
  ExpectCell(20, 2, 0, 2, CImageMergeManager::kFromFirst);
  EXPECT_EQ(m_merge.GetConflicts(), 1);
  // The cut would drop the conflict: the result keeps the column.
  const CCoreImage result = Build();
  EXPECT_EQ(result.GetWidth(), 21);
  EXPECT_EQ(ValueAt(result, 20, 3), CImageMergeManager::kConflictValue);
  // Although only one side touched (20, 2), by removing it, it is back with the value of the base,
  // because the column is kept whole for the sake of the clash in row 3.
  EXPECT_EQ(ValueAt(result, 20, 2), NumberedValue(20, 2));
}

// The second side's change at (0, 0) lies inside the 19 x 4 area that the first side kept. Nothing
// in the part cut off clashes, so the result shrinks in both directions and still takes the green
// pixel.
TEST_F(ImageMergeManagerTest, AOneSidedCutIsFollowed) {
  Shape(m_first, 19, 4);
  Paint(m_second, 0, 0, kGreen);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.GetConflicts(), 0);
  const CCoreImage result = Build();
  EXPECT_EQ(result.GetWidth(), 19);
  EXPECT_EQ(result.GetHeight(), 4);
  EXPECT_EQ(ValueAt(result, 0, 0), kGreen);
  EXPECT_EQ(ValueAt(result, 18, 3), NumberedValue(18, 3));
}

// The second side leaves columns 19 and 20 as they are in the base, yet their removal by the first
// clashes: the result has to reach column 23 for the second side's new columns, so the cut cannot
// be followed.
TEST_F(ImageMergeManagerTest, OneSideNarrowerAndTheOtherWider) {
  Shape(m_first, 19, 6);
  Shape(m_second, 24, 6);
  PaintColumns(m_second, 21, kGreen);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.GetGridWidth(), 24);
  for (int32_t y = 0; y < 6; ++y) {
    ExpectCell(19, y, 1, 2, CImageMergeManager::kUnresolved);
    ExpectCell(20, y, 1, 2, CImageMergeManager::kUnresolved);
    ExpectCell(22, y, 0, 1, CImageMergeManager::kFromSecond);
  }
  // Two removed columns of 6 rows make 12 cells and three added ones make 18. The 12 appear in the
  // first number and again as changed on both sides, since each of them is a conflict.
  ExpectCounters(12 + 18, 12, 0, 12);
  const CCoreImage result = Build();
  EXPECT_EQ(result.GetWidth(), 24);
  EXPECT_EQ(result.GetHeight(), 6);
  for (int32_t y = 0; y < 6; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(ValueAt(result, 18, y), NumberedValue(18, y));
    EXPECT_EQ(ValueAt(result, 19, y), CImageMergeManager::kConflictValue);
    EXPECT_EQ(ValueAt(result, 20, y), CImageMergeManager::kConflictValue);
    EXPECT_EQ(ValueAt(result, 21, y), kGreen);
    EXPECT_EQ(ValueAt(result, 23, y), kGreen);
  }
}

// The same clash with rows. Rows 4 and 5 are cut by the first side, 2 * 21 = 42 conflicts, and
// rows 6 and 7 are new in the second. The new rows are left unpainted, so their numbered values
// show that each row ended up at its own height.
TEST_F(ImageMergeManagerTest, OneSideShorterAndTheOtherTaller) {
  Shape(m_first, 21, 4);
  Shape(m_second, 21, 8);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.GetConflicts(), 2 * 21);
  const CCoreImage result = Build();
  EXPECT_EQ(result.GetHeight(), 8);
  EXPECT_EQ(ValueAt(result, 7, 3), NumberedValue(7, 3));
  EXPECT_EQ(ValueAt(result, 7, 4), CImageMergeManager::kConflictValue);
  EXPECT_EQ(ValueAt(result, 7, 5), CImageMergeManager::kConflictValue);
  EXPECT_EQ(ValueAt(result, 7, 6), NumberedValue(7, 6));
  EXPECT_EQ(ValueAt(result, 20, 7), NumberedValue(20, 7));
}

TEST_F(ImageMergeManagerTest, BothSidesWidenByTheSameColumns) {
  struct Case {
    const char* name;
    uint32_t firstColour, secondColour;
    int32_t identical, conflicts;
    uint32_t resultColour;
  };
  for (const Case& c : {Case{"equal pixels", kRed, kRed, 2 * 6, 0, kRed},
                        Case{"different pixels", kRed, kGreen, 0, 2 * 6, CImageMergeManager::kConflictValue}}) {
    SCOPED_TRACE(c.name);
    Start();
    Shape(m_first, 23, 6);
    Shape(m_second, 23, 6);
    PaintColumns(m_first, 21, c.firstColour);
    PaintColumns(m_second, 21, c.secondColour);
    ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
    // Columns 21 and 22 over 6 rows are 12 cells. Both sides added them, so they count for both
    // whatever their colours; the colours only decide between identical and conflict.
    ExpectCounters(12, 12, c.identical, c.conflicts);
    // Equal added pixels are expected with source 0, as an untouched cell has it, while the kind
    // is 1 in both cases.
    ExpectCell(22, 0, c.conflicts > 0 ? 1 : 0, 1, c.conflicts > 0 ? CImageMergeManager::kUnresolved : 0);
    const CCoreImage result = Build();
    EXPECT_EQ(result.GetWidth(), 23);
    EXPECT_EQ(ValueAt(result, 21, 0), c.resultColour);
    EXPECT_EQ(ValueAt(result, 22, 5), c.resultColour);
    EXPECT_EQ(ValueAt(result, 20, 5), NumberedValue(20, 5));
  }
}

// Each case holds a function, since some need a new shape as well as paint. It runs after Start,
// on three equal images, so no case sees the changes of another.
TEST_F(ImageMergeManagerTest, TheCountersGiveTheRecordFlags) {
  struct Case {
    const char* name;
    std::function<void()> change;
    Flags flags;
  };
  const auto bothChange = [&](int32_t x, int32_t y, uint32_t firstColour, uint32_t secondColour) {
    Paint(m_first, x, y, firstColour);
    Paint(m_second, x, y, secondColour);
  };
  const auto widenBoth = [&](uint32_t firstColour, uint32_t secondColour) {
    Shape(m_first, 23, 6);
    Shape(m_second, 23, 6);
    PaintColumns(m_first, 21, firstColour);
    PaintColumns(m_second, 21, secondColour);
  };
  const Case cases[] = {
      {"one-sided", [&] { Paint(m_first, 1, 1, kRed); }, {false, false, false}},
      {"identical", [&] { bothChange(1, 1, kRed, kRed); }, {true, true, true}},
      {"identical beside one-sided",
       [&] {
         bothChange(1, 1, kRed, kRed);
         Paint(m_second, 5, 5, kGreen);
       },
       {true, true, true}},
      {"conflict", [&] { bothChange(1, 1, kRed, kGreen); }, {true, false, false}},
      {"identical and conflict",
       [&] {
         bothChange(1, 1, kRed, kRed);
         bothChange(2, 2, kRed, kGreen);
       },
       {true, false, false}},
      {"removed column changed",
       [&] {
         Shape(m_first, 20, 6);
         Paint(m_second, 20, 3, kGreen);
       },
       {true, false, false}},
      {"narrower and wider",
       [&] {
         Shape(m_first, 19, 6);
         Shape(m_second, 24, 6);
       },
       {true, false, false}},
      {"widened alike", [&] { widenBoth(kRed, kRed); }, {true, true, true}},
      {"widened differently", [&] { widenBoth(kRed, kGreen); }, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    c.change();
    ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
    uint64_t checksum = 0;
    ASSERT_EQ(m_merge.SaveResult(&m_base, Path("merged.bmp"), kImageFormatBMP, &checksum), CImageMergeManager::kBuilt);
    // The flags are read after saving, so the counters must still be there once SaveResult has
    // built and written the image.
    const Flags flags = FlagsOf(m_merge);
    EXPECT_EQ(flags.conflict, c.flags.conflict);
    EXPECT_EQ(flags.resolved, c.flags.resolved);
    EXPECT_EQ(flags.identical, c.flags.identical);
  }
}

// Two failures are told apart: kNotMerged when there is no merge to build from, before the first
// one or after Reset, and kImageMissing when one of the images is null.
TEST_F(ImageMergeManagerTest, BuildingWithoutAMergeOrWithAMissingImage) {
  CCoreImage result;
  EXPECT_EQ(m_merge.BuildResult(&m_base, result), CImageMergeManager::kNotMerged);
  Paint(m_first, 1, 1, kRed);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  m_merge.Reset();
  EXPECT_EQ(m_merge.BuildResult(&m_base, result), CImageMergeManager::kNotMerged);
  // Preset so that a write to it would show: a call that fails before it has an image must leave
  // the caller's checksum alone.
  uint64_t checksum = 7;
  EXPECT_EQ(m_merge.SaveResult(&m_base, Path("merged.png"), kImageFormatPNG, &checksum),
            CImageMergeManager::kNotMerged);
  EXPECT_EQ(checksum, 7u);
  EXPECT_FALSE(m_folder.FileExists("merged.png"));

  // The first comparison is not made without a first image; the second is.
  EXPECT_EQ(m_merge.Merge(nullptr, &m_base, &m_second), CImageMergeManager::kNotCompared);
  EXPECT_EQ(m_merge.GetFirstComparisonResult(), CImageComparisonManager::kNotCompared);
  EXPECT_EQ(m_merge.GetSecondComparisonResult(), CImageComparisonManager::kCompared);
  EXPECT_EQ(m_merge.BuildResult(&m_base, result), CImageMergeManager::kImageMissing);
  EXPECT_FALSE(result.IsValid());

  // A complete Merge comes first, so that the null base is the only reason left for the failures
  // that follow.
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.BuildResult(nullptr, result), CImageMergeManager::kImageMissing);
  EXPECT_EQ(m_merge.SaveResult(nullptr, Path("merged.png"), kImageFormatPNG, &checksum),
            CImageMergeManager::kImageMissing);
  EXPECT_EQ(checksum, 7u);
}

TEST_F(ImageMergeManagerTest, SavingWhereNoFileCanBeWritten) {
  Paint(m_first, 1, 1, kRed);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  // Gives the checksum to expect below. The merge is not touched in between, so SaveResult has to
  // arrive at the same image in each case.
  const CCoreImage built = Build();
  // A plain file where the folder should be: nothing can be made in it,
  // whatever rights the test runs with.
  ASSERT_TRUE(m_folder.WriteFile("blocker", {1, 2, 3}));
  struct Case {
    int32_t format;
    uint64_t checksum;
  };
  // The checksum of the built image whether or not it was saved, except for
  // JPEG, where it is that of the file loaded back.
  for (const Case& c :
       {Case{kImageFormatBMP, built.GetPixelChecksum()}, Case{kImageFormatPNG, built.GetPixelChecksum()},
        Case{kImageFormatIcon, built.GetPixelChecksum()}, Case{kImageFormatJPEG, 7}}) {
    SCOPED_TRACE(c.format);
    uint64_t checksum = 7;
    EXPECT_EQ(m_merge.SaveResult(&m_base, Path("blocker/merged"), c.format, &checksum),
              CImageMergeManager::kCannotSave);
    EXPECT_EQ(checksum, c.checksum);
  }
}

TEST_F(ImageMergeManagerTest, AJpegResultReportsTheChecksumOfTheFileLoadedBack) {
  Paint(m_first, 1, 1, kRed);
  Paint(m_second, 9, 4, kGreen);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  uint64_t checksum = 7;
  ASSERT_EQ(m_merge.SaveResult(&m_base, Path("merged.jpg"), kImageFormatJPEG, &checksum), CImageMergeManager::kBuilt);
  CCoreImage loaded;
  ASSERT_TRUE(LoadImageFile(loaded, Path("merged.jpg")));
  EXPECT_EQ(checksum, loaded.GetPixelChecksum());
  // JPEG coding alters the pixels, so the checksum of the built image would not match what a later
  // load of the file gives.
  EXPECT_NE(checksum, Build().GetPixelChecksum());
}

TEST_F(ImageMergeManagerTest, AFailedJpegSaveDoesNotReportTheFileItLeftInPlace) {
  // Regression: the file loaded back after a failed save is the old one.
  Paint(m_first, 1, 1, kRed);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  // The target already holds a JPEG that can be loaded. Reading it back after the failed save
  // would yield a plausible checksum, but that of the base and not of the merge.
  ASSERT_TRUE(SaveImageFile(m_base, Path("merged.jpg"), kImageFormatJPEG));
  uint64_t checksum = 7;
  {
    CFileFaultScope faults;
    // Writes fail from the first one on, so a repeated attempt within the scope cannot complete
    // the file either.
    faults.Fail(FileFaultKind::kWrite, 1, FileFaultPersistence::kFromThenOn);
    EXPECT_EQ(m_merge.SaveResult(&m_base, Path("merged.jpg"), kImageFormatJPEG, &checksum),
              CImageMergeManager::kCannotSave);
  }
  EXPECT_EQ(checksum, 7u);
  CCoreImage old;
  // The old file still loads, so the checksum did not stay at 7 merely because there was nothing
  // readable at the path.
  ASSERT_TRUE(LoadImageFile(old, Path("merged.jpg")));
}

TEST_F(ImageMergeManagerTest, CellsOutsideTheGridAndClearing) {
  EXPECT_EQ(m_merge.GetCellIndex(0, 0), -1);
  EXPECT_FALSE(m_merge.ClearCells());
  Paint(m_first, 1, 1, kRed);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  struct Case {
    int32_t x, y;
    int64_t index;
  };
  // The grid is stored from the bottom row up: the index is (height - 1 - y) * width + x. In 21 x
  // 6 cells (0, 0) gives 5 * 21 = 105, (0, 5) gives 0 and (20, 5) gives 20. One step beyond any of
  // the four edges gives -1.
  for (const Case& c : {Case{0, 0, 5 * 21}, Case{20, 5, 20}, Case{0, 5, 0}, Case{-1, 0, -1}, Case{0, -1, -1},
                        Case{21, 0, -1}, Case{0, 6, -1}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(m_merge.GetCellIndex(c.x, c.y), c.index);
  }
  // ClearCells returns true only when there were cells to drop. The grid width and the counters go
  // with them, and afterwards even (0, 0) is outside the grid.
  EXPECT_TRUE(m_merge.ClearCells());
  EXPECT_EQ(m_merge.GetCells(), nullptr);
  EXPECT_EQ(m_merge.GetGridWidth(), 0);
  ExpectCounters(0, 0, 0, 0);
  EXPECT_EQ(m_merge.GetCellIndex(0, 0), -1);
  EXPECT_FALSE(m_merge.ClearCells());
}

// Only the second side has rows 6 and 7, so they are taken without a clash. As the grid starts at
// the bottom row, two more rows move the index of (0, 0) from 105 to 7 * 21 = 147; the checks in
// rows 0, 6 and 7 would show pixels fetched from the wrong row.
TEST_F(ImageMergeManagerTest, ASideGrowsTheResultWithItsNewRows) {
  Shape(m_second, 21, 8);
  Paint(m_second, 4, 7, kGreen);
  Paint(m_first, 4, 0, kRed);
  ASSERT_EQ(Merge(), CImageMergeManager::kMerged);
  EXPECT_EQ(m_merge.GetConflicts(), 0);
  const CCoreImage result = Build();
  EXPECT_EQ(result.GetHeight(), 8);
  EXPECT_EQ(ValueAt(result, 4, 7), kGreen);
  EXPECT_EQ(ValueAt(result, 5, 7), NumberedValue(5, 7));
  EXPECT_EQ(ValueAt(result, 4, 0), kRed);
  EXPECT_EQ(ValueAt(result, 4, 6), NumberedValue(4, 6));
}
