/*
 * Encrypts and decrypts whole 16-byte blocks with AES in CBC mode. Init checks the parameters,
 * stores the initial vector and prepares the round keys for one direction; BlockEncrypt and
 * BlockDecrypt then refuse to run in the other. Both go through RunChain, which hands the work to
 * the platform's AES instructions or chains the table-driven EncryptBlock and DecryptBlock itself.
 * The tables are built by the compiler from field arithmetic, so none are written out. The stored
 * vector is not advanced, so each call starts a new chain from it.
 */
#include "foundation/AESEncrypt.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/AesInstructions.h"

namespace {

// --- tables, computed at compile time from the field GF(2^8) -------------

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0x00)); }

// Adds up a times each set bit of b, doubling a on the way. For a = 0x80 and b = 3 that is 0x80 ^
// 0x1B = 0x9B.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if ((b & 1) != 0) {
      product ^= a;
    }
    a = XTime(a);
    b >>= 1;
  }
  return product;
}

constexpr uint8_t Inverse(uint8_t x) {
  // x^254 is the multiplicative inverse; 0 maps to 0.
  uint8_t result = 1;
  uint8_t base = x;
  // Square and multiply: 254 has the bits 2 to 128 set, so the result collects x^2, x^4 and so on
  // up to x^128.
  for (int e = 254; e != 0; e >>= 1) {
    if ((e & 1) != 0) {
      result = Multiply(result, base);
    }
    base = Multiply(base, base);
  }
  return x == 0 ? 0 : result;
}

constexpr uint8_t RotateByteLeft(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> MakeSBox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t b = Inverse(static_cast<uint8_t>(i));
    // The inverse is mixed with four rotations of itself and a constant. Input 0 gives 0x63; input
    // 1 gives 0x1F ^ 0x63 = 0x7C.
    box[i] = static_cast<uint8_t>(b ^ RotateByteLeft(b, 1) ^ RotateByteLeft(b, 2) ^ RotateByteLeft(b, 3) ^
                                  RotateByteLeft(b, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();

constexpr std::array<uint8_t, 256> MakeInverseSBox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    // The S-box is a permutation, so this fills each slot exactly once.
    box[kSBox[i]] = static_cast<uint8_t>(i);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kInverseSBox = MakeInverseSBox();

// The first byte goes to the top, so words are big-endian on any host and row 0 of a column is the
// highest byte.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

// Zero needs its own case, since shifting a 32-bit value by 32 is undefined; the table builders do
// call this with 0.
constexpr uint32_t RotateRight(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }

using Table = std::array<uint32_t, 256>;

// Te<k>[x]: SubBytes and MixColumns of byte x standing in row k of a column.
constexpr std::array<Table, 4> MakeEncryptTables() {
  std::array<Table, 4> t{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = kSBox[i];
    // The factors 2, 1, 1, 3 are the column a row 0 byte contributes to. A byte one row lower
    // contributes the same column turned by one byte, hence the rotation by 8 * k.
    const uint32_t w = Word(Multiply(s, 2), s, s, Multiply(s, 3));
    for (int k = 0; k < 4; ++k) {
      t[k][i] = RotateRight(w, 8 * k);
    }
  }
  return t;
}

// Td<k>[x]: InvSubBytes and InvMixColumns of byte x standing in row k.
constexpr std::array<Table, 4> MakeDecryptTables() {
  std::array<Table, 4> t{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = kInverseSBox[i];
    const uint32_t w = Word(Multiply(s, 14), Multiply(s, 9), Multiply(s, 13), Multiply(s, 11));
    for (int k = 0; k < 4; ++k) {
      t[k][i] = RotateRight(w, 8 * k);
    }
  }
  return t;
}

constexpr std::array<Table, 4> kTe = MakeEncryptTables();
constexpr std::array<Table, 4> kTd = MakeDecryptTables();

inline uint32_t Load(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

inline void Store(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint8_t Byte(uint32_t w, int k) { return static_cast<uint8_t>(w >> (24 - 8 * k)); }

uint32_t SubWord(uint32_t w) {
  return Word(kSBox[Byte(w, 0)], kSBox[Byte(w, 1)], kSBox[Byte(w, 2)], kSBox[Byte(w, 3)]);
}

// Used on round keys, which must be mixed without substitution. The Td tables undo the S-box
// first, so passing each byte through kSBox beforehand cancels that part.
uint32_t InvMixColumn(uint32_t w) {
  // Td<k>[S[b]] is InvMixColumns of b alone in row k.
  return kTd[0][kSBox[Byte(w, 0)]] ^ kTd[1][kSBox[Byte(w, 1)]] ^ kTd[2][kSBox[Byte(w, 2)]] ^
         kTd[3][kSBox[Byte(w, 3)]];
}

void Wipe(void* p, size_t n) {
  // Writes through volatile have to be carried out, even when the memory is about to go out of use
  // and plain stores could be dropped.
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = 0;
  }
}

// Compares in time independent of where the bytes differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t difference = 0;
  for (size_t i = 0; i < n; ++i) {
    difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

// Shared by all instances and read in Init, so a change reaches an object at its next Init and not
// in the middle of its use.
std::atomic<bool> s_hardwareAllowed{true};

}  // namespace

CAESEncrypt::CAESEncrypt() = default;

CAESEncrypt::~CAESEncrypt() {
  Wipe(m_roundKeys, sizeof(m_roundKeys));
  Wipe(m_roundKeyBytes, sizeof(m_roundKeyBytes));
  Wipe(m_scheduleKey, sizeof(m_scheduleKey));
}

void CAESEncrypt::SetHardwareAllowed(bool allowed) { s_hardwareAllowed.store(allowed); }

bool CAESEncrypt::IsHardwareAllowed() { return s_hardwareAllowed.load(); }

bool CAESEncrypt::IsHardwareAvailable() { return PlatformHasAesInstructions(); }

// Can be called again on the same object to change key, direction or vector. A missing vector
// means all zeros. A failed call leaves the object unusable until a later one succeeds.
int32_t CAESEncrypt::Init(int32_t mode, int32_t direction, const uint8_t* key, int32_t keyLengthCode,
                          const uint8_t* initialVector) {
  // Set before the checks, so each early return below leaves the block methods refusing to run.
  m_notInitialised = 1;
  if (mode != kAESModeCBC) {
    return kAESBadMode;
  }
  if (direction != kAESDirectionEncrypt && direction != kAESDirectionDecrypt) {
    return kAESBadDirection;
  }
  int keyWords = 0;
  switch (keyLengthCode) {
    case kAESKeyLength128:
      keyWords = 4;
      break;
    case kAESKeyLength192:
      keyWords = 6;
      break;
    case kAESKeyLength256:
      keyWords = 8;
      break;
    default:
      return kAESBadKeyLength;
  }
  m_mode = mode;
  m_direction = direction;
  if (initialVector != nullptr) {
    std::memcpy(m_initialVector, initialVector, sizeof(m_initialVector));
  } else {
    std::memset(m_initialVector, 0, sizeof(m_initialVector));
  }
  // Gives 10, 12 or 14 rounds for keys of 4, 6 or 8 words. ExpandKey and InvertKeySchedule read
  // it, so it has to be set before they run.
  m_rounds = static_cast<uint32_t>(keyWords + 6);
  if (key == nullptr) {
    m_haveSchedule = false;
    return kAESNoKey;
  }
  const bool useHardware = IsHardwareAllowed() && IsHardwareAvailable();
  // Callers that key many chains alike (a store under one key number) skip
  // the expansion; the schedule is a function of exactly these inputs.
  const auto keyBytes = static_cast<size_t>(4 * keyWords);
  // Direction belongs to the comparison because a decryption schedule is stored inverted, and the
  // hardware choice because the byte form of the round keys is made only for that path.
  if (!m_haveSchedule || m_scheduleKeyWords != keyWords || m_scheduleDirection != direction ||
      m_useHardware != useHardware || !SameBytes(m_scheduleKey, key, keyBytes)) {
    m_haveSchedule = false;
    ExpandKey(key, keyWords);
    if (direction == kAESDirectionDecrypt) {
      InvertKeySchedule();
    }
    m_useHardware = useHardware;
    if (m_useHardware) {
      for (int i = 0; i < kScheduleWords; ++i) {
        Store(m_roundKeys[i], m_roundKeyBytes + 4 * i);
      }
    }
    // Cleared first so that a shorter key leaves no bytes of an earlier, longer one behind it.
    std::memset(m_scheduleKey, 0, sizeof(m_scheduleKey));
    std::memcpy(m_scheduleKey, key, keyBytes);
    m_scheduleKeyWords = keyWords;
    m_scheduleDirection = direction;
    m_haveSchedule = true;
  }
  m_notInitialised = 0;
  return kAESSuccess;
}

// Fills four words for each round and four more for the start: 44, 52 or 60 in all. Each word is
// the one a key length back, combined with its predecessor, which is transformed first at certain
// positions.
void CAESEncrypt::ExpandKey(const uint8_t* key, int keyWords) {
  const int total = 4 * (static_cast<int>(m_rounds) + 1);
  for (int i = 0; i < keyWords; ++i) {
    m_roundKeys[i] = Load(key + 4 * i);
  }
  uint8_t roundConstant = 1;
  for (int i = keyWords; i < total; ++i) {
    uint32_t temp = m_roundKeys[i - 1];
    if (i % keyWords == 0) {
      // The predecessor is rotated by one byte, substituted and given the round constant in its
      // top byte. This happens once per key length, so with a 4-word key at words 4, 8, 12 and so
      // on.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{roundConstant} << 24);
      roundConstant = XTime(roundConstant);
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    m_roundKeys[i] = m_roundKeys[i - keyWords] ^ temp;
  }
  // Words past the schedule may still hold round keys of a longer key used before.
  for (int i = total; i < kScheduleWords; ++i) {
    m_roundKeys[i] = 0;
  }
}

// Turns the encryption schedule into one that DecryptBlock can walk forwards, with the same shape
// of round as EncryptBlock. It must run exactly once after each ExpandKey, since a second pass
// would swap and mix again.
void CAESEncrypt::InvertKeySchedule() {
  // The equivalent inverse cipher: round keys in reverse order, the inner
  // ones passed through InvMixColumns.
  const int rounds = static_cast<int>(m_rounds);
  // With 10 rounds, words 0 to 3 trade places with 40 to 43, then 4 to 7 with 36 to 39; the group
  // at 20 is its own partner and stays.
  for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
    for (int k = 0; k < 4; ++k) {
      const uint32_t t = m_roundKeys[i + k];
      m_roundKeys[i + k] = m_roundKeys[j + k];
      m_roundKeys[j + k] = t;
    }
  }
  // The first and last groups are left out because no column mixing stands next to them.
  for (int i = 4; i < 4 * rounds; ++i) {
    m_roundKeys[i] = InvMixColumn(m_roundKeys[i]);
  }
}

// Loads the whole input before the first store, so output may be the same buffer.
void CAESEncrypt::EncryptBlock(const uint8_t* input, uint8_t* output) const {
  const uint32_t* rk = m_roundKeys;
  uint32_t s0 = Load(input) ^ rk[0];
  uint32_t s1 = Load(input + 4) ^ rk[1];
  uint32_t s2 = Load(input + 8) ^ rk[2];
  uint32_t s3 = Load(input + 12) ^ rk[3];
  const auto& t0 = kTe[0];
  const auto& t1 = kTe[1];
  const auto& t2 = kTe[2];
  const auto& t3 = kTe[3];
  for (uint32_t r = 1; r < m_rounds; ++r) {
    rk += 4;
    // One output column takes its four bytes from four different input columns, which is the row
    // shift; the lookups do substitution and mixing in one step. The results wait in u0 to u3
    // because all four need the old state.
    const uint32_t u0 = t0[s0 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^ t3[s3 & 0xFF] ^ rk[0];
    const uint32_t u1 = t0[s1 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^ t3[s0 & 0xFF] ^ rk[1];
    const uint32_t u2 = t0[s2 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^ t3[s1 & 0xFF] ^ rk[2];
    const uint32_t u3 = t0[s3 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^ t3[s2 & 0xFF] ^ rk[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  // The last round has no column mixing, so it uses the plain S-box instead of the tables.
  rk += 4;
  const auto& s = kSBox;
  Store(Word(s[s0 >> 24], s[(s1 >> 16) & 0xFF], s[(s2 >> 8) & 0xFF], s[s3 & 0xFF]) ^ rk[0], output);
  Store(Word(s[s1 >> 24], s[(s2 >> 16) & 0xFF], s[(s3 >> 8) & 0xFF], s[s0 & 0xFF]) ^ rk[1], output + 4);
  Store(Word(s[s2 >> 24], s[(s3 >> 16) & 0xFF], s[(s0 >> 8) & 0xFF], s[s1 & 0xFF]) ^ rk[2], output + 8);
  Store(Word(s[s3 >> 24], s[(s0 >> 16) & 0xFF], s[(s1 >> 8) & 0xFF], s[s2 & 0xFF]) ^ rk[3], output + 12);
}

void CAESEncrypt::DecryptBlock(const uint8_t* input, uint8_t* output) const {
  const uint32_t* rk = m_roundKeys;
  uint32_t s0 = Load(input) ^ rk[0];
  uint32_t s1 = Load(input + 4) ^ rk[1];
  uint32_t s2 = Load(input + 8) ^ rk[2];
  uint32_t s3 = Load(input + 12) ^ rk[3];
  const auto& t0 = kTd[0];
  const auto& t1 = kTd[1];
  const auto& t2 = kTd[2];
  const auto& t3 = kTd[3];
  for (uint32_t r = 1; r < m_rounds; ++r) {
    rk += 4;
    // The source columns run the other way round than in EncryptBlock, 0, 3, 2, 1 in place of 0,
    // 1, 2, 3, which undoes the row shift. The round keys must come from an Init for decryption.
    const uint32_t u0 = t0[s0 >> 24] ^ t1[(s3 >> 16) & 0xFF] ^ t2[(s2 >> 8) & 0xFF] ^ t3[s1 & 0xFF] ^ rk[0];
    const uint32_t u1 = t0[s1 >> 24] ^ t1[(s0 >> 16) & 0xFF] ^ t2[(s3 >> 8) & 0xFF] ^ t3[s2 & 0xFF] ^ rk[1];
    const uint32_t u2 = t0[s2 >> 24] ^ t1[(s1 >> 16) & 0xFF] ^ t2[(s0 >> 8) & 0xFF] ^ t3[s3 & 0xFF] ^ rk[2];
    const uint32_t u3 = t0[s3 >> 24] ^ t1[(s2 >> 16) & 0xFF] ^ t2[(s1 >> 8) & 0xFF] ^ t3[s0 & 0xFF] ^ rk[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  rk += 4;
  const auto& s = kInverseSBox;
  Store(Word(s[s0 >> 24], s[(s3 >> 16) & 0xFF], s[(s2 >> 8) & 0xFF], s[s1 & 0xFF]) ^ rk[0], output);
  Store(Word(s[s1 >> 24], s[(s0 >> 16) & 0xFF], s[(s3 >> 8) & 0xFF], s[s2 & 0xFF]) ^ rk[1], output + 4);
  Store(Word(s[s2 >> 24], s[(s1 >> 16) & 0xFF], s[(s0 >> 8) & 0xFF], s[s3 & 0xFF]) ^ rk[2], output + 8);
  Store(Word(s[s3 >> 24], s[(s2 >> 16) & 0xFF], s[(s1 >> 8) & 0xFF], s[s0 & 0xFF]) ^ rk[3], output + 12);
}

// Because m_initialVector is only read, data split over two calls gives a different result from
// the same data in one call, unless Init supplies the last cipher block as the new vector in
// between.
void CAESEncrypt::RunChain(bool encrypt, const uint8_t* input, uint8_t* output, int64_t blocks) const {
  if (m_useHardware) {
    if (encrypt) {
      PlatformAesCbcEncrypt(m_roundKeyBytes, static_cast<int>(m_rounds), m_initialVector, input, output,
                            static_cast<size_t>(blocks));
    } else {
      PlatformAesCbcDecrypt(m_roundKeyBytes, static_cast<int>(m_rounds), m_initialVector, input, output,
                            static_cast<size_t>(blocks));
    }
    return;
  }
  uint8_t chain[kAESBlockSize];
  std::memcpy(chain, m_initialVector, sizeof(chain));
  uint8_t block[kAESBlockSize];
  for (int64_t b = 0; b < blocks; ++b) {
    const uint8_t* in = input + kAESBlockSize * b;
    uint8_t* out = output + kAESBlockSize * b;
    if (encrypt) {
      for (int k = 0; k < kAESBlockSize; ++k) {
        block[k] = static_cast<uint8_t>(in[k] ^ chain[k]);
      }
      EncryptBlock(block, out);
      // The next block is combined with the cipher text just written, so encryption has to go
      // block by block in order.
      std::memcpy(chain, out, sizeof(chain));
    } else {
      // The cipher block is kept before the output, which may be the input, is written.
      uint8_t cipher[kAESBlockSize];
      std::memcpy(cipher, in, sizeof(cipher));
      DecryptBlock(cipher, block);
      for (int k = 0; k < kAESBlockSize; ++k) {
        out[k] = static_cast<uint8_t>(block[k] ^ chain[k]);
      }
      std::memcpy(chain, cipher, sizeof(chain));
    }
  }
  // The buffer still holds data derived from the last plain text block.
  Wipe(block, sizeof(block));
}

int32_t CAESEncrypt::BlockEncrypt(const uint8_t* input, int32_t bitCount, uint8_t* output) {
  if (m_notInitialised != 0) {
    return kAESNotInitialised;
  }
  if (m_direction != kAESDirectionEncrypt) {
    return kAESWrongDirection;
  }
  if (input == nullptr || output == nullptr || bitCount <= 0) {
    return kAESSuccess;
  }
  // Only whole blocks are processed and no padding is added: 300 bits make 2 blocks, and the
  // remaining 44 bits are ignored while the call still reports success.
  RunChain(true, input, output, bitCount / 128);
  return kAESSuccess;
}

int32_t CAESEncrypt::BlockDecrypt(const uint8_t* input, int32_t bitCount, uint8_t* output) {
  if (m_notInitialised != 0) {
    return kAESNotInitialised;
  }
  if (m_direction != kAESDirectionDecrypt) {
    return kAESWrongDirection;
  }
  // Missing buffers or an empty length count as nothing to do, not as an error, and output is left
  // as it was.
  if (input == nullptr || output == nullptr || bitCount <= 0) {
    return kAESSuccess;
  }
  RunChain(false, input, output, bitCount / 128);
  return kAESSuccess;
}
