#pragma once
// CCommConnectionAuthenticationManager: computes and checks the digest that
// opens every connection (the handshake of CCommSocket). The digest proves
// that the peer knows the installation's fixed connection text (the key
// setting handshake.connection_text) without sending it. Every socket holds
// one; nothing else uses it.
//
// Digest of a caller text, over a 120-byte work block:
//   1. the block is zeroed and the connection text copied to its start;
//   2. when connection text and caller text together stay below 120
//      characters, the caller text follows the connection text directly
//      (one joined text), otherwise the block keeps the connection text;
//   3. the CRC-32 of the text in the block is ORed into each of the 30
//      little-endian 32-bit words of the block;
//   4. the result is the MD5 of all 120 bytes, as 32 lower-case hexadecimal
//      characters.
// The block is zeroed again after use; the connection text is never kept.
//
// Thread safety: one digest computation at a time per object (each socket
// runs its handshake on one thread at a time). ComputeDigestWith is a pure
// function.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/CoreString.h"

class CCommSocket;

class CCommConnectionAuthenticationManager {
 public:
  static constexpr int32_t kWorkBlockSize = 120;
  static constexpr int32_t kDigestLength = 32;

  CCommConnectionAuthenticationManager();
  virtual ~CCommConnectionAuthenticationManager();

  CCommConnectionAuthenticationManager(const CCommConnectionAuthenticationManager&) = delete;
  CCommConnectionAuthenticationManager& operator=(const CCommConnectionAuthenticationManager&) = delete;

  // The socket whose connection name and connection text are used.
  // REQUIRES: owner outlives this object.
  void SetOwner(CCommSocket* owner);

  // The digest of callerText (of the owner's connection name when empty);
  // empty when there is no owner, the owner has no connection text (the
  // key settings were refused) or MD5 fails.
  [[nodiscard]] CCoreString ComputeDigest(const CCoreString& callerText);
  // True when digest is not empty and equals ComputeDigest(callerText).
  [[nodiscard]] bool VerifyDigest(const CCoreString& digest, const CCoreString& callerText);

  // The digest of callerText under connectionText, as described above;
  // empty for an empty or over-long connection text or when MD5 fails.
  [[nodiscard]] static CCoreString ComputeDigestWith(const std::string& connectionText,
                                                     const CCoreString& callerText);

 private:
  [[nodiscard]] static CCoreString DigestOfBlock(std::array<uint8_t, kWorkBlockSize>& block,
                                                 const std::string& connectionText, const CCoreString& callerText);

  CCommSocket* m_owner = nullptr;
  std::array<uint8_t, kWorkBlockSize> m_block{};
};
