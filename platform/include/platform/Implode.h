#pragma once
// The implode coder: compresses a byte stream into the implode format and
// expands it again. Both directions pull their input through a read callback
// and push their output through a write callback, so that callers decide
// where bytes come from and go to; all working state lives in a work area
// the caller provides. The compression manager is the one user; it stores
// and sends what this coder writes, so the stream format below must never
// change.
//
// Stream format:
//   offset  size  field
//   0       1     literal mode: 0 binary, 1 ASCII
//   1       1     dictionary bits: 4, 5 or 6 (1024, 2048, 4096 bytes)
//   2       ...   bit stream, least significant bit of each byte first
// The bit stream is a sequence of symbols, each led by one bit:
//   0  literal: binary mode 8 raw bits; ASCII mode the fixed literal code
//   1  match: fixed length code and its extra bits (length 2 to 518), then
//      the fixed 6-bit distance code for the high bits of distance - 1 and
//      its low bits raw (2 bits for length 2, the dictionary bits otherwise)
// Length 519 ends the stream; the bits after it up to the byte boundary are
// zero.
//
// Thread safety: calls are independent; a work area serves one call at a
// time.

#include <cstddef>
#include <cstdint>

// Size of the caller's work area. One area serves both directions.
inline constexpr size_t kImplodeWorkAreaSize = 36312;

struct ImplodeWorkArea {
  alignas(16) unsigned char bytes[kImplodeWorkAreaSize];
};

enum class ImplodeMode : uint8_t {
  kBinary = 0,
  kAscii = 1,
};

// Results of both directions; everything but kOk is a failure.
enum class ImplodeResult : int32_t {
  kOk = 0,
  kBadDictionarySize = 1,  // not 1024, 2048 or 4096 (header or argument)
  kBadMode = 2,            // not binary or ASCII (header or argument)
  kBadData = 3,            // a match reaching before the start of the output
  kTruncated = 4,          // the input ended before the end code
  kBadArgument = 5,        // missing callback or work area, or a read
                           // callback that returned more than was asked
};

// Gives up to size bytes into buffer and returns how many; 0 means the
// input has ended.
using ImplodeReadFunction = uint32_t (*)(uint8_t* buffer, uint32_t size, void* param);

// Takes size bytes from buffer; the buffer is valid only during the call.
using ImplodeWriteFunction = void (*)(const uint8_t* buffer, uint32_t size, void* param);

// Compresses everything the read callback gives, with the given literal
// mode and dictionary size (1024, 2048 or 4096), and hands the stream to the
// write callback, end code included. param is passed to both callbacks.
// Writes nothing unless the arguments are valid.
[[nodiscard]] ImplodeResult PlatformImplode(ImplodeReadFunction read, ImplodeWriteFunction write,
                                            ImplodeWorkArea* workArea, void* param, ImplodeMode mode,
                                            uint32_t dictionarySize);

// As PlatformImplode, but every byte becomes a literal: no match is searched
// for, so it runs at about the speed of a copy. The stream is one of the
// same format, which PlatformExplode reads as any other; meant for data that
// a sample showed not to shrink (compressed or enciphered already), where
// matches would save next to nothing.
[[nodiscard]] ImplodeResult PlatformImplodeLiterals(ImplodeReadFunction read, ImplodeWriteFunction write,
                                                    ImplodeWorkArea* workArea, void* param, ImplodeMode mode,
                                                    uint32_t dictionarySize);

// Expands one stream; mode and dictionary size come from its header. Output
// reaches the write callback in pieces as it is produced, so on failure the
// callback may already have seen the part before the fault. Bytes after the
// end code are ignored. Every call consumes input or stops: bad and
// truncated input end with a failure, never with a loop.
[[nodiscard]] ImplodeResult PlatformExplode(ImplodeReadFunction read, ImplodeWriteFunction write,
                                            ImplodeWorkArea* workArea, void* param);
