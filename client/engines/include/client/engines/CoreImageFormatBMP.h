#pragma once
// CCoreImageFormatBMP: reads uncompressed BMP files of 1, 4, 8, 24 and 32
// bits per pixel with a 40-byte header, and writes 32-bit BMP files that
// keep every pixel's alpha in the fourth byte. The icon codec reads the DIBs
// of icons through it.
//
// File layout (little-endian):
//   offset  size  field
//   0       2     "BM"
//   2       4     file size
//   6       4     reserved, 0
//   10      4     offset of the pixel data
//   14      4     header size, 40
//   18      4     width
//   22      4     height (positive: bottom row first)
//   26      2     planes, 1
//   28      2     bits per pixel
//   30      4     compression, 0
//   34      4     image size in bytes
//   38      16    resolutions, colours used (at 46), important colours
//   54      ...   palette (blue, green, red, 0 per entry) up to the pixel
//                 offset, then the rows, bottom row first, each padded to a
//                 multiple of 4 bytes
// A 1-bit file whose image size is twice its plane holds a colour plane and
// then an AND mask plane, as in icons: mask 1 with colour 0 is transparent.
//
// Thread safety: none; one codec object per task.

#include <array>
#include <cstddef>
#include <cstdint>

#include "client/engines/CoreImageFormat.h"

class CCoreImageFormatBMP : public CCoreImageFormat {
 public:
  CCoreImageFormatBMP() : CCoreImageFormat(kImageFormatBMP, kHeaderSize) {}

  static constexpr size_t kHeaderSize = 54;

  // 4 without data; 2 for a depth other than 1, 4, 8, 24 and 32; 5 when
  // the header is cut, a size is out of range, or the palette or the rows
  // do not fit in the buffer (the image is then empty); 0 when decoded.
  // The signature is not checked (callers identify first).
  [[nodiscard]] int32_t DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) override;
  // A 32-bit bottom-up file of the image. 1 for an invalid image; 2 or 3
  // as ReplaceImageFile.
  [[nodiscard]] int32_t WriteFile(const CCoreString& path, const CCoreImage& image) override;
  // At least 54 bytes, "BM", width and height at least 1, a 40-byte
  // header, 1, 4, 8, 24 or 32 bits per pixel, compression 0.
  [[nodiscard]] bool IdentifyBuffer(const uint8_t* bytes, size_t size) override;

  // Bit 0 is the least significant.
  [[nodiscard]] virtual bool TestBit(const uint8_t* byte, int32_t bit);
  // Palette entry 1 when the bit is set, else entry 0.
  virtual void GetMonochromeColor(const uint8_t* byte, int32_t bit, CCoreImagePixel* pixel);
  // The readers, one per depth; DecodeTrueColor serves 24 and 32 bits.
  // False when the data does not hold what the header says.
  [[nodiscard]] virtual bool Decode1Bit(const uint8_t* bytes, size_t size, CCoreImage& image);
  [[nodiscard]] virtual bool Decode8Bit(const uint8_t* bytes, size_t size, CCoreImage& image);
  [[nodiscard]] virtual bool Decode4Bit(const uint8_t* bytes, size_t size, CCoreImage& image);
  [[nodiscard]] virtual bool DecodeTrueColor(const uint8_t* bytes, size_t size, CCoreImage& image);
  // Appends an opaque colour; false when 256 entries exist.
  virtual bool AddPaletteEntry(uint8_t red, uint8_t green, uint8_t blue);
  [[nodiscard]] virtual const CCoreImagePixel* GetPalette() const { return m_palette.data(); }
  [[nodiscard]] virtual int32_t GetPaletteCount() const { return m_paletteCount; }
  // count is limited to 0 .. 256.
  virtual void SetPaletteCount(int32_t count);
  // The entry, or opaque white for an index outside 0 .. count - 1.
  [[nodiscard]] virtual CCoreImagePixel GetPaletteColor(int32_t index) const;

 private:
  // The header fields a reader needs, checked against the buffer.
  struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    size_t pixelOffset = 0;
    size_t rowSize = 0;
    size_t planeSize = 0;
    uint32_t imageSize = 0;
  };
  // Reads and checks the header, loads the palette (for depths up to 8)
  // and creates the image; false when something does not fit.
  [[nodiscard]] bool Prepare(const uint8_t* bytes, size_t size, CCoreImage& image, Layout* layout);
  // The 4- and 8-bit reader: one palette index per pixel.
  [[nodiscard]] bool DecodeIndexed(const uint8_t* bytes, size_t size, CCoreImage& image);

  std::array<CCoreImagePixel, 256> m_palette{};
  int32_t m_paletteCount = 0;
};
