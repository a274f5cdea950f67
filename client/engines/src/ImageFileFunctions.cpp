/*
 * Picks an image codec by format code or by content and runs it to identify, load or save an
 * image. Identification tries the codecs in a fixed order and yields a code, from which the
 * loaders make a second codec to decode. Saving skips identification and takes the caller's code.
 * No state is kept between calls.
 */
#include "client/engines/ImageFileFunctions.h"

#include <memory>

#include "client/engines/CoreImageFormatBMP.h"
#include "client/engines/CoreImageFormatIcon.h"
#include "client/engines/CoreImageFormatJPG.h"
#include "client/engines/CoreImageFormatPNG.h"
#include "foundation/PathHelpers.h"

namespace {

// The first codec to accept wins, so order matters where two would accept the same input. Each
// code here needs a case in MakeCodec, because FirstAccepting and the loaders dereference its
// result unchecked.
constexpr int32_t kIdentificationOrder[] = {kImageFormatPNG, kImageFormatBMP, kImageFormatIcon, kImageFormatJPEG};

std::unique_ptr<CCoreImageFormat> MakeCodec(int32_t formatCode) {
  switch (formatCode) {
    case kImageFormatBMP:
      return std::make_unique<CCoreImageFormatBMP>();
    case kImageFormatPNG:
      return std::make_unique<CCoreImageFormatPNG>();
    case kImageFormatJPEG:
      return std::make_unique<CCoreImageFormatJPG>();
    case kImageFormatIcon:
      return std::make_unique<CCoreImageFormatIcon>();
    default:
      return nullptr;
  }
}

// The code of the first codec that accepts, or -1.
template <typename Accepts>
int32_t FirstAccepting(Accepts accepts) {
  for (const int32_t code : kIdentificationOrder) {
    const std::unique_ptr<CCoreImageFormat> codec = MakeCodec(code);
    if (accepts(*codec)) return code;
  }
  // Internally -1 means no match; the public Identify functions turn it into 0.
  return -1;
}

int32_t IdentifyBuffer(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return -1;
  return FirstAccepting([&](CCoreImageFormat& codec) { return codec.IdentifyBuffer(bytes, size); });
}

int32_t IdentifyFile(const CCoreString& path) {
  if (path.IsEmpty()) return -1;
  return FirstAccepting([&](CCoreImageFormat& codec) { return codec.IdentifyFile(path); });
}

}  // namespace

int32_t IdentifyBufferFormat(const uint8_t* bytes, size_t size) {
  const int32_t code = IdentifyBuffer(bytes, size);
  return code < 0 ? 0 : code;
}

bool IsImageBuffer(const uint8_t* bytes, size_t size) { return IdentifyBuffer(bytes, size) >= 0; }

bool LoadImageBuffer(CCoreImage& image, const uint8_t* bytes, size_t size) {
  const int32_t code = IdentifyBuffer(bytes, size);
  if (code < 0) return false;
  // A codec reports success as 0, so a nonzero decode result becomes false.
  return MakeCodec(code)->DecodeBuffer(bytes, size, image) == 0;
}

int32_t IdentifyFileFormat(const CCoreString& path) {
  const int32_t code = IdentifyFile(path);
  return code < 0 ? 0 : code;
}

bool IsImageFile(const CCoreString& path) { return IdentifyFile(path) >= 0; }

bool LoadImageFile(CCoreImage& image, const CCoreString& path) {
  if (path.IsEmpty() || !FileExists(path)) return false;
  const int32_t code = IdentifyFile(path);
  if (code < 0) return false;
  return MakeCodec(code)->ReadFile(path, image) == 0;
}

bool SaveImageFile(const CCoreImage& image, const CCoreString& path, int32_t formatCode) {
  if (!image.IsValid()) return false;
  const std::unique_ptr<CCoreImageFormat> codec = MakeCodec(formatCode);
  // An unknown formatCode gives a null codec, and the save returns false before anything is
  // written.
  return codec != nullptr && codec->WriteFile(path, image) == 0;
}
