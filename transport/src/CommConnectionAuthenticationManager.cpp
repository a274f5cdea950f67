/*
 * Forms a digest from a connection text and a caller text, and checks a received digest by
 * computing the expected one and comparing. ComputeDigest takes the connection text from the owner
 * socket and works in the member block, while ComputeDigestWith is handed the text and uses a
 * local block; both end in DigestOfBlock. SetOwner must come first, since without an owner the
 * digest is empty and verification fails.
 */
#include "transport/CommConnectionAuthenticationManager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Checksum.h"
#include "foundation/KeySettings.h"
#include "foundation/MD5Checksum.h"
#include "transport/CommSocket.h"

namespace {

std::string NarrowText(CCoreString text) {
  const char* buffer = text.GetBuffer();
  return buffer != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

CCommConnectionAuthenticationManager::CCommConnectionAuthenticationManager() = default;

CCommConnectionAuthenticationManager::~CCommConnectionAuthenticationManager() { m_block.fill(0); }

void CCommConnectionAuthenticationManager::SetOwner(CCommSocket* owner) { m_owner = owner; }

CCoreString CCommConnectionAuthenticationManager::ComputeDigest(const CCoreString& callerText) {
  if (m_owner == nullptr) {
    return CCoreString();
  }
  // The connection name stands in for an empty caller text, so both ends must know the same name
  // to reach the same digest.
  const CCoreString text = callerText.IsEmpty() ? m_owner->GetConnectionName() : callerText;
  std::string connectionText = m_owner->GetHandshakeConnectionText();
  CCoreString digest = DigestOfBlock(m_block, connectionText, text);
  std::fill(connectionText.begin(), connectionText.end(), '\0');
  return digest;
}

bool CCommConnectionAuthenticationManager::VerifyDigest(const CCoreString& digest, const CCoreString& callerText) {
  if (digest.IsEmpty()) {
    return false;
  }
  const CCoreString expected = ComputeDigest(callerText);
  // An empty expected digest means that none could be formed, which must not count as a match.
  return !expected.IsEmpty() && NarrowText(expected) == NarrowText(digest);
}

CCoreString CCommConnectionAuthenticationManager::ComputeDigestWith(const std::string& connectionText,
                                                                   const CCoreString& callerText) {
  std::array<uint8_t, kWorkBlockSize> block{};
  return DigestOfBlock(block, connectionText, callerText);
}

CCoreString CCommConnectionAuthenticationManager::DigestOfBlock(std::array<uint8_t, kWorkBlockSize>& block,
                                                               const std::string& connectionText,
                                                               const CCoreString& callerText) {
  // The text and its NUL must fit, and a NUL inside it would cut it short.
  if (connectionText.empty() || connectionText.size() >= block.size() ||
      connectionText.find('\0') != std::string::npos) {
    return CCoreString();
  }
  // The checksum is ORed in below and the whole block is hashed, so leftovers behind the text
  // would change the digest.
  block.fill(0);
  std::memcpy(block.data(), connectionText.data(), connectionText.size());
  size_t used = connectionText.size();
  std::string caller = NarrowText(callerText);
  if (used + caller.size() < block.size()) {
    std::memcpy(block.data() + used, caller.data(), caller.size());
    used += caller.size();
  }
  std::fill(caller.begin(), caller.end(), '\0');
  // Taken over the used bytes before the loop alters them. The loop spreads it low byte first:
  // 0x11223344 ORs 0x44, 0x33, 0x22 and 0x11 into each group of four bytes.
  const uint32_t crc = UpdateCRC32(block.data(), used, kCRC32Start, false);
  for (size_t offset = 0; offset < block.size(); offset += 4) {
    block[offset] |= static_cast<uint8_t>(crc);
    block[offset + 1] |= static_cast<uint8_t>(crc >> 8);
    block[offset + 2] |= static_cast<uint8_t>(crc >> 16);
    block[offset + 3] |= static_cast<uint8_t>(crc >> 24);
  }
  CMD5ChecksumCalculator md5;
  const bool finished = md5.AddData(block.data(), kWorkBlockSize, false);
  block.fill(0);
  if (!finished || md5.GetDigestText().GetLength() != kDigestLength) {
    return CCoreString();
  }
  return md5.GetDigestText();
}
