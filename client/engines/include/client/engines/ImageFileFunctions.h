#pragma once
// The image file functions through which the client loads, identifies and
// saves images: the client data layer asks whether a file version is an
// image and decodes it from memory, the image windows load files, and the
// image merge and the image editor save results. Identification looks only
// at the data, never at a file name, in the order PNG, BMP, icon, JPEG.
// Each call builds the codecs it needs and drops them afterwards.
//
// Format codes: kImageFormatBMP 0, kImageFormatPNG 1, kImageFormatJPEG 2,
// kImageFormatIcon 3 (CoreImageFormat.h).
//
// Thread safety: every function may run on any thread; the images given
// belong to the caller.

#include <cstddef>
#include <cstdint>

#include "client/engines/CoreImage.h"
#include "foundation/CoreString.h"

// The code of the first codec that accepts the data; 0 when none does or
// there is none (callers ask IsImageBuffer first).
[[nodiscard]] int32_t IdentifyBufferFormat(const uint8_t* bytes, size_t size);
// True when any codec accepts the data.
[[nodiscard]] bool IsImageBuffer(const uint8_t* bytes, size_t size);
// Decodes the data with the codec that identifies it; false when none
// does or decoding fails.
[[nodiscard]] bool LoadImageBuffer(CCoreImage& image, const uint8_t* bytes, size_t size);

// As the buffer functions, on the first bytes of the file; an empty path
// or a missing file gives 0 and false.
[[nodiscard]] int32_t IdentifyFileFormat(const CCoreString& path);
[[nodiscard]] bool IsImageFile(const CCoreString& path);
[[nodiscard]] bool LoadImageFile(CCoreImage& image, const CCoreString& path);

// Writes image in the format of formatCode; false for an image without
// pixels, an unknown code or when the codec fails. A failed save leaves the
// file at path as it was.
[[nodiscard]] bool SaveImageFile(const CCoreImage& image, const CCoreString& path, int32_t formatCode);
