#pragma once
// CImageComparisonManager: the pixel-by-pixel comparison of two images. It
// leaves one map per image that marks each of its pixels as unchanged,
// present in that image only, or changed, and counters of each kind. The
// image comparison windows colour their panes from the maps, the project-
// tree comparison takes the counters, and the image merge
// (CImageMergeManager) runs one comparison against the base for each side.
//
// The images are compared by position from their top-left corners: over the
// area they share pixel values are compared exactly (alpha included), and
// the rest of the larger image counts as present in that image only.
//
// Map values (one int32 per pixel, in that image's buffer order, so the
// element of (x, y) is at the image's GetPixelIndex(x, y)):
//   value  meaning                                         in
//   0      same value in both images                       both maps
//   1      pixel beyond the first image's width or height  second map
//   2      pixel beyond the second image's width or height first map
//   3      inside both images, values differ               both maps
//
// The manager owns its maps and borrows both images: the caller keeps them
// alive while the results are read.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "client/engines/CoreImage.h"

// Gives back what AllocateZeroedArray took.
struct CZeroedArrayFree {
  void operator()(void* memory) const { std::free(memory); }
};

// An owned array from std::calloc.
template <typename T>
using CZeroedArray = std::unique_ptr<T[], CZeroedArrayFree>;

// count zeroed elements, the size computed in 64 bits; null when count is
// below 1, when the size does not fit the address space or memory is short,
// never a shorter array. Fresh large blocks come zeroed from the system, so
// only the pages that are written are ever touched.
// REQUIRES: T is an implicit-lifetime type whose all-zero bytes are a value.
template <typename T>
[[nodiscard]] CZeroedArray<T> AllocateZeroedArray(int64_t count) {
  if (count < 1 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return CZeroedArray<T>();
  return CZeroedArray<T>(static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))));
}

// kept itself, contents as they are and *reused set, when it holds count
// elements (keptCount); otherwise AllocateZeroedArray(count) and *reused
// cleared. Repeated work on images of one size writes over the same pages
// instead of new ones.
template <typename T>
[[nodiscard]] CZeroedArray<T> ReuseOrAllocateArray(CZeroedArray<T> kept, int64_t keptCount, int64_t count,
                                                   bool* reused) {
  *reused = kept != nullptr && count > 0 && keptCount == count;
  if (*reused) return kept;
  kept.reset();
  return AllocateZeroedArray<T>(count);
}

class CImageComparisonManager {
 public:
  // Results of Compare.
  static constexpr int32_t kCompared = 0;
  static constexpr int32_t kNotCompared = 1;  // the first map is missing

  // Map values.
  static constexpr int32_t kSame = 0;
  static constexpr int32_t kOutsideFirst = 1;
  static constexpr int32_t kOutsideSecond = 2;
  static constexpr int32_t kChanged = 3;

  CImageComparisonManager();
  virtual ~CImageComparisonManager();

  CImageComparisonManager(const CImageComparisonManager&) = delete;
  CImageComparisonManager& operator=(const CImageComparisonManager&) = delete;

  // Drops the previous results, keeps both images (either may be null) and
  // builds the maps, counters and flags. kCompared, or kNotCompared when
  // the first map could not be made: an image missing or without pixels,
  // or no memory. A map that cannot be allocated stays empty, and only what
  // fits into the maps that exist is marked and counted; the common area is
  // compared only when both maps exist. A map of the length the last
  // comparison left is written over rather than allocated again.
  [[nodiscard]] int32_t Compare(const CCoreImage* first, const CCoreImage* second);
  // Frees both maps (true when there was one) and zeroes their lengths, the
  // flags and the counters; the images are kept.
  bool Reset();

  // The images of the last Compare; borrowed, may be null.
  [[nodiscard]] const CCoreImage* GetFirstImage() const { return m_firstImage; }
  [[nodiscard]] const CCoreImage* GetSecondImage() const { return m_secondImage; }

  // The maps in their image's buffer order; null when empty.
  [[nodiscard]] const int32_t* GetFirstMap() const { return m_firstMap.get(); }
  [[nodiscard]] const int32_t* GetSecondMap() const { return m_secondMap.get(); }
  [[nodiscard]] int64_t GetFirstMapLength() const { return m_firstMapLength; }
  [[nodiscard]] int64_t GetSecondMapLength() const { return m_secondMapLength; }

  // First differs: some pixel of the first image is marked 2 or 3; second
  // differs likewise with 1 or 3.
  [[nodiscard]] bool FirstDiffers() const { return m_firstDiffers; }
  [[nodiscard]] bool SecondDiffers() const { return m_secondDiffers; }

  // Only: pixels marked 2 (first) or 1 (second); changed: pixels marked 3,
  // the same in both; different = only + changed.
  [[nodiscard]] int32_t GetFirstDifferent() const { return m_firstDifferent; }
  [[nodiscard]] int32_t GetFirstOnly() const { return m_firstOnly; }
  [[nodiscard]] int32_t GetFirstChanged() const { return m_firstChanged; }
  [[nodiscard]] int32_t GetSecondDifferent() const { return m_secondDifferent; }
  [[nodiscard]] int32_t GetSecondOnly() const { return m_secondOnly; }
  [[nodiscard]] int32_t GetSecondChanged() const { return m_secondChanged; }

 private:
  const CCoreImage* m_firstImage = nullptr;
  const CCoreImage* m_secondImage = nullptr;
  CZeroedArray<int32_t> m_firstMap;
  int64_t m_firstMapLength = 0;
  CZeroedArray<int32_t> m_secondMap;
  int64_t m_secondMapLength = 0;
  bool m_firstDiffers = false;
  bool m_secondDiffers = false;
  int32_t m_firstDifferent = 0;
  int32_t m_firstOnly = 0;
  int32_t m_firstChanged = 0;
  int32_t m_secondDifferent = 0;
  int32_t m_secondOnly = 0;
  int32_t m_secondChanged = 0;
};
