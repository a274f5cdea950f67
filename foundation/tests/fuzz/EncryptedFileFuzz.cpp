// Reads arbitrary bytes as an encrypted container, twice: once as the file
// on disk (nearly always refused by the digest), and once as the plain
// image, encrypted under the container key first, so that the header checks
// see the fuzzer's own lengths and versions. Beyond not reading outside the
// image, an accepted image must hand back exactly its stored payload.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/EncryptedFile.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// Decodes a copy of image on the heap at its exact size; returns the payload.
bool Decode(CEncryptedFile& file, const std::vector<uint8_t>& image, std::vector<uint8_t>* payload) {
  std::vector<uint8_t> copy(image);
  uint8_t* data = nullptr;
  int32_t length = -1;
  const EEncryptedFileError result = file.DecodeImage(copy.data(), static_cast<int64_t>(copy.size()), &data, &length);
  if (result != EEncryptedFileError::kNone) {
    Check(data == nullptr && length == 0);
    return false;
  }
  Check(data != nullptr && length > 0 && static_cast<size_t>(length) + 24 <= image.size());
  payload->assign(data, data + length);
  file.FreeBuffer(data);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static CEncryptedFile s_file;
  std::vector<uint8_t> payload;
  Decode(s_file, std::vector<uint8_t>(data, data + size), &payload);

  if (size < 24) return 0;
  std::vector<uint8_t> image(data, data + size);
  image.resize((size + 15) / 16 * 16, 0);
  CEncrypt cipher;
  Check(cipher.EncryptWithKeyText(image.data(), static_cast<int64_t>(image.size()), s_file.BuildKeyText()));
  if (Decode(s_file, image, &payload)) {
    const int32_t length = GetInt32(data + 16);
    Check(static_cast<int32_t>(payload.size()) == length);
    Check(GetInt32(data + 20) <= 2);
    std::vector<uint8_t> padded(data, data + size);
    padded.resize(image.size(), 0);
    Check(std::memcmp(payload.data(), padded.data() + 24, payload.size()) == 0);
  }
  return 0;
}
