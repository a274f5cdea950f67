#pragma once
// Walks over the per-pixel maps of the image comparison and the image
// merge. Maps are laid out like the image they belong to: rows from the
// bottom, y = 0 the top row.
//
// Thread safety: pure functions.

#include <cstdint>
#include <vector>

#include "client/engines/CoreImage.h"

struct ImageExtent {
  int32_t width = 0;
  int32_t height = 0;
};

// The image's size; 0 x 0 for a missing image or one without pixels.
inline ImageExtent ImageExtentOf(const CCoreImage* image) {
  if (image == nullptr || !image->IsValid()) return ImageExtent{};
  return ImageExtent{image->GetWidth(), image->GetHeight()};
}

// Buffer offset of the row y rows below the top.
inline int64_t MapRowOffset(ImageExtent extent, int32_t y) { return int64_t{extent.width} * (extent.height - y - 1); }

// True when the count values from values on are all 0. A plain loop over
// unsigned values, so that the compiler can do it a vector at a time.
inline bool AllZero(const void* values, int32_t count) {
  const auto* words = static_cast<const uint32_t*>(values);
  uint32_t any = 0;
  for (int32_t i = 0; i < count; ++i) any |= words[i];
  return any == 0;
}

// Row y of map (y = 0 the top row).
// REQUIRES: 0 <= y < extent.height.
inline const int32_t* MapRow(const int32_t* map, ImageExtent extent, int32_t y) {
  return map + MapRowOffset(extent, y);
}

// Replaces columns by those of the elements of row that are not 0, in
// order. Marks are sparse: runs of zeros are passed over a block at a time.
inline void CollectMarkedColumns(const int32_t* row, int32_t width, std::vector<int32_t>& columns) {
  constexpr int32_t kBlock = 32;
  columns.clear();
  int32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    if (AllZero(row + x, kBlock)) continue;
    for (int32_t i = x; i < x + kBlock; ++i) {
      if (row[i] != 0) columns.push_back(i);
    }
  }
  for (; x < width; ++x) {
    if (row[x] != 0) columns.push_back(x);
  }
}
