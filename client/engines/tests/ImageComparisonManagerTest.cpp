/*
 * Runs comparisons of two images and checks the maps, map lengths, counters and differ flags that
 * come back. Both maps share one set of values: 0 for an equal pixel, 1 for one only the second
 * image has, 2 for one only the first has and 3 for a changed one. The expected zeros for images
 * of unequal size need NumberedImage to derive a pixel from its position alone, not from the image
 * size. ExpectMap checks the marks pixel by pixel and ExpectCounters the totals, so marking and
 * counting are tested apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ImageTestFiles.h"
#include "client/engines/ImageComparisonManager.h"

namespace {

using image_test::NumberedImage;

using Expected = std::function<int32_t(int32_t x, int32_t y)>;

// Every element of map, looked up with image's own GetPixelIndex, holds
// what expected gives for its pixel.
void ExpectMap(const CCoreImage& image, const int32_t* map, int64_t length, const Expected& expected) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. The null check comes
  // first because the loop reads through map; a test that expects no map checks the pointer or the
  // length itself.
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(length, int64_t{image.GetWidth()} * image.GetHeight());
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      ASSERT_EQ(map[image.GetPixelIndex(x, y)], expected(x, y)) << "(" << x << ", " << y << ")";
    }
  }
}

// Expected totals of one comparison. The sums of "only" and "changed" are left out because
// ExpectCounters derives them. The brace lists in the tests depend on the field order: {0, 6, 0,
// 6, true, true} means six changed pixels in either image.
struct Counters {
  int32_t firstOnly, firstChanged, secondOnly, secondChanged;
  bool firstDiffers, secondDiffers;
};

void ExpectCounters(const CImageComparisonManager& comparison, const Counters& c) {
  EXPECT_EQ(comparison.GetFirstOnly(), c.firstOnly);
  EXPECT_EQ(comparison.GetFirstChanged(), c.firstChanged);
  EXPECT_EQ(comparison.GetFirstDifferent(), c.firstOnly + c.firstChanged);
  EXPECT_EQ(comparison.GetSecondOnly(), c.secondOnly);
  EXPECT_EQ(comparison.GetSecondChanged(), c.secondChanged);
  EXPECT_EQ(comparison.GetSecondDifferent(), c.secondOnly + c.secondChanged);
  EXPECT_EQ(comparison.FirstDiffers(), c.firstDiffers);
  EXPECT_EQ(comparison.SecondDiffers(), c.secondDiffers);
}

}  // namespace

// Shared pixels are equal in these cases, so both changed counters stay 0 and only margins count.
// With 10 x 12 against 12 x 10 the shared area is 10 x 10, which leaves 2 rows of 10 to the first
// and 2 columns of 10 to the second. With 12 x 13 against 10 x 10 the margin is 156 - 100 = 56;
// adding 2 columns of 13 and 3 rows of 12 would give 62, the 2 x 3 corner counted twice.
TEST(ImageComparisonManagerTest, ImagesOfEqualAndDifferentSizes) {
  struct Case {
    const char* name;
    int32_t firstWidth, firstHeight, secondWidth, secondHeight;
    Counters counters;
  };
  // The margins that only one image has: 2 (first) and 1 (second).
  const auto firstMap = [](const Case& c) -> Expected {
    // The returned function holds its own copy of c, so it does not depend on how long the
    // referenced case lives.
    return [c](int32_t x, int32_t y) { return x >= c.secondWidth || y >= c.secondHeight ? 2 : 0; };
  };
  const auto secondMap = [](const Case& c) -> Expected {
    return [c](int32_t x, int32_t y) { return x >= c.firstWidth || y >= c.firstHeight ? 1 : 0; };
  };
  for (const Case& c : {
           Case{"equal", 10, 10, 10, 10, {0, 0, 0, 0, false, false}},
           Case{"second wider", 10, 10, 12, 10, {0, 0, 20, 0, false, true}},
           Case{"first taller, second wider", 10, 12, 12, 10, {20, 0, 20, 0, true, true}},
           // The corner beyond both edges is visited twice and counted once.
           Case{"second wider and taller", 10, 10, 12, 13, {0, 0, 12 * 13 - 100, 0, false, true}},
           Case{"first wider and taller", 21, 3, 4, 2, {21 * 3 - 8, 0, 0, 0, true, false}},
       }) {
    SCOPED_TRACE(c.name);
    const CCoreImage first = NumberedImage(c.firstWidth, c.firstHeight);
    const CCoreImage second = NumberedImage(c.secondWidth, c.secondHeight);
    CImageComparisonManager comparison;
    ASSERT_EQ(comparison.Compare(&first, &second), CImageComparisonManager::kCompared);
    EXPECT_EQ(comparison.GetFirstImage(), &first);
    EXPECT_EQ(comparison.GetSecondImage(), &second);
    ExpectCounters(comparison, c.counters);
    ExpectMap(first, comparison.GetFirstMap(), comparison.GetFirstMapLength(), firstMap(c));
    ExpectMap(second, comparison.GetSecondMap(), comparison.GetSecondMapLength(), secondMap(c));
  }
}

TEST(ImageComparisonManagerTest, ChangedPixelsAreMarkedInBothMaps) {
  // 37 columns: two full blocks of 16 and a tail, with changes at the
  // block edges.
  const CCoreImage first = NumberedImage(37, 4);
  CCoreImage second = NumberedImage(37, 4);
  struct Point {
    int32_t x, y;
  };
  // Columns 0 and 15 are the ends of the first block, 16 and 31 those of the second, 32 and 36
  // those of the tail. The points also cover all four rows, so a wrong row offset would show.
  const std::vector<Point> changed = {{0, 0}, {15, 0}, {16, 1}, {31, 2}, {32, 3}, {36, 3}};
  for (const Point& p : changed) second.SetPixel(p.x, p.y, CCoreImagePixel(1, 2, 3, 255));
  CImageComparisonManager comparison;
  ASSERT_EQ(comparison.Compare(&first, &second), CImageComparisonManager::kCompared);
  const Expected expected = [&](int32_t x, int32_t y) {
    for (const Point& p : changed) {
      if (p.x == x && p.y == y) return 3;
    }
    return 0;
  };
  ExpectMap(first, comparison.GetFirstMap(), comparison.GetFirstMapLength(), expected);
  ExpectMap(second, comparison.GetSecondMap(), comparison.GetSecondMapLength(), expected);
  ExpectCounters(comparison, {0, 6, 0, 6, true, true});
}

// The pixel is read, given another alpha and written back, so its colour channels stay as they are
// in first. A comparison that ignored alpha would leave 0 in both maps and all totals at 0.
TEST(ImageComparisonManagerTest, APixelThatDiffersOnlyInAlphaIsChanged) {
  const CCoreImage first = NumberedImage(10, 10);
  CCoreImage second = NumberedImage(10, 10);
  CCoreImagePixel pixel;
  ASSERT_TRUE(second.GetPixel(4, 7, &pixel));
  pixel.SetAlpha(254);
  second.SetPixel(4, 7, pixel);
  CImageComparisonManager comparison;
  ASSERT_EQ(comparison.Compare(&first, &second), CImageComparisonManager::kCompared);
  EXPECT_EQ(comparison.GetFirstMap()[first.GetPixelIndex(4, 7)], 3);
  EXPECT_EQ(comparison.GetSecondMap()[second.GetPixelIndex(4, 7)], 3);
  ExpectCounters(comparison, {0, 1, 0, 1, true, true});
}

// One manager goes through all three calls, so each must also replace what the one before left. An
// empty image is treated differently by side: as the first it gives kNotCompared, as the second
// kCompared. In the first call the 100 pixels of the second image are marked and counted all the
// same, so a filled map alone does not prove that a comparison was made.
TEST(ImageComparisonManagerTest, ComparisonsThatCannotBeMade) {
  const CCoreImage image = NumberedImage(10, 10);
  const CCoreImage empty;
  CImageComparisonManager comparison;
  EXPECT_EQ(comparison.Compare(&empty, &image), CImageComparisonManager::kNotCompared);
  EXPECT_EQ(comparison.GetFirstMap(), nullptr);
  // What fits into the second map is still marked.
  ExpectMap(image, comparison.GetSecondMap(), comparison.GetSecondMapLength(), [](int32_t, int32_t) { return 1; });
  ExpectCounters(comparison, {0, 0, 100, 0, false, true});

  // The second map filled by the call above has to be gone: with a null image neither map exists
  // and the count of 100 is back to 0.
  EXPECT_EQ(comparison.Compare(&image, nullptr), CImageComparisonManager::kNotCompared);
  EXPECT_EQ(comparison.GetFirstMap(), nullptr);
  EXPECT_EQ(comparison.GetSecondMap(), nullptr);
  ExpectCounters(comparison, {0, 0, 0, 0, false, false});

  // A second image without pixels: everything of the first is its own.
  EXPECT_EQ(comparison.Compare(&image, &empty), CImageComparisonManager::kCompared);
  EXPECT_EQ(comparison.GetSecondMapLength(), 0);
  ExpectMap(image, comparison.GetFirstMap(), comparison.GetFirstMapLength(), [](int32_t, int32_t) { return 2; });
  ExpectCounters(comparison, {100, 0, 0, 0, true, false});
}

// Reset tells whether there was anything to drop: false on a new manager, true after a comparison,
// false when repeated. The first comparison marks columns 10 and 11 of the second map with 1,
// which is 20 pixels. Comparing second with itself then fills a map of the same 12 x 10 size,
// where a leftover 1 would show.
TEST(ImageComparisonManagerTest, ResetAndANewComparisonDropThePreviousResults) {
  const CCoreImage first = NumberedImage(10, 10);
  const CCoreImage second = NumberedImage(12, 10);
  CImageComparisonManager comparison;
  EXPECT_FALSE(comparison.Reset());
  ASSERT_EQ(comparison.Compare(&first, &second), CImageComparisonManager::kCompared);
  ASSERT_EQ(comparison.Compare(&second, &second), CImageComparisonManager::kCompared);
  ExpectCounters(comparison, {0, 0, 0, 0, false, false});
  ExpectMap(second, comparison.GetSecondMap(), comparison.GetSecondMapLength(), [](int32_t, int32_t) { return 0; });
  EXPECT_TRUE(comparison.Reset());
  EXPECT_EQ(comparison.GetFirstMap(), nullptr);
  EXPECT_EQ(comparison.GetSecondMap(), nullptr);
  EXPECT_EQ(comparison.GetFirstMapLength(), 0);
  EXPECT_EQ(comparison.GetSecondMapLength(), 0);
  EXPECT_FALSE(comparison.Reset());
}

// kept carries its state through all rounds while fresh starts anew in each, so a difference
// between the two points to something left over from an earlier round.
TEST(ImageComparisonManagerTest, AComparisonOverTheMapsOfTheLastOneGivesWhatAFreshOneGives) {
  // Sizes repeat so that maps are written over, with changes that come and
  // go between the rounds.
  CCoreImage changed = NumberedImage(20, 7);
  changed.FillRect(3, 2, 17, 4, CCoreImagePixel(9, 9, 9, 255));
  const CCoreImage plain = NumberedImage(20, 7);
  const CCoreImage narrow = NumberedImage(18, 7);
  const CCoreImage empty;
  struct Round {
    const char* name;
    const CCoreImage* first;
    const CCoreImage* second;
  };
  CImageComparisonManager kept;
  // The order of the rounds matters. "equal" follows "changed" at the same 20 x 7 size, so marks
  // of 3 have to turn back into 0; later rounds go to 18 columns, to no pixels at all, and back to
  // the full size.
  for (const Round& r : {Round{"changed", &plain, &changed}, Round{"equal", &plain, &plain},
                         Round{"changed again", &changed, &plain}, Round{"second narrower", &changed, &narrow},
                         Round{"second narrower again", &plain, &narrow}, Round{"second empty", &plain, &empty},
                         Round{"first narrower", &narrow, &changed}, Round{"equal again", &changed, &changed}}) {
    SCOPED_TRACE(r.name);
    CImageComparisonManager fresh;
    ASSERT_EQ(kept.Compare(r.first, r.second), fresh.Compare(r.first, r.second));
    ExpectCounters(kept, {fresh.GetFirstOnly(), fresh.GetFirstChanged(), fresh.GetSecondOnly(),
                          fresh.GetSecondChanged(), fresh.FirstDiffers(), fresh.SecondDiffers()});
    ExpectMap(*r.first, kept.GetFirstMap(), kept.GetFirstMapLength(),
              [&](int32_t x, int32_t y) { return fresh.GetFirstMap()[r.first->GetPixelIndex(x, y)]; });
    // For the empty second image the length is 0, and ExpectMap, which insists on a map, must not
    // be called.
    if (fresh.GetSecondMapLength() > 0) {
      ExpectMap(*r.second, kept.GetSecondMap(), kept.GetSecondMapLength(),
                [&](int32_t x, int32_t y) { return fresh.GetSecondMap()[r.second->GetPixelIndex(x, y)]; });
    }
  }
}
