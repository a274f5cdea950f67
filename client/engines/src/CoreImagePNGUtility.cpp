/*
 * Reads and writes PNG data in memory through libpng. DecodeInto checks the signature, then runs
 * ReadHeader, SetTransforms and ReadRows on one pair of library handles, in that order, with the
 * image resized just before the rows are read. Encode serves both EncodeToMemory and
 * MeasureEncodedSize, which differ in whether the Sink stores or counts. Library errors jump back
 * into the step that was running and become false; handles, row pointers and Sink belong to the
 * caller, so they are released normally.
 */
#include "client/engines/CoreImagePNGUtility.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImageFileBytes.h"
#include "client/engines/CoreImageFormat.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"

namespace {

constexpr size_t kSignatureSize = 8;

// libpng requires that the error handler does not return. Each step sets its own jump target,
// since a jump into a frame that has returned is undefined.
[[noreturn]] void OnPngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The read and info structures of one decode, destroyed with it.
struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ReadHandles() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  // Runs after a failed creation too: the destroy call does nothing when png is null.
  ~ReadHandles() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  ReadHandles(const ReadHandles&) = delete;
  ReadHandles& operator=(const ReadHandles&) = delete;
};

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  WriteHandles() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~WriteHandles() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
  WriteHandles(const WriteHandles&) = delete;
  WriteHandles& operator=(const WriteHandles&) = delete;
};

// Serves the data after the signature; a read past the end is a library
// error.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // position never exceeds size, so the subtraction cannot wrap, whereas position + length could.
  // Decoding starts at 8, and IdentifyBuffer has made sure that many bytes exist.
  if (length > source->size - source->position) png_error(png, "read past the end of the data");
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

// Collects the encoded stream, growing by doubling (malloc, so that no
// exception can start here); with counting set it only counts. Its buffer
// is freed by its owner.
struct Sink {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  size_t position = 0;
  bool counting = false;
  Sink() = default;
  ~Sink() { std::free(data); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
};

void WriteToSink(png_structp png, png_bytep bytes, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (!sink->counting) {
    if (length > sink->capacity - sink->position) {
      // From 4096 bytes with 4000 used, 5000 more need 9000: 8192 is still too small, so the
      // capacity becomes 16384.
      size_t capacity = sink->capacity == 0 ? 4096 : sink->capacity;
      while (capacity - sink->position < length) capacity *= 2;
      void* grown = std::realloc(sink->data, capacity);
      // png_error does not return; the old block stays in the sink and is freed by its destructor.
      if (grown == nullptr) png_error(png, "out of memory");
      sink->data = static_cast<uint8_t*>(grown);
      sink->capacity = capacity;
    }
    std::memcpy(sink->data + sink->position, bytes, length);
  }
  sink->position += length;
}

void FlushSink(png_structp /*png*/) {}

// The library work of each step runs in one of these frames, which a long
// jump may end: they hold nothing with a destructor.

bool ReadHeader(png_structp png, png_infop info, Source* source, CCoreImagePNGUtility::Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Makes png_read_info fail on a width or height above the limit.
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageDimension), static_cast<png_uint_32>(kMaxImageDimension));
  png_set_read_fn(png, source, ReadFromSource);
  // Source starts behind the signature, so libpng must be told that those eight bytes are already
  // consumed.
  png_set_sig_bytes(png, static_cast<int>(kSignatureSize));
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  int compression = 0;
  int filter = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
  *header = {width, height, bitDepth, colorType, interlace, compression, filter};
  return true;
}

// Asks for 8-bit R, G, B, A bytes in every case, so that the rows land in
// the image's buffer and need only red and blue exchanged (SwapRedAndBlue:
// libpng's own exchange is several times slower).
bool SetTransforms(png_structp png, png_infop info, const CCoreImagePNGUtility::Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // For example, 4-bit grey without tRNS is widened to 8 bits, spread to three channels and given
  // an alpha of 255, which makes four channels. With tRNS the alpha comes from that chunk instead.
  if (header.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTransparency) png_set_tRNS_to_alpha(png);
  if (header.bitDepth == 16) png_set_strip_16(png);
  if (header.colorType == PNG_COLOR_TYPE_GRAY || header.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((header.colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Must come before png_read_update_info, which settles the final row layout that is tested
  // below.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows are written straight into the image, whose stride is width x 4, so a wider row would
  // run over its neighbour.
  return png_get_channels(png, info) == 4 && png_get_bit_depth(png, info) == 8 &&
         png_get_rowbytes(png, info) == png_size_t{header.width} * 4;
}

// R, G, B, A bytes in memory become the image's 0xAARRGGBB values.
void SwapRedAndBlue(CCoreImage& image) {
  uint32_t* pixels = image.GetPixelBuffer();
  const size_t count = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = pixels[i];
    // On a little-endian machine the bytes 11 22 33 FF load as 0xFF332211 and become 0xFF112233;
    // green and alpha stay in place.
    pixels[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
  }
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end chunk, so data cut off after the last row is refused as well.
  png_read_end(png, nullptr);
  return true;
}

bool WriteRows(png_structp png, png_infop info, Sink* sink, uint32_t width, uint32_t height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, WriteToSink, FlushSink);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  // The pixels lie in memory as B, G, R, A; this flag has libpng reorder its own copy of each row,
  // so the image is unchanged.
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  return true;
}

// Row pointers into the image's buffer, top row first.
std::vector<png_bytep> TopDownRows(const CCoreImage& image) {
  std::vector<png_bytep> rows(static_cast<size_t>(image.GetHeight()));
  auto* base = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(image.GetPixelBuffer()));
  const size_t stride = static_cast<size_t>(image.GetWidth()) * 4;
  // The buffer starts with the bottom row: with 3 rows of 40 bytes the offsets are 80, 40, 0. The
  // pointers hold only while the image keeps its buffer.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = base + (rows.size() - 1 - y) * stride;
  return rows;
}

}  // namespace

bool CCoreImagePNGUtility::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  return bytes != nullptr && size >= kSignatureSize && png_sig_cmp(bytes, 0, kSignatureSize) == 0;
}

bool CCoreImagePNGUtility::IdentifyFile(const CCoreString& path) {
  if (path.IsEmpty() || !FileExists(path)) return false;
  CFileInterface file;
  uint8_t bytes[kSignatureSize] = {};
  int64_t got = 0;
  return file.OpenForReading(path) && file.Read(bytes, sizeof bytes, &got, true) && IdentifyBuffer(bytes, sizeof bytes);
}

bool CCoreImagePNGUtility::Decode(const uint8_t* bytes, size_t size, CCoreImage& image) {
  // Drops the header of an earlier decode, so none remains when this one stops before reading its
  // own.
  m_header = Header();
  // The image keeps its buffer until the rows are known to fit it (every
  // row is written), and is empty after any failure.
  if (!DecodeInto(bytes, size, image)) {
    image.FreePixels();
    return false;
  }
  return true;
}

bool CCoreImagePNGUtility::DecodeInto(const uint8_t* bytes, size_t size, CCoreImage& image) {
  if (!IdentifyBuffer(bytes, size)) return false;
  ReadHandles handles;
  if (handles.png == nullptr || handles.info == nullptr) return false;
  Source source{bytes, size, kSignatureSize};
  if (!ReadHeader(handles.png, handles.info, &source, &m_header)) return false;
  if (!IsDecodableImageSize(m_header.width, m_header.height)) return false;
  if (!SetTransforms(handles.png, handles.info, m_header)) return false;
  if (!image.ResizeForDecoding(static_cast<int32_t>(m_header.width), static_cast<int32_t>(m_header.height))) {
    return false;
  }
  std::vector<png_bytep> rows = TopDownRows(image);
  if (!ReadRows(handles.png, rows.data())) return false;
  SwapRedAndBlue(image);
  return true;
}

// With measure set the whole compression still runs but nothing is stored, so buffer may be null.
// Otherwise size may be set although the final copy fails, which is why EncodeToMemory works with
// locals.
bool CCoreImagePNGUtility::Encode(const CCoreImage& image, bool measure, std::unique_ptr<uint8_t[]>* buffer,
                                  size_t* size) {
  if (!image.IsValid()) return false;
  WriteHandles handles;
  if (handles.png == nullptr || handles.info == nullptr) return false;
  std::vector<png_bytep> rows = TopDownRows(image);
  Sink sink;
  sink.counting = measure;
  if (!WriteRows(handles.png, handles.info, &sink, static_cast<uint32_t>(image.GetWidth()),
                 static_cast<uint32_t>(image.GetHeight()), rows.data())) {
    return false;
  }
  *size = sink.position;
  if (measure) return true;
  *buffer = CopyImageBytes(sink.data, sink.position);
  return *buffer != nullptr;
}

bool CCoreImagePNGUtility::EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer, size_t* size) {
  // Cleared first and set again only on success, so a failure leaves null and 0.
  buffer->reset();
  *size = 0;
  std::unique_ptr<uint8_t[]> encoded;
  size_t length = 0;
  if (!Encode(image, false, &encoded, &length)) return false;
  *buffer = std::move(encoded);
  *size = length;
  return true;
}

// Does the same compression work as a real encode. 0 stands for failure and for a size beyond
// INT32_MAX.
int32_t CCoreImagePNGUtility::MeasureEncodedSize(const CCoreImage& image) {
  size_t length = 0;
  if (!Encode(image, true, nullptr, &length) || length > INT32_MAX) return 0;
  return static_cast<int32_t>(length);
}

bool CCoreImagePNGUtility::WriteFile(const CCoreString& path, const CCoreImage& image) {
  return !path.IsEmpty() && WriteEncodedImage(this, path, image) == 0;
}
