/*
 * Decodes uncompressed BMP data of 1, 4, 8, 24 or 32 bits a pixel into 32-bit pixels, and writes
 * images back as 32-bit BMP files. DecodeBuffer picks a decoder by depth; each decoder first runs
 * Prepare, which checks the header against the buffer, loads m_palette and creates the image, and
 * then fills the pixels row by row. Rows keep the file's order both ways, so nothing is flipped.
 * The palette belongs to the codec object and lasts until the next decode.
 */
#include "client/engines/CoreImageFormatBMP.h"

#include <algorithm>
#include <cstring>

#include "ImageFileBytes.h"

namespace {

constexpr size_t kPaletteStart = CCoreImageFormatBMP::kHeaderSize;

uint32_t Opaque(const CCoreImagePixel& pixel) { return pixel.GetValue() | 0xFF000000u; }

}  // namespace

int32_t CCoreImageFormatBMP::DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image) {
  image.FreePixels();
  // Each decode reads its own palette: one codec object may decode many files.
  m_paletteCount = 0;
  if (bytes == nullptr || size == 0) return 4;
  if (size < kHeaderSize) return 5;
  bool decoded = false;
  switch (ReadLittle16(bytes, 28)) {
    case 1:
      decoded = Decode1Bit(bytes, size, image);
      break;
    case 4:
      decoded = Decode4Bit(bytes, size, image);
      break;
    case 8:
      decoded = Decode8Bit(bytes, size, image);
      break;
    case 24:
    case 32:
      decoded = DecodeTrueColor(bytes, size, image);
      break;
    default:
      return 2;
  }
  // Decode1Bit can still fail after Prepare has created the image, so the pixels are freed again
  // here.
  if (!decoded) {
    image.FreePixels();
    return 5;
  }
  return 0;
}

bool CCoreImageFormatBMP::Prepare(const uint8_t* bytes, size_t size, CCoreImage& image, Layout* layout) {
  if (bytes == nullptr || size < kHeaderSize) return false;
  const auto width = static_cast<int32_t>(ReadLittle32(bytes, 18));
  const auto height = static_cast<int32_t>(ReadLittle32(bytes, 22));
  const int32_t bitsPerPixel = ReadLittle16(bytes, 28);
  const uint64_t pixelOffset = ReadLittle32(bytes, 10);
  // A stored value of 0x80000000 or more turns negative in the cast and is refused here, so the
  // row arithmetic below works on positive numbers.
  if (!IsDecodableImageSize(width, height)) return false;
  if (pixelOffset < kHeaderSize || pixelOffset > size) return false;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits give (240 + 31) / 32 * 4 = 32 bytes for 30
  // bytes of colour.
  const uint64_t rowSize = (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4;
  const uint64_t planeSize = rowSize * uint64_t(height);
  // The offset was checked against size above, so the subtraction can't wrap. Past this test the
  // decoders index the colour plane without further bounds checks.
  if (planeSize > size - pixelOffset) return false;

  m_paletteCount = 0;
  if (bitsPerPixel <= 8) {
    // The palette fills the gap before the pixels, four bytes an entry. A gap of 64 bytes holds 16
    // entries, and a nonzero colour count can lower that but not raise it.
    uint64_t entries = std::min<uint64_t>((pixelOffset - kPaletteStart) / 4, 256);
    const uint32_t coloursUsed = ReadLittle32(bytes, 46);
    if (coloursUsed > 0) entries = std::min<uint64_t>(entries, coloursUsed);
    for (uint64_t i = 0; i < entries; ++i) {
      const uint8_t* entry = bytes + kPaletteStart + 4 * i;
      // Entries are stored blue, green, red; the fourth byte is ignored.
      AddPaletteEntry(entry[2], entry[1], entry[0]);
    }
  }
  if (!image.Create(width, height)) return false;
  layout->width = width;
  layout->height = height;
  layout->bitsPerPixel = bitsPerPixel;
  layout->pixelOffset = static_cast<size_t>(pixelOffset);
  layout->rowSize = static_cast<size_t>(rowSize);
  layout->planeSize = static_cast<size_t>(planeSize);
  layout->imageSize = ReadLittle32(bytes, 34);
  return true;
}

bool CCoreImageFormatBMP::TestBit(const uint8_t* byte, int32_t bit) {
  return byte != nullptr && bit >= 0 && bit <= 7 && ((*byte >> bit) & 1) != 0;
}

void CCoreImageFormatBMP::GetMonochromeColor(const uint8_t* byte, int32_t bit, CCoreImagePixel* pixel) {
  *pixel = GetPaletteColor(TestBit(byte, bit) ? 1 : 0);
}

bool CCoreImageFormatBMP::Decode1Bit(const uint8_t* bytes, size_t size, CCoreImage& image) {
  Layout layout;
  if (!Prepare(bytes, size, image, &layout)) return false;
  // Two planes (colour, then the AND mask) only when both are there; a
  // file without a mask is opaque.
  const bool masked = uint64_t{layout.imageSize} == uint64_t{layout.planeSize} * 2;
  // Prepare has proved only the first plane to fit, so the second needs its own test before
  // maskRow is read.
  if (masked && layout.planeSize > size - layout.pixelOffset - layout.planeSize) return false;
  const uint8_t* colour = bytes + layout.pixelOffset;
  const uint8_t* mask = colour + layout.planeSize;
  uint32_t* pixels = image.GetPixelBuffer();
  for (int32_t row = 0; row < layout.height; ++row) {
    const uint8_t* colourRow = colour + size_t(row) * layout.rowSize;
    const uint8_t* maskRow = mask + size_t(row) * layout.rowSize;
    uint32_t* out = pixels + size_t(row) * size_t(layout.width);
    for (int32_t x = 0; x < layout.width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
      const int32_t bit = 7 - (x % 8);
      CCoreImagePixel pixel;
      GetMonochromeColor(colourRow + x / 8, bit, &pixel);
      // A set mask bit over a clear colour bit is transparent and takes colour 1 with alpha 0. A
      // set mask bit over a set colour bit keeps its palette colour.
      if (masked && TestBit(maskRow + x / 8, bit) && !TestBit(colourRow + x / 8, bit)) {
        pixel = GetPaletteColor(1);
        pixel.SetAlpha(0);
      }
      out[x] = pixel.GetValue();
    }
  }
  return true;
}

bool CCoreImageFormatBMP::DecodeIndexed(const uint8_t* bytes, size_t size, CCoreImage& image) {
  Layout layout;
  if (!Prepare(bytes, size, image, &layout)) return false;
  std::array<uint32_t, 256> colours{};
  // All 256 slots are filled, so a pixel byte beyond the loaded palette still finds an opaque
  // colour.
  for (int32_t i = 0; i < 256; ++i) colours[size_t(i)] = Opaque(GetPaletteColor(i));
  uint32_t* pixels = image.GetPixelBuffer();
  for (int32_t row = 0; row < layout.height; ++row) {
    const uint8_t* in = bytes + layout.pixelOffset + size_t(row) * layout.rowSize;
    uint32_t* out = pixels + size_t(row) * size_t(layout.width);
    if (layout.bitsPerPixel == 8) {
      for (int32_t x = 0; x < layout.width; ++x) out[x] = colours[in[x]];
    } else {
      for (int32_t x = 0; x < layout.width; ++x) {
        const uint8_t pair = in[x / 2];
        // The high half comes first: 0xA3 gives index 10 at even x and 3 at odd x.
        out[x] = colours[(x % 2 == 0) ? (pair >> 4) : (pair & 0x0F)];
      }
    }
  }
  return true;
}

bool CCoreImageFormatBMP::Decode8Bit(const uint8_t* bytes, size_t size, CCoreImage& image) {
  return DecodeIndexed(bytes, size, image);
}

bool CCoreImageFormatBMP::Decode4Bit(const uint8_t* bytes, size_t size, CCoreImage& image) {
  return DecodeIndexed(bytes, size, image);
}

bool CCoreImageFormatBMP::DecodeTrueColor(const uint8_t* bytes, size_t size, CCoreImage& image) {
  Layout layout;
  if (!Prepare(bytes, size, image, &layout)) return false;
  const bool withAlpha = layout.bitsPerPixel == 32;
  const size_t step = withAlpha ? 4 : 3;
  uint32_t* pixels = image.GetPixelBuffer();
  for (int32_t row = 0; row < layout.height; ++row) {
    const uint8_t* in = bytes + layout.pixelOffset + size_t(row) * layout.rowSize;
    uint32_t* out = pixels + size_t(row) * size_t(layout.width);
    for (int32_t x = 0; x < layout.width; ++x, in += step) {
      const uint32_t alpha = withAlpha ? in[3] : 255u;
      // Bytes 10 20 30 hex of a 24-bit pixel become 0xFF302010.
      out[x] = (alpha << 24) | (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
    }
  }
  return true;
}

bool CCoreImageFormatBMP::AddPaletteEntry(uint8_t red, uint8_t green, uint8_t blue) {
  if (m_paletteCount >= 256) return false;
  m_palette[size_t(m_paletteCount++)] = CCoreImagePixel(red, green, blue, 255);
  return true;
}

// Raising the count exposes whatever the slots already hold; no entry is cleared.
void CCoreImageFormatBMP::SetPaletteCount(int32_t count) { m_paletteCount = std::clamp(count, 0, 256); }

CCoreImagePixel CCoreImageFormatBMP::GetPaletteColor(int32_t index) const {
  if (index < 0 || index >= m_paletteCount) return CCoreImagePixel();
  return m_palette[size_t(index)];
}

// Looks at the header alone, so the start of a file is enough. Image size limits and the pixel
// data are left to Prepare.
bool CCoreImageFormatBMP::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const auto width = static_cast<int32_t>(ReadLittle32(bytes, 18));
  const auto height = static_cast<int32_t>(ReadLittle32(bytes, 22));
  const uint32_t bitsPerPixel = ReadLittle16(bytes, 28);
  return width >= 1 && height >= 1 && ReadLittle32(bytes, 14) == 40 &&
         (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 ||
          bitsPerPixel == 32) &&
         ReadLittle32(bytes, 30) == 0;
}

int32_t CCoreImageFormatBMP::WriteFile(const CCoreString& path, const CCoreImage& image) {
  if (!image.IsValid()) return 1;
  const auto byteSize = static_cast<size_t>(image.GetByteSize());
  const size_t fileSize = kHeaderSize + byteSize;
  const std::unique_ptr<uint8_t[]> file = AllocateImageBytes(fileSize);
  if (!file) return 5;
  uint8_t* p = file.get();
  p[0] = 'B';
  p[1] = 'M';
  WriteLittle32(p, 2, static_cast<uint32_t>(fileSize));
  WriteLittle32(p, 10, kHeaderSize);
  WriteLittle32(p, 14, 40);
  WriteLittle32(p, 18, static_cast<uint32_t>(image.GetWidth()));
  WriteLittle32(p, 22, static_cast<uint32_t>(image.GetHeight()));
  WriteLittle16(p, 26, 1);
  WriteLittle16(p, 28, 32);
  WriteLittle32(p, 34, static_cast<uint32_t>(byteSize));
  // Pixels of 32 bits need no row padding, so the buffer goes out in one copy. The fields not set
  // above, such as compression at offset 30, stay zero.
  std::memcpy(p + kHeaderSize, image.GetPixelBuffer(), byteSize);
  return ReplaceImageFile(path, p, fileSize);
}
