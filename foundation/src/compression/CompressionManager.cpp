#include "foundation/CompressionManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDictionarySize = 4096;
// The stream format's bounds (platform/Implode.h).
constexpr int64_t kStreamHeaderBytes = 2;
constexpr int64_t kFewestSymbolBits = 7;
constexpr int64_t kLongestMatch = 518;

// What both callbacks see of one call.
struct TransferRecord {
  int32_t sourceLength = 0;
  int32_t sourcePosition = 0;
  int32_t outputCapacity = 0;
  int32_t outputPosition = 0;
  uint8_t* output = nullptr;
  const uint8_t* source = nullptr;
  CCompressionManager* manager = nullptr;
  bool fits = true;
};

uint32_t ReadSource(uint8_t* buffer, uint32_t size, void* param) {
  auto* record = static_cast<TransferRecord*>(param);
  // Once the output has overrun its buffer the call has failed: ending the
  // input here keeps a hostile stream from making us decode it to the end.
  if (record == nullptr || record->manager == nullptr || !record->fits) return 0;
  const int64_t left = int64_t{record->sourceLength} - record->sourcePosition;
  const uint32_t count = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, size));
  if (count > 0) std::memcpy(buffer, record->source + record->sourcePosition, count);
  record->sourcePosition += static_cast<int32_t>(count);
  return count;
}

void WriteOutput(const uint8_t* buffer, uint32_t size, void* param) {
  auto* record = static_cast<TransferRecord*>(param);
  if (record == nullptr || record->manager == nullptr || record->output == nullptr) return;
  // After the first piece that does not fit nothing more is kept, even a
  // smaller piece that would: the output must stay a prefix of the stream.
  if (!record->fits || int64_t{record->outputPosition} + size > record->outputCapacity) {
    record->fits = false;
    return;
  }
  std::memcpy(record->output + record->outputPosition, buffer, size);
  record->outputPosition += static_cast<int32_t>(size);
}

TransferRecord MakeRecord(const void* source, int32_t sourceLength, void* output, int32_t capacity,
                          CCompressionManager* manager) {
  TransferRecord record;
  record.sourceLength = sourceLength;
  record.outputCapacity = capacity;
  record.output = static_cast<uint8_t*>(output);
  record.source = static_cast<const uint8_t*>(source);
  record.manager = manager;
  return record;
}

}  // namespace

bool CCompressionManager::Compress(const void* source, int32_t sourceLength, void* output, int32_t* outputSize,
                                   int32_t dataKind) {
  if (source == nullptr || sourceLength <= 0 || output == nullptr || outputSize == nullptr) return false;
  TransferRecord record = MakeRecord(source, sourceLength, output, *outputSize, this);
  const ImplodeMode mode = dataKind == kBinaryDataKind ? ImplodeMode::kBinary : ImplodeMode::kAscii;
  if (PlatformImplode(ReadSource, WriteOutput, &m_workArea, &record, mode, kDictionarySize) != ImplodeResult::kOk) {
    return false;
  }
  *outputSize = record.outputPosition;
  return record.fits;
}

bool CCompressionManager::CompressLiterals(const void* source, int32_t sourceLength, void* output, int32_t* outputSize,
                                           int32_t dataKind) {
  if (source == nullptr || sourceLength <= 0 || output == nullptr || outputSize == nullptr) return false;
  TransferRecord record = MakeRecord(source, sourceLength, output, *outputSize, this);
  const ImplodeMode mode = dataKind == kBinaryDataKind ? ImplodeMode::kBinary : ImplodeMode::kAscii;
  if (PlatformImplodeLiterals(ReadSource, WriteOutput, &m_workArea, &record, mode, kDictionarySize) !=
      ImplodeResult::kOk) {
    return false;
  }
  *outputSize = record.outputPosition;
  return record.fits;
}

bool CCompressionManager::SampleShrinks(const void* source, int32_t sourceLength, int32_t dataKind) {
  if (source == nullptr || sourceLength <= 0) return false;
  const int32_t sample = std::min(sourceLength, kSampleSize);
  // Room for one byte less than the sample: only a shorter stream fits.
  int32_t size = sample - 1;
  return size > 0 && Compress(source, sample, m_sample, &size, dataKind) && size < sample;
}

bool CCompressionManager::Expand(const void* source, int32_t sourceLength, void* output, int32_t* outputSize) {
  if (source == nullptr || sourceLength <= 0 || output == nullptr || outputSize == nullptr) return false;
  TransferRecord record = MakeRecord(source, sourceLength, output, *outputSize, this);
  const ImplodeResult result = PlatformExplode(ReadSource, WriteOutput, &m_workArea, &record);
  // A stream cut short by the overrun above is an overrun, not bad data.
  if (!record.fits) {
    *outputSize = record.outputPosition;
    return false;
  }
  if (result != ImplodeResult::kOk) return false;
  *outputSize = record.outputPosition;
  return true;
}

int64_t CCompressionManager::GetMaxExpandedSize(int64_t sourceLength) {
  if (sourceLength <= kStreamHeaderBytes) {
    return 0;
  }
  return (sourceLength - kStreamHeaderBytes) * 8 / kFewestSymbolBits * kLongestMatch;
}
