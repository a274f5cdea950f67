// The image comparison and the image merge beside a plain memcpy, on
// 4096 x 4096 images: a base, a first side with 1 % of its pixels changed
// and a second side with 1 % changed elsewhere, a hundred of them at pixels
// the first side changed too, to other values (a hundred conflicts).
//
// Compare: CImageComparisonManager::Compare of the base and the first side
// on one manager, which writes over its maps, beside the anchor
// Compare_Memcpy_Kept: both images' pixel bytes copied into two kept
// buffers of the maps' size. Merge: CImageMergeManager::Merge of the three
// images and BuildResult into a kept result on one manager, beside
// Merge_Memcpy_Kept: the pixel bytes of the two comparisons (base, first,
// base, second) copied into four kept buffers of the maps' size. Goals:
// Compare within 2x of its anchor, the merge within 4x. The _NewManager
// runs, with maps and grid allocated afresh each time, go beside the
// anchors that allocate their buffers afresh (Compare_Memcpy,
// Merge_Memcpy): there the first touch of new pages costs most. Throughput
// counts the pixel bytes the images hold.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/ImageComparisonManager.h"
#include "client/engines/ImageMergeManager.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr size_t kPixels = size_t{kSide} * kSide;
constexpr size_t kChanges = kPixels / 100;
constexpr size_t kConflicts = 100;

struct Images {
  CCoreImage base;
  CCoreImage first;
  CCoreImage second;
};

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

// Changes of the first side lie at even buffer indexes and those of the
// second at odd ones, except the hundred conflicts, so that no other pixel
// is changed on both sides.
const Images& TheImages() {
  static const Images s_images = [] {
    Images images;
    if (!images.base.Create(kSide, kSide)) std::abort();
    uint32_t state = 12345;
    uint32_t* base = images.base.GetPixelBuffer();
    for (size_t i = 0; i < kPixels; ++i) base[i] = 0xFF000000u | (Next(state) >> 8);
    images.first.CopyFrom(images.base);
    images.second.CopyFrom(images.base);
    uint32_t* first = images.first.GetPixelBuffer();
    uint32_t* second = images.second.GetPixelBuffer();
    std::vector<size_t> firstChanged;
    for (size_t n = 0; n < kChanges; ++n) {
      const size_t index = (Next(state) % kPixels) & ~size_t{1};
      first[index] = ~base[index] | 0xFF000000u;
      firstChanged.push_back(index);
    }
    for (size_t n = 0; n < kChanges; ++n) {
      const size_t index = n < kConflicts ? firstChanged[n * 997] : (Next(state) % kPixels) | 1;
      second[index] = (base[index] ^ 0x00FF00FFu) | 0xFF000000u;
    }
    return images;
  }();
  return s_images;
}

void Report(benchmark::State& state, int32_t images) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t{images} * int64_t{kSide} * kSide * 4);
}

// Copies each image's pixel bytes into a buffer of its map's size.
template <size_t kCount>
void CopyIntoMaps(const CCoreImage* const (&images)[kCount], std::unique_ptr<int32_t[]> (&maps)[kCount]) {
  for (size_t i = 0; i < kCount; ++i) {
    std::memcpy(maps[i].get(), images[i]->GetPixelBuffer(), static_cast<size_t>(images[i]->GetByteSize()));
  }
}

template <size_t kCount>
void RunAnchor(benchmark::State& state, const CCoreImage* const (&images)[kCount], bool fresh) {
  std::unique_ptr<int32_t[]> maps[kCount];
  for (auto& map : maps) map.reset(new int32_t[kPixels]);
  CopyIntoMaps(images, maps);
  for (auto _ : state) {
    if (fresh) {
      for (auto& map : maps) {
        map.reset();
        map.reset(new int32_t[kPixels]);
      }
    }
    CopyIntoMaps(images, maps);
    for (auto& map : maps) benchmark::DoNotOptimize(map.get());
    benchmark::ClobberMemory();
  }
  Report(state, static_cast<int32_t>(kCount));
}

void Compare(CImageComparisonManager& comparison, const Images& images) {
  if (comparison.Compare(&images.base, &images.first) != CImageComparisonManager::kCompared) std::abort();
  benchmark::DoNotOptimize(comparison.GetFirstChanged());
}

void BM_Compare(benchmark::State& state) {
  const Images& images = TheImages();
  CImageComparisonManager comparison;
  Compare(comparison, images);
  for (auto _ : state) Compare(comparison, images);
  state.counters["changed"] = comparison.GetFirstChanged();
  Report(state, 2);
}

void BM_Compare_NewManager(benchmark::State& state) {
  const Images& images = TheImages();
  for (auto _ : state) {
    CImageComparisonManager comparison;
    Compare(comparison, images);
  }
  Report(state, 2);
}

void BM_Compare_Memcpy(benchmark::State& state) {
  const Images& images = TheImages();
  const CCoreImage* const sources[] = {&images.base, &images.first};
  RunAnchor(state, sources, true);
}

void BM_Compare_Memcpy_Kept(benchmark::State& state) {
  const Images& images = TheImages();
  const CCoreImage* const sources[] = {&images.base, &images.first};
  RunAnchor(state, sources, false);
}

void MergeAndBuild(CImageMergeManager& merge, const Images& images, CCoreImage& result) {
  if (merge.Merge(&images.first, &images.base, &images.second) != CImageMergeManager::kMerged) std::abort();
  if (merge.BuildResult(&images.base, result) != CImageMergeManager::kBuilt) std::abort();
  if (merge.GetConflicts() != static_cast<int32_t>(kConflicts)) std::abort();
  benchmark::DoNotOptimize(result.GetPixelBuffer());
}

void BM_Merge(benchmark::State& state) {
  const Images& images = TheImages();
  CImageMergeManager merge;
  CCoreImage result;
  MergeAndBuild(merge, images, result);
  for (auto _ : state) MergeAndBuild(merge, images, result);
  state.counters["conflicts"] = merge.GetConflicts();
  state.counters["oneSided"] = merge.GetOneSidedChanges();
  Report(state, 3);
}

void BM_Merge_NewManager(benchmark::State& state) {
  const Images& images = TheImages();
  for (auto _ : state) {
    CImageMergeManager merge;
    CCoreImage result;
    MergeAndBuild(merge, images, result);
  }
  Report(state, 3);
}

void BM_Merge_Memcpy(benchmark::State& state) {
  const Images& images = TheImages();
  const CCoreImage* const sources[] = {&images.base, &images.first, &images.base, &images.second};
  RunAnchor(state, sources, true);
}

void BM_Merge_Memcpy_Kept(benchmark::State& state) {
  const Images& images = TheImages();
  const CCoreImage* const sources[] = {&images.base, &images.first, &images.base, &images.second};
  RunAnchor(state, sources, false);
}

}  // namespace

BENCHMARK(BM_Compare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compare_NewManager)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compare_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compare_Memcpy_Kept)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Merge_NewManager)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Merge_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Merge_Memcpy_Kept)->Unit(benchmark::kMillisecond)->MinTime(2.0);
