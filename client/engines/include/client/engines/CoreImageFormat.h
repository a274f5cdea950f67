#pragma once
// CCoreImageFormat: the base of the four image codecs (BMP, PNG, JPEG,
// icon). A codec decodes a whole file held in memory into a CCoreImage,
// writes a CCoreImage to a file, and tells from the first bytes whether
// data is in its format. The image file functions (ImageFileFunctions.h)
// pick the codec; use them unless the format is known.
//
// Decoders take outside data (file versions of other users): they check
// every header value against the real length and never read outside the
// buffer. No decoder accepts an image wider or taller than
// kMaxImageDimension or of more than kMaxImagePixels pixels; such data is
// refused before anything is allocated.
//
// Writers encode the whole file into memory first and then replace the
// file in one step (PlatformAtomicReplaceFile), so a failed save leaves the
// old file as it was.
//
// Result codes of ReadFile, DecodeBuffer and WriteFile (0 is success):
//   code  reading                                   writing
//   0     decoded                                   written
//   1     not in this format (PNG signature)        image empty, or no library utility
//   2     variant not supported (BMP depth; icon    file cannot be made
//         with more than one image)
//   3     icon image data reaches past the end      writing the data failed
//   4     file missing, or no data given            image too large for an icon
//   5     any other failure                         any other failure (encoding)
//
// Thread safety: none; a codec object serves one task on one thread.

#include <cstddef>
#include <cstdint>

#include "client/engines/CoreImage.h"
#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"

// Format codes, shared with the image file functions.
inline constexpr int32_t kImageFormatBMP = 0;
inline constexpr int32_t kImageFormatPNG = 1;
inline constexpr int32_t kImageFormatJPEG = 2;
inline constexpr int32_t kImageFormatIcon = 3;

inline constexpr int64_t kMaxImageDimension = 65535;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// True when a width x height image may be decoded: both 1 ..
// kMaxImageDimension and at most kMaxImagePixels pixels.
[[nodiscard]] bool IsDecodableImageSize(int64_t width, int64_t height);

class CCoreImageFormat {
 public:
  virtual ~CCoreImageFormat() = default;

  CCoreImageFormat(const CCoreImageFormat&) = delete;
  CCoreImageFormat& operator=(const CCoreImageFormat&) = delete;

  // 4 when the file does not exist; 5 when it cannot be opened or read, is
  // empty or memory is short; otherwise DecodeBuffer on its bytes.
  [[nodiscard]] virtual int32_t ReadFile(const CCoreString& path, CCoreImage& image);
  // The base answers 5.
  [[nodiscard]] virtual int32_t DecodeBuffer(const uint8_t* bytes, size_t size, CCoreImage& image);
  // The base answers 5.
  [[nodiscard]] virtual int32_t WriteFile(const CCoreString& path, const CCoreImage& image);
  // The base answers false.
  [[nodiscard]] virtual bool IdentifyBuffer(const uint8_t* bytes, size_t size);
  // False for an empty path, a missing file or one shorter than what
  // IdentifyBuffer looks at; otherwise IdentifyBuffer on those first bytes.
  [[nodiscard]] virtual bool IdentifyFile(const CCoreString& path);

  [[nodiscard]] int32_t GetFormatCode() const { return m_formatCode; }

 protected:
  // identifyLength: the bytes IdentifyFile reads (0: it answers false).
  CCoreImageFormat(int32_t formatCode, size_t identifyLength)
      : m_formatCode(formatCode), m_identifyLength(identifyLength) {}

  CFileInterface m_file;

 private:
  int32_t m_formatCode;
  size_t m_identifyLength;
};
