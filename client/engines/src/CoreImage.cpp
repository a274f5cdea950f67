/*
 * Keeps a 32-bit image in one block of memory and draws, copies, blends and checksums it.
 * Coordinates count rows from the top while memory holds the bottom row first, and one index
 * function does the conversion for pixel access. The small raster helpers check buffer, size and
 * coordinates and report false, so the methods above them mostly pass their arguments through.
 * Blending two whole images has a fast path over rows and a slower one for unusual weights.
 */
#include "client/engines/CoreImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "foundation/Checksum.h"

namespace {

// The primitives every operation goes through. Each checks its buffer, its
// sizes and its coordinates, and answers false instead of reaching outside.
struct Raster {
  uint32_t* pixels;
  int32_t width;
  int32_t height;
};

// Row 0 is the last row in memory: in a 4 x 3 image (1, 0) has index 1 + 4 x 2 = 9 and (1, 2) has
// index 1. Gives -1 for an empty raster or a point outside it.
int64_t IndexOf(const Raster& r, int64_t x, int64_t y) {
  if (r.pixels == nullptr || r.width < 1 || r.height < 1) return -1;
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return -1;
  return x + int64_t{r.width} * (r.height - y - 1);
}

// Leaves *value as it was when the point is outside.
bool ReadValue(const Raster& r, int64_t x, int64_t y, uint32_t* value) {
  const int64_t index = IndexOf(r, x, y);
  if (index < 0) return false;
  *value = r.pixels[index];
  return true;
}

bool WriteValue(const Raster& r, int64_t x, int64_t y, uint32_t value) {
  const int64_t index = IndexOf(r, x, y);
  if (index < 0) return false;
  r.pixels[index] = value;
  return true;
}

// Takes a position in memory order, so index 0 is the left pixel of the bottom row.
bool WriteValueAt(const Raster& r, int64_t index, uint32_t value) {
  if (r.pixels == nullptr || r.width < 1 || r.height < 1) return false;
  if (index < 0 || index >= int64_t{r.width} * r.height) return false;
  r.pixels[index] = value;
  return true;
}

// Fills columns x .. x + w - 1 of rows y .. y + h - 1, cut at the right and
// bottom edges.
bool FillValueRect(const Raster& r, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t value) {
  if (r.pixels == nullptr || r.width < 1 || r.height < 1) return false;
  if (x < 0 || y < 0 || w < 1 || h < 1 || x >= r.width || y >= r.height) return false;
  // The sums are 64-bit, so a large width cannot wrap round before it is cut.
  const int64_t right = std::min<int64_t>(x + w, r.width);
  const int64_t bottom = std::min<int64_t>(y + h, r.height);
  for (int64_t row = y; row < bottom; ++row) {
    uint32_t* line = r.pixels + IndexOf(r, x, row);
    std::fill(line, line + (right - x), value);
  }
  return true;
}

// Copies the w x h rectangle at (sx, sy) of source to (tx, ty) of target;
// the rectangle must lie in the source, the target cuts it at its right and
// bottom edges. Source and target are different buffers.
bool CopyValueRect(const Raster& source, int64_t sx, int64_t sy, int64_t w, int64_t h, const Raster& target,
                   int64_t tx, int64_t ty) {
  if (source.pixels == nullptr || source.width < 1 || source.height < 1) return false;
  if (target.pixels == nullptr || target.width < 1 || target.height < 1) return false;
  if (sx < 0 || sy < 0 || tx < 0 || ty < 0 || w < 1 || h < 1) return false;
  if (sx + w > source.width || sy + h > source.height) return false;
  if (tx >= target.width || ty >= target.height) return false;
  // Ten columns copied to x = 6 of a target 8 wide leave 2.
  const int64_t columns = std::min<int64_t>(w, target.width - tx);
  const int64_t rows = std::min<int64_t>(h, target.height - ty);
  for (int64_t row = 0; row < rows; ++row) {
    // Both row starts are computed anew for each row, because the two rasters may differ in height
    // and so in where a row lies.
    const uint32_t* from = source.pixels + IndexOf(source, sx, sy + row);
    uint32_t* to = target.pixels + IndexOf(target, tx, ty + row);
    std::copy_n(from, columns, to);
  }
  return true;
}

std::unique_ptr<uint32_t[]> Allocate(int64_t count) {
  // Null instead of an exception when memory runs out. The pixels are not initialised, so the
  // caller must fill them.
  return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[static_cast<size_t>(count)]);
}

// The overlay's preparation of one pixel: seen on white, opaque, weighted.
CCoreImagePixel Weighted(CCoreImagePixel pixel, int32_t weight) {
  // With alpha 128 and channel 100 the value on white is 127 + 50 = 177, and a weight of 128 then
  // makes it 88.
  if (pixel.GetAlpha() == 0) {
    pixel.MakeTransparentWhite();
  } else if (pixel.GetAlpha() != 255) {
    // trunc((1 - a) x 255 + a x c) with a = alpha / 255, exact in integers.
    const int32_t alpha = pixel.GetAlpha();
    const auto mix = [&](uint8_t c) { return static_cast<uint8_t>(255 - alpha + alpha * c / 255); };
    pixel = CCoreImagePixel(mix(pixel.GetRed()), mix(pixel.GetGreen()), mix(pixel.GetBlue()), 255);
  }
  // The clamp covers weights outside 0 to 255: a negative one gives 0, a large one stops at 255.
  const auto scale = [&](uint8_t c) { return static_cast<uint8_t>(std::clamp(c * weight / 255, 0, 255)); };
  return CCoreImagePixel(scale(pixel.GetRed()), scale(pixel.GetGreen()), scale(pixel.GetBlue()), 255);
}

// trunc(x / 255) for x in 0 .. 255 x 255.
inline uint32_t Divide255(uint32_t x) { return ((x + 1) * 257) >> 16; }

// One channel of one pixel seen on white (255 - alpha + trunc(alpha x c /
// 255), which leaves an opaque channel as it is and makes a transparent one
// white), weighted by trunc(weight / 255).
inline uint32_t WeightedChannel(uint32_t channel, uint32_t alpha, uint32_t weight) {
  // The value on white is at most 255, so the product with a weight up to 255 stays in the range
  // Divide255 is exact for.
  return Divide255((255 - alpha + Divide255(alpha * channel)) * weight);
}

// The overlay of two values with weights within 0 .. 255, opaque.
inline uint32_t BlendValues(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  const uint32_t alphaA = a >> 24;
  const uint32_t alphaB = b >> 24;
  uint32_t result = 0xFF000000u;
  // Handles the three low bytes alike, so their colour order does not matter; the alpha byte
  // starts out opaque.
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    const uint32_t sum =
        WeightedChannel((a >> shift) & 0xFF, alphaA, wa) + WeightedChannel((b >> shift) & 0xFF, alphaB, wb);
    result |= std::min(sum, 255u) << shift;
  }
  return result;
}

// Pixels per block of the blend, each block all opaque or not.
constexpr int32_t kBlendBlock = 64;

// trunc(x / 255) for x in 0 .. 255 x 255, in 16 bits.
inline uint16_t Divide255Short(uint16_t x) { return static_cast<uint16_t>((x + 1 + (x >> 8)) >> 8); }

// The blend of opaque pixels byte by byte (an opaque pixel seen on white is
// itself); the alpha bytes are set afterwards. In 16-bit lanes, so that the
// loop vectorises with the baseline instruction set.
void BlendOpaqueBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t count, uint32_t wa, uint32_t wb) {
  // Weights must be within 0 to 255: the largest product, 255 x 255 = 65025, still fits 16 bits.
  const auto weightA = static_cast<uint16_t>(wa);
  const auto weightB = static_cast<uint16_t>(wb);
  for (int32_t i = 0; i < count; ++i) {
    // Each product is divided before the addition, as in BlendValues, so both give the same
    // rounding: 200 and 100 at weight 128 make 100 + 50 = 150.
    const auto sum = static_cast<uint16_t>(Divide255Short(static_cast<uint16_t>(a[i] * weightA)) +
                                           Divide255Short(static_cast<uint16_t>(b[i] * weightB)));
    out[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  }
}

}  // namespace

CCoreImage::CCoreImage(CCoreImage&& other) noexcept { *this = std::move(other); }

// Leaves the source without pixels and with zero sizes, so its pixel access fails cleanly instead
// of using the moved buffer. Moving an image to itself changes nothing.
CCoreImage& CCoreImage::operator=(CCoreImage&& other) noexcept {
  if (this != &other) {
    m_pixels = std::move(other.m_pixels);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_bitsPerPixel = std::exchange(other.m_bitsPerPixel, 0);
    m_byteSize = std::exchange(other.m_byteSize, 0);
  }
  return *this;
}

// Bytes for an image of this size, or -1 when a side is below 1 or the total would pass the 32-bit
// limit.
int64_t CCoreImage::ByteSizeOf(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return -1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Dividing instead of multiplying avoids overflow in the test itself: a width of 30000 allows a
  // height of up to 17895.
  if (width > kMax / 4 || height > kMax / 4 / width) return -1;
  return width * height * 4;
}

// Goes through Resize, so an image that already has pixels keeps those that fit; it is not a way
// to clear one.
bool CCoreImage::Create(int32_t width, int32_t height) { return Resize(width, height, CCoreImagePixel()); }

// Keeps the top left part of the old picture and gives new area the fill value. A size that is not
// allowed leaves the image as it was, but running out of memory empties it.
bool CCoreImage::Resize(int32_t width, int32_t height, const CCoreImagePixel& fill) {
  const int64_t byteSize = ByteSizeOf(width, height);
  if (byteSize < 0) return false;
  m_bitsPerPixel = 32;
  // At an unchanged size the fill value is not used at all.
  if (m_pixels != nullptr && width == m_width && height == m_height) return true;
  std::unique_ptr<uint32_t[]> fresh = Allocate(byteSize / 4);
  if (!fresh) {
    FreePixels();
    return false;
  }
  const Raster target{fresh.get(), width, height};
  std::fill(fresh.get(), fresh.get() + byteSize / 4, fill.GetValue());
  bool result = true;
  if (m_pixels != nullptr) {
    const Raster old{m_pixels.get(), m_width, m_height};
    // Copied row by row from the top left corner; since memory starts with the bottom row, copying
    // the block as a whole would shift the picture when the height changes.
    result = CopyValueRect(old, 0, 0, std::min(m_width, width), std::min(m_height, height), target, 0, 0);
  }
  m_pixels = std::move(fresh);
  m_width = width;
  m_height = height;
  m_byteSize = static_cast<int32_t>(byteSize);
  return result;
}

// Makes room for a picture about to be written whole, so new pixels are not initialised and old
// ones are not carried over to a new size. Unlike Resize, it also empties the image when the size
// is not allowed.
bool CCoreImage::ResizeForDecoding(int32_t width, int32_t height) {
  const int64_t byteSize = ByteSizeOf(width, height);
  if (byteSize < 0) {
    FreePixels();
    return false;
  }
  if (m_pixels != nullptr && width == m_width && height == m_height) return true;
  // Freed before the new buffer is allocated, so the two do not exist side by side.
  FreePixels();
  m_pixels = Allocate(byteSize / 4);
  if (!m_pixels) return false;
  m_bitsPerPixel = 32;
  m_width = width;
  m_height = height;
  m_byteSize = static_cast<int32_t>(byteSize);
  return true;
}

// Tells whether there were pixels to free.
bool CCoreImage::FreePixels() {
  const bool had = m_pixels != nullptr;
  m_pixels.reset();
  m_width = 0;
  m_height = 0;
  m_byteSize = 0;
  return had;
}

// An invalid source leaves this image as it was. No failure is reported: when memory runs out,
// Resize has emptied the image, and the caller can only see that from its state.
CCoreImage& CCoreImage::CopyFrom(const CCoreImage& other) {
  if (this == &other || !other.IsValid()) return *this;
  if (Resize(other.m_width, other.m_height, CCoreImagePixel()) && m_byteSize == other.m_byteSize) {
    // A plain copy is enough, as equal sizes mean the same row layout.
    std::memcpy(m_pixels.get(), other.m_pixels.get(), static_cast<size_t>(m_byteSize));
  }
  return *this;
}

// The position in memory order, or -1 outside the image; it fits 32 bits because ByteSizeOf limits
// the size.
int32_t CCoreImage::GetPixelIndex(int32_t x, int32_t y) const {
  return static_cast<int32_t>(IndexOf(Raster{m_pixels.get(), m_width, m_height}, x, y));
}

// On false *pixel keeps its value, which BlendImageRows uses to give points outside an image a
// default.
bool CCoreImage::GetPixel(int32_t x, int32_t y, CCoreImagePixel* pixel) const {
  uint32_t value = 0;
  if (pixel == nullptr || !ReadValue(Raster{m_pixels.get(), m_width, m_height}, x, y, &value)) return false;
  pixel->SetValue(value);
  return true;
}

bool CCoreImage::SetPixel(int32_t x, int32_t y, const CCoreImagePixel& pixel) {
  return WriteValue(Raster{m_pixels.get(), m_width, m_height}, x, y, pixel.GetValue());
}

bool CCoreImage::SetPixelColorRef(int32_t x, int32_t y, uint32_t colorRef) {
  CCoreImagePixel pixel;
  pixel.SetColorRef(colorRef);
  return SetPixel(x, y, pixel);
}

// The index is the one GetPixelIndex gives, counted from the bottom row.
bool CCoreImage::SetPixelByIndex(int32_t index, const CCoreImagePixel& pixel) {
  return WriteValueAt(Raster{m_pixels.get(), m_width, m_height}, index, pixel.GetValue());
}

bool CCoreImage::Fill(const CCoreImagePixel& pixel) {
  return FillValueRect(Raster{m_pixels.get(), m_width, m_height}, 0, 0, m_width, m_height, pixel.GetValue());
}

// The corners may come in either order and both belong to the rectangle: (5, 2) and (3, 4) fill 3
// x 3 pixels from (3, 2). Parts past the right and bottom edges are cut, negative coordinates are
// refused.
bool CCoreImage::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CCoreImagePixel& pixel) {
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
  const int64_t left = std::min(x1, x2);
  const int64_t top = std::min(y1, y2);
  // Widened first, since the + 1 would overflow for a corner at the largest 32-bit value.
  const int64_t width = int64_t{std::max(x1, x2)} - left + 1;
  const int64_t height = int64_t{std::max(y1, y2)} - top + 1;
  return FillValueRect(Raster{m_pixels.get(), m_width, m_height}, left, top, width, height, pixel.GetValue());
}

bool CCoreImage::FillRectColorRef(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef) {
  CCoreImagePixel pixel;
  pixel.SetColorRef(colorRef);
  return FillRect(x1, y1, x2, y2, pixel);
}

bool CCoreImage::CopyRectFrom(const CCoreImage& source, int32_t sourceX, int32_t sourceY, int32_t width,
                              int32_t height, int32_t targetX, int32_t targetY) {
  if (&source == this) {
    // The row copy needs separate buffers, so an image copied onto itself goes through a temporary
    // one. The second call has another source and does not come back here.
    CCoreImage copy;
    copy.CopyFrom(source);
    return CopyRectFrom(copy, sourceX, sourceY, width, height, targetX, targetY);
  }
  // The cast only fits the shared Raster type; the source is read, not written.
  return CopyValueRect(Raster{const_cast<uint32_t*>(source.m_pixels.get()), source.m_width, source.m_height},
                       sourceX, sourceY, width, height, Raster{m_pixels.get(), m_width, m_height}, targetX, targetY);
}

// The rectangle must lie wholly inside the source; nothing is cut.
bool CCoreImage::ExtractRect(const CCoreImage& source, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!source.IsValid() || x < 0 || y < 0 || width < 1 || height < 1) return false;
  if (int64_t{x} + width > source.m_width || int64_t{y} + height > source.m_height) return false;
  // Built apart and moved in at the end, so the source may be this image and a failure leaves it
  // unchanged.
  CCoreImage extract;
  if (!extract.Create(width, height) || !extract.CopyRectFrom(source, x, y, width, height, 0, 0)) return false;
  *this = std::move(extract);
  return true;
}

// Mixes the added pixel into the existing one through the pixel's own Blend; false when the point
// is outside.
bool CCoreImage::BlendPixel(int32_t x, int32_t y, const CCoreImagePixel& added) {
  const Raster r{m_pixels.get(), m_width, m_height};
  uint32_t value = 0;
  if (!ReadValue(r, x, y, &value)) return false;
  CCoreImagePixel existing = CCoreImagePixel::FromValue(value);
  CCoreImagePixel add = added;
  existing.Blend(add);
  return WriteValue(r, x, y, existing.GetValue());
}

bool CCoreImage::BlendPixelColorRef(int32_t x, int32_t y, uint32_t colorRef) {
  CCoreImagePixel pixel;
  pixel.SetColorRef(colorRef);
  return BlendPixel(x, y, pixel);
}

// Refuses a rectangle that reaches past the image, where FillRect would cut it.
bool CCoreImage::BlendColorRect(uint32_t colorRef, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!IsValid() || x < 0 || y < 0 || width < 1 || height < 1) return false;
  if (int64_t{x} + width > m_width || int64_t{y} + height > m_height) return false;
  for (int32_t row = y; row < y + height; ++row) {
    for (int32_t column = x; column < x + width; ++column) BlendPixelColorRef(column, row, colorRef);
  }
  return true;
}

// The rectangle must lie inside the source, while target points past the right or bottom edge are
// skipped. True when at least one pixel was blended.
bool CCoreImage::BlendRectFrom(const CCoreImage& source, int32_t sourceX, int32_t sourceY, int32_t width,
                               int32_t height, int32_t targetX, int32_t targetY) {
  if (!IsValid() || !source.IsValid()) return false;
  if (sourceX < 0 || sourceY < 0 || targetX < 0 || targetY < 0 || width < 1 || height < 1) return false;
  if (int64_t{sourceX} + width > source.m_width || int64_t{sourceY} + height > source.m_height) return false;
  CCoreImage copy;
  const CCoreImage* from = &source;
  // Reading from a copy keeps pixels already blended from being used as source again when the
  // areas overlap.
  if (&source == this) from = &copy.CopyFrom(source);
  bool blended = false;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      CCoreImagePixel added;
      const int64_t x = int64_t{targetX} + column;
      const int64_t y = int64_t{targetY} + row;
      if (x >= m_width || y >= m_height) continue;
      if (from->GetPixel(sourceX + column, sourceY + row, &added) &&
          BlendPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), added)) {
        blended = true;
      }
    }
  }
  return blended;
}

// Makes the image opaque, as it looks on white. Row order does not matter, so it simply runs
// through memory.
bool CCoreImage::FlattenAlpha() {
  if (!IsValid()) return false;
  const int64_t count = int64_t{m_width} * m_height;
  for (int64_t i = 0; i < count; ++i) {
    CCoreImagePixel pixel = CCoreImagePixel::FromValue(m_pixels[i]);
    // Flattening comes before the alpha is set, so that it still finds the pixel's own alpha.
    pixel.FlattenOnWhite();
    pixel.SetAlpha(255);
    m_pixels[i] = pixel.GetValue();
  }
  return count > 0;
}

// The one line routine behind the plain, dashed and masked variants; plot chooses what happens at
// each point, and mask must be given for kMasked. Lines must run left to right, so x2 < x1 gives
// false, while y may go either way. Points outside the image are skipped, and the result is true
// when at least one pixel was written.
bool CCoreImage::RasteriseLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, LinePlot plot,
                               uint32_t firstColorRef, uint32_t secondColorRef, const CCoreImageLineMask* mask) {
  if (!IsValid() || x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
  if (x2 < x1) return false;
  bool written = false;
  int64_t number = 0;
  const auto put = [&](int64_t x, int64_t y) {
    // Counted before any test, so points outside the image still advance the dash pattern.
    const int64_t n = number++;
    if (x < 0 || y < 0 || x > std::numeric_limits<int32_t>::max() || y > std::numeric_limits<int32_t>::max()) {
      return;
    }
    const auto px = static_cast<int32_t>(x);
    const auto py = static_cast<int32_t>(y);
    bool done = false;
    switch (plot) {
      case LinePlot::kBlend:
        done = BlendPixelColorRef(px, py, firstColorRef);
        break;
      case LinePlot::kMasked:
        done = !mask->IsMasked(px, py) && BlendPixelColorRef(px, py, firstColorRef);
        break;
      case LinePlot::kDashed:
        // Even points, the first one included, take the second colour. Dashes replace the pixel,
        // the other two kinds blend into it.
        done = SetPixelColorRef(px, py, n % 2 == 0 ? secondColorRef : firstColorRef);
        break;
    }
    written = written || done;
  };

  // A vertical line has no slope to compute; the division below would be by zero.
  if (x1 == x2) {
    for (int64_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y) put(x1, y);
    return written;
  }
  // The differences are taken in 64 bits before the division, so they cannot overflow.
  const long double slope = static_cast<long double>(int64_t{y2} - y1) / static_cast<long double>(int64_t{x2} - x1);
  const long double offset = y1 - slope * x1;
  const auto rowOf = [&](int64_t x) { return static_cast<int64_t>(std::trunc(slope * x + offset)); };
  put(x1, rowOf(x1));
  bool runningDown = true;
  for (int64_t x = int64_t{x1} + 1; x <= x2; ++x) {
    const int64_t p = rowOf(x - 1);
    const int64_t q = rowOf(x);
    runningDown = runningDown && q > p;
    // Neighbouring columns at most one row apart already touch, so a single point is enough.
    if (q - p <= 1 && p - q <= 1) {
      put(x, q);
      continue;
    }
    // A steeper step would leave a gap, so its rows are shared between the two columns and meet at
    // the middle row. From (0, 0) to (2, 8) the first step goes from row 0 to 4: column 0 takes
    // rows 0 to 2 and column 1 rows 2 to 4.
    const int64_t lo = std::min(p, q);
    const int64_t hi = std::max(p, q);
    const int64_t mid = (lo + hi) / 2;
    // Going down, the upper rows belong to the column on the left; going up, to the one on the
    // right.
    const int64_t lowColumn = runningDown ? x - 1 : x;
    const int64_t highColumn = runningDown ? x : x - 1;
    for (int64_t row = lo; row <= mid; ++row) put(lowColumn, row);
    for (int64_t row = mid; row <= hi; ++row) put(highColumn, row);
  }
  return written;
}

bool CCoreImage::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef) {
  return RasteriseLine(x1, y1, x2, y2, LinePlot::kBlend, colorRef, 0, nullptr);
}

bool CCoreImage::DrawDashedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t firstColorRef,
                                uint32_t secondColorRef) {
  return RasteriseLine(x1, y1, x2, y2, LinePlot::kDashed, firstColorRef, secondColorRef, nullptr);
}

bool CCoreImage::DrawMaskedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef,
                                const CCoreImageLineMask& mask) {
  return RasteriseLine(x1, y1, x2, y2, LinePlot::kMasked, colorRef, 0, &mask);
}

// Pass x1 <= x2: the top and bottom edges are refused otherwise, while the sides are still drawn.
// The y values may come in either order.
bool CCoreImage::DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colorRef) {
  if (!IsValid()) return false;
  bool drew = DrawLine(x1, y1, x2, y1, colorRef);
  // The call stands before ||, so an edge is drawn whether or not an earlier one succeeded.
  drew = DrawLine(x1, y1, x1, y2, colorRef) || drew;
  drew = DrawLine(x2, y1, x2, y2, colorRef) || drew;
  drew = DrawLine(x1, y2, x2, y2, colorRef) || drew;
  return drew;
}

// Covers the pixel bytes in memory order and not the sizes, so a 2 x 8 and a 4 x 4 image of one
// colour give the same value. An empty image gives the start value.
uint64_t CCoreImage::GetPixelChecksum() const {
  if (!IsValid() || m_byteSize <= 0) return kCRC64Start;
  return UpdateCRC64(m_pixels.get(), static_cast<size_t>(m_byteSize), kCRC64Start, false);
}

// The output must already have its size; it sets how much of the two images is seen.
bool BlendImages(const CCoreImage& first, const CCoreImage& second, CCoreImage& output, int32_t firstWeight,
                 int32_t secondWeight) {
  return BlendImageRows(first, second, output, firstWeight, secondWeight, 0, output.GetHeight());
}

// Blends rows firstRow up to but not including endRow, so an output can be done in separate bands.
// One of the two images may be invalid and then counts as transparent white. The output is not
// resized: whatever exceeds it is cut, and what neither image reaches is filled.
bool BlendImageRows(const CCoreImage& first, const CCoreImage& second, CCoreImage& output, int32_t firstWeight,
                    int32_t secondWeight, int32_t firstRow, int32_t endRow) {
  if (!first.IsValid() && !second.IsValid()) return false;
  if (!output.IsValid()) return false;
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, output.GetHeight());
  // The larger of the two images sets the area, within the output and the band.
  const int32_t width = std::min(std::max(first.GetWidth(), second.GetWidth()), output.GetWidth());
  const int32_t height = std::min(std::max(first.GetHeight(), second.GetHeight()), endRow);
  // Only what lies beyond both images keeps the white.
  if (width < output.GetWidth() || height < endRow) {
    const CCoreImagePixel white;
    // FillRect includes its last corner, hence the - 1, and takes corners in either order, so an
    // empty band must be kept away from it.
    if (width < output.GetWidth() && firstRow < endRow) {
      (void)output.FillRect(width, firstRow, output.GetWidth() - 1, endRow - 1, white);
    }
    if (std::max(height, firstRow) < endRow) {
      (void)output.FillRect(0, std::max(height, firstRow), output.GetWidth() - 1, endRow - 1, white);
    }
  }
  // Such weights would break the ranges the 16-bit and 32-bit divisions need, so they take the
  // pixel path, where Weighted clamps the results.
  if (firstWeight < 0 || firstWeight > 255 || secondWeight < 0 || secondWeight > 255) {
    for (int32_t y = firstRow; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // GetPixel leaves these untouched for a point outside its image, so that side counts as
        // transparent white.
        CCoreImagePixel a(255, 255, 255, 0);
        CCoreImagePixel b(255, 255, 255, 0);
        (void)first.GetPixel(x, y, &a);
        (void)second.GetPixel(x, y, &b);
        const CCoreImagePixel wa = Weighted(a, firstWeight);
        const CCoreImagePixel wb = Weighted(b, secondWeight);
        const auto sum = [](uint8_t u, uint8_t v) { return static_cast<uint8_t>(std::min(u + v, 255)); };
        output.SetPixel(x, y,
                        CCoreImagePixel(sum(wa.GetRed(), wb.GetRed()), sum(wa.GetGreen(), wb.GetGreen()),
                                        sum(wa.GetBlue(), wb.GetBlue()), 255));
      }
    }
    return true;
  }
  // Weights within 0 .. 255: the same arithmetic row by row over the
  // buffers, without branches, so that the compiler can vectorise it. A
  // point outside an image is transparent white, which flattens to white.
  constexpr uint32_t kTransparentWhite = 0x00FFFFFFu;
  const uint32_t wa = static_cast<uint32_t>(firstWeight);
  const uint32_t wb = static_cast<uint32_t>(secondWeight);
  uint32_t* out = output.GetPixelBuffer();
  std::vector<uint32_t> copyA;
  std::vector<uint32_t> copyB;
  for (int32_t y = firstRow; y < height; ++y) {
    // A row pointer is looked up for each image by its own height, since the same y lies at
    // different places in images of different height.
    const uint32_t* rowA = y < first.GetHeight() ? first.GetPixelBuffer() + first.GetPixelIndex(0, y) : nullptr;
    const uint32_t* rowB = y < second.GetHeight() ? second.GetPixelBuffer() + second.GetPixelIndex(0, y) : nullptr;
    const int32_t widthA = rowA != nullptr ? std::min(first.GetWidth(), width) : 0;
    const int32_t widthB = rowB != nullptr ? std::min(second.GetWidth(), width) : 0;
    // Rows padded with transparent white past each image's width.
    const uint32_t* paddedA = rowA;
    const uint32_t* paddedB = rowB;
    // Only a row that is too short is copied; a full one is read in place.
    if (widthA < width) {
      copyA.assign(static_cast<size_t>(width), kTransparentWhite);
      if (widthA > 0) std::copy_n(rowA, widthA, copyA.begin());
      paddedA = copyA.data();
    }
    if (widthB < width) {
      copyB.assign(static_cast<size_t>(width), kTransparentWhite);
      if (widthB > 0) std::copy_n(rowB, widthB, copyB.begin());
      paddedB = copyB.data();
    }
    uint32_t* target = out + output.GetPixelIndex(0, y);
    for (int32_t x = 0; x < width; x += kBlendBlock) {
      const int32_t count = std::min(kBlendBlock, width - x);
      uint32_t opaque = 0xFFFFFFFFu;
      // ANDing the pixels leaves 0xFF in the top byte only when both images are opaque throughout
      // the block; one alpha of 254 already sends it to the general path.
      for (int32_t k = 0; k < count; ++k) opaque &= paddedA[x + k] & paddedB[x + k];
      if ((opaque >> 24) == 0xFF) {
        BlendOpaqueBytes(reinterpret_cast<const uint8_t*>(paddedA + x), reinterpret_cast<const uint8_t*>(paddedB + x),
                         reinterpret_cast<uint8_t*>(target + x), count * 4, wa, wb);
        // The byte blend has also weighted the alpha bytes, so they are set back to opaque here.
        for (int32_t k = 0; k < count; ++k) target[x + k] |= 0xFF000000u;
      } else {
        // Slower, but takes each pixel's alpha into account.
        for (int32_t k = 0; k < count; ++k) target[x + k] = BlendValues(paddedA[x + k], paddedB[x + k], wa, wb);
      }
    }
  }
  return true;
}
