#pragma once
// CCoreImageJPGUtility: the JPEG codec's work through libjpeg (the 6b
// interface). It decodes JPEG data held in memory (grey, RGB and CMYK
// output) into an opaque CCoreImage, the first scanline in the top row, and
// encodes an image's colours (alpha is dropped) as a baseline JPEG at
// quality 75. The JPEG codec (CoreImageFormatJPG.h) reaches it.
//
// Library errors leave libjpeg by a long jump to the step that called it;
// warnings are ignored. The memory source never reads outside its buffer:
// past the end it supplies an end-of-image marker, so a cut stream ends the
// decoding early. Everything that must be freed is owned outside the frames
// a jump can skip.
//
// Thread safety: none; one operation at a time on one object.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/engines/CoreImage.h"
#include "foundation/CoreString.h"

class CCoreImageJPGUtility {
 public:
  CCoreImageJPGUtility() = default;
  virtual ~CCoreImageJPGUtility() = default;

  CCoreImageJPGUtility(const CCoreImageJPGUtility&) = delete;
  CCoreImageJPGUtility& operator=(const CCoreImageJPGUtility&) = delete;

  static constexpr int32_t kQuality = 75;

  // Decodes into image (opaque pixels). True when at least one scanline
  // was written, so data that fails part-way keeps the rows read before;
  // false, and image empty, otherwise (no data, a size out of range,
  // another colour space, a library error before the first row).
  [[nodiscard]] virtual bool Decode(const uint8_t* bytes, size_t size, CCoreImage& image);
  // Encodes image and replaces the file at path with it; false when the
  // path is empty, the image invalid, or encoding or writing failed (the
  // old file is then untouched).
  [[nodiscard]] virtual bool WriteFile(const CCoreString& path, const CCoreImage& image);
  // At least 10 bytes that start FF D8 FF, or carry "JFIF" or "Exif" at
  // bytes 6 to 9.
  [[nodiscard]] virtual bool IdentifyBuffer(const uint8_t* bytes, size_t size);
  // IdentifyBuffer on the first 10 bytes of the file; false for an empty
  // path, a missing or a shorter file.
  [[nodiscard]] virtual bool IdentifyFile(const CCoreString& path);
  // Encodes image into a new buffer that belongs to the caller. *buffer is
  // reset and *size set to 0 on entry; both are set only on success.
  // REQUIRES: buffer and size are not null.
  [[nodiscard]] virtual bool EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer,
                                            size_t* size);

  // The opaque colour of a CMYK sample (each 0 .. 255, 255 meaning no ink)
  // by multilinear interpolation between the corners of the CMYK cube.
  [[nodiscard]] static CCoreImagePixel ConvertCMYK(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black);

  static constexpr size_t kIdentifyLength = 10;
};
