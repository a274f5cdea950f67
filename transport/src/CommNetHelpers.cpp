#include "transport/CommNetHelpers.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "CommNetHelpersInternal.h"
#include "foundation/ServerAndPort.h"

namespace {

constexpr uint32_t kLoopbackNetwork = 0x7F000000u;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xFF000000u;
constexpr uint32_t kLoopbackAddress = 0x7F000001u;
constexpr uint32_t kHighestSocketPort = 65535;

std::string Text(const CCoreString& s) {
  CCoreString copy(s);
  return std::string(copy.GetBuffer());
}

std::string Dotted(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return text;
}

bool IsLoopback(uint32_t address) { return (address & kLoopbackMask) == kLoopbackNetwork; }

// Reads "a.b.c.d" from the start of text as four signed numbers, each with
// optional blanks and sign before it, the way "%ld.%ld.%ld.%ld" reads them.
// Anything after the fourth number is not looked at.
bool ReadFourNumbers(const std::string& text, int64_t numbers[4]) {
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') {
        return false;
      }
      ++i;
    }
    if (!ReadDecimalNumber(text, &i, &numbers[part])) {
      return false;
    }
  }
  return true;
}

}  // namespace

CCoreString ChooseLocalHostAddress(const std::vector<PlatformInterfaceAddress>& interfaces) {
  for (const PlatformInterfaceAddress& entry : interfaces) {
    if (entry.up && !entry.loopback && !IsLoopback(entry.address) && entry.address != 0) {
      return CCoreString(Dotted(entry.address).c_str());
    }
  }
  return CCoreString(Dotted(kLoopbackAddress).c_str());
}

bool IsInterfaceAddress(uint32_t address, const std::vector<PlatformInterfaceAddress>& interfaces) {
  return std::any_of(interfaces.begin(), interfaces.end(), [address](const PlatformInterfaceAddress& entry) {
    return entry.up && entry.address == address;
  });
}

bool ParseDottedAddress(const CCoreString& text, uint32_t* address) {
  *address = 0;
  const std::string value = Text(text);
  uint32_t result = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= value.size() || value[i] != '.') {
        return false;
      }
      ++i;
    }
    const size_t start = i;
    uint32_t number = 0;
    // Stops after three digits. In "1234.0.0.1" the 4 is then found where a dot must be, and the
    // text is refused.
    while (i < value.size() && value[i] >= '0' && value[i] <= '9' && i - start < 3) {
      number = number * 10 + static_cast<uint32_t>(value[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || number > 255 || (digits > 1 && value[start] == '0')) {
      return false;
    }
    result = (result << 8) | number;
  }
  if (i != value.size()) {
    return false;
  }
  *address = result;
  return true;
}

// The sockets used here need no start or stop; both calls succeed so that callers can keep them in
// pairs.
bool StartWinsock() { return true; }

bool StopWinsock() { return true; }

bool IsDottedAddress(const CCoreString& text) {
  uint32_t address = 0;
  return ParseDottedAddress(text, &address);
}

bool IsUsableAddress(CCoreString text) {
  int64_t numbers[4] = {0, 0, 0, 0};
  if (!ReadFourNumbers(Text(text), numbers)) {
    return false;
  }
  if (numbers[0] != 0) {
    return numbers[0] != 127;
  }
  return numbers[1] != 0 || numbers[2] != 0 || numbers[3] != 0;
}

// Port 0 passes. A port above 65535 is refused before the cast to 16 bits, which would turn 65536
// into 0. When a name has several addresses, the first is taken.
bool FillSocketAddress(const CCoreString& text, PlatformIPv4SocketAddress* address, uint32_t port) {
  *address = PlatformIPv4SocketAddress();
  if (port > kHighestSocketPort) {
    PlatformSetLastSocketError(kWsaEInval);
    return false;
  }
  std::vector<uint32_t> addresses;
  if (!PlatformResolveIPv4(Text(text), &addresses)) {
    return false;
  }
  address->address = addresses.front();
  address->port = static_cast<uint16_t>(port);
  return true;
}

CCoreString FormatHostAddress(const std::vector<uint32_t>& addresses) {
  return addresses.empty() ? CCoreString() : CCoreString(Dotted(addresses.front()).c_str());
}

CCoreString GetLocalHostName() {
  std::string name;
  return PlatformGetHostName(&name) ? CCoreString(name.c_str()) : CCoreString();
}

CCoreString GetLocalHostAddress() {
  std::vector<PlatformInterfaceAddress> interfaces;
  if (!PlatformGetInterfaceAddresses(&interfaces)) {
    // An unreadable list counts as an empty one, so the answer falls back to 127.0.0.1.
    interfaces.clear();
  }
  return ChooseLocalHostAddress(interfaces);
}

CCoreString ResolveHostAddress(CCoreString host) {
  std::vector<uint32_t> addresses;
  const std::string name = Text(host);
  if (name.empty() || !PlatformResolveIPv4(name, &addresses)) {
    return CCoreString();
  }
  return FormatHostAddress(addresses);
}

// Unlike IsThisComputerHost, this refuses an empty text and accepts loopback addresses. Names are
// only compared with the host name, without case, and are not resolved.
bool IsLocalMachineAddress(const CCoreString& text) {
  if (text.IsEmpty()) {
    return false;
  }
  uint32_t address = 0;
  if (ParseDottedAddress(text, &address)) {
    // Loopback addresses always belong to this computer: servers and tests
    // that listen on 127.0.0.1 must pass the idle check.
    if (IsLoopback(address)) {
      return true;
    }
    if (!IsUsableAddress(text)) {
      return false;
    }
    std::vector<PlatformInterfaceAddress> interfaces;
    return PlatformGetInterfaceAddresses(&interfaces) && IsInterfaceAddress(address, interfaces);
  }
  CCoreString hostName = GetLocalHostName();
  if (hostName.IsEmpty()) {
    return false;
  }
  CCoreString candidate(text);
  return candidate.CompareNoCase(hostName) == 0;
}

// An inherited level fills in or raises a lower own level: own 0 with inherited 1 gives 1, own 1
// with 2 gives 2, and own 3 with 2 stays 3. An inherited 3 wins over every own level, and other
// inherited values change nothing.
int32_t CombineInheritedLevel(int32_t ownLevel, int32_t inheritedLevel) {
  switch (inheritedLevel) {
    case 1:
      return ownLevel == 0 ? 1 : ownLevel;
    case 2:
      return ownLevel == 0 || ownLevel == 1 ? 2 : ownLevel;
    case 3:
      return 3;
    default:
      return ownLevel;
  }
}

// An empty text means this computer. The cheap name comparison comes first, and a name is resolved
// only when it differs. One matching address among several is enough.
bool IsThisComputerHost(const CCoreString& text) {
  if (text.IsEmpty()) {
    return true;
  }
  CCoreString hostName = GetLocalHostName();
  CCoreString candidate(text);
  if (!hostName.IsEmpty() && candidate.CompareNoCase(hostName) == 0) {
    return true;
  }
  std::vector<uint32_t> addresses;
  uint32_t address = 0;
  if (ParseDottedAddress(text, &address)) {
    addresses.push_back(address);
  } else if (!PlatformResolveIPv4(Text(text), &addresses)) {
    return false;
  }
  std::vector<PlatformInterfaceAddress> interfaces;
  if (!PlatformGetInterfaceAddresses(&interfaces)) {
    return false;
  }
  // A loopback address names every computer, so it never tells that the
  // host is this one.
  return std::any_of(addresses.begin(), addresses.end(), [&interfaces](uint32_t each) {
    return !IsLoopback(each) && IsInterfaceAddress(each, interfaces);
  });
}
