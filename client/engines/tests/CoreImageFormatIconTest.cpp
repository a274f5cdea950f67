/*
 * Exercises the icon and cursor codec from both ends: files put together byte by byte go through
 * identify and decode, and images saved to a temporary folder are checked against the file layout
 * and read back. The fixture shares one codec, one image and one folder among the steps of a test,
 * so a decode replaces the image and also sets the kind, encoding and hotspot that a later write
 * by the same codec uses. Result 0 means success; the refusals seen here are 2 for a directory of
 * two images, 3 for cut data and 4 for empty input or a side that is too long.
 */
#include "client/engines/CoreImageFormatIcon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageTestFiles.h"
#include "client/engines/CoreImageFormatPNG.h"
#include "support/TemporaryFolder.h"

using image_test::BuildIcon;
using image_test::ValueAt;

namespace {

// Gtest builds a new fixture for every test, so what the codec remembers from a decode carries
// over within one test but not into the next.
class IconTest : public testing::Test {
 protected:
  int32_t Decode(const std::vector<uint8_t>& file) { return m_codec.DecodeBuffer(file.data(), file.size(), m_image); }
  bool Identify(const std::vector<uint8_t>& file) { return m_codec.IdentifyBuffer(file.data(), file.size()); }
  // Saves image through a fresh codec and gives the file's bytes.
  std::vector<uint8_t> Save(const CCoreImage& image, int32_t* result) {
    // The shared codec writes in the form it last read, so a new one keeps an earlier decode from
    // changing what is saved.
    CCoreImageFormatIcon writer;
    *result = writer.WriteFile(m_folder.PathOf("image.ico").c_str(), image);
    return m_folder.ReadFile("image.ico");
  }

  CTemporaryFolder m_folder{"icon"};
  CCoreImageFormatIcon m_codec;
  CCoreImage m_image;
};

// The DIB of a 2 x 2 1-bit icon: header with twice the height, two
// palette entries, colour rows then mask rows (4 bytes each).
std::vector<uint8_t> MonochromeDib() {
  // 64 bytes in total. Two pixels need only two bits, but DIB rows are padded to a multiple of
  // four bytes.
  std::vector<uint8_t> dib(40 + 8 + 16);
  image_test::Put32(dib, 0, 40);
  image_test::Put32(dib, 4, 2);
  image_test::Put32(dib, 8, 4);
  image_test::Put16(dib, 12, 1);
  image_test::Put16(dib, 14, 1);
  image_test::Put32(dib, 20, 16);  // colour and mask planes
  image_test::Put32(dib, 40, 0x000000);
  // Palette entries are stored as blue, green, red and a spare byte, so the little-endian value
  // 0xFF0000 is red.
  image_test::Put32(dib, 44, 0xFF0000);
  // Bottom row: colour 01, mask 10; top row: colour 10, mask 00.
  dib[48] = 0b01000000;
  dib[52] = 0b10000000;
  // The mask plane starts after both colour rows, again with the bottom row first. A set bit makes
  // its pixel transparent.
  dib[56] = 0b10000000;
  dib[60] = 0b00000000;
  return dib;
}

}  // namespace

// The fifth and sixth arguments of BuildIcon land in the words at bytes 10 and 12. An icon keeps
// its planes and bit count there, a cursor its hotspot, which is why 255 passes for a cursor while
// 2 fails for an icon.
TEST_F(IconTest, DirectoriesThatAreNotIdentified) {
  const std::vector<uint8_t> dib = MonochromeDib();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool identified;
  };
  std::vector<uint8_t> reserved = BuildIcon(1, 2, 2, 0, 1, 1, dib);
  reserved[0] = 1;
  std::vector<uint8_t> shortOffset = BuildIcon(1, 2, 2, 0, 1, 1, dib);
  // The image offset sits at byte 18. The directory takes 6 + 16 = 22 bytes, so an offset of 21
  // points at its last byte.
  image_test::Put32(shortOffset, 18, 21);
  const Case cases[] = {
      {"one icon", BuildIcon(1, 2, 2, 0, 1, 1, dib), true},
      {"cursor with hotspot 255", BuildIcon(2, 2, 2, 0, 255, 3, dib), true},
      {"two images", BuildIcon(1, 2, 2, 0, 1, 1, dib, 2), false},
      {"colour count 16", BuildIcon(1, 2, 2, 16, 1, 1, dib), false},
      {"cursor hotspot 300", BuildIcon(2, 2, 2, 0, 300, 3, dib), false},
      {"icon with 2 planes", BuildIcon(1, 2, 2, 0, 2, 1, dib), false},
      {"type 3", BuildIcon(3, 2, 2, 0, 1, 1, dib), false},
      {"reserved word", reserved, false},
      {"no image data", BuildIcon(1, 2, 2, 0, 1, 1, {}), false},
      {"offset inside the directory", shortOffset, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Identify(c.file), c.identified);
  }
  EXPECT_EQ(Decode(BuildIcon(1, 2, 2, 0, 1, 1, dib, 2)), 2);
}

TEST_F(IconTest, MonochromeIconTakesTransparencyFromItsMask) {
  ASSERT_EQ(Decode(BuildIcon(1, 2, 2, 0, 1, 1, MonochromeDib())), 0);
  EXPECT_EQ(m_codec.GetEncoding(), 0);
  EXPECT_EQ(ValueAt(m_image, 0, 1), 0x00FF0000u);  // mask 1, colour 0
  // Row 1 is the bottom row with colour bits 01, so pixel 1 has palette index 1, red, and its mask
  // bit 0 leaves it opaque.
  EXPECT_EQ(ValueAt(m_image, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(ValueAt(m_image, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ValueAt(m_image, 1, 0), 0xFF000000u);
}

TEST_F(IconTest, CursorKeepsItsHotspotAndPngDataDecodes) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(2, 1));
  image.SetPixel(0, 0, CCoreImagePixel(9, 8, 7, 6));
  CCoreImageFormatPNG png;
  std::unique_ptr<uint8_t[]> encoded;
  size_t size = 0;
  ASSERT_TRUE(png.EncodeToMemory(image, &encoded, &size));
  const std::vector<uint8_t> data(encoded.get(), encoded.get() + size);
  // The entry's data is a whole PNG file here instead of a DIB, which the codec reports as
  // encoding 1.
  ASSERT_EQ(Decode(BuildIcon(2, 2, 1, 0, 17, 200, data)), 0);
  EXPECT_EQ(m_codec.GetKind(), 1);
  EXPECT_EQ(m_codec.GetEncoding(), 1);
  EXPECT_EQ(m_codec.GetHotspotX(), 17);
  EXPECT_EQ(m_codec.GetHotspotY(), 200);
  EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
  // The codec writes in the form it read: a PNG cursor with that hotspot.
  ASSERT_EQ(m_codec.WriteFile(m_folder.PathOf("cursor.cur").c_str(), image), 0);
  const std::vector<uint8_t> written = m_folder.ReadFile("cursor.cur");
  // 22 directory bytes, then the PNG alone. The lengths agree because the same image is encoded
  // again.
  ASSERT_EQ(written.size(), 22 + size);
  EXPECT_EQ(written[2], 2);
  EXPECT_EQ(written[10], 17);
  EXPECT_EQ(written[12], 200);
  EXPECT_EQ(image_test::Get32(written, 14), size);
}

TEST_F(IconTest, SavedSizes) {
  struct Case {
    int32_t width, height;
    int32_t result;
    uint8_t widthByte, heightByte;
  };
  // A side is stored in one byte where 0 stands for 256, so 256 is the longest side that can be
  // saved and 257 gives code 4.
  for (const Case& c : {Case{256, 256, 0, 0, 0}, Case{257, 1, 4, 0, 0}, Case{1, 300, 4, 0, 0}, Case{33, 2, 0, 33, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CCoreImage image;
    ASSERT_TRUE(image.Create(c.width, c.height));
    // Without this the file of the previous case would still be there, and a refused save would
    // seem to have written one.
    m_folder.Empty();
    int32_t result = -1;
    const std::vector<uint8_t> file = Save(image, &result);
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(file.empty());
      continue;
    }
    // 22 directory bytes and a 40-byte DIB header come before the pixels.
    ASSERT_GE(file.size(), 62u);
    EXPECT_EQ(file[6], c.widthByte);
    EXPECT_EQ(file[7], c.heightByte);
  }
}

TEST_F(IconTest, SavedIconHoldsItsMaskRows) {
  // Regression: the header announced twice the height but no mask rows
  // followed, so readers ran past the data.
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{1, 1}, Case{31, 3}, Case{32, 2}, Case{33, 5}, Case{256, 7}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CCoreImage image;
    ASSERT_TRUE(image.Create(c.width, c.height));
    int32_t result = -1;
    const std::vector<uint8_t> file = Save(image, &result);
    ASSERT_EQ(result, 0);
    // One bit per pixel, rows rounded up to 32 bits. Width 33 gives (33 + 31) / 32 = 2 words, or 8
    // bytes, so 5 rows take 40 bytes and the whole file is 22 + 40 + 660 + 40 = 762.
    const size_t mask = size_t(c.height) * ((size_t(c.width) + 31) / 32 * 4);
    const size_t pixels = 4 * size_t(c.width) * size_t(c.height);
    ASSERT_EQ(file.size(), 22 + 40 + pixels + mask);
    EXPECT_EQ(image_test::Get32(file, 14), 40 + pixels + mask);
    EXPECT_EQ(image_test::Get32(file, 22 + 8), uint32_t(c.height) * 2);
    EXPECT_EQ(image_test::Get32(file, 22 + 20), pixels + mask);
    for (size_t i = file.size() - mask; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
  }
}

TEST_F(IconTest, ThirtyTwoBitIconKeepsItsAlpha) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(3, 2));
  // The colour under alpha 0 has to survive too, because the checksum covers the colour bytes as
  // well as alpha.
  image.SetPixel(0, 0, CCoreImagePixel(1, 2, 3, 0));
  image.SetPixel(1, 0, CCoreImagePixel(4, 5, 6, 77));
  image.SetPixel(2, 1, CCoreImagePixel(7, 8, 9, 254));
  int32_t result = -1;
  const std::vector<uint8_t> file = Save(image, &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(Identify(file));
  ASSERT_EQ(Decode(file), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
  EXPECT_EQ(m_codec.ReadFile(m_folder.PathOf("image.ico").c_str(), m_image), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
}

// Regression: a height byte of 0 was read as no rows, so icons 256 high,
// our own included, did not read back.
TEST_F(IconTest, IconsTwoHundredFiftySixHighReadBack) {
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{256, 256}, Case{7, 256}, Case{256, 7}, Case{255, 255}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CCoreImage image;
    ASSERT_TRUE(image.Create(c.width, c.height));
    // Different marks in opposite corners show up a picture that comes back flipped or shifted.
    image.SetPixel(0, 0, CCoreImagePixel(1, 2, 3, 4));
    image.SetPixel(c.width - 1, c.height - 1, CCoreImagePixel(5, 6, 7, 8));
    int32_t result = -1;
    const std::vector<uint8_t> file = Save(image, &result);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(Identify(file));
    ASSERT_EQ(Decode(file), 0);
    // The checksum runs over the pixel bytes alone, so the sides are compared separately.
    EXPECT_EQ(m_image.GetWidth(), c.width);
    EXPECT_EQ(m_image.GetHeight(), c.height);
    EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
  }
}

TEST_F(IconTest, CutFilesFail) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(2, 2));
  int32_t result = -1;
  const std::vector<uint8_t> file = Save(image, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(m_codec.DecodeBuffer(file.data(), 0, m_image), 4);
  for (size_t length = 1; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    const int32_t code = m_codec.DecodeBuffer(file.data(), length, m_image);
    EXPECT_NE(code, 0);
    // From 22 bytes on the directory is complete and only image data is short, which gives code 3.
    // Shorter cuts may fail with another code.
    if (length >= 22) {
      EXPECT_EQ(code, 3);
    }
    EXPECT_FALSE(m_image.IsValid());
  }
}
