#pragma once
// CCPServerOptions: the connection point server's options file
// ("QVCPServer.cfg" in its data folder), section "CPServer":
//   39  integer  port of the client listener (8107 when not 2 to 65534)
//   40  text     central server as "host:port" (default "<host>:8105")
//   41  text     this server's name at the central server
//   54  text     the link secret shared with the central server and the
//                data servers; never logged or sent
//   104 text     the address the client listener is given
//
// Thread safety: as COptions (its own lock guards the store).

#include <cstdint>
#include <string>

#include "foundation/Options.h"

inline constexpr int32_t kCPOptionClientPort = 39;
inline constexpr int32_t kCPOptionCentralServer = 40;
inline constexpr int32_t kCPOptionServerName = 41;
inline constexpr int32_t kCPOptionLinkSecret = 54;
inline constexpr int32_t kCPOptionListenAddress = 104;

inline constexpr const char* kCPServerOptionsSection = "CPServer";

class CCPServerOptions : public COptions {
 public:
  // Section "CPServer" current; no file path.
  CCPServerOptions();

  // The text of option id as UTF-8, empty when missing.
  [[nodiscard]] std::string GetText(int32_t id) const;
  bool SetText(int32_t id, const std::string& text);
  // Option id as an integer; fallback when missing.
  [[nodiscard]] int32_t GetNumber(int32_t id, int32_t fallback) const;
};
