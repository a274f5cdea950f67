/*
 * Gives the block list check its default resolver, which passes each name to the platform's IPv4
 * lookup and returns its result unchanged.
 */
#include "transport/CommRBLResolver.h"

#include "platform/Network.h"

namespace {

class CPlatformRBLResolver final : public CCommRBLResolver {
 public:
  bool ResolveIPv4(const CCoreString& name, std::vector<uint32_t>* addresses) override {
    CCoreString copy(name);
    return PlatformResolveIPv4(copy.GetBuffer(), addresses);
  }
};

}  // namespace

std::unique_ptr<CCommRBLResolver> CreatePlatformRBLResolver() { return std::make_unique<CPlatformRBLResolver>(); }
