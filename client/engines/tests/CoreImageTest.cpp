/*
 * Pins down the image class and its pixel type: size limits, bottom-up storage, colour
 * conversions, drawing, copying and blending. Coordinates count from the top left although the
 * buffer starts with the bottom row, and a new image is opaque white, which the drawing tests rely
 * on to tell touched pixels from untouched ones. NumberedImage gives pixels that encode their own
 * position, so a copied pixel shows where it came from. Drawing calls take colours as colour refs,
 * red in the low byte, whereas expected pixels are written as alpha, red, green, blue.
 */
#include "client/engines/CoreImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ImageTestFiles.h"
#include "foundation/Checksum.h"

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

using image_test::NumberedImage;

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A failed read is reported with its coordinates and the test goes on.
uint32_t ValueAt(const CCoreImage& image, int32_t x, int32_t y) {
  CCoreImagePixel pixel;
  EXPECT_TRUE(image.GetPixel(x, y, &pixel)) << x << "," << y;
  return pixel.GetValue();
}

// Records the order of the points a line asks about, and lets none be
// drawn: the rasteriser's path without touching the image.
class RecordingMask : public CCoreImageLineMask {
 public:
  bool IsMasked(int32_t x, int32_t y) const override {
    m_points.emplace_back(x, y);
    return true;
  }
  // Mutable because IsMasked is const. A vector keeps repeated points and their order, both of
  // which the line test compares.
  mutable std::vector<std::pair<int32_t, int32_t>> m_points;
};

using Points = std::vector<std::pair<int32_t, int32_t>>;

Points LinePoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  CCoreImage image;
  EXPECT_TRUE(image.Create(8, 8));
  RecordingMask mask;
  // The result is ignored, as a line that is refused shows up as an empty list.
  image.DrawMaskedLine(x1, y1, x2, y2, 0, mask);
  return mask.m_points;
}

}  // namespace

TEST(CoreImageTest, PixelIndexCountsRowsFromTheBottom) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(4, 3));
  struct Case {
    int32_t x, y, index;
  };
  // The index is (height - 1 - y) * width + x. In a 4 x 3 image (0, 0) gives 2 * 4 + 0 = 8 and (0,
  // 2) gives 0. A coordinate outside gives -1.
  for (const Case& c : {Case{0, 0, 8}, Case{3, 0, 11}, Case{0, 2, 0}, Case{3, 2, 3}, Case{4, 0, -1},
                        Case{-1, 0, -1}, Case{0, 3, -1}, Case{0, -1, -1}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(image.GetPixelIndex(c.x, c.y), c.index);
  }
  CCoreImage empty;
  EXPECT_EQ(empty.GetPixelIndex(0, 0), -1);
}

TEST(CoreImageTest, NewAndFreedImagesAreEmpty) {
  CCoreImage image;
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetByteSize(), 0);
  ASSERT_TRUE(image.Create(2, 2));
  EXPECT_EQ(image.GetByteSize(), 16);
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  EXPECT_TRUE(image.FreePixels());
  // The second call has nothing left to free and says so.
  EXPECT_FALSE(image.FreePixels());
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  EXPECT_FALSE(image.Fill(CCoreImagePixel()));
}

TEST(CoreImageTest, ResizeKeepsTheTopLeftCornerAndFillsTheRest) {
  CCoreImage image = NumberedImage(2, 3);
  const CCoreImagePixel fill(1, 2, 3, 4);
  // Grows one column and loses the bottom row at once. With bottom-up storage the kept pixels move
  // in the buffer: (0, 0) goes from index 4 to index 3.
  ASSERT_TRUE(image.Resize(3, 2, fill));
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      EXPECT_EQ(ValueAt(image, x, y), x < 2 ? (0xFF000000u | uint32_t(x) << 8 | uint32_t(y)) : fill.GetValue());
    }
  }
  const uint64_t before = image.GetPixelChecksum();
  // The same size succeeds without touching the pixels, so the fill colour is not used.
  EXPECT_TRUE(image.Resize(3, 2, CCoreImagePixel(9, 9, 9, 9)));
  EXPECT_EQ(image.GetPixelChecksum(), before);
}

TEST(CoreImageTest, ResizeRefusesSizesWhoseByteCountDoesNotFitInt32) {
  CCoreImage image = NumberedImage(2, 3);
  const uint64_t before = image.GetPixelChecksum();
  struct Case {
    int32_t width, height;
  };
  // 32768 * 16384 * 4 is 2147483648, one more than an int32_t holds. 65536 x 65536 would wrap to 0
  // in 32-bit arithmetic and look harmless. A refused resize leaves size and pixels as they were.
  for (const Case& c : {Case{32768, 16384}, Case{0, 5}, Case{5, -1}, Case{INT32_MAX, INT32_MAX}, Case{65536, 65536}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_FALSE(image.Resize(c.width, c.height, CCoreImagePixel()));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetPixelChecksum(), before);
  }
  EXPECT_EQ(CCoreImage::ByteSizeOf(32768, 16384), -1);
  // One row fewer than the refused size gives 2147418112 bytes, which fits.
  EXPECT_EQ(CCoreImage::ByteSizeOf(16384, 32767), int64_t{16384} * 32767 * 4);
}

TEST(CoreImageTest, ColorRefFormsOfAPixel) {
  CCoreImagePixel pixel;
  // The top byte of a colour ref holds the inverse of alpha, so an ordinary colour with 0 there
  // becomes opaque.
  pixel.SetColorRef(0x000000FF);
  EXPECT_TRUE(pixel.Equals(CCoreImagePixel(255, 0, 0, 255)));
  EXPECT_EQ(pixel.GetValue(), 0xFFFF0000u);
  EXPECT_EQ(pixel.GetColorRef(), 0x000000FFu);
  pixel = CCoreImagePixel(1, 2, 3, 0);
  // Alpha 0 turns into 255 - 0 = 0xFF in the top byte, and red 1 ends up lowest.
  EXPECT_EQ(pixel.GetColorRef(), 0xFF030201u);
  // Assigning an integer reads it as a colour ref, not in the layout GetValue returns: 0x33 is
  // red, and 0x80 gives alpha 255 - 128 = 0x7F.
  pixel = 0x80112233u;
  EXPECT_TRUE(pixel.Equals(CCoreImagePixel(0x33, 0x22, 0x11, 0x7F)));
  EXPECT_TRUE(CCoreImagePixel().Equals(CCoreImagePixel(255, 255, 255, 255)));
}

TEST(CoreImageTest, BlendTakesOpaqueColoursAndIgnoresTransparentOnes) {
  struct Case {
    const char* name;
    CCoreImagePixel existing, added, expected;
  };
  const Case cases[] = {
      {"transparent added", CCoreImagePixel(10, 20, 30, 40), CCoreImagePixel(1, 2, 3, 0),
       CCoreImagePixel(10, 20, 30, 40)},
      {"opaque added", CCoreImagePixel(10, 20, 30, 40), CCoreImagePixel(1, 2, 3, 255), CCoreImagePixel(1, 2, 3, 255)},
      // Added (0, 0, 0, 51): a = 0.2, white 204, so 204 each; mixed with
      // opaque (100, 50, 0) evenly.
      {"half mix", CCoreImagePixel(100, 50, 0, 255), CCoreImagePixel(0, 0, 0, 51), CCoreImagePixel(152, 127, 102, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Blend changes the pixel it is called on and the table is const, so the case is copied first.
    CCoreImagePixel existing = c.existing;
    CCoreImagePixel added = c.added;
    existing.Blend(added);
    EXPECT_TRUE(existing.Equals(c.expected)) << existing.GetValue();
  }
  CCoreImagePixel edge(7, 7, 7, 255);
  // An opaque pixel has nothing to flatten, which is reported as false.
  EXPECT_FALSE(edge.FlattenOnWhite());
}

TEST(CoreImageTest, LinesPlotTheirPointsInOrder) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    Points points;
  };
  // Steep lines visit their start point first and then walk the rows from top to bottom, even when
  // the line goes up, so an end point can come twice. The column changes at the middle row, which
  // is visited in both columns. Vertical lines also run downwards whichever end is given first. A
  // line whose x2 lies before x1, or with a negative coordinate, is dropped whole and not clipped.
  const Case cases[] = {
      {"steep down", 0, 0, 1, 4, {{0, 0}, {0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}}},
      {"steep up", 0, 4, 1, 0, {{0, 4}, {1, 0}, {1, 1}, {1, 2}, {0, 2}, {0, 3}, {0, 4}}},
      {"flat", 0, 2, 3, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
      {"vertical", 2, 1, 2, 3, {{2, 1}, {2, 2}, {2, 3}}},
      {"vertical reversed", 2, 3, 2, 1, {{2, 1}, {2, 2}, {2, 3}}},
      {"x2 before x1", 3, 0, 1, 0, {}},
      {"negative", -1, 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinePoints(c.x1, c.y1, c.x2, c.y2), c.points);
  }
}

TEST(CoreImageTest, LineResultsAndDashes) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(4, 4));
  // Refused because x2 lies before x1. The comparison with a new white image shows that nothing
  // was drawn before the refusal.
  EXPECT_FALSE(image.DrawLine(3, 0, 1, 0, 0));
  EXPECT_EQ(image.GetPixelChecksum(), [] {
    CCoreImage white;
    EXPECT_TRUE(white.Create(4, 4));
    return white.GetPixelChecksum();
  }());
  EXPECT_TRUE(image.DrawLine(0, 0, 3, 0, 0x000000FF));
  EXPECT_EQ(ValueAt(image, 2, 0), 0xFFFF0000u);
  // Entirely outside: nothing written.
  EXPECT_FALSE(image.DrawLine(5, 5, 6, 6, 0));

  // Freed and created again so that the next drawing starts from plain white.
  image.FreePixels();
  ASSERT_TRUE(image.Create(4, 4));
  // As colour refs these are blue and then green, and they alternate from pixel to pixel.
  EXPECT_TRUE(image.DrawDashedLine(0, 1, 3, 1, 0x00FF0000, 0x0000FF00));
  EXPECT_EQ(ValueAt(image, 0, 1), 0xFF00FF00u);  // the second colour first
  EXPECT_EQ(ValueAt(image, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(ValueAt(image, 2, 1), 0xFF00FF00u);

  image.FreePixels();
  ASSERT_TRUE(image.Create(4, 4));
  // Both corners belong to the outline and the inside stays untouched. Colour 0 is opaque black,
  // since its top byte of 0 means full alpha.
  EXPECT_TRUE(image.DrawRectangle(0, 0, 3, 3, 0));
  EXPECT_EQ(ValueAt(image, 0, 0), 0xFF000000u);
  EXPECT_EQ(ValueAt(image, 3, 3), 0xFF000000u);
  EXPECT_EQ(ValueAt(image, 1, 1), kOpaqueWhite);
}

TEST(CoreImageTest, FillRectOrdersCornersAndCutsAtTheEdges) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    bool result;
    std::vector<std::pair<int32_t, int32_t>> filled;
  };
  // Corners may come in either order and are both included. A far corner beyond the edge is cut,
  // so 2,2 to 9,9 fills one pixel of a 3 x 3 image, but a negative corner refuses the whole call.
  const Case cases[] = {
      {"in order", 0, 0, 1, 1, true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"reversed", 1, 1, 0, 0, true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"past right and bottom", 2, 2, 9, 9, true, {{2, 2}}},
      {"negative", -1, 0, 1, 1, false, {}},
      {"outside", 3, 3, 4, 4, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCoreImage image;
    ASSERT_TRUE(image.Create(3, 3));
    EXPECT_EQ(image.FillRect(c.x1, c.y1, c.x2, c.y2, CCoreImagePixel(0, 0, 0, 255)), c.result);
    int32_t black = 0;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        if (ValueAt(image, x, y) == 0xFF000000u) ++black;
      }
    }
    // The count catches pixels filled outside the expected list, which the loop below would not
    // notice.
    EXPECT_EQ(black, static_cast<int32_t>(c.filled.size()));
    for (const auto& [x, y] : c.filled) EXPECT_EQ(ValueAt(image, x, y), 0xFF000000u);
  }
}

TEST(CoreImageTest, RectanglesCopyAndExtract) {
  const CCoreImage source = NumberedImage(4, 4);
  CCoreImage target;
  ASSERT_TRUE(target.Create(3, 3));
  // Arguments are the source corner, width and height, then the target corner. The 3 x 3 block
  // placed at (1, 1) sticks out of the target, so only 2 x 2 pixels arrive and the call still
  // succeeds. Sticking out of the source is refused instead, as with 2 + 3 > 4 below.
  EXPECT_TRUE(target.CopyRectFrom(source, 1, 1, 3, 3, 1, 1));
  EXPECT_EQ(ValueAt(target, 1, 1), ValueAt(source, 1, 1));
  EXPECT_EQ(ValueAt(target, 2, 2), ValueAt(source, 2, 2));
  EXPECT_EQ(ValueAt(target, 0, 0), kOpaqueWhite);
  EXPECT_FALSE(target.CopyRectFrom(source, 2, 2, 3, 3, 0, 0));  // leaves the source
  EXPECT_FALSE(target.CopyRectFrom(source, 0, 0, 1, 1, -1, 0));

  CCoreImage extract;
  ASSERT_TRUE(extract.ExtractRect(source, 1, 2, 3, 2));
  EXPECT_EQ(extract.GetWidth(), 3);
  EXPECT_EQ(extract.GetHeight(), 2);
  EXPECT_EQ(ValueAt(extract, 0, 0), ValueAt(source, 1, 2));
  // Position (2, 1) in the extract is (1 + 2, 2 + 1) in the source.
  EXPECT_EQ(ValueAt(extract, 2, 1), ValueAt(source, 3, 3));
  EXPECT_FALSE(extract.ExtractRect(source, 2, 0, 3, 1));
  // The refused extraction leaves the earlier 3 x 2 result in place.
  EXPECT_EQ(extract.GetWidth(), 3);

  CCoreImage copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.GetPixelChecksum(), source.GetPixelChecksum());
}

TEST(CoreImageTest, FlattenAlphaMakesEveryPixelOpaque) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(2, 1));
  image.SetPixel(0, 0, CCoreImagePixel(0, 0, 0, 0));
  image.SetPixel(1, 0, CCoreImagePixel(0, 0, 0, 51));
  EXPECT_TRUE(image.FlattenAlpha());
  EXPECT_EQ(ValueAt(image, 0, 0), 0xFF000000u);  // keeps its colour
  // Black at alpha 51 lets 255 - 51 = 204 of the white through, which is 0xCC.
  EXPECT_EQ(ValueAt(image, 1, 0), 0xFFCCCCCCu);
}

TEST(CoreImageTest, PixelChecksum) {
  CCoreImage image;
  // An image without pixels has a checksum of all ones instead of an error.
  EXPECT_EQ(image.GetPixelChecksum(), ~uint64_t{0});
  ASSERT_TRUE(image.Create(1, 1));
  const uint8_t white[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The checksum is the CRC-64 of the pixel bytes alone; width and height do not enter into it.
  EXPECT_EQ(image.GetPixelChecksum(), UpdateCRC64(white, 4, kCRC64Start, false));
}

TEST(CoreImageTest, BlendImagesWeighsBothInputs) {
  CCoreImage first;
  CCoreImage second;
  CCoreImage output;
  ASSERT_TRUE(first.Create(2, 1));
  ASSERT_TRUE(second.Create(1, 1));
  ASSERT_TRUE(output.Create(2, 1));
  first.SetPixel(0, 0, CCoreImagePixel(200, 100, 0, 255));
  second.SetPixel(0, 0, CCoreImagePixel(0, 100, 200, 255));
  ASSERT_TRUE(BlendImages(first, second, output, 128, 127));
  // Each product is divided and rounded down before the sum. Green is 100 * 128 / 255 = 50 plus
  // 100 * 127 / 255 = 49, giving 99 or 0x63, where rounding after the sum would give 100.
  EXPECT_EQ(ValueAt(output, 0, 0), 0xFF646363u);  // 200*128/255, 50+49, 0+99
  CCoreImage none;
  EXPECT_FALSE(BlendImages(none, none, output, 128, 127));
  EXPECT_FALSE(BlendImages(first, second, none, 128, 127));
}

TEST(CoreImageTest, BlendImagesClampsChannelSums) {
  // Regression: weights adding up past 255 wrapped the channels round.
  CCoreImage first;
  CCoreImage second;
  CCoreImage output;
  ASSERT_TRUE(first.Create(1, 1));
  ASSERT_TRUE(second.Create(1, 1));
  ASSERT_TRUE(output.Create(1, 1));
  // White weighted by 200 twice adds up to 400 in each channel, which has to stop at 255.
  ASSERT_TRUE(BlendImages(first, second, output, 200, 200));
  EXPECT_EQ(ValueAt(output, 0, 0), kOpaqueWhite);
}

TEST(CoreImageTest, BlendImagesGivesEachPixelTheOverlayOfBothSeenOnWhite) {
  // Sizes where each image sticks out on one side, every alpha kind.
  CCoreImage first;
  CCoreImage second;
  CCoreImage output;
  ASSERT_TRUE(first.Create(7, 3));
  ASSERT_TRUE(second.Create(4, 5));
  // The output is as wide as the first image and as high as the second, so (5, 4) lies in neither
  // of them.
  ASSERT_TRUE(output.Create(7, 5));
  // A fixed seed gives the same pictures on every run, and unsigned arithmetic makes the overflow
  // in next well defined.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const uint8_t alphas[] = {0, 1, 128, 254, 255};
  for (CCoreImage* image : {&first, &second}) {
    for (int32_t y = 0; y < image->GetHeight(); ++y) {
      for (int32_t x = 0; x < image->GetWidth(); ++x) {
        const uint32_t value = next();
        image->SetPixel(x, y,
                        CCoreImagePixel(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                                        static_cast<uint8_t>(value >> 24), alphas[(value >> 4) % 5]));
      }
    }
  }
  // Works out one image's share of a channel independently of BlendImages. Channel 100 at alpha
  // 128 is seen on white as 127 + 50 = 177, and with weight 127 that contributes 177 * 127 / 255 =
  // 88.
  const auto seen = [](const CCoreImage& image, int32_t x, int32_t y, int channel, int32_t weight) {
    // Stands in for positions outside the image, where the result of GetPixel is ignored:
    // transparent white counts as plain white.
    CCoreImagePixel pixel(255, 255, 255, 0);
    (void)image.GetPixel(x, y, &pixel);
    const int32_t c = channel == 0 ? pixel.GetRed() : channel == 1 ? pixel.GetGreen() : pixel.GetBlue();
    const int32_t alpha = pixel.GetAlpha();
    const int32_t flat = alpha == 0 ? 255 : 255 - alpha + alpha * c / 255;
    // A weight above 255, such as 300, can push a single share past the limit, so each share is
    // clamped before the two are added.
    return std::clamp(flat * weight / 255, 0, 255);
  };
  for (const auto& weights :
       {std::pair{255, 0}, std::pair{127, 127}, std::pair{0, 255}, std::pair{31, 200}, std::pair{300, 40}}) {
    // Packs both weights into one number: 31 and 200 show as 31200.
    SCOPED_TRACE(weights.first * 1000 + weights.second);
    ASSERT_TRUE(BlendImages(first, second, output, weights.first, weights.second));
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        CCoreImagePixel pixel;
        ASSERT_TRUE(output.GetPixel(x, y, &pixel));
        const uint8_t channels[] = {pixel.GetRed(), pixel.GetGreen(), pixel.GetBlue()};
        for (int channel = 0; channel < 3; ++channel) {
          const int32_t expected =
              std::min(seen(first, x, y, channel, weights.first) + seen(second, x, y, channel, weights.second), 255);
          ASSERT_EQ(channels[channel], expected) << x << "," << y << " channel " << channel;
        }
        // The blend is opaque even where both inputs are transparent.
        ASSERT_EQ(pixel.GetAlpha(), 255);
      }
    }
  }
}

TEST(CoreImageTest, ResizeForDecodingKeepsABufferOfTheSameSize) {
  CCoreImage image = NumberedImage(3, 2);
  const uint32_t* before = image.GetPixelBuffer();
  ASSERT_TRUE(image.ResizeForDecoding(3, 2));
  // The same pointer means that no new buffer was made. The old pixels may remain in it, so a
  // decoder has to write each one.
  EXPECT_EQ(image.GetPixelBuffer(), before);
  ASSERT_TRUE(image.ResizeForDecoding(2, 5));
  EXPECT_EQ(image.GetByteSize(), 40);
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  // Unlike Resize, which keeps the old picture when it refuses a size, this leaves the image
  // empty.
  EXPECT_FALSE(image.ResizeForDecoding(32768, 16384));
  EXPECT_FALSE(image.IsValid());
}
