/*
 * Checks that the JPEG codec recognises the usual ways a JPEG can start, turns grey, colour and
 * CMYK samples into opaque pixels, and gives a plain result code for damaged input. Most files
 * come from BuildJpeg, driven by a JpegSpec; one test instead goes through a file the codec wrote
 * itself. JPEG is lossy, so decoded pixels are compared through AllNear with a tolerance, while
 * the CMYK conversion is checked exactly. Result 0 means success, 5 a stream that could not be
 * decoded and 1 an attempt to save an empty image.
 */
#include "client/engines/CoreImageFormatJPG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ImageTestFiles.h"
#include "support/TemporaryFolder.h"

using image_test::BuildJpeg;
using image_test::JpegSpec;
using image_test::ValueAt;

namespace {

class JpegTest : public testing::Test {
 protected:
  int32_t Decode(const std::vector<uint8_t>& file) { return m_codec.DecodeBuffer(file.data(), file.size(), m_image); }
  bool Identify(const std::vector<uint8_t>& file) { return m_codec.IdentifyBuffer(file.data(), file.size()); }

  CCoreImageFormatJPG m_codec;
  CCoreImage m_image;
};

// True when every channel of every pixel is within tolerance of colour
// and opaque.
bool AllNear(const CCoreImage& image, uint32_t colour, int tolerance) {
  // An image without pixels passes, so callers first make sure that the decode or the extraction
  // worked.
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const uint32_t value = ValueAt(image, x, y);
      if ((value >> 24) != 0xFF) return false;
      // Shifts 0, 8 and 16 reach blue, green and red. The top byte of colour is not looked at, so
      // callers can leave it out.
      for (int shift = 0; shift < 24; shift += 8) {
        // Both channels become int before the subtraction; unsigned values would wrap when the
        // pixel is the darker one.
        if (std::abs(int((value >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > tolerance) return false;
      }
    }
  }
  return true;
}

}  // namespace

TEST_F(JpegTest, CommonStartsAreIdentifiedAndLoad) {
  // Regression: JPEGs starting FF D8 FF DB, E2 or EE were not identified.
  struct Case {
    const char* name;
    JpegSpec spec;
    uint8_t fourthByte;
  };
  JpegSpec jfif;
  JpegSpec plain;
  // Without the JFIF segment the byte after FF D8 FF depends on whichever segment comes first, and
  // each spec below puts a different one there.
  plain.jfif = false;
  JpegSpec icc = plain;
  icc.extraMarker = JPEG_APP0 + 2;
  JpegSpec adobe = plain;
  adobe.adobe = true;
  JpegSpec photoshop = plain;
  photoshop.extraMarker = JPEG_APP0 + 13;
  JpegSpec grey;
  grey.components = 1;
  grey.sample = {90};
  const Case cases[] = {
      {"JFIF", jfif, 0xE0},  {"tables first", plain, 0xDB},      {"ICC profile", icc, 0xE2},
      {"Adobe", adobe, 0xEE}, {"Photoshop", photoshop, 0xED}, {"grey", grey, 0xE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildJpeg(c.spec);
    ASSERT_GT(file.size(), 10u);
    EXPECT_EQ(file[3], c.fourthByte);
    EXPECT_TRUE(Identify(file));
    ASSERT_EQ(Decode(file), 0);
    EXPECT_EQ(m_image.GetWidth(), 8);
    // The single grey sample 90 is 0x5A and fills all three channels.
    const uint32_t colour = c.spec.components == 1 ? 0x5A5A5Au : 0xC86432u;
    EXPECT_TRUE(AllNear(m_image, colour, 3));
  }
  const uint8_t edOnly[10] = {0xFF, 0xD8, 0xFF, 0xED, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(m_codec.IdentifyBuffer(edOnly, sizeof edOnly));
  // Ten bytes are the least that can be identified, even though the marker is complete after four.
  EXPECT_FALSE(m_codec.IdentifyBuffer(edOnly, 9));
  const uint8_t other[10] = {0xFF, 0xD8, 0xFE, 0xED, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(m_codec.IdentifyBuffer(other, sizeof other));
}

TEST_F(JpegTest, CmykSamples) {
  struct Case {
    uint8_t c, m, y, k;
    uint32_t colour;
  };
  // Samples are inverted, as Adobe writes them: 255 is no ink and 0 is full ink. The corners are
  // fixed colours, so full cyan is 00AEEF and full black 231F20, not pure channel values.
  for (const Case& c : {Case{255, 255, 255, 255, 0xFFFFFFFF}, Case{0, 0, 0, 0, 0xFF030000},
                        Case{0, 255, 255, 255, 0xFF00AEEF}, Case{255, 255, 255, 0, 0xFF231F20}}) {
    SCOPED_TRACE(testing::Message() << int(c.c) << " " << int(c.m) << " " << int(c.y) << " " << int(c.k));
    EXPECT_EQ(CCoreImageJPGUtility::ConvertCMYK(c.c, c.m, c.y, c.k).GetValue(), c.colour);
  }
  // Halfway between no ink and full cyan lands halfway between the corners.
  EXPECT_EQ(CCoreImageJPGUtility::ConvertCMYK(128, 255, 255, 255).GetValue(), 0xFF80D6F7u);

  JpegSpec cmyk;
  cmyk.components = 4;
  cmyk.adobe = true;
  cmyk.jfif = false;
  cmyk.sample = {255, 255, 255, 255};
  ASSERT_EQ(Decode(BuildJpeg(cmyk)), 0);
  EXPECT_TRUE(AllNear(m_image, 0xFFFFFF, 4));
}

TEST_F(JpegTest, SavedJpegLoadsBackOpaqueTopRowFirst) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(16, 16));
  // FillRect takes two corners, both included, so this covers rows 0 to 7. ExtractRect below takes
  // a corner, a width and a height.
  image.FillRect(0, 0, 15, 7, CCoreImagePixel(255, 0, 0, 10));
  image.FillRect(0, 8, 15, 15, CCoreImagePixel(0, 0, 255, 255));
  CTemporaryFolder folder("jpeg");
  const CCoreString path = folder.PathOf("image.jpg").c_str();
  ASSERT_EQ(m_codec.WriteFile(path, image), 0);
  EXPECT_TRUE(m_codec.IdentifyFile(path));
  ASSERT_EQ(m_codec.ReadFile(path, m_image), 0);
  ASSERT_EQ(m_image.GetHeight(), 16);
  CCoreImage top;
  CCoreImage bottom;
  // Rows 6 to 9 are left out, since lossy coding can mix the two colours near their border.
  ASSERT_TRUE(top.ExtractRect(m_image, 0, 0, 16, 6));
  ASSERT_TRUE(bottom.ExtractRect(m_image, 0, 10, 16, 6));
  // Flattened on white, red with alpha 10 would have green and blue near 245, far outside the
  // tolerance.
  EXPECT_TRUE(AllNear(top, 0xFF0000, 24));  // alpha dropped, not flattened
  EXPECT_TRUE(AllNear(bottom, 0x0000FF, 24));
  CCoreImage empty;
  EXPECT_EQ(m_codec.WriteFile(path, empty), 1);
}

TEST_F(JpegTest, CutAndDamagedStreamsNeverReadOutside) {
  JpegSpec spec;
  spec.width = 24;
  spec.height = 24;
  const std::vector<uint8_t> file = BuildJpeg(spec);
  EXPECT_EQ(m_codec.DecodeBuffer(file.data(), 0, m_image), 5);
  for (size_t length = 1; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    // An exact copy, so that a read past the cut is a read past a block.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(length));
    const int32_t result = Decode(cut);
    // A cut stream may still decode, so both codes pass; what must hold is that the image is valid
    // exactly when the result is 0.
    EXPECT_TRUE(result == 0 || result == 5);
    EXPECT_EQ(m_image.IsValid(), result == 0);
  }
  // The first two bytes, the start marker, stay whole, so the damage falls on what follows it.
  for (size_t offset = 2; offset < file.size(); ++offset) {
    std::vector<uint8_t> flipped = file;
    flipped[offset] ^= 0x5A;
    const int32_t result = Decode(flipped);
    EXPECT_TRUE(result == 0 || result == 5) << offset;
  }
}
