#pragma once
// Compresses and expands byte buffers in memory with the implode coder. The
// transport compresses encoded frame payloads with it and keeps the result
// only when it is smaller; archives, stored file versions and the integrity
// check compress and expand stored data. What it writes is read back by
// peers and from disk, so its stream format (platform/Implode.h) is fixed.
// Buffers only: lengths are signed 32-bit, and a manager holds a 40 KB work
// area, so keep one per owner instead of one per call.
//
// Thread safety: none. The work area is shared by all calls of one manager,
// so each owner calls it from one thread at a time.

#include <cstdint>

#include "platform/Implode.h"

class CCompressionManager {
 public:
  // The data kind that selects binary literals; every other kind compresses
  // with ASCII literals.
  static constexpr int32_t kBinaryDataKind = 2;

  CCompressionManager() = default;
  virtual ~CCompressionManager() = default;
  CCompressionManager(const CCompressionManager&) = delete;
  CCompressionManager& operator=(const CCompressionManager&) = delete;

  // Compresses sourceLength bytes into output, whose size *outputSize gives;
  // the dictionary is 4096 bytes. True when the whole stream fitted;
  // *outputSize is then its length. False with *outputSize set to the bytes
  // kept when it did not fit (output holds the stream up to the first piece
  // that did not fit). False with *outputSize unchanged for a null or empty
  // source, a null output or outputSize, or a coder failure.
  [[nodiscard]] bool Compress(const void* source, int32_t sourceLength, void* output, int32_t* outputSize,
                              int32_t dataKind);

  // Compress without the search for matches: every byte a literal, at about
  // the speed of a copy (PlatformImplodeLiterals). The stream is about 9/8
  // of the source in binary mode. Results as for Compress.
  [[nodiscard]] bool CompressLiterals(const void* source, int32_t sourceLength, void* output, int32_t* outputSize,
                                      int32_t dataKind);

  // The leading bytes SampleShrinks compresses.
  static constexpr int32_t kSampleSize = 4096;
  // Whether the first kSampleSize bytes of source (all of them when fewer)
  // compress to fewer bytes than they hold. A sample that does not shrink
  // tells that the whole most likely will not either (data compressed or
  // enciphered already), before a whole pass is spent on it. False for a
  // null or empty source.
  [[nodiscard]] bool SampleShrinks(const void* source, int32_t sourceLength, int32_t dataKind);

  // Expands one stream of sourceLength bytes into output; mode and
  // dictionary come from the stream. Results as for Compress; a source that
  // is not a whole stream gives false with *outputSize unchanged (output may
  // have been written to).
  [[nodiscard]] bool Expand(const void* source, int32_t sourceLength, void* output, int32_t* outputSize);

  // The most bytes one stream of sourceLength bytes can expand to: after
  // its 2-byte header no symbol takes fewer than 7 bits (a flag bit and the
  // shortest length, distance and low-bit codes) or gives more than 518
  // bytes. Readers hold an expanded size that a peer or a file claims
  // against it before they size a buffer by it. 0 below a header.
  [[nodiscard]] static int64_t GetMaxExpandedSize(int64_t sourceLength);

 private:
  ImplodeWorkArea m_workArea;
  uint8_t m_sample[kSampleSize];
};
