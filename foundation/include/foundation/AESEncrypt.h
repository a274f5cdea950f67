#pragma once
// CAESEncrypt: the AES engine (FIPS-197) under CEncrypt, with 128-, 192- and
// 256-bit keys in cipher-block chaining mode (SP 800-38A). Init expands the
// key for one direction; BlockEncrypt and BlockDecrypt then run one chain
// over whole 16-byte blocks, starting each call from the initial vector.
// The engine has no integrity check: decrypting under a wrong key succeeds
// and yields garbage. Callers that need a key from a text or a number use
// CEncrypt; everything else in the system goes through CEncrypt too.
//
// Two implementations give identical bytes: the processor's AES instructions
// when present, and table-driven rounds otherwise. SetHardwareAllowed(false)
// forces the tables (tests run both paths).
//
// Thread safety: an object belongs to one thread at a time. The hardware
// switch is process-wide and may be changed from any thread; it takes
// effect at the next Init.

#include <cstdint>

inline constexpr int32_t kAESBlockSize = 16;

// Chaining mode: cipher-block chaining is the only one.
inline constexpr int32_t kAESModeCBC = 1;
// Direction.
inline constexpr int32_t kAESDirectionEncrypt = 0;
inline constexpr int32_t kAESDirectionDecrypt = 1;
// Key length codes: 16, 24 or 32 key bytes.
inline constexpr int32_t kAESKeyLength128 = 0;
inline constexpr int32_t kAESKeyLength192 = 1;
inline constexpr int32_t kAESKeyLength256 = 2;

// Result codes of Init, BlockEncrypt and BlockDecrypt.
inline constexpr int32_t kAESSuccess = 0;
inline constexpr int32_t kAESBadMode = -1;
inline constexpr int32_t kAESBadDirection = -2;
inline constexpr int32_t kAESBadKeyLength = -3;
inline constexpr int32_t kAESNoKey = -4;
inline constexpr int32_t kAESNotInitialised = -5;
inline constexpr int32_t kAESWrongDirection = -6;

class CAESEncrypt {
 public:
  // Not initialised, chaining mode, encrypt, zero initial vector, 14 rounds.
  CAESEncrypt();
  virtual ~CAESEncrypt();

  CAESEncrypt(const CAESEncrypt&) = delete;
  CAESEncrypt& operator=(const CAESEncrypt&) = delete;

  // Prepares the engine for one direction; the key schedule is expanded
  // again only when the key, its length, the direction or the choice of
  // the AES instructions differ from the last Init. The engine is not initialised
  // from the start of the call until it succeeds, so a failed Init leaves it
  // unusable. initialVector: 16 bytes, or null for all zero. Returns
  // kAESSuccess, or kAESBadMode, kAESBadDirection, kAESBadKeyLength (checked
  // in that order) or kAESNoKey for a null key.
  [[nodiscard]] int32_t Init(int32_t mode, int32_t direction, const uint8_t* key, int32_t keyLengthCode,
                             const uint8_t* initialVector);

  // Runs one chain over bitCount / 128 whole blocks from input to output; a
  // trailing partial block is not touched. kAESSuccess without work for a
  // null input or output, or bitCount <= 0. kAESNotInitialised before a successful Init;
  // kAESWrongDirection when initialised for the other direction.
  // output may equal input (in-place work); other overlaps are not allowed.
  // REQUIRES: output has room for the blocks.
  [[nodiscard]] int32_t BlockEncrypt(const uint8_t* input, int32_t bitCount, uint8_t* output);
  [[nodiscard]] int32_t BlockDecrypt(const uint8_t* input, int32_t bitCount, uint8_t* output);

  // Process-wide: whether Init may choose the AES instructions (true at start).
  static void SetHardwareAllowed(bool allowed);
  [[nodiscard]] static bool IsHardwareAllowed();
  // True when the processor has the AES instructions.
  [[nodiscard]] static bool IsHardwareAvailable();
  // True when the last successful Init chose the AES instructions.
  [[nodiscard]] bool UsesHardware() const { return m_useHardware; }

 private:
  static constexpr int kMaxRounds = 14;
  static constexpr int kScheduleWords = 4 * (kMaxRounds + 1);

  void ExpandKey(const uint8_t* key, int keyWords);
  void InvertKeySchedule();
  void EncryptBlock(const uint8_t* input, uint8_t* output) const;
  void DecryptBlock(const uint8_t* input, uint8_t* output) const;
  void RunChain(bool encrypt, const uint8_t* input, uint8_t* output, int64_t blocks) const;

  int32_t m_notInitialised = 1;
  int32_t m_mode = kAESModeCBC;
  int32_t m_direction = kAESDirectionEncrypt;
  uint8_t m_initialVector[kAESBlockSize] = {};
  uint32_t m_rounds = 14;
  bool m_useHardware = false;
  // The inputs the schedule below was expanded from; an Init with the same
  // ones keeps it. Wiped with the object, like the schedule.
  bool m_haveSchedule = false;
  int32_t m_scheduleKeyWords = 0;
  int32_t m_scheduleDirection = kAESDirectionEncrypt;
  uint8_t m_scheduleKey[32] = {};
  // Each word holds four schedule bytes, the first in the top byte.
  uint32_t m_roundKeys[kScheduleWords] = {};
  // The same schedule as bytes, for the AES instructions.
  alignas(16) uint8_t m_roundKeyBytes[4 * kScheduleWords] = {};
};
