#pragma once
// The four TCP ports the programs of the system listen on and connect to
// unless their options name others: the central server's listener for
// connection point servers and its listener for administrators, the
// connection point server's listener for clients, and the data server's
// listener for connection point servers.
//
// Thread safety: constants only.

#include <cstdint>

inline constexpr int32_t kDefaultCentralConnectionPointPort = 8105;
inline constexpr int32_t kDefaultCentralAdministratorPort = 8106;
inline constexpr int32_t kDefaultConnectionPointClientPort = 8107;
inline constexpr int32_t kDefaultDataServerPort = 8108;
