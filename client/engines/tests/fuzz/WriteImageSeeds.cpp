// Writes the seed corpora of the image fuzz targets: small files made by
// the codecs' own writers, each also cut short and with flipped bytes.
// Usage: qv_client_engines_fuzz_seeds CORPUS_DIR (the folder that holds
// ImageBMP, ImagePNG, ImageIcon, ImageJPEG and ImageBuffer). Not run by the
// tests; run it when a writer changes, and commit what it writes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImageFormatBMP.h"
#include "client/engines/CoreImageFormatIcon.h"
#include "client/engines/CoreImageFormatJPG.h"
#include "client/engines/CoreImageFormatPNG.h"

namespace {

namespace fs = std::filesystem;

// A picture with opaque, half and fully transparent pixels and a
// gradient, so that every writer has something to encode.
CCoreImage Picture(int32_t width, int32_t height) {
  CCoreImage image;
  if (!image.Create(width, height)) return image;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto alpha = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : (x % 2 == 0 ? 128 : 255));
      image.SetPixel(x, y, CCoreImagePixel(uint8_t(x * 37), uint8_t(y * 53), uint8_t(x * y), alpha));
    }
  }
  return image;
}

std::vector<uint8_t> ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool WriteWhole(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Writes name, and beside it the file cut to half and to all but its last
// byte, and copies with a byte flipped in the header and in the body.
bool WriteVariants(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                   size_t headerByte) {
  if (bytes.size() < 4 || headerByte >= bytes.size()) {
    std::fprintf(stderr, "writer made nothing usable for %s\n", name.c_str());
    return false;
  }
  bool ok = WriteWhole(folder / name, bytes);
  ok = WriteWhole(folder / (name + "-cut-half"), {bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)}) && ok;
  ok = WriteWhole(folder / (name + "-cut-last"), {bytes.begin(), bytes.end() - 1}) && ok;
  std::vector<uint8_t> flipped = bytes;
  flipped[headerByte] ^= 0xFF;
  ok = WriteWhole(folder / (name + "-flipped-header"), flipped) && ok;
  flipped = bytes;
  flipped[bytes.size() * 3 / 4] ^= 0x55;
  ok = WriteWhole(folder / (name + "-flipped-body"), flipped) && ok;
  return ok;
}

// The bytes codec writes for image, through a scratch file.
std::vector<uint8_t> Written(CCoreImageFormat& codec, const CCoreImage& image, const fs::path& scratch) {
  const std::string path = scratch.string();
  if (codec.WriteFile(path.c_str(), image) != 0) return {};
  std::vector<uint8_t> bytes = ReadWhole(scratch);
  fs::remove(scratch);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  const char* targets[] = {"ImageBMP", "ImagePNG", "ImageIcon", "ImageJPEG", "ImageBuffer"};
  for (const char* target : targets) fs::create_directories(root / target);
  const fs::path scratch = root / "scratch.tmp";

  const CCoreImage small = Picture(7, 5);
  const CCoreImage square = Picture(16, 16);
  CCoreImageFormatBMP bmp;
  CCoreImageFormatPNG png;
  CCoreImageFormatIcon icon;
  CCoreImageFormatJPG jpeg;
  const std::vector<uint8_t> bmpSmall = Written(bmp, small, scratch);
  const std::vector<uint8_t> pngSmall = Written(png, small, scratch);
  const std::vector<uint8_t> pngSquare = Written(png, square, scratch);
  const std::vector<uint8_t> iconSmall = Written(icon, small, scratch);
  const std::vector<uint8_t> jpegSquare = Written(jpeg, square, scratch);
  const std::vector<uint8_t> jpegSmall = Written(jpeg, small, scratch);
  // An icon codec that has read PNG data writes PNG data: a PNG icon.
  CCoreImageFormatIcon pngIcon;
  std::vector<uint8_t> pngIconBytes;
  {
    std::vector<uint8_t> directory(22, 0);
    directory[2] = 1;
    directory[4] = 1;
    directory[6] = 7;
    directory[7] = 5;
    directory[10] = 1;
    directory[12] = 32;
    for (size_t i = 0; i < 4; ++i) directory[14 + i] = uint8_t(pngSmall.size() >> (8 * i));
    directory[18] = 22;
    directory.insert(directory.end(), pngSmall.begin(), pngSmall.end());
    CCoreImage decoded;
    if (pngIcon.DecodeBuffer(directory.data(), directory.size(), decoded) == 0) {
      pngIconBytes = Written(pngIcon, decoded, scratch);
    }
  }

  bool ok = true;
  ok = WriteVariants(root / "ImageBMP", "bmp-32-7x5", bmpSmall, 28) && ok;
  ok = WriteVariants(root / "ImagePNG", "png-rgba-7x5", pngSmall, 16) && ok;
  ok = WriteVariants(root / "ImagePNG", "png-rgba-16x16", pngSquare, 19) && ok;
  ok = WriteVariants(root / "ImageIcon", "icon-dib-7x5", iconSmall, 14) && ok;
  ok = WriteVariants(root / "ImageIcon", "icon-png-7x5", pngIconBytes, 18) && ok;
  ok = WriteVariants(root / "ImageJPEG", "jpeg-16x16", jpegSquare, 5) && ok;
  ok = WriteVariants(root / "ImageJPEG", "jpeg-7x5", jpegSmall, 5) && ok;
  const fs::path buffer = root / "ImageBuffer";
  ok = WriteVariants(buffer, "bmp-32-7x5", bmpSmall, 10) && ok;
  ok = WriteVariants(buffer, "png-rgba-7x5", pngSmall, 20) && ok;
  ok = WriteVariants(buffer, "icon-dib-7x5", iconSmall, 4) && ok;
  ok = WriteVariants(buffer, "jpeg-7x5", jpegSmall, 3) && ok;
  return ok ? 0 : 1;
}
