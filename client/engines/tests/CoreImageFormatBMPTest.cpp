/*
 * Checks the BMP codec on files built in memory from a spec and on one written to a temporary
 * folder. Decoding fills the fixture's image and returns 0 or a code for the kind of failure;
 * pixels are then compared as values with alpha in the top byte, then red, green and blue. One
 * codec serves all decodes of a test, so anything kept from an earlier file shows in the next.
 * Damaged files come from patching or cutting a good one, and must leave the image empty.
 */
#include "client/engines/CoreImageFormatBMP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageTestFiles.h"
#include "support/TemporaryFolder.h"

using image_test::BmpSpec;
using image_test::BuildBmp;
using image_test::ValueAt;

namespace {

// Codes the tests expect: 1 for writing an empty image, 2 for a variant that is not supported, 4
// for no data or no file, and 5 for contents that contradict themselves or exceed the limits.
class BmpTest : public testing::Test {
 protected:
  int32_t Decode(const std::vector<uint8_t>& file) { return m_codec.DecodeBuffer(file.data(), file.size(), m_image); }
  bool Identify(const std::vector<uint8_t>& file) { return m_codec.IdentifyBuffer(file.data(), file.size()); }
  uint32_t At(int32_t x, int32_t y) const { return ValueAt(m_image, x, y); }

  CCoreImageFormatBMP m_codec;
  CCoreImage m_image;
};

// A 1-bit file of width 2 and height 1 whose row holds the bits given
// (bit 7 the left pixel), with a mask plane when mask is set.
std::vector<uint8_t> MonochromeFile(uint8_t colourBits, const uint8_t* mask) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.bitsPerPixel = 1;
  spec.palette = {0x000000, 0xFFFFFF};
  spec.rows = {colourBits, 0, 0, 0};
  // The mask plane follows the colour rows and is padded like them: one byte of bits, then three
  // to fill the 4-byte row.
  if (mask != nullptr) spec.rows.insert(spec.rows.end(), {*mask, 0, 0, 0});
  return BuildBmp(spec);
}

}  // namespace

TEST_F(BmpTest, TrueColourRowsFollowTheirPadding) {
  BmpSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.bitsPerPixel = 24;
  // Bottom row, then top row; 9 bytes of pixels and 3 of padding each.
  spec.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(Decode(BuildBmp(spec)), 0);
  // A pixel is stored blue, green, red, so the bytes 1, 2, 3 become 0xFF030201. If the padding
  // were not skipped, 0xEE would turn up in the top row.
  EXPECT_EQ(At(0, 1), 0xFF030201u);
  EXPECT_EQ(At(2, 1), 0xFF090807u);
  EXPECT_EQ(At(0, 0), 0xFF0C0B0Au);
  EXPECT_EQ(At(2, 0), 0xFF121110u);
}

TEST_F(BmpTest, IndexedRowsAndPalettes) {
  struct Case {
    const char* name;
    BmpSpec spec;
    std::vector<uint32_t> topRow;
  };
  BmpSpec oneBit;
  oneBit.width = 10;
  oneBit.height = 1;
  oneBit.bitsPerPixel = 1;
  oneBit.palette = {0x000000, 0xFFFFFF};
  oneBit.rows = {0b10100000, 0b01000000, 0xAA, 0xAA};  // 2 bytes of bits, 2 of padding
  BmpSpec fourBit;
  fourBit.width = 3;
  fourBit.height = 1;
  fourBit.bitsPerPixel = 4;
  fourBit.palette = {0x112233, 0x445566};
  fourBit.rows = {0x01, 0x10, 0, 0};
  BmpSpec beyond;
  beyond.width = 2;
  beyond.height = 1;
  beyond.bitsPerPixel = 8;
  beyond.palette = {0x102030};
  beyond.rows = {0, 7, 0, 0};
  BmpSpec capped = beyond;
  capped.palette = {0x102030, 0x405060};
  capped.coloursUsed = 1;
  capped.rows = {1, 0, 0, 0};
  // In the first case x 9 is bit 6 of the second byte, which is set and so white. An index without
  // a palette entry gives opaque white: 7 with a single colour, and 1 when coloursUsed is 1
  // although the spec lists two colours.
  const Case cases[] = {
      {"1 bit, width 10",
       oneBit,
       {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
        0xFFFFFFFF}},
      {"4 bits, high nibble first", fourBit, {0xFF112233, 0xFF445566, 0xFF445566}},
      {"index beyond the palette", beyond, {0xFF102030, 0xFFFFFFFF}},
      {"colours used caps the palette", capped, {0xFFFFFFFF, 0xFF102030}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildBmp(c.spec);
    EXPECT_TRUE(Identify(file));
    ASSERT_EQ(Decode(file), 0);
    // The loop runs over the width of the spec, so an image of another width has to stop the test
    // here.
    ASSERT_EQ(m_image.GetWidth(), c.spec.width);
    for (int32_t x = 0; x < c.spec.width; ++x) EXPECT_EQ(At(x, 0), c.topRow[size_t(x)]) << "x " << x;
  }
}

TEST_F(BmpTest, MonochromeWithoutAMaskIsOpaque) {
  // Regression: without a mask every "1" pixel came out transparent.
  ASSERT_EQ(Decode(MonochromeFile(0b01000000, nullptr)), 0);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
  EXPECT_EQ(At(1, 0), 0xFFFFFFFFu);
}

TEST_F(BmpTest, MonochromeMaskPlaneGivesTransparency) {
  // Pixel 0: mask 1, colour 0: transparent. Pixel 1: mask 0, colour 1.
  const uint8_t mask = 0b10000000;
  ASSERT_EQ(Decode(MonochromeFile(0b01000000, &mask)), 0);
  // A masked pixel becomes white with alpha 0; the black its colour bit selects is not kept.
  EXPECT_EQ(At(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(At(1, 0), 0xFFFFFFFFu);
}

TEST_F(BmpTest, EachDecodeReadsItsOwnPalette) {
  // Regression: the palette of the first file stayed, so the second file
  // took its colours.
  BmpSpec spec;
  spec.width = 1;
  spec.height = 1;
  spec.bitsPerPixel = 8;
  spec.rows = {0, 0, 0, 0};
  spec.palette = {0x0000FF};
  ASSERT_EQ(Decode(BuildBmp(spec)), 0);
  EXPECT_EQ(At(0, 0), 0xFF0000FFu);
  spec.palette = {0x00FF00};
  ASSERT_EQ(Decode(BuildBmp(spec)), 0);
  EXPECT_EQ(At(0, 0), 0xFF00FF00u);
}

TEST_F(BmpTest, ThirtyTwoBitsRoundTripWithAlpha) {
  CCoreImage image;
  ASSERT_TRUE(image.Create(3, 2));
  // The pixels set cover alpha 0, a middle alpha and an alpha of 1, so a codec that drops alpha or
  // forces it to opaque changes the checksum.
  image.SetPixel(0, 0, CCoreImagePixel::FromValue(0x00000000));
  image.SetPixel(1, 0, CCoreImagePixel::FromValue(0x80123456));
  image.SetPixel(2, 1, CCoreImagePixel::FromValue(0x01FEDCBA));
  CTemporaryFolder folder("bmp");
  const CCoreString path = (folder.GetPath() + "sub/image.bmp").c_str();
  ASSERT_EQ(m_codec.WriteFile(path, image), 0);
  // The file header of 14 bytes and the info header of 40 make 54; six pixels of 4 bytes make 24,
  // and rows of 12 bytes need no padding.
  EXPECT_EQ(folder.FileSize("sub/image.bmp"), 54 + 24);
  EXPECT_TRUE(m_codec.IdentifyFile(path));
  ASSERT_EQ(m_codec.ReadFile(path, m_image), 0);
  EXPECT_EQ(m_image.GetPixelChecksum(), image.GetPixelChecksum());
  CCoreImage empty;
  EXPECT_EQ(m_codec.WriteFile(path, empty), 1);
  EXPECT_EQ(m_codec.ReadFile((folder.GetPath() + "missing.bmp").c_str(), m_image), 4);
}

TEST_F(BmpTest, VariantsThatAreNotIdentified) {
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  BmpSpec base;
  base.rows = {1, 2, 3, 0};
  Case cases[] = {{"108-byte header", base}, {"124-byte header", base}, {"negative height", base},
                  {"compression 1", base},   {"16 bits", base},         {"width 0", base}};
  cases[0].spec.headerSize = 108;
  cases[1].spec.headerSize = 124;
  cases[2].spec.height = -1;
  cases[3].spec.compression = 1;
  cases[4].spec.bitsPerPixel = 16;
  cases[5].spec.width = 0;
  // The unchanged base has to be identified, otherwise the refusals below could have a cause other
  // than the one field each case changes.
  EXPECT_TRUE(Identify(BuildBmp(base)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Identify(BuildBmp(c.spec)));
  }
  EXPECT_EQ(Decode(BuildBmp(cases[4].spec)), 2);
}

TEST_F(BmpTest, OutsideInputGivesFiveAndAnEmptyImage) {
  // Regression: header sizes and offsets were trusted, and rows read past
  // the end of the buffer.
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.bitsPerPixel = 24;
  spec.rows = std::vector<uint8_t>(16, 7);
  const std::vector<uint8_t> good = BuildBmp(spec);
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  // Byte 10 holds the pixel offset, 18 the width and 22 the height. The good file has two rows of
  // 6 bytes padded to 8, 16 in all; a height of 3 needs 24 and runs past the end.
  const Case cases[] = {
      {"pixel offset past the end", 10, 1000},
      {"pixel offset inside the header", 10, 20},
      {"rows that do not fit", 22, 3},
      {"width beyond 65535", 18, 65536},
      {"more than 2^28 pixels", 18, 20000},
      {"height beyond 65535", 22, 0x7FFFFFFF},
  };
  // Fills the image first, so the first bad case shows that a failed decode clears an earlier
  // result.
  ASSERT_EQ(Decode(good), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    image_test::Put32(bad, c.offset, c.value);
    // Width 20000 alone gives only 40000 pixels. With the height changed too there are 400000000,
    // above 2^28 = 268435456, while each side stays below 65535.
    if (c.offset == 18 && c.value == 20000) image_test::Put32(bad, 22, 20000);
    EXPECT_EQ(Decode(bad), 5);
    EXPECT_FALSE(m_image.IsValid());
    EXPECT_EQ(m_image.GetWidth(), 0);
  }
}

TEST_F(BmpTest, EveryCutOfTheHeaderFails) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.bitsPerPixel = 8;
  spec.palette = {0x102030, 0x405060};
  spec.rows = {0, 1, 0, 0, 1, 0, 0, 0};
  const std::vector<uint8_t> file = BuildBmp(spec);
  ASSERT_EQ(Decode(file), 0);
  EXPECT_EQ(m_codec.DecodeBuffer(file.data(), 0, m_image), 4);
  // The cuts go on past the header through palette and rows, up to a single missing byte. Which
  // code a cut gives is left open; it only must not be 0.
  for (size_t length = 1; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_NE(m_codec.DecodeBuffer(file.data(), length, m_image), 0);
    EXPECT_FALSE(m_image.IsValid());
  }
}
