#pragma once
// The graphical client's numbered texts: captions, status texts and
// messages of the shell, with the framework's own (kGuiFrameworkStrings).
// RegisterClientStrings makes them the program's string table; tests call it
// too.
//
// Thread safety: constant data; RegisterClientStrings at start-up.

#include <cstdint>

#include "foundation/CoreString.h"

inline constexpr int32_t kStringClientTitle = 1000;
inline constexpr int32_t kStringConnectionLost = 8192;
inline constexpr int32_t kStringDatabaseOffline = 8217;
inline constexpr int32_t kStringMoveStatus = 8765;
inline constexpr int32_t kStringRefreshing = 8769;
inline constexpr int32_t kStringFileStatus = 8770;
inline constexpr int32_t kStringOneFile = 8771;
inline constexpr int32_t kStringFiles = 8772;
inline constexpr int32_t kStringProjectStatus = 8773;
inline constexpr int32_t kStringUserStatus = 8774;
inline constexpr int32_t kStringNotLoggedIn = 8775;
inline constexpr int32_t kStringGroupChangeSets = 8568;
inline constexpr int32_t kStringGroupProjectsAndFiles = 8570;

// Replaces the program's string table with the client's.
void RegisterClientStrings();

// Text id of the program's table; empty when missing.
[[nodiscard]] CCoreString ClientText(int32_t id);
