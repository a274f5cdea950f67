#pragma once
// CTestHostResolver: the host names a test knows, installed as the process's
// resolver for the scope of the object (PlatformSetHostResolver), so that a
// host-name case never sends a query beyond this machine. A name it was not
// given does not resolve (kWsaHostNotFound); numeric texts go on through the
// system, which reads them without asking anyone.
//
// Thread safety: make and destroy it on one thread, once nothing resolves
// through it any more; Add before the code under test runs; Resolve and
// GetQuestionCount may run on any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Network.h"

class CTestHostResolver final : public CPlatformHostResolver {
 public:
  CTestHostResolver() { PlatformSetHostResolver(this); }
  ~CTestHostResolver() override { PlatformSetHostResolver(nullptr); }
  CTestHostResolver(const CTestHostResolver&) = delete;
  CTestHostResolver& operator=(const CTestHostResolver&) = delete;

  // host resolves to address (host order) from now on.
  void Add(const std::string& host, uint32_t address) { m_names[host].push_back(address); }

  bool Resolve(const std::string& host, std::vector<uint32_t>* addresses) override {
    m_questions.fetch_add(1);
    addresses->clear();
    const auto found = m_names.find(host);
    if (found == m_names.end()) {
      PlatformSetLastSocketError(kWsaHostNotFound);
      return false;
    }
    *addresses = found->second;
    return true;
  }

  // How many names were asked for.
  [[nodiscard]] int32_t GetQuestionCount() const { return m_questions.load(); }

 private:
  std::map<std::string, std::vector<uint32_t>> m_names;
  std::atomic<int32_t> m_questions{0};
};
