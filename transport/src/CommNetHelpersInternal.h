#pragma once
// The choices of CommNetHelpers that depend on this computer's interfaces,
// apart from the reading of them, so that tests can give any list.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Network.h"

// The first address that is up and not a loopback, else 127.0.0.1.
[[nodiscard]] CCoreString ChooseLocalHostAddress(const std::vector<PlatformInterfaceAddress>& interfaces);

// True when the usable, dotted address is one of the interfaces that are up.
[[nodiscard]] bool IsInterfaceAddress(uint32_t address, const std::vector<PlatformInterfaceAddress>& interfaces);

// The address of a text IsDottedAddress accepts; false for any other text.
[[nodiscard]] bool ParseDottedAddress(const CCoreString& text, uint32_t* address);
