#pragma once
// Image files built in the tests: BMP and icon files field by field, PNG
// and JPEG files through the libraries themselves, so that each test says
// which variant it reads.
//
// Thread safety: pure functions.

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/engines/CoreImage.h"

namespace image_test {

inline void Put16(std::vector<uint8_t>& v, size_t offset, uint32_t value) {
  v[offset] = static_cast<uint8_t>(value);
  v[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void Put32(std::vector<uint8_t>& v, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& v, size_t offset) {
  return uint32_t{v[offset]} | uint32_t{v[offset + 1]} << 8 | uint32_t{v[offset + 2]} << 16 |
         uint32_t{v[offset + 3]} << 24;
}

// A BMP file: 54-byte header, palette entries (0x00RRGGBB each), then the
// rows as given (bottom row first, padding included). imageSize 0 means the
// rows' length.
struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitsPerPixel = 24;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> rows;
  uint32_t imageSize = 0;
  uint32_t headerSize = 40;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
};

inline std::vector<uint8_t> BuildBmp(const BmpSpec& spec) {
  const size_t offset = 54 + 4 * spec.palette.size();
  std::vector<uint8_t> file(offset + spec.rows.size());
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, static_cast<uint32_t>(offset));
  Put32(file, 14, spec.headerSize);
  Put32(file, 18, static_cast<uint32_t>(spec.width));
  Put32(file, 22, static_cast<uint32_t>(spec.height));
  Put16(file, 26, 1);
  Put16(file, 28, spec.bitsPerPixel);
  Put32(file, 30, spec.compression);
  Put32(file, 34, spec.imageSize != 0 ? spec.imageSize : static_cast<uint32_t>(spec.rows.size()));
  Put32(file, 46, spec.coloursUsed);
  for (size_t i = 0; i < spec.palette.size(); ++i) Put32(file, 54 + 4 * i, spec.palette[i]);
  if (!spec.rows.empty()) std::memcpy(file.data() + offset, spec.rows.data(), spec.rows.size());
  return file;
}

// An icon directory of one image followed by data at offset 22.
inline std::vector<uint8_t> BuildIcon(uint16_t type, uint8_t width, uint8_t height, uint8_t colours,
                                      uint16_t planesOrX, uint16_t depthOrY, const std::vector<uint8_t>& data,
                                      uint16_t count = 1) {
  std::vector<uint8_t> file(22 + data.size());
  Put16(file, 2, type);
  Put16(file, 4, count);
  file[6] = width;
  file[7] = height;
  file[8] = colours;
  Put16(file, 10, planesOrX);
  Put16(file, 12, depthOrY);
  Put32(file, 14, static_cast<uint32_t>(data.size()));
  Put32(file, 18, 22);
  if (!data.empty()) std::memcpy(file.data() + 22, data.data(), data.size());
  return file;
}

// A PNG of the given type through libpng; samples are the rows' bytes (16-bit ones big-endian) from
// the top, packed as the type needs. Empty when libpng fails.
struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<uint8_t> samples;
  std::vector<png_color> palette;
  std::vector<uint8_t> transparency;  // tRNS of a palette image
};

inline void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void FlushPng(png_structp) {}

inline std::vector<uint8_t> BuildPng(const PngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(spec.height);
  const size_t stride = spec.samples.size() / spec.height;
  for (uint32_t y = 0; y < spec.height; ++y) rows[y] = const_cast<png_bytep>(spec.samples.data() + y * stride);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.transparency.empty()) {
    png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A JPEG through libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK) with
// the same sample everywhere; without the JFIF header, with an Adobe
// marker, or with an extra marker right after the start of image.
struct JpegSpec {
  uint32_t width = 8;
  uint32_t height = 8;
  int components = 3;
  std::vector<uint8_t> sample = {200, 100, 50};
  bool jfif = true;
  bool adobe = false;
  int extraMarker = 0;  // e.g. JPEG_APP0 + 2
  int quality = 90;
};

inline std::vector<uint8_t> BuildJpeg(const JpegSpec& spec) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = spec.width;
  info.image_height = spec.height;
  info.input_components = spec.components;
  info.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, spec.quality, TRUE);
  info.write_JFIF_header = spec.jfif ? TRUE : FALSE;
  info.write_Adobe_marker = spec.adobe ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  if (spec.extraMarker != 0) {
    const JOCTET payload[] = {'Q', 'V', 0};
    jpeg_write_marker(&info, spec.extraMarker, payload, sizeof payload);
  }
  std::vector<uint8_t> row(spec.width * static_cast<size_t>(spec.components));
  for (size_t i = 0; i < row.size(); ++i) row[i] = spec.sample[i % spec.sample.size()];
  while (info.next_scanline < info.image_height) {
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// The value of pixel (x, y) of a numbered image, 0xFF000000 | x << 8 | y:
// a moved pixel shows where it came from, and numbered images of different
// sizes agree wherever they overlap.
inline uint32_t NumberedValue(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); }

// A width x height numbered image; empty when it cannot be made.
inline CCoreImage NumberedImage(int32_t width, int32_t height) {
  CCoreImage image;
  if (!image.Create(width, height)) return image;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image.SetPixel(x, y, CCoreImagePixel::FromValue(NumberedValue(x, y)));
  }
  return image;
}

inline uint32_t ValueAt(const CCoreImage& image, int32_t x, int32_t y) {
  CCoreImagePixel pixel;
  if (!image.GetPixel(x, y, &pixel)) return 0xDEADBEEFu;
  return pixel.GetValue();
}

}  // namespace image_test
