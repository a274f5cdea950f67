#pragma once
// CCommRBLResolver: where the DNS block-list check (CCommRBLManager) sends
// its name look-ups: the A records of a block-list query name, and the
// address of a peer given by host name. The default asks the system's
// resolver; tests give their own, so that they never touch the network.
//
// Thread safety: an implementation must allow calls from any thread; the
// system resolver does.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CCommRBLResolver {
 public:
  virtual ~CCommRBLResolver() = default;

  // The IPv4 addresses of name, first record first, into *addresses
  // (emptied first). False when the name does not resolve.
  // REQUIRES: addresses is not null.
  [[nodiscard]] virtual bool ResolveIPv4(const CCoreString& name, std::vector<uint32_t>* addresses) = 0;
};

// The system's resolver (PlatformResolveIPv4). The caller owns the result.
[[nodiscard]] std::unique_ptr<CCommRBLResolver> CreatePlatformRBLResolver();
