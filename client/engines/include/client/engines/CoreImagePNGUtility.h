#pragma once
// CCoreImagePNGUtility: the PNG codec's work through libpng. It decodes PNG
// data held in memory into a CCoreImage (every colour type and depth, made
// 8-bit pixels in the image's own rows) and encodes an image as an 8-bit RGBA
// PNG to memory or to a file. The PNG codec (CoreImageFormatPNG.h) and the
// icon codec reach it; other callers use those.
//
// Library errors leave libpng by a long jump to the operation that called
// it, which then fails; warnings are ignored. Everything that must be freed
// is owned outside the frames a jump can skip.
//
// Thread safety: none; one operation at a time on one object. Separate
// objects may run on separate threads.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/engines/CoreImage.h"
#include "foundation/CoreString.h"

class CCoreImagePNGUtility {
 public:
  CCoreImagePNGUtility() = default;
  virtual ~CCoreImagePNGUtility() = default;

  CCoreImagePNGUtility(const CCoreImagePNGUtility&) = delete;
  CCoreImagePNGUtility& operator=(const CCoreImagePNGUtility&) = delete;

  // Decodes the whole PNG into image. False (image empty) for data without
  // the signature, a size out of range (IsDecodableImageSize) and any
  // library error; image then holds no pixels.
  [[nodiscard]] virtual bool Decode(const uint8_t* bytes, size_t size, CCoreImage& image);
  // Encodes image and replaces the file at path with it; false when the
  // image is invalid, the path empty, or encoding or writing failed (the
  // old file is then untouched).
  [[nodiscard]] virtual bool WriteFile(const CCoreString& path, const CCoreImage& image);
  // Encodes image into a new buffer that belongs to the caller. *buffer is
  // reset and *size set to 0 on entry; both are set only on success.
  // REQUIRES: buffer and size are not null.
  [[nodiscard]] virtual bool EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer,
                                            size_t* size);
  // At least 8 bytes that are the PNG signature.
  [[nodiscard]] virtual bool IdentifyBuffer(const uint8_t* bytes, size_t size);
  // IdentifyBuffer on the first 8 bytes of the file; false for a missing
  // or shorter file.
  [[nodiscard]] virtual bool IdentifyFile(const CCoreString& path);
  // The bytes EncodeToMemory gives for image; 0 on failure or beyond int32.
  [[nodiscard]] virtual int32_t MeasureEncodedSize(const CCoreImage& image);

  // The header values of the last decode.
  struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitDepth = 0;
    int32_t colorType = 0;
    int32_t interlace = 0;
    int32_t compression = 0;
    int32_t filter = 0;
  };
  [[nodiscard]] const Header& GetHeader() const { return m_header; }

 private:
  // Decode without the final clean-up: false on any failure.
  [[nodiscard]] bool DecodeInto(const uint8_t* bytes, size_t size, CCoreImage& image);
  // The encode of every writer: into a growing buffer, or only counting
  // when measure is set. False on any library error.
  [[nodiscard]] bool Encode(const CCoreImage& image, bool measure, std::unique_ptr<uint8_t[]>* buffer,
                            size_t* size);

  Header m_header;
};
