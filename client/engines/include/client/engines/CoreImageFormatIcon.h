#pragma once
// CCoreImageFormatIcon: icons and cursors that hold one image, stored as a
// DIB or as PNG data (format code 3). A DIB is read through the BMP codec,
// PNG data through the PNG codec. Written icons are 32-bit DIBs whose alpha
// carries the transparency, followed by an all-zero AND mask.
//
// File layout (little-endian):
//   offset  size  field
//   0       2     reserved, 0
//   2       2     type: 1 icon, 2 cursor
//   4       2     number of images; exactly 1 is accepted
//   6       1     width, low 8 bits (256 is written as 0)
//   7       1     height, low 8 bits
//   8       1     colour count, 0
//   9       1     reserved, 0
//   10      2     icon: planes (0 or 1); cursor: hotspot x
//   12      2     icon: bits per pixel; cursor: hotspot y
//   14      4     size of the image data
//   18      4     offset of the image data (22 when written)
//   22      ...   a DIB (40-byte header, palette, colour rows, then mask
//                 rows padded to 32 bits; its height counts both) or a
//                 complete PNG file
//
// Decoding sets kind, encoding and hotspot from the file, and writing uses
// them, so one object writes in the form it last read; a fresh object
// writes an icon as a DIB.
//
// Thread safety: none; one codec object per task.

#include <cstddef>
#include <cstdint>

#include "client/engines/CoreImageFormat.h"

class CCoreImageFormatIcon : public CCoreImageFormat {
 public:
  CCoreImageFormatIcon() : CCoreImageFormat(kImageFormatIcon, kDirectorySize) {}

  static constexpr size_t kDirectorySize = 22;
  static constexpr int32_t kMaxIconSize = 256;

  // 4 without data; 5 for a cut directory; 2 unless it holds one image;
  // 3 when the image data reaches past the end; then the PNG or BMP
  // codec's result on the image data, 5 when neither format fits.
  [[nodiscard]] int32_t DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) override;
  // 1 for an invalid image; 4 when wider or taller than 256; 5 when
  // encoding or memory fails; 2 or 3 as ReplaceImageFile; 0 when written.
  [[nodiscard]] int32_t WriteFile(const CCoreString& path, const CCoreImage& image) override;
  // At least 22 bytes; reserved 0; type 1 or 2; one image; colour count 0;
  // an icon's planes 0 or 1, a cursor's hotspot 0 .. 255; image data size
  // above 0 at an offset of at least 22.
  [[nodiscard]] bool IdentifyBuffer(const uint8_t* bytes, size_t size) override;

  // 0 icon, 1 cursor.
  [[nodiscard]] int32_t GetKind() const { return m_kind; }
  // 0 DIB, 1 PNG data.
  [[nodiscard]] int32_t GetEncoding() const { return m_encoding; }
  [[nodiscard]] int32_t GetHotspotX() const { return m_hotspotX; }
  [[nodiscard]] int32_t GetHotspotY() const { return m_hotspotY; }

 private:
  int32_t m_kind = 0;
  int32_t m_encoding = 0;
  int32_t m_hotspotX = 0;
  int32_t m_hotspotY = 0;
};
