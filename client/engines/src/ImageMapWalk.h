#pragma once
// Walks over the per-pixel maps of the image comparison and the image
// merge. Maps are laid out like the image they belong to: rows from the
// bottom, y = 0 the top row.
//
// Thread safety: pure functions.

#include <cstdint>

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

// Calls visit(x, y, value) for every element of map that is not 0, rows
// from the top. Changes are sparse: runs of zeros are passed over a block
// at a time.
template <typename Visit>
void ForEachMarkedElement(const int32_t* map, ImageExtent extent, Visit&& visit) {
  constexpr int32_t kBlock = 16;
  for (int32_t y = 0; y < extent.height; ++y) {
    const int32_t* row = map + MapRowOffset(extent, y);
    int32_t x = 0;
    for (; x + kBlock <= extent.width; x += kBlock) {
      int32_t any = 0;
      for (int32_t i = 0; i < kBlock; ++i) any |= row[x + i];
      if (any == 0) continue;
      for (int32_t i = x; i < x + kBlock; ++i) {
        if (row[i] != 0) visit(i, y, row[i]);
      }
    }
    for (; x < extent.width; ++x) {
      if (row[x] != 0) visit(x, y, row[x]);
    }
  }
}
