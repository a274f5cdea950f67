/*
 * Writes and reads real container files through CEncryptedFile, once for each AES path. The plain
 * image is a 16-byte MD5 digest, the payload length and the version as 32-bit numbers, then the
 * payload from byte 24, filled with zeros to whole 16-byte blocks. Write and Read use the class
 * under test, while WriteImage and Decrypt go to CEncrypt directly, so that tests can forge
 * headers and look inside. The AES switch, the key settings and the armed file faults outlive a
 * test, so TearDown puts all three back.
 */
#include "foundation/EncryptedFile.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/KeySettings.h"
#include "platform/FileFaults.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class Path { kTables, kHardware };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Path.
void PrintTo(Path path, std::ostream* os) { *os << (path == Path::kTables ? "tables" : "hardware"); }

Bytes Md5(const uint8_t* data, size_t n) {
  Bytes digest(16);
  unsigned int length = 0;
  EXPECT_EQ(1, EVP_Digest(data, n, digest.data(), &length, EVP_md5(), nullptr));
  return digest;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
// EveryFlippedByteIsRefused relies on that: another payload could turn one of its flips into a
// version 1 header.
Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(n);
  for (auto& b : bytes) {
    b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

// Lowest byte first, whatever the machine's order: 40 becomes 28 00 00 00 in hex. Shifting the
// unsigned value gives negative numbers their two's complement bytes.
void PutInt32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
}

int32_t GetInt32(const uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 80 hex or more shifted by 24 as an
  // int would run into the sign bit.
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// A container file in a private temporary folder, with verbs to write it,
// read it, look inside it and damage it.
class EncryptedFileTest : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam() == Path::kHardware && !CAESEncrypt::IsHardwareAvailable()) {
      GTEST_SKIP() << "no AES instructions on this processor";
    }
    CAESEncrypt::SetHardwareAllowed(GetParam() == Path::kHardware);
    std::random_device random;
    m_folder = fs::temp_directory_path() / ("qv-container-" + std::to_string(random()) + std::to_string(random()));
    // create_directory gives false for a folder that already exists, so this also proves that no
    // other run shares the name.
    ASSERT_TRUE(fs::create_directory(m_folder));
    m_path = (m_folder / "options.dat").string();
    // The new folder holds no such file, so the defaults apply and keys loaded by an earlier test
    // stay out of this one.
    ASSERT_EQ(EKeySettingsStatus::kDefaults, CKeySettings::Reload((m_folder / "no-keys.conf").string().c_str()));
  }
  void TearDown() override {
    // Faults go first: a test that left early through an ASSERT may still have one armed.
    PlatformFileFaults::Clear();
    CAESEncrypt::SetHardwareAllowed(true);
    // The next fixture's cipher takes its keys when it is built, before SetUp.
    CKeySettings::Reload((m_folder / "no-keys.conf").string().c_str());
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  bool Write(const Bytes& payload) {
    return m_file.WriteFile(m_path.c_str(), payload.data(), static_cast<int32_t>(payload.size()));
  }

  // The failure of the read, kNone with *payload filled on success.
  EEncryptedFileError Read(Bytes* payload = nullptr) {
    uint8_t* data = reinterpret_cast<uint8_t*>(&m_file);  // not null: ReadFile must reset it
    // Not 0, so the check below proves that a failed ReadFile sets it.
    int32_t length = -1;
    const bool ok = m_file.ReadFile(m_path.c_str(), &data, &length);
    EXPECT_EQ(ok, m_file.GetLastError() == EEncryptedFileError::kNone);
    if (!ok) {
      EXPECT_EQ(nullptr, data);
      EXPECT_EQ(0, length);
      return m_file.GetLastError();
    }
    if (payload != nullptr) {
      payload->assign(data, data + length);
    }
    // The buffer goes back through FreeBuffer, so its bytes are copied into *payload before this.
    m_file.FreeBuffer(data);
    return EEncryptedFileError::kNone;
  }

  Bytes FileBytes() const {
    std::ifstream in(m_path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void SetFileBytes(const Bytes& bytes) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static CCoreString ContainerKeyText() { return CKeySettings::Get()->GetContainerKeyText().c_str(); }

  // Takes the image by value because the cipher works in place; the caller's encrypted bytes stay
  // as they were.
  static Bytes Decrypt(Bytes image) {
    CEncrypt cipher;
    EXPECT_TRUE(cipher.DecryptWithKeyText(image.data(), static_cast<int64_t>(image.size()), ContainerKeyText()));
    return image;
  }

  // A plain image with the given header fields, encrypted and written as the file.
  void WriteImage(const Bytes& payload, int32_t version, int32_t lengthField, bool goodDigest,
                  size_t extraBlocks = 0) {
    // Rounds header and payload up to whole blocks: 20 payload bytes give (24 + 20 + 15) / 16 * 16
    // = 48. The zero fill becomes the padding.
    Bytes image((24 + payload.size() + 15) / 16 * 16 + 16 * extraBlocks, 0);
    const Bytes digest = Md5(payload.data(), payload.size());
    std::memcpy(image.data(), digest.data(), 16);
    if (!goodDigest) {
      image[3] ^= 0x55;
    }
    // Written as given, not taken from the payload, which lets a test claim more or fewer bytes
    // than the image holds.
    PutInt32(image.data() + 16, lengthField);
    PutInt32(image.data() + 20, version);
    std::copy(payload.begin(), payload.end(), image.begin() + 24);
    CEncrypt cipher;
    ASSERT_TRUE(cipher.EncryptWithKeyText(image.data(), static_cast<int64_t>(image.size()), ContainerKeyText()));
    SetFileBytes(image);
  }

  CEncryptedFile m_file;
  fs::path m_folder;
  std::string m_path;
};

// The sizes sit on both sides of block edges: 24 + 8 = 32 fills two blocks, while 24 + 9 = 33
// needs a third and makes 48 bytes. Decrypting with CEncrypt pins the layout itself; a round trip
// alone would still pass if writer and reader changed together.
TEST_P(EncryptedFileTest, FileHoldsTheEncryptedHeaderAndPayload) {
  const struct {
    size_t payload;
    size_t file;
  } cases[] = {{1, 32}, {8, 32}, {9, 48}, {24, 48}, {25, 64}, {1000, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Bytes payload = Pattern(c.payload, static_cast<uint32_t>(c.payload));
    ASSERT_TRUE(Write(payload));
    const Bytes file = FileBytes();
    ASSERT_EQ(c.file, file.size());
    const Bytes plain = Decrypt(file);
    EXPECT_EQ(Md5(payload.data(), payload.size()), Bytes(plain.begin(), plain.begin() + 16));
    EXPECT_EQ(static_cast<int32_t>(c.payload), GetInt32(plain.data() + 16));
    EXPECT_EQ(2, GetInt32(plain.data() + 20));
    EXPECT_EQ(payload, Bytes(plain.begin() + 24, plain.begin() + 24 + static_cast<long>(c.payload)));
    // The rest of the last block must be zeros: a 1-byte payload leaves 32 - 24 - 1 = 7 of them,
    // and 1000 bytes leave none.
    EXPECT_EQ(Bytes(c.file - 24 - c.payload, 0), Bytes(plain.begin() + 24 + static_cast<long>(c.payload), plain.end()));
    EXPECT_EQ(std::string::npos, std::string(file.begin(), file.end()).find(std::string(payload.begin(), payload.end())));

    Bytes back;
    ASSERT_EQ(EEncryptedFileError::kNone, Read(&back));
    EXPECT_EQ(payload, back);
    EXPECT_EQ(2, m_file.GetLastVersionRead());
  }
}

TEST_P(EncryptedFileTest, HeaderChecks) {
  const Bytes payload = Pattern(20, 9);  // 24 + 20 = 44: a 48-byte file, 24 payload bytes of room
  const struct {
    const char* name;
    int32_t version;
    // Goes into the header while the payload keeps its 20 bytes. Length 24 takes in 4 padding
    // bytes that the digest doesn't cover, so that row uses version 1, for which a wrong digest is
    // accepted.
    int32_t length;
    bool goodDigest;
    EEncryptedFileError expected;
  } cases[] = {
      {"version 2", 2, 20, true, EEncryptedFileError::kNone},
      {"version 3", 3, 20, true, EEncryptedFileError::kVersionTooNew},
      {"version 1, wrong digest", 1, 20, false, EEncryptedFileError::kNone},
      {"version 2, wrong digest", 2, 20, false, EEncryptedFileError::kDigestMismatch},
      {"version 0, wrong digest", 0, 20, false, EEncryptedFileError::kDigestMismatch},
      {"negative version, wrong digest", -1, 20, false, EEncryptedFileError::kDigestMismatch},
      {"length up to the end", 1, 24, true, EEncryptedFileError::kNone},
      {"length one past the end", 1, 25, true, EEncryptedFileError::kLengthPastEnd},
      {"negative length", 2, -1, true, EEncryptedFileError::kNegativeLength},
      {"most negative length", 2, INT32_MIN, true, EEncryptedFileError::kNegativeLength},
      {"zero length", 1, 0, true, EEncryptedFileError::kEmptyPayload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage(payload, c.version, c.length, c.goodDigest);
    Bytes back;
    EXPECT_EQ(c.expected, Read(&back));
    EXPECT_EQ(c.version, m_file.GetLastVersionRead());
    if (c.expected == EEncryptedFileError::kNone) {
      ASSERT_EQ(static_cast<size_t>(c.length), back.size());
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), back.begin()));
    }
  }
}

// Regression: short files and sizes that are not whole blocks were decrypted past the image's end.
TEST_P(EncryptedFileTest, EveryCutOfAFileIsRefused) {
  // Makes 24 + 40 = 64 bytes, four full blocks. Cuts at 32 and 48 pass both size checks and keep
  // the two header blocks intact, so the length 40 is read correctly and exceeds the 8 or 24 bytes
  // of room. A cut at 16 is a whole block but too short for the header.
  ASSERT_TRUE(Write(Pattern(40, 10)));
  const Bytes whole = FileBytes();
  ASSERT_EQ(64u, whole.size());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    SetFileBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    const EEncryptedFileError expected = cut < 24          ? EEncryptedFileError::kTooShort
                                         : cut % 16 != 0   ? EEncryptedFileError::kNotBlockMultiple
                                                           : EEncryptedFileError::kLengthPastEnd;
    EXPECT_EQ(expected, Read());
  }
}

TEST_P(EncryptedFileTest, EveryFlippedByteIsRefused) {
  const Bytes payload = Pattern(40, 11);
  ASSERT_TRUE(Write(payload));
  const Bytes whole = FileBytes();
  ASSERT_EQ(64u, whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes damaged = whole;
    damaged[i] ^= 0x80;
    SetFileBytes(damaged);
    // A flip garbles its own block and flips the same bit of the next one.
    EEncryptedFileError expected = EEncryptedFileError::kDigestMismatch;
    // Byte i of the first block flips the top bit of byte 16 + i. For i = 0 the length 40 becomes
    // 168, past the 40 bytes of room, and i = 3 hits its sign bit. Bytes 4 to 6 raise the version,
    // to 130 for i = 4. Byte 7 makes it negative, which isn't too new, so the garbled digest
    // decides.
    if (i < 3) {
      expected = EEncryptedFileError::kLengthPastEnd;
    } else if (i == 3) {
      expected = EEncryptedFileError::kNegativeLength;
    } else if (i < 7) {
      expected = EEncryptedFileError::kVersionTooNew;
    } else if (i >= 16 && i < 32) {
      // The header block itself is garbled: what it says decides.
      const Bytes plain = Decrypt(damaged);
      const int32_t version = GetInt32(plain.data() + 20);
      const int32_t length = GetInt32(plain.data() + 16);
      // Follows the reader's order of checks: version, sign of the length, room, empty payload,
      // and the digest last. A garbled header can break several at once, and only the first is
      // reported.
      expected = version > 2     ? EEncryptedFileError::kVersionTooNew
                 : length < 0    ? EEncryptedFileError::kNegativeLength
                 : length > 40   ? EEncryptedFileError::kLengthPastEnd
                 : length == 0   ? EEncryptedFileError::kEmptyPayload
                                 : EEncryptedFileError::kDigestMismatch;
      // Version 1 gets by with a wrong digest, so such damage could be read as good data.
      ASSERT_NE(1, version) << "pick another payload: this flip makes a version 1 header";
    }
    EXPECT_EQ(expected, Read());
  }
}

TEST_P(EncryptedFileTest, AFileOfAnotherKeyTextIsRefused) {
  ASSERT_TRUE(Write(Pattern(100, 12)));
  const fs::path keys = m_folder / "keys.conf";
  {
    // The inner scope closes the stream, so the text is in the file before Reload reads it.
    std::ofstream out(keys);
    out << "container.key_text = another container text\n";
  }
  fs::permissions(keys, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_EQ(EKeySettingsStatus::kLoaded, CKeySettings::Reload(keys.string().c_str()));
  const EEncryptedFileError result = Read();
  // The wrong key turns the header into noise, so the bytes decide which check stops it. The same
  // m_file was built under the default keys and has to follow the reload.
  EXPECT_TRUE(result == EEncryptedFileError::kVersionTooNew || result == EEncryptedFileError::kNegativeLength ||
              result == EEncryptedFileError::kLengthPastEnd || result == EEncryptedFileError::kDigestMismatch)
      << static_cast<int>(result);
}

TEST_P(EncryptedFileTest, RefusedKeySettingsFailReadsAndWrites) {
  ASSERT_TRUE(Write(Pattern(10, 13)));
  const Bytes before = FileBytes();
  const fs::path keys = m_folder / "keys.conf";
  {
    std::ofstream out(keys);
    out << "nonsense\n";
  }
  fs::permissions(keys, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_EQ(EKeySettingsStatus::kMalformed, CKeySettings::Reload(keys.string().c_str()));
  EXPECT_EQ(EEncryptedFileError::kKeysRefused, Read());
  EXPECT_FALSE(Write(Pattern(10, 14)));
  EXPECT_EQ(EEncryptedFileError::kKeysRefused, m_file.GetLastError());
  // A write refused for its keys must not have touched the file first.
  EXPECT_EQ(before, FileBytes());
}

TEST_P(EncryptedFileTest, BadArgumentsAndMissingFiles) {
  EXPECT_EQ(EEncryptedFileError::kNotFound, Read());
  m_path = (m_folder / "missing" / "folders" / "options.dat").string();
  EXPECT_EQ(EEncryptedFileError::kNotFound, Read());
  ASSERT_TRUE(Write(Pattern(4, 1))) << "missing folders are made";
  EXPECT_EQ(EEncryptedFileError::kNone, Read());
  m_path = (m_folder / "options.dat").string();

  m_path = m_folder.string();
  EXPECT_EQ(EEncryptedFileError::kCannotRead, Read());

  uint8_t byte = 1;
  EXPECT_FALSE(m_file.WriteFile("", &byte, 1));
  EXPECT_EQ(EEncryptedFileError::kBadArguments, m_file.GetLastError());
  EXPECT_FALSE(m_file.WriteFile((m_folder / "x").string().c_str(), nullptr, 1));
  EXPECT_EQ(EEncryptedFileError::kBadArguments, m_file.GetLastError());
  int32_t length = 7;
  // Nothing has created this file, yet the answer isn't kNotFound: arguments are judged before the
  // disk is.
  EXPECT_FALSE(m_file.ReadFile((m_folder / "x").string().c_str(), nullptr, &length));
  EXPECT_EQ(EEncryptedFileError::kBadArguments, m_file.GetLastError());
}

// Read refuses a file without payload as kEmptyPayload, so WriteFile must not make one. The
// pointer is valid in both calls, leaving the length as the only reason to refuse.
TEST_P(EncryptedFileTest, AZeroLengthWriteLeavesTheOldFileUntouched) {
  ASSERT_TRUE(Write(Pattern(30, 15)));
  const Bytes before = FileBytes();
  uint8_t byte = 0;
  EXPECT_FALSE(m_file.WriteFile(m_path.c_str(), &byte, 0));
  EXPECT_EQ(EEncryptedFileError::kBadArguments, m_file.GetLastError());
  EXPECT_FALSE(m_file.WriteFile(m_path.c_str(), &byte, -1));
  EXPECT_EQ(before, FileBytes());
}

// Regression: a failed write left the file emptied or partly written.
TEST_P(EncryptedFileTest, AnInterruptedWriteLeavesTheOldFileReadable) {
  const Bytes old = Pattern(300, 16);
  // Makes a 5024-byte image, so a disk that stops after 100 bytes stops in the middle of it.
  const Bytes next = Pattern(5000, 17);
  const struct {
    const char* name;
    void (*arm)();
  } faults[] = {
      {"write fails", [] { PlatformFileFaults::FailWrite(1); }},
      {"disk fills up", [] { PlatformFileFaults::StopAfterBytes(100); }},
      {"flush fails", [] { PlatformFileFaults::FailFlush(1); }},
      {"rename fails", [] { PlatformFileFaults::FailRename(1); }},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(Write(old));
    f.arm();
    EXPECT_FALSE(Write(next));
    EXPECT_EQ(EEncryptedFileError::kCannotWrite, m_file.GetLastError());
    PlatformFileFaults::Clear();
    Bytes back;
    ASSERT_EQ(EEncryptedFileError::kNone, Read(&back));
    EXPECT_EQ(old, back);
    // Only options.dat may be there; no-keys.conf is named in SetUp but not created.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()))
        << "a temporary file was left behind";
  }
  ASSERT_TRUE(Write(next));
  Bytes back;
  ASSERT_EQ(EEncryptedFileError::kNone, Read(&back));
  EXPECT_EQ(next, back);
}

TEST_P(EncryptedFileTest, DecodeImageNeverReadsOutsideIt) {
  // Heap images of every small size, so that the sanitizer sees any over-read.
  for (int64_t size = 0; size <= 80; ++size) {
    SCOPED_TRACE(size);
    // Exactly as large as the size passed on, so reading one byte too many leaves the allocation.
    auto image = std::make_unique<uint8_t[]>(static_cast<size_t>(size == 0 ? 1 : size));
    std::memset(image.get(), 0x5A, static_cast<size_t>(size));
    uint8_t* payload = image.get();
    int32_t length = 3;
    const EEncryptedFileError result = m_file.DecodeImage(image.get(), size, &payload, &length);
    // Sizes 32, 48, 64 and 80 are long enough and whole blocks, so for them the refusal must come
    // from what the fill bytes decrypt to.
    EXPECT_NE(EEncryptedFileError::kNone, result);
    EXPECT_EQ(nullptr, payload);
    EXPECT_EQ(0, length);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, EncryptedFileTest, testing::Values(Path::kTables, Path::kHardware),
                         [](const testing::TestParamInfo<Path>& path) {
                           return path.param == Path::kTables ? std::string("Tables") : std::string("Hardware");
                         });

}  // namespace
