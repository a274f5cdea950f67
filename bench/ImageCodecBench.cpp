// The PNG and JPEG codecs beside the libraries' own minimal loops over the
// same bytes, on one 4096 x 4096 photo-like picture (smooth gradients with
// fine noise). Decode: DecodeBuffer beside png_read_image into row pointers
// and jpeg_read_scanlines into one buffer; the goal is within 1.2x of the
// library loop. Encode: the PNG codec to memory and the JPEG codec at
// quality 75 beside the libraries' minimal encode loops. Throughput counts
// the picture's 4-byte pixels.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormatJPG.h"
#include "client/engines/CoreImageFormatPNG.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One picture has 4096 * 4096 * 4 = 67,108,864 bytes, or 64 MiB, of 4-byte pixels.
constexpr int32_t kSide = 4096;

// Built once, on the first call, and shared from then on. The noise starts from a constant, so
// every run works on the same picture.
const CCoreImage& Picture() {
  static const CCoreImage s_picture = [] {
    CCoreImage image;
    if (!image.Create(kSide, kSide)) std::abort();
    uint32_t noise = 12345;
    uint32_t* pixels = image.GetPixelBuffer();
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        // The product is meant to wrap: unsigned arithmetic keeps the value modulo 2^32.
        noise = noise * 1664525u + 1013904223u;
        // Three bits give 0 to 7, shifted to -4 to 3. The same n goes to all three channels of a
        // pixel, so the noise alters brightness rather than hue.
        const int n = static_cast<int>((noise >> 24) & 7) - 4;
        // With the present amplitudes the clamp does not bite: the widest channel, blue, runs from
        // 128 - 110 - 4 = 14 to 128 + 110 + 3 = 241. Larger ones would need it, as a value above
        // 255 would spill into the next channel's bits.
        const auto channel = [&](double v) { return static_cast<uint32_t>(std::clamp(v + n, 0.0, 255.0)); };
        const double r = 128 + 100 * std::sin(x / 300.0) * std::cos(y / 500.0);
        const double g = 128 + 90 * std::sin((x + y) / 700.0);
        const double b = 128 + 110 * std::cos(x / 900.0 - y / 350.0);
        pixels[size_t(y) * kSide + size_t(x)] = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
      }
    }
    return image;
  }();
  return s_picture;
}

// RGBA rows from the top (for the PNG loops) and RGB rows (for JPEG).
const Bytes& PictureBytes(int channels) {
  // The first call builds both layouts whichever is asked for, because the RGB bytes are cut from
  // these.
  static const Bytes s_rgba = [] {
    Bytes out(size_t(kSide) * kSide * 4);
    const uint32_t* pixels = Picture().GetPixelBuffer();
    for (size_t y = 0; y < kSide; ++y) {
      for (size_t x = 0; x < kSide; ++x) {
        // The image's rows are taken last first: output row 0 comes from row 4095 of the pixel
        // buffer, and row 4095 from row 0.
        const uint32_t v = pixels[(kSide - 1 - y) * kSide + x];
        uint8_t* p = &out[(y * kSide + x) * 4];
        // Shifts instead of a memcpy of the pixel, so the order red, green, blue, alpha holds on
        // any byte order.
        p[0] = uint8_t(v >> 16);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v);
        p[3] = uint8_t(v >> 24);
      }
    }
    return out;
  }();
  static const Bytes s_rgb = [] {
    Bytes out(size_t(kSide) * kSide * 3);
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) std::memcpy(&out[i * 3], &s_rgba[i * 4], 3);
    return out;
  }();
  return channels == 4 ? s_rgba : s_rgb;
}

// Both streams come from the codecs under test, so codec and library loop decode identical input.
// The decode benchmarks call this before their loops, which keeps the encoding out of their times.
const Bytes& Encoded(bool png) {
  static const Bytes s_png = [] {
    CCoreImageFormatPNG codec;
    std::unique_ptr<uint8_t[]> buffer;
    size_t size = 0;
    if (!codec.EncodeToMemory(Picture(), &buffer, &size)) std::abort();
    return Bytes(buffer.get(), buffer.get() + size);
  }();
  static const Bytes s_jpeg = [] {
    CCoreImageFormatJPG codec;
    std::unique_ptr<uint8_t[]> buffer;
    size_t size = 0;
    if (!codec.GetUtility()->EncodeToMemory(Picture(), &buffer, &size)) std::abort();
    return Bytes(buffer.get(), buffer.get() + size);
  }();
  return png ? s_png : s_jpeg;
}

void Report(benchmark::State& state, size_t encodedSize) {
  // The cast comes first so that the whole product is 64-bit; in 32 bits it would overflow from 32
  // iterations on, as 32 * 2^26 = 2^31.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
  state.counters["encodedMB"] = static_cast<double>(encodedSize) / (1 << 20);
}

// --- libpng's minimal loops --------------------------------------------------

struct PngReader {
  // Borrowed, not copied: the bytes must outlive the reader. position never passes data's size,
  // which the length test in ReadPng relies on.
  const Bytes* data;
  size_t position;
};

void ReadPng(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // Comparing with what is left avoids a sum that could wrap. png_error does not return; it jumps
  // to the setjmp in LibpngDecode, which aborts.
  if (length > reader->data->size() - reader->position) png_error(png, "short");
  std::memcpy(out, reader->data->data() + reader->position, length);
  reader->position += length;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but the function must exist: given a null flush function, libpng falls
// back on its own, which takes the io pointer for a FILE.
void FlushPng(png_structp) {}

// pixels and rows belong to the caller and keep their capacity, so from the second pass on the
// resizes allocate nothing.
void LibpngDecode(const Bytes& data, Bytes* pixels, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  PngReader reader{&data, 0};
  png_set_read_fn(png, &reader, ReadPng);
  png_read_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t height = png_get_image_height(png, info);
  pixels->resize(rowBytes * height);
  rows->resize(height);
  // Row pointers are set only after the resize, which may move the storage they point into.
  for (size_t y = 0; y < height; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
  png_read_image(png, rows->data());
  // Reads on past the image data to the end of the file, so the rest of the stream is processed as
  // well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

void LibpngEncode(const Bytes& rgba, Bytes* out) {
  std::vector<png_bytep> rows(kSide);
  // The cast is there for png_set_rows, which takes non-const rows; writing with the identity
  // transform only reads them.
  for (size_t y = 0; y < kSide; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + y * kSide * 4);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, out, AppendPng, FlushPng);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  // Writes header, rows and end in one call, which is why the rows had to be attached to info
  // beforehand.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
}

// --- libjpeg's minimal loops -------------------------------------------------

void LibjpegDecode(const Bytes& data, Bytes* pixels) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  // The error handler must be in place before jpeg_create_decompress, which can already report
  // through it. The standard one ends the process on a fatal error, so the calls below need no
  // checks.
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The output fields are final only once jpeg_start_decompress has run.
  const size_t stride = size_t{info.output_width} * size_t(info.output_components);
  pixels->resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the next row's address follows from it and
    // no counter of its own is needed.
    JSAMPROW row = pixels->data() + size_t{info.output_scanline} * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

size_t LibjpegEncode(const Bytes& rgb) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // Starting from null and 0 lets jpeg_mem_dest allocate the buffer and enlarge it as needed. Both
  // variables hold the final values only after jpeg_finish_compress.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kSide;
  info.image_height = kSide;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space, so that must be set before; it also sets a default quality, so
  // jpeg_set_quality must come after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 75, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t{info.next_scanline} * kSide * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The library allocated this with malloc and leaves it to the caller; jpeg_destroy_compress does
  // not release it.
  std::free(buffer);
  return size;
}

// --- the benchmarks ----------------------------------------------------------

void BM_DecodePng_Codec(benchmark::State& state) {
  const Bytes& data = Encoded(true);
  CCoreImageFormatPNG codec;
  CCoreImage image;
  for (auto _ : state) {
    if (codec.DecodeBuffer(data.data(), data.size(), image) != 0) std::abort();
    benchmark::DoNotOptimize(image.GetPixelBuffer());
  }
  Report(state, data.size());
}

void BM_DecodePng_Libpng(benchmark::State& state) {
  const Bytes& data = Encoded(true);
  Bytes pixels;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    LibpngDecode(data, &pixels, &rows);
    benchmark::DoNotOptimize(pixels.data());
  }
  Report(state, data.size());
}

void BM_DecodeJpeg_Codec(benchmark::State& state) {
  const Bytes& data = Encoded(false);
  CCoreImageFormatJPG codec;
  CCoreImage image;
  for (auto _ : state) {
    if (codec.DecodeBuffer(data.data(), data.size(), image) != 0) std::abort();
    benchmark::DoNotOptimize(image.GetPixelBuffer());
  }
  Report(state, data.size());
}

void BM_DecodeJpeg_Libjpeg(benchmark::State& state) {
  const Bytes& data = Encoded(false);
  Bytes pixels;
  for (auto _ : state) {
    LibjpegDecode(data, &pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  Report(state, data.size());
}

void BM_EncodePng_Codec(benchmark::State& state) {
  CCoreImageFormatPNG codec;
  size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buffer;
    if (!codec.EncodeToMemory(Picture(), &buffer, &size)) std::abort();
    benchmark::DoNotOptimize(buffer.get());
  }
  Report(state, size);
}

void BM_EncodePng_Libpng(benchmark::State& state) {
  const Bytes& rgba = PictureBytes(4);
  size_t size = 0;
  for (auto _ : state) {
    // Starts empty in every pass, so the growth of the output is timed each time, just as the
    // codec makes a new buffer per pass.
    Bytes out;
    LibpngEncode(rgba, &out);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

void BM_EncodeJpeg_Codec(benchmark::State& state) {
  CCoreImageFormatJPG codec;
  size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buffer;
    if (!codec.GetUtility()->EncodeToMemory(Picture(), &buffer, &size)) std::abort();
    benchmark::DoNotOptimize(buffer.get());
  }
  Report(state, size);
}

void BM_EncodeJpeg_Libjpeg(benchmark::State& state) {
  const Bytes& rgb = PictureBytes(3);
  size_t size = 0;
  for (auto _ : state) {
    size = LibjpegEncode(rgb);
    benchmark::DoNotOptimize(size);
  }
  Report(state, size);
}

}  // namespace

// Each benchmark repeats until it has run at least two seconds, since a single pass takes long and
// few of them would give a shaky mean.
BENCHMARK(BM_DecodePng_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePng_Libpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeJpeg_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeJpeg_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePng_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePng_Libpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeJpeg_Codec)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeJpeg_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
