#pragma once
// CCoreImage: the client's picture in memory, a 32-bit raster that the
// codecs fill and write, and on which the image comparison, the image merge,
// the image windows and the image editor draw. The buffer keeps the layout
// of a bottom-up 32-bit device-independent bitmap, so that a BMP file or
// the GUI layer's own image type takes it by a plain copy.
//
// Buffer layout:
//   element           one uint32_t 0xAARRGGBB per pixel (bytes in memory:
//                     blue, green, red, alpha)
//   element 0         the left pixel of the bottom row
//   pixel (x, y)      element x + width * (height - y - 1); y = 0 is the
//                     top row in every interface
//
// An image is valid when it has a buffer and both sizes are above 0; an
// empty image has no buffer and every size 0. Every operation answers false
// and changes nothing on an image that is not valid, unless said otherwise,
// and never touches memory outside a buffer. Sizes are computed in 64 bits;
// a size whose byte count does not fit int32 is refused.
//
// Thread safety: none; an image belongs to one owner.

#include <cstdint>
#include <memory>

#include "client/engines/CoreImagePixel.h"

// What DrawMaskedLine asks before it plots a point.
class CCoreImageLineMask {
 public:
  virtual ~CCoreImageLineMask() = default;
  // True when the point (x, y) must not be drawn.
  [[nodiscard]] virtual bool IsMasked(int32_t x, int32_t y) const = 0;
};

class CCoreImage {
 public:
  CCoreImage() = default;
  virtual ~CCoreImage() = default;

  CCoreImage(const CCoreImage&) = delete;
  CCoreImage& operator=(const CCoreImage&) = delete;
  CCoreImage(CCoreImage&& other) noexcept;
  CCoreImage& operator=(CCoreImage&& other) noexcept;

  // Resize with opaque white.
  [[nodiscard]] bool Create(int32_t width, int32_t height);
  // Makes the image width x height. An empty image gets a buffer filled
  // with fill; the same size changes nothing; another size keeps the
  // top-left part the two sizes share and fills the rest with fill. False,
  // and the image as it was, for a size below 1 or whose byte count does
  // not fit int32; false, and the image empty, when memory runs out.
  [[nodiscard]] bool Resize(int32_t width, int32_t height, const CCoreImagePixel& fill);
  // Makes the image width x height for a decoder that writes every pixel:
  // a buffer of that size is kept as it is, another is replaced by one
  // whose values are unset until written, so that decoding into the same
  // image again touches no new memory. False, and the image empty, for a
  // size Resize refuses or when memory runs out.
  // REQUIRES: the caller writes every pixel, or frees the image.
  [[nodiscard]] bool ResizeForDecoding(int32_t width, int32_t height);
  // Frees the buffer and zeroes the sizes; true when there was a buffer.
  bool FreePixels();
  [[nodiscard]] bool IsValid() const { return m_pixels != nullptr && m_width > 0 && m_height > 0; }

  // Makes this image other's size (opaque white) and copies other's
  // pixels; nothing changes when other is not valid.
  CCoreImage& CopyFrom(const CCoreImage& other);

  // The buffer element of (x, y); -1 outside the image.
  [[nodiscard]] int32_t GetPixelIndex(int32_t x, int32_t y) const;

  // False outside the image; *pixel is untouched then.
  [[nodiscard]] bool GetPixel(int32_t x, int32_t y, CCoreImagePixel* pixel) const;
  bool SetPixel(int32_t x, int32_t y, const CCoreImagePixel& pixel);
  bool SetPixelColorRef(int32_t x, int32_t y, uint32_t colorRef);
  // index in buffer order (bottom row first), 0 .. width * height - 1.
  bool SetPixelByIndex(int32_t index, const CCoreImagePixel& pixel);

  bool Fill(const CCoreImagePixel& pixel);
  // The rectangle between two corners, both included, in either order; the
  // part beyond the right or bottom edge is cut off. False for a negative
  // coordinate or when nothing lies inside the image.
  bool FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CCoreImagePixel& pixel);
  bool FillRectColorRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef);
  // Copies values unchanged; what falls beyond this image's right or
  // bottom edge is cut off. False when either image is empty, a coordinate
  // is negative, a size is not positive, the rectangle leaves the source or
  // nothing lands in this image.
  bool CopyRectFrom(const CCoreImage& source, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t targetX, int32_t targetY);
  // Replaces this image by a width x height copy of that rectangle of
  // source (which may be this image). False, and this image unchanged,
  // when source is invalid or the rectangle leaves it.
  [[nodiscard]] bool ExtractRect(const CCoreImage& source, int32_t x, int32_t y, int32_t width, int32_t height);

  // The pixel becomes the blend of itself and added (CCoreImagePixel::Blend);
  // false outside the image.
  bool BlendPixel(int32_t x, int32_t y, const CCoreImagePixel& added);
  bool BlendPixelColorRef(int32_t x, int32_t y, uint32_t colorRef);
  // BlendPixelColorRef on every pixel of the rectangle; false when x or y
  // is negative, a size is not positive or the rectangle leaves the image.
  bool BlendColorRect(uint32_t colorRef, int32_t x, int32_t y, int32_t width, int32_t height);
  // Blends each target pixel with its source pixel; target pixels outside
  // this image are skipped. False when a coordinate is negative, a size is
  // not positive, the rectangle leaves the source or no pixel was blended.
  bool BlendRectFrom(const CCoreImage& source, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                     int32_t targetX, int32_t targetY);
  // Every pixel flattened on white and made opaque; a fully transparent
  // pixel keeps its colour.
  bool FlattenAlpha();

  // Lines blend their colour into each point; a dashed line writes its
  // points alternately in the second and the first colour (the first point
  // in the second); a masked line skips the points the mask excludes.
  // Points outside the image are skipped. False when a coordinate is
  // negative, when x2 < x1 (callers order the end points by x), or when no
  // point was written.
  bool DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef);
  bool DrawDashedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t firstColorRef,
                      uint32_t secondColorRef);
  bool DrawMaskedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef,
                      const CCoreImageLineMask& mask);
  // The four edges as DrawLine; true when any drew.
  bool DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef);

  // CRC-64 over the buffer's bytes; all ones for an invalid image.
  [[nodiscard]] uint64_t GetPixelChecksum() const;

  [[nodiscard]] int32_t GetWidth() const { return m_width; }
  [[nodiscard]] int32_t GetHeight() const { return m_height; }
  [[nodiscard]] int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  [[nodiscard]] int32_t GetByteSize() const { return m_byteSize; }
  // The buffer in the layout above; null for an empty image.
  [[nodiscard]] uint32_t* GetPixelBuffer() { return m_pixels.get(); }
  [[nodiscard]] const uint32_t* GetPixelBuffer() const { return m_pixels.get(); }

  // The byte count of a width x height image; -1 when a size is below 1 or
  // the count does not fit int32.
  [[nodiscard]] static int64_t ByteSizeOf(int64_t width, int64_t height);

 private:
  enum class LinePlot { kBlend, kDashed, kMasked };
  bool RasteriseLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, LinePlot plot, uint32_t firstColorRef,
                     uint32_t secondColorRef, const CCoreImageLineMask* mask);

  std::unique_ptr<uint32_t[]> m_pixels;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitsPerPixel = 0;
  int32_t m_byteSize = 0;
};

// The weighted overlay of the two-way image comparison: every point of the
// larger of the two extents gets, per channel, first x firstWeight / 255 +
// second x secondWeight / 255 of the two pixels seen on white (a point
// outside an image counts as transparent white), limited to 0..255, opaque.
// output keeps its size and must have a buffer; it is filled opaque white
// first and points outside it are skipped. False when neither input has
// pixels or output has no buffer.
bool BlendImages(const CCoreImage& first, const CCoreImage& second, CCoreImage& output, int32_t firstWeight,
                 int32_t secondWeight);
// The same for the rows firstRow .. endRow - 1 of output only (cut to
// output); the other rows are not touched.
bool BlendImageRows(const CCoreImage& first, const CCoreImage& second, CCoreImage& output, int32_t firstWeight,
                    int32_t secondWeight, int32_t firstRow, int32_t endRow);
