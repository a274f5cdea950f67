/*
 * Turns JPEG data into 32-bit pixels and pixels into JPEG data with libjpeg, reading from and
 * writing to memory. Library errors come back as long jumps into StartDecode, ReadScanlines or
 * RunEncode; the state objects live in Decode and EncodeToMemory, one level up, so their
 * destructors still release everything. Decode reads the header, sizes the image, then reads
 * scanlines, and keeps a partly read picture. EncodeToMemory collects the stream in a growing
 * malloc buffer and copies it for the caller. The image's buffer starts with its bottom row, so
 * both directions reverse the row order.
 */
#include "client/engines/CoreImageJPGUtility.h"

// libjpeg's header needs size_t and FILE declared before it.
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ImageFileBytes.h"
#include "client/engines/CoreImageFormat.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"

namespace {

// base must stay the first member: the library hands back a pointer to it, and OnJpegError casts
// that pointer to the whole ErrorManager to reach jump.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump target must belong to a frame that is
// still running, so StartDecode, ReadScanlines and RunEncode each set jump for themselves.
[[noreturn]] void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

void OnJpegMessage(j_common_ptr /*info*/) {}

void InstallErrorManager(ErrorManager* error) {
  // jpeg_std_error fills in the whole table, so the two replacements must follow it.
  jpeg_std_error(&error->base);
  error->base.error_exit = OnJpegError;
  error->base.output_message = OnJpegMessage;
}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr /*info*/) {}

// Called only when the whole buffer has been served.
boolean FillInput(j_decompress_ptr info) {
  // The end marker makes data that was cut short look finished, so libjpeg goes on with a warning
  // instead of stopping. Further calls serve the same two bytes again.
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  // A skip past the end is treated as the end of the data: with 10 bytes left, a count of 12
  // serves the end marker, while a count of 10 leaves nothing and the next read calls FillInput.
  if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer) {
    FillInput(info);
    return;
  }
  info->src->next_input_byte += count;
  info->src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr /*info*/) {}

// Everything one decode needs beyond its frames; the decompressor is
// destroyed with it.
struct DecodeState {
  jpeg_decompress_struct info;
  ErrorManager error;
  jpeg_source_mgr source;
  int64_t rowsWritten;
  DecodeState() {
    // Decode destroys this object even when StartDecode never ran; with info zeroed,
    // jpeg_destroy_decompress finds no memory manager and does nothing.
    std::memset(&info, 0, sizeof info);
    std::memset(&source, 0, sizeof source);
    rowsWritten = 0;
  }
  ~DecodeState() { jpeg_destroy_decompress(&info); }
  DecodeState(const DecodeState&) = delete;
  DecodeState& operator=(const DecodeState&) = delete;
};

// The growing output of one encode: malloc'd so that no exception starts
// inside the library, freed by its owner.
struct Destination {
  // Must stay first, because DestinationOf casts the library's pointer to the whole struct.
  jpeg_destination_mgr base;
  uint8_t* data;
  size_t capacity;
  size_t length;
};

struct EncodeState {
  jpeg_compress_struct info;
  ErrorManager error;
  Destination destination;
  bool accepted;
  EncodeState() {
    std::memset(&info, 0, sizeof info);
    std::memset(&destination, 0, sizeof destination);
    accepted = false;
  }
  ~EncodeState() {
    jpeg_destroy_compress(&info);
    std::free(destination.data);
  }
  EncodeState(const EncodeState&) = delete;
  EncodeState& operator=(const EncodeState&) = delete;
};

Destination* DestinationOf(j_compress_ptr info) { return reinterpret_cast<Destination*>(info->dest); }

void FailOutOfMemory(j_compress_ptr info) {
  info->err->msg_code = JERR_OUT_OF_MEMORY;
  (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
}

void InitDestination(j_compress_ptr info) {
  Destination* destination = DestinationOf(info);
  destination->capacity = std::max<size_t>(
      size_t{info->image_width} * size_t{info->image_height} * 3, 4096);
  destination->data = static_cast<uint8_t*>(std::malloc(destination->capacity));
  if (destination->data == nullptr) FailOutOfMemory(info);
  destination->base.next_output_byte = destination->data;
  destination->base.free_in_buffer = destination->capacity;
}

// The whole buffer is full: double it.
boolean EmptyOutput(j_compress_ptr info) {
  Destination* destination = DestinationOf(info);
  // libjpeg calls this when the buffer is entirely used, and free_in_buffer is not to be relied on
  // then, so the whole capacity counts as written. From 4096 bytes the buffer grows to 8192 and
  // writing goes on at offset 4096.
  const size_t used = destination->capacity;
  void* grown = std::realloc(destination->data, used * 2);
  if (grown == nullptr) FailOutOfMemory(info);
  destination->data = static_cast<uint8_t*>(grown);
  destination->capacity = used * 2;
  destination->base.next_output_byte = destination->data + used;
  destination->base.free_in_buffer = destination->capacity - used;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  Destination* destination = DestinationOf(info);
  // Runs from jpeg_finish_compress: a capacity of 8192 with 3000 bytes free gives a length of
  // 5192. An encode that fails earlier leaves length at 0.
  destination->length = destination->capacity - destination->base.free_in_buffer;
}

// The library work of each step runs in one of these frames, which a long
// jump may end: they hold nothing with a destructor.

bool StartDecode(DecodeState* state, const uint8_t* bytes, size_t size) {
  InstallErrorManager(&state->error);
  // The handler and the jump target must be in place before jpeg_create_decompress, which can
  // already raise errors.
  state->info.err = &state->error.base;
  if (setjmp(state->error.jump)) return false;
  jpeg_create_decompress(&state->info);
  state->source.init_source = InitSource;
  state->source.fill_input_buffer = FillInput;
  state->source.skip_input_data = SkipInput;
  state->source.resync_to_restart = jpeg_resync_to_restart;
  state->source.term_source = TermSource;
  state->source.next_input_byte = bytes;
  state->source.bytes_in_buffer = size;
  state->info.src = &state->source;
  if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK) return false;
  if (!IsDecodableImageSize(state->info.image_width, state->info.image_height)) return false;
  state->info.scale_num = 1;
  state->info.scale_denom = 1;
  jpeg_calc_output_dimensions(&state->info);
  // jpeg_read_header picks this space by default: grey files stay grey, YCbCr becomes RGB, and
  // YCCK becomes CMYK. ConvertRow handles no others.
  const J_COLOR_SPACE space = state->info.out_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) return false;
  state->info.output_gamma = 1.0;
  state->info.buffered_image = FALSE;
  state->info.raw_data_out = FALSE;
  state->info.dct_method = JDCT_ISLOW;
  state->info.do_fancy_upsampling = TRUE;
  state->info.do_block_smoothing = TRUE;
  state->info.quantize_colors = FALSE;
  state->info.dither_mode = JDITHER_FS;
  state->info.two_pass_quantize = FALSE;
  state->info.desired_number_of_colors = 256;
  state->info.colormap = nullptr;
  state->info.enable_1pass_quant = FALSE;
  state->info.enable_external_quant = FALSE;
  state->info.enable_2pass_quant = FALSE;
#ifdef JCS_EXTENSIONS
  // libjpeg-turbo writes B, G, R, 255 straight into the image's rows.
  if (space == JCS_RGB) state->info.out_color_space = JCS_EXT_BGRA;
#endif
  if (!jpeg_start_decompress(&state->info)) return false;
  // ReadScanlines and ConvertRow rely on this layout: 1 byte per pixel for grey, 3 for RGB, 4 for
  // CMYK or BGRA. A different count or output size could take them outside the row or the image.
  const int expected = space == JCS_GRAYSCALE ? 1 : space == JCS_RGB && state->info.out_color_space == JCS_RGB ? 3 : 4;
  return state->info.output_components == expected && state->info.output_width == state->info.image_width &&
         state->info.output_height == state->info.image_height;
}

void ConvertRow(J_COLOR_SPACE space, const JSAMPLE* in, uint32_t* out, JDIMENSION width) {
  switch (space) {
    case JCS_GRAYSCALE:
      // The factor copies the grey value to all three channels: 0x80 becomes 0xFF808080.
      for (JDIMENSION x = 0; x < width; ++x) out[x] = 0xFF000000u | uint32_t{in[x]} * 0x010101u;
      break;
    case JCS_RGB:
      for (JDIMENSION x = 0; x < width; ++x, in += 3) {
        out[x] = 0xFF000000u | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
      }
      break;
    default:
      for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        out[x] = CCoreImageJPGUtility::ConvertCMYK(in[0], in[1], in[2], in[3]).GetValue();
      }
      break;
  }
}

// Scanline n goes to image row n from the top; rowsWritten counts them,
// also when a jump ends the frame.
void ReadScanlines(DecodeState* state, uint32_t* pixels) {
  // The jump set in StartDecode is dead now that its frame has returned, so it is set again here.
  if (setjmp(state->error.jump)) return;
  jpeg_decompress_struct& info = state->info;
  const bool direct = info.out_color_space != JCS_GRAYSCALE && info.out_color_space != JCS_RGB &&
                      info.out_color_space != JCS_CMYK;
  // Taken from the library's image pool, so it is freed with the decompressor even after a jump.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
  while (info.output_scanline < info.output_height) {
    // With a height of 100, scanline 0 goes to buffer row 99 and scanline 99 to row 0.
    uint32_t* out = pixels + size_t{info.output_height - 1 - info.output_scanline} * size_t{info.output_width};
    JSAMPROW target = direct ? reinterpret_cast<JSAMPROW>(out) : row[0];
    if (jpeg_read_scanlines(&info, &target, 1) != 1) break;
    if (!direct) ConvertRow(info.out_color_space, row[0], out, info.output_width);
    // Kept in state and not in a local, because locals changed after setjmp are indeterminate
    // after a jump. A row that failed halfway is not counted, so Decode paints over it or drops
    // the image.
    ++state->rowsWritten;
  }
  jpeg_finish_decompress(&info);
}

// rowBuffer must hold three bytes per pixel of a row. The caller owns it, because a jump out of
// this frame would skip the destructor of a local buffer.
bool RunEncode(EncodeState* state, const CCoreImage& image, JSAMPLE* rowBuffer) {
  InstallErrorManager(&state->error);
  state->info.err = &state->error.base;
  if (setjmp(state->error.jump)) return false;
  jpeg_create_compress(&state->info);
  state->destination.base.init_destination = InitDestination;
  state->destination.base.empty_output_buffer = EmptyOutput;
  state->destination.base.term_destination = TermDestination;
  state->info.dest = &state->destination.base;
  state->info.image_width = static_cast<JDIMENSION>(image.GetWidth());
  state->info.image_height = static_cast<JDIMENSION>(image.GetHeight());
#ifdef JCS_EXTENSIONS
  // libjpeg-turbo reads the image's rows as they are and skips the alpha.
  state->info.input_components = 4;
  state->info.in_color_space = JCS_EXT_BGRX;
  const bool direct = true;
#else
  state->info.input_components = 3;
  state->info.in_color_space = JCS_RGB;
  const bool direct = false;
#endif
  // Needs in_color_space to be set already, and must precede jpeg_set_quality, whose tables it
  // would otherwise replace.
  jpeg_set_defaults(&state->info);
  jpeg_set_quality(&state->info, CCoreImageJPGUtility::kQuality, TRUE);
  jpeg_start_compress(&state->info, TRUE);
  const uint32_t* pixels = image.GetPixelBuffer();
  const auto width = static_cast<size_t>(image.GetWidth());
  const auto height = static_cast<size_t>(image.GetHeight());
  for (size_t y = 0; y < height; ++y) {
    const uint32_t* in = pixels + (height - 1 - y) * width;
    JSAMPROW row = rowBuffer;
    if (direct) {
      row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(in));
    } else {
      for (size_t x = 0; x < width; ++x) {
        rowBuffer[3 * x] = static_cast<JSAMPLE>(in[x] >> 16);
        rowBuffer[3 * x + 1] = static_cast<JSAMPLE>(in[x] >> 8);
        rowBuffer[3 * x + 2] = static_cast<JSAMPLE>(in[x]);
      }
    }
    if (jpeg_write_scanlines(&state->info, &row, 1) == 1) state->accepted = true;
  }
  jpeg_finish_compress(&state->info);
  return true;
}

// Corner colours of the CMYK cube, indexed by C << 3 | M << 2 | Y << 1 | K.
constexpr uint8_t kCorners[16][3] = {
    {255, 255, 255}, {35, 31, 32}, {255, 242, 0}, {24, 26, 0}, {236, 0, 140}, {41, 0, 3},
    {237, 28, 36},   {35, 0, 1},   {0, 174, 239}, {0, 6, 36},  {0, 166, 81},  {0, 6, 0},
    {46, 49, 146},   {13, 0, 26},  {54, 54, 57},  {3, 0, 0},
};

}  // namespace

// The inputs are inverted: 255 means no ink and 0 full ink. The colour is a mix of the sixteen
// kCorners entries, each weighted by the product of its inks or their complements, and the weights
// add up to 1. (255, 255, 255, 255) gives weight 1 to corner 0, white; (0, 255, 255, 255) gives it
// to corner 8, which is (0, 174, 239).
CCoreImagePixel CCoreImageJPGUtility::ConvertCMYK(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black) {
  const double ink[4] = {(255 - cyan) / 255.0, (255 - magenta) / 255.0, (255 - yellow) / 255.0,
                         (255 - black) / 255.0};
  double sum[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    double weight = 1.0;
    for (int component = 0; component < 4; ++component) {
      const bool set = ((corner >> (3 - component)) & 1) != 0;
      weight *= set ? ink[component] : 1.0 - ink[component];
    }
    for (int channel = 0; channel < 3; ++channel) sum[channel] += kCorners[corner][channel] * weight;
  }
  const auto channel = [&](int i) { return static_cast<uint8_t>(std::clamp(sum[i], 0.0, 255.0)); };
  return CCoreImagePixel(channel(0), channel(1), channel(2), 255);
}

bool CCoreImageJPGUtility::IdentifyBuffer(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < kIdentifyLength) return false;
  // Data without this start still passes if JFIF or Exif stands at offset 6, so kIdentifyLength
  // must be at least 10.
  if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return true;
  return std::memcmp(bytes + 6, "JFIF", 4) == 0 || std::memcmp(bytes + 6, "Exif", 4) == 0;
}

bool CCoreImageJPGUtility::IdentifyFile(const CCoreString& path) {
  if (path.IsEmpty() || !FileExists(path)) return false;
  CFileInterface file;
  uint8_t bytes[kIdentifyLength] = {};
  int64_t got = 0;
  return file.OpenForReading(path) && file.Read(bytes, sizeof bytes, &got, true) && IdentifyBuffer(bytes, sizeof bytes);
}

bool CCoreImageJPGUtility::Decode(const uint8_t* bytes, size_t size, CCoreImage& image) {
  DecodeState state;
  // The image keeps its buffer until the header is read, and is empty
  // after a failure before the first scanline.
  if (bytes == nullptr || size == 0 || !StartDecode(&state, bytes, size) ||
      !image.ResizeForDecoding(static_cast<int32_t>(state.info.image_width),
                               static_cast<int32_t>(state.info.image_height))) {
    image.FreePixels();
    return false;
  }
  ReadScanlines(&state, image.GetPixelBuffer());
  if (state.rowsWritten == 0) {
    image.FreePixels();
    return false;
  }
  // Rows a failure left unread are white, as in a new image.
  if (state.rowsWritten < image.GetHeight()) {
    // Rows count from the top here: with 40 of 100 rows read, rows 40 to 99 are filled.
    image.FillRect(0, static_cast<int32_t>(state.rowsWritten), image.GetWidth() - 1, image.GetHeight() - 1,
                   CCoreImagePixel());
  }
  return true;
}

bool CCoreImageJPGUtility::EncodeToMemory(const CCoreImage& image, std::unique_ptr<uint8_t[]>* buffer,
                                          size_t* size) {
  // Both results are cleared first and set only at the end, so a failure leaves null and 0. The
  // two pointers must not be null.
  buffer->reset();
  *size = 0;
  if (!image.IsValid()) return false;
  const std::unique_ptr<uint8_t[]> row = AllocateImageBytes(static_cast<size_t>(image.GetWidth()) * 3);
  if (!row) return false;
  EncodeState state;
  if (!RunEncode(&state, image, row.get()) || !state.accepted || state.destination.length == 0) return false;
  // The malloc'd data cannot be handed over directly, because the caller's unique_ptr releases
  // with delete[].
  std::unique_ptr<uint8_t[]> encoded = CopyImageBytes(state.destination.data, state.destination.length);
  if (!encoded) return false;
  *buffer = std::move(encoded);
  *size = state.destination.length;
  return true;
}

bool CCoreImageJPGUtility::WriteFile(const CCoreString& path, const CCoreImage& image) {
  return !path.IsEmpty() && WriteEncodedImage(this, path, image) == 0;
}
