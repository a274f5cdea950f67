/*
 * Reads and writes icon and cursor files that hold one image. Decoding checks the directory, then
 * passes PNG data to the PNG codec, or puts a BMP file header in front of a bare DIB and lets the
 * BMP codec do the rest. It also records kind, encoding and hotspot in members, and WriteFile
 * takes its output form from them, so a decode followed by a write on the same object keeps them.
 */
#include "client/engines/CoreImageFormatIcon.h"

#include <cstring>
#include <memory>

#include "ImageFileBytes.h"
#include "client/engines/CoreImageFormatBMP.h"
#include "client/engines/CoreImageFormatPNG.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

// The AND mask of a width x height icon: one bit a pixel, rows padded to
// 32 bits.
size_t MaskSize(int32_t width, int32_t height) {
  // A width of 33 gives (33 + 31) / 32 * 4 = 8 bytes a row.
  return (static_cast<size_t>(width) + 31) / 32 * 4 * static_cast<size_t>(height);
}

// Fills the directory for one entry whose data follows at once. A side of 256 is cut to 0 in its
// byte, which DecodeBuffer turns back for the height.
void WriteDirectory(uint8_t* p, int32_t kind, int32_t width, int32_t height, uint32_t planesOrX,
                    uint32_t depthOrY, size_t dataSize) {
  WriteLittle16(p, 0, 0);
  WriteLittle16(p, 2, kind == 1 ? 2 : 1);
  WriteLittle16(p, 4, 1);
  p[6] = static_cast<uint8_t>(width);
  p[7] = static_cast<uint8_t>(height);
  p[8] = 0;
  p[9] = 0;
  WriteLittle16(p, 10, planesOrX);
  WriteLittle16(p, 12, depthOrY);
  WriteLittle32(p, 14, static_cast<uint32_t>(dataSize));
  WriteLittle32(p, 18, CCoreImageFormatIcon::kDirectorySize);
}

}  // namespace

// Only the directory is examined; whether the data lies inside the buffer is tested in
// DecodeBuffer.
bool CCoreImageFormatIcon::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kDirectorySize) return false;
  const uint16_t type = ReadLittle16(bytes, 2);
  if (ReadLittle16(bytes, 0) != 0 || (type != 1 && type != 2) || ReadLittle16(bytes, 4) != 1 || bytes[8] != 0) {
    return false;
  }
  if (type == 1 && ReadLittle16(bytes, 10) > 1) return false;
  if (type == 2 && (ReadLittle16(bytes, 10) > 255 || ReadLittle16(bytes, 12) > 255)) return false;
  return ReadLittle32(bytes, 14) > 0 && ReadLittle32(bytes, 18) >= kDirectorySize;
}

int32_t CCoreImageFormatIcon::DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) {
  image.FreePixels();
  if (bytes == nullptr || size == 0) return 4;
  if (size < 6) return 5;
  if (ReadLittle16(bytes, 4) != 1) return 2;
  if (size < kDirectorySize) return 5;
  const uint16_t type = ReadLittle16(bytes, 2);
  if (type == 1) {
    // The hotspot members keep their old values for an icon; WriteFile reads them only when m_kind
    // is 1.
    m_kind = 0;
  } else if (type == 2) {
    m_kind = 1;
    m_hotspotX = ReadLittle16(bytes, 10);
    m_hotspotY = ReadLittle16(bytes, 12);
  }
  const uint64_t dataSize = ReadLittle32(bytes, 14);
  const uint64_t dataOffset = ReadLittle32(bytes, 18);
  // Both values come from 32-bit fields, so their 64-bit sum can't wrap.
  if (dataOffset + dataSize > size) return 3;
  const uint8_t* data = bytes + dataOffset;

  CCoreImageFormatPNG png;
  // PNG is tried first because such data has no DIB header to read.
  if (png.IdentifyBuffer(data, static_cast<size_t>(dataSize))) {
    m_encoding = 1;
    return png.DecodeBuffer(data, static_cast<size_t>(dataSize), image);
  }
  m_encoding = 0;
  if (dataSize < kInfoHeaderSize) return 5;
  // The DIB as a BMP file: the pixel offset lies behind the DIB's header
  // and palette, and the height is the entry's, since the DIB's counts the
  // mask rows as well.
  const uint64_t headerSize = ReadLittle32(data, 0);
  const uint32_t depth = ReadLittle16(data, 14);
  uint64_t paletteEntries = ReadLittle32(data, 32);
  // A stored count of 0 means the full palette: depth 4 gives 16 entries, and with a 40-byte
  // header the pixels start at 14 + 40 + 64 = 118.
  if (paletteEntries == 0 && depth <= 8) paletteEntries = uint64_t{1} << depth;
  if (depth > 8) paletteEntries = 0;
  const uint64_t pixelOffset = kFileHeaderSize + headerSize + 4 * paletteEntries;
  const uint64_t fileSize = kFileHeaderSize + dataSize;
  if (pixelOffset > UINT32_MAX || fileSize > UINT32_MAX) return 5;
  const std::unique_ptr<uint8_t[]> file = AllocateImageBytes(static_cast<size_t>(fileSize));
  if (!file) return 5;
  uint8_t* p = file.get();
  p[0] = 'B';
  p[1] = 'M';
  WriteLittle32(p, 2, static_cast<uint32_t>(fileSize));
  WriteLittle32(p, 10, static_cast<uint32_t>(pixelOffset));
  // The copy comes before the height is patched: file offset 22 is the DIB's own height field, at
  // 14 + 8, and a later copy would undo the patch.
  std::memcpy(p + kFileHeaderSize, data, static_cast<size_t>(dataSize));
  // The entry's height byte holds 256 as 0, as its width byte does.
  WriteLittle32(p, 22, bytes[7] == 0 ? static_cast<uint32_t>(kMaxIconSize) : bytes[7]);
  CCoreImageFormatBMP bmp;
  // Turns away compressed DIBs and header lengths other than 40 before decoding.
  if (!bmp.IdentifyBuffer(p, static_cast<size_t>(fileSize))) return 5;
  return bmp.DecodeBuffer(p, static_cast<size_t>(fileSize), image);
}

int32_t CCoreImageFormatIcon::WriteFile(const CCoreString& path, const CCoreImage& image) {
  if (!image.IsValid()) return 1;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  // The directory has one byte for each side, so larger images can't be described.
  if (width > kMaxIconSize || height > kMaxIconSize) return 4;
  const uint32_t planesOrX = m_kind == 1 ? static_cast<uint32_t>(m_hotspotX) : 1;
  const uint32_t depthOrY = m_kind == 1 ? static_cast<uint32_t>(m_hotspotY) : 32;

  if (m_encoding == 1) {
    CCoreImageFormatPNG png;
    std::unique_ptr<uint8_t[]> encoded;
    size_t length = 0;
    if (!png.EncodeToMemory(image, &encoded, &length)) return 5;
    const std::unique_ptr<uint8_t[]> file = AllocateImageBytes(kDirectorySize + length);
    if (!file) return 5;
    WriteDirectory(file.get(), m_kind, width, height, planesOrX, depthOrY, length);
    std::memcpy(file.get() + kDirectorySize, encoded.get(), length);
    return ReplaceImageFile(path, file.get(), kDirectorySize + length);
  }

  const auto byteSize = static_cast<size_t>(image.GetByteSize());
  const size_t maskSize = MaskSize(width, height);
  // A 16 x 16 image takes 40 + 1024 + 64 = 1128 bytes.
  const size_t dataSize = kInfoHeaderSize + byteSize + maskSize;
  const size_t fileSize = kDirectorySize + dataSize;
  // Zero-filled, so the mask rows are already there.
  const std::unique_ptr<uint8_t[]> file = AllocateImageBytes(fileSize);
  if (!file) return 5;
  uint8_t* p = file.get();
  WriteDirectory(p, m_kind, width, height, planesOrX, depthOrY, dataSize);
  uint8_t* info = p + kDirectorySize;
  WriteLittle32(info, 0, kInfoHeaderSize);
  WriteLittle32(info, 4, static_cast<uint32_t>(width));
  // Counts colour and mask rows together, so 32 rows are stored as 64.
  WriteLittle32(info, 8, static_cast<uint32_t>(height) * 2);
  WriteLittle16(info, 12, 1);
  WriteLittle16(info, 14, 32);
  WriteLittle32(info, 20, static_cast<uint32_t>(byteSize + maskSize));
  std::memcpy(info + kInfoHeaderSize, image.GetPixelBuffer(), byteSize);
  return ReplaceImageFile(path, p, fileSize);
}
