/*
 * Asks block lists over name lookups whether a peer address is listed. IsListed copies the zones,
 * reverses the address and queries one zone after another until the first hit. The lock guards
 * only the switch and the zones; lookups run outside it, so a slow answer does not hold up changes
 * to the settings. An address that cannot be resolved, is exempt or gets no answer counts as not
 * listed.
 */
#include "transport/CommRBLManager.h"

#include <cstdio>

#include "CommNetHelpersInternal.h"
#include "transport/CommNetHelpers.h"

namespace {

struct AddressRange {
  uint32_t network;
  uint32_t mask;
};

// Loopback, the private networks and the unspecified address: peers on
// them are local, and a block list knows nothing of them.
constexpr AddressRange kExemptRanges[] = {
    {0x7F000000u, 0xFF000000u},  // 127.0.0.0/8
    {0x0A000000u, 0xFF000000u},  // 10.0.0.0/8
    {0xAC100000u, 0xFFF00000u},  // 172.16.0.0/12
    {0xC0A80000u, 0xFFFF0000u},  // 192.168.0.0/16
    {0x00000000u, 0xFFFFFFFFu},  // 0.0.0.0
};

constexpr uint32_t kFirstListedAnswer = 0x7F000002u;  // 127.0.0.2
constexpr uint32_t kLastListedAnswer = 0x7F000008u;   // 127.0.0.8

}  // namespace

CCommRBLManager::CCommRBLManager() : CCommRBLManager(nullptr) {}

// A null resolver is replaced by the platform's, so m_resolver can be used without a check.
CCommRBLManager::CCommRBLManager(std::unique_ptr<CCommRBLResolver> resolver)
    : m_resolver(resolver ? std::move(resolver) : CreatePlatformRBLResolver()) {}

CCommRBLManager::~CCommRBLManager() = default;

void CCommRBLManager::SetEnabled(bool enabled) {
  CCoreLockGuard guard(m_lock);
  m_enabled = enabled;
}

bool CCommRBLManager::IsEnabled() const {
  CCoreLockGuard guard(m_lock);
  return m_enabled;
}

bool CCommRBLManager::AddZone(const CCoreString& zone) {
  if (zone.IsEmpty()) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  m_zones.push_back(zone);
  return true;
}

void CCommRBLManager::RemoveAllZones() {
  CCoreLockGuard guard(m_lock);
  m_zones.clear();
}

std::vector<CCoreString> CCommRBLManager::GetZones() const {
  CCoreLockGuard guard(m_lock);
  return m_zones;
}

// IsListed checks the switch again under the lock, so turning it off between the two calls still
// allows the address.
bool CCommRBLManager::IsAllowed(const CCoreString& address) { return !IsEnabled() || !IsListed(address); }

bool CCommRBLManager::IsListed(const CCoreString& address) {
  std::vector<CCoreString> zones;
  {
    CCoreLockGuard guard(m_lock);
    if (!m_enabled) {
      return false;
    }
    zones = m_zones;
  }
  if (zones.empty() || address.IsEmpty()) {
    return false;
  }
  CCoreString reversed;
  if (!ReverseAddress(address, &reversed)) {
    return false;
  }
  for (const CCoreString& zone : zones) {
    if (QueryZone(zone, reversed)) {
      return true;
    }
  }
  return false;
}

bool CCommRBLManager::IsListedAnswer(uint32_t address) {
  return address >= kFirstListedAnswer && address <= kLastListedAnswer;
}

bool CCommRBLManager::IsExemptAddress(uint32_t address) {
  for (const AddressRange& range : kExemptRanges) {
    if ((address & range.mask) == range.network) {
      return true;
    }
  }
  return false;
}

bool CCommRBLManager::ReverseAddress(const CCoreString& address, CCoreString* reversed) {
  *reversed = CCoreString();
  uint32_t value = 0;
  if (!ParseDottedAddress(address, &value)) {
    // A host name stands for its first address.
    std::vector<uint32_t> addresses;
    if (!m_resolver->ResolveIPv4(address, &addresses) || addresses.empty()) {
      return false;
    }
    value = addresses.front();
  }
  if (IsExemptAddress(value)) {
    return false;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", value & 0xFFu, (value >> 8) & 0xFFu, (value >> 16) & 0xFFu,
                (value >> 24) & 0xFFu);
  *reversed = text;
  return true;
}

// Looks up the reversed address in front of the zone name. Only the first answer is judged.
bool CCommRBLManager::QueryZone(const CCoreString& zone, const CCoreString& reversed) {
  CCoreString name = reversed;
  name += ".";
  name += zone;
  std::vector<uint32_t> answers;
  if (!m_resolver->ResolveIPv4(name, &answers) || answers.empty()) {
    return false;
  }
  return IsListedAnswer(answers.front());
}
