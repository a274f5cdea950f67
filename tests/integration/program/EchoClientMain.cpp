// qv_echo_client PORT COUNT SEED: connects to the loopback echo server on
// 127.0.0.1:PORT, authenticates, runs COUNT checked echo transactions of
// the workload of SEED and prints "checked N transactions". Exits with 0
// when every reply was right, 1 at the first wrong or missing one (told on
// standard error), 2 for bad arguments or key settings.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "foundation/KeySettings.h"
#include "integration/EchoTransaction.h"
#include "integration/EchoWorkload.h"
#include "integration/LoopbackEchoClient.h"
#include "transport/CommTransactionContextManager.h"

namespace {

template <typename T>
bool ParseNumber(const char* text, T* value) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, *value);
  return error == std::errc() && stop == end;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  int64_t count = 0;
  uint64_t seed = 0;
  if (argc != 4 || !ParseNumber(argv[1], &port) || !ParseNumber(argv[2], &count) || !ParseNumber(argv[3], &seed) ||
      count < 0) {
    std::cerr << "usage: qv_echo_client PORT COUNT SEED" << std::endl;
    return 2;
  }
  if (CKeySettings::Get() == nullptr) {
    std::cerr << "qv_echo_client: " << CKeySettings::GetLoadError() << std::endl;
    return 2;
  }
  CCommTransactionContextManager manager;
  CLoopbackEchoClient client(manager);
  if (!client.Connect(port)) {
    std::cerr << "qv_echo_client: cannot connect to 127.0.0.1:" << port << std::endl;
    return 1;
  }
  CEchoWorkload workload(seed);
  for (int64_t i = 0; i < count; ++i) {
    const CEchoWorkload::Request request = workload.Next();
    std::string error;
    if (!client.Exchange(kEchoCheckedType, request.payload, request.encoded, &error)) {
      std::cerr << "qv_echo_client: transaction " << i << " (" << request.payload.size() << " bytes, "
                << (request.encoded ? "encoded" : "unencoded") << "): " << error << std::endl;
      return 1;
    }
  }
  client.Close();
  std::cout << "checked " << count << " transactions" << std::endl;
  return 0;
}
