/*
 * Checks the PNG codec in both directions: files from BuildPng must decode to exact 32-bit pixels
 * whatever their colour type, bit depth or interlacing, and images must survive encoding with
 * their alpha intact. A PngSpec holds raw sample bytes, which lets a test state the pixels it
 * expects by hand; larger pictures are compared by checksum. The failure codes are 1 for data that
 * lacks the PNG signature and 5 for empty input or a file that breaks later, and a failed decode
 * has to leave the image invalid.
 */
#include "client/engines/CoreImageFormatPNG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ImageTestFiles.h"
#include "foundation/Checksum.h"
#include "support/TemporaryFolder.h"

using image_test::BuildPng;
using image_test::PngSpec;
using image_test::ValueAt;

namespace {

class PngTest : public testing::Test {
 protected:
  int32_t Decode(const std::vector<uint8_t>& file) { return m_codec.DecodeBuffer(file.data(), file.size(), m_image); }
  uint32_t At(int32_t x, int32_t y) const { return ValueAt(m_image, x, y); }

  CCoreImageFormatPNG m_codec;
  CCoreImage m_image;
};

// A 9 x 9 RGBA picture whose pixels differ, so an interlaced file puts
// each of the seven passes to work.
PngSpec Gradient(bool interlaced) {
  PngSpec spec;
  spec.width = 9;
  spec.height = 9;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  spec.interlaced = interlaced;
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 9; ++x) {
      // No value wraps, as x and y stop at 8. Pixel (3, 5) becomes 60, 100, 8 with alpha 252,
      // which is 0xFC3C6408.
      spec.samples.insert(spec.samples.end(), {uint8_t(x * 20), uint8_t(y * 20), uint8_t(x + y), uint8_t(255 - x)});
    }
  }
  return spec;
}

}  // namespace

TEST_F(PngTest, ColourTypesBecomeEightBitPixels) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<uint32_t> row;
  };
  PngSpec grey16;
  grey16.width = 2;
  grey16.colorType = PNG_COLOR_TYPE_GRAY;
  grey16.bitDepth = 16;
  // PNG stores 16-bit samples high byte first. 0x1234 comes out as 0x12 and 0xFEDC as 0xFE.
  grey16.samples = {0x12, 0x34, 0xFE, 0xDC};
  PngSpec palette;
  palette.width = 3;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  // Shorter than the palette on purpose: entries without a transparency value, here the third, are
  // opaque.
  palette.transparency = {0, 128};
  palette.samples = {0, 1, 2};
  PngSpec grey2;
  grey2.width = 4;
  grey2.colorType = PNG_COLOR_TYPE_GRAY;
  grey2.bitDepth = 2;
  // Four pixels packed into one byte from the high bits down: 0, 1, 2, 3. Each is multiplied by 85
  // to span 0 to 255, so 1 becomes 0x55.
  grey2.samples = {0b00011011};
  PngSpec greyAlpha;
  greyAlpha.width = 1;
  greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  // Alpha is not multiplied into the colour: 0x40 stays 0x40 at alpha 0x80.
  greyAlpha.samples = {0x40, 0x80};
  PngSpec rgb;
  rgb.width = 2;
  rgb.samples = {1, 2, 3, 4, 5, 6};
  PngSpec transparentBlack;
  transparentBlack.width = 2;
  transparentBlack.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  transparentBlack.samples = {0, 0, 0, 0, 0, 0, 0, 255};
  const Case cases[] = {
      {"grey 16 bits", grey16, {0xFF121212, 0xFFFEFEFE}},
      {"palette with transparency", palette, {0x000A141E, 0x8028323C, 0xFF46505A}},
      {"grey 2 bits", grey2, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
      {"grey with alpha", greyAlpha, {0x80404040}},
      {"RGB", rgb, {0xFF010203, 0xFF040506}},
      // Regression: (0, 0, 0, 0) was stored as opaque black.
      {"transparent black stays transparent", transparentBlack, {0x00000000, 0xFF000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildPng(c.spec);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(m_codec.IdentifyBuffer(file.data(), file.size()));
    ASSERT_EQ(Decode(file), 0);
    ASSERT_EQ(m_image.GetWidth(), static_cast<int32_t>(c.row.size()));
    for (size_t x = 0; x < c.row.size(); ++x) EXPECT_EQ(At(int32_t(x), 0), c.row[x]) << "x " << x;
  }
}

TEST_F(PngTest, InterlacedDecodesToTheSamePixels) {
  // Both files hold the same samples, so the checksum of the plain one serves as the expected
  // value for the interlaced one.
  ASSERT_EQ(Decode(BuildPng(Gradient(false))), 0);
  const uint64_t plain = m_image.GetPixelChecksum();
  EXPECT_EQ(At(3, 5), 0xFC3C6408u);
  ASSERT_EQ(Decode(BuildPng(Gradient(true))), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), plain);
}

TEST_F(PngTest, EncodeToMemoryGivesTheMeasuredSize) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(1, 1));
  std::unique_ptr<uint8_t[]> buffer;
  size_t size = 0;
  ASSERT_TRUE(m_codec.EncodeToMemory(image, &buffer, &size));
  // Measuring and encoding must agree to the byte.
  EXPECT_EQ(static_cast<int32_t>(size), m_codec.GetUtility()->MeasureEncodedSize(image));
  EXPECT_GT(size, 8u);
  CCoreImage empty;
  EXPECT_FALSE(m_codec.EncodeToMemory(empty, &buffer, &size));
  // The size from the successful call above must not survive a failed one.
  EXPECT_EQ(size, 0u);
}

TEST_F(PngTest, DataWithoutTheSignatureGivesOne) {
  const std::vector<uint8_t> file = BuildPng(Gradient(false));
  std::vector<uint8_t> bad = file;
  bad[1] = 'Q';
  EXPECT_EQ(Decode(bad), 1);
  // Five bytes of a good file are fewer than the eight of the signature, so this counts as a
  // missing signature. No data at all gives 5 instead.
  EXPECT_EQ(m_codec.DecodeBuffer(file.data(), 5, m_image), 1);
  EXPECT_EQ(m_codec.DecodeBuffer(nullptr, 0, m_image), 5);
}

TEST_F(PngTest, HugeHeaderIsRefusedBeforeAllocating) {
  // Signature and a well-formed header chunk claiming 100000 x 100000 RGBA.
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // 0x000186A0 is 100000, once for width and once for height; then come bit depth 8 and colour
  // type 6, RGBA. The pixels would take 40,000,000,000 bytes.
  const uint8_t header[] = {0, 0x01, 0x86, 0xA0, 0, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0};
  file.insert(file.end(), header, header + sizeof header);
  // The checksum covers the chunk type and its 13 data bytes, starting after the signature and the
  // length field. It has to be right, so that the chunk is not turned down as damaged before its
  // size counts.
  const uint32_t crc = UpdateCRC32(file.data() + 12, 17, kCRC32Start, false);
  file.insert(file.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  file.resize(file.size() + 64, 0);
  EXPECT_EQ(Decode(file), 5);
  EXPECT_FALSE(m_image.IsValid());
}

TEST_F(PngTest, AlphaRoundTripsThroughAFile) {
  // Regression: transparent pixels came back opaque black.
  CCoreImage image;
  ASSERT_TRUE(image.Create(3, 2));
  image.SetPixel(0, 0, CCoreImagePixel(0, 0, 0, 0));
  image.SetPixel(1, 0, CCoreImagePixel(10, 20, 30, 128));
  image.SetPixel(2, 0, CCoreImagePixel(40, 50, 60, 255));
  // The colour under alpha 0 is kept as well, or the checksums would differ.
  image.SetPixel(0, 1, CCoreImagePixel(1, 2, 3, 0));
  CTemporaryFolder folder("png");
  const CCoreString path = folder.PathOf("image.png").c_str();
  ASSERT_EQ(m_codec.WriteFile(path, image), 0);
  EXPECT_TRUE(m_codec.IdentifyFile(path));
  ASSERT_EQ(m_codec.ReadFile(path, m_image), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
  EXPECT_EQ(At(0, 0), 0u);
}

TEST_F(PngTest, CutAndFlippedFilesFailCleanly) {
  const std::vector<uint8_t> file = BuildPng(Gradient(true));
  for (size_t length = 1; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    // Even a file that lacks only its last byte must fail. The code is left open because cuts
    // inside the signature give a different one.
    EXPECT_NE(m_codec.DecodeBuffer(file.data(), length, m_image), 0);
    EXPECT_FALSE(m_image.IsValid());
  }
  // Starting at 8 leaves the signature whole, since damage there gives 1 and not 5.
  for (size_t offset = 8; offset < file.size(); ++offset) {
    std::vector<uint8_t> flipped = file;
    flipped[offset] ^= 0xFF;
    const int32_t result = Decode(flipped);
    EXPECT_TRUE(result == 0 || result == 5) << offset;
  }
}

TEST_F(PngTest, DecodingAgainIntoTheSameImageReplacesEveryPixel) {
  ASSERT_EQ(Decode(BuildPng(Gradient(true))), 0);
  PngSpec other = Gradient(false);
  // Alpha is inverted along with the colours, so each pixel differs from the picture already in
  // m_image while the size stays 9 x 9.
  for (uint8_t& sample : other.samples) sample = static_cast<uint8_t>(255 - sample);
  const std::vector<uint8_t> file = BuildPng(other);
  ASSERT_EQ(Decode(file), 0);
  CCoreImage fresh;
  ASSERT_EQ(m_codec.DecodeBuffer(file.data(), file.size(), fresh), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), fresh.GetPixelChecksum());
  // A failure leaves no stale pixels behind.
  EXPECT_EQ(m_codec.DecodeBuffer(file.data(), file.size() - 20, m_image), 5);
  EXPECT_FALSE(m_image.IsValid());
}
