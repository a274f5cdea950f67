#pragma once
// CCentralServerOptions: the central server's options file
// ("QVCentralServer.cfg" in its data folder), section "CentralServer": the
// addresses of its two listeners, the administrator accounts, the link
// secret of the connection point servers and the system-wide options.
//
// Thread safety: as COptions; the server object loads it at start-up, the
// administrator manager saves it under its own lock.

#include <cstdint>
#include <string>

#include "foundation/Options.h"

inline constexpr int32_t kCentralOptionCPListenerAddress = 42;
inline constexpr int32_t kCentralOptionAdminListenerAddress = 43;
inline constexpr int32_t kCentralOptionAdministrators = 44;
inline constexpr int32_t kCentralOptionLinkSecret = 54;
inline constexpr int32_t kCentralOptionAdminListenerHost = 103;

inline constexpr const char* kCentralServerOptionsSection = "CentralServer";

class CCentralServerOptions : public COptions {
 public:
  // Section "CentralServer" current; no file path.
  CCentralServerOptions();

  // The text of option id, empty when missing.
  [[nodiscard]] std::string GetText(int32_t id) const;
  bool SetText(int32_t id, const std::string& text);

  // Removes every entry of the string map id of the current section; false
  // when it has none.
  bool ClearStringMap(int32_t id);
};
