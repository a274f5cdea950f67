#pragma once
// Text helpers of the central server's lists. Names are kept as UTF-8
// (std::string): a text read from a file or a peer in UTF-16 is converted
// whole, never narrowed character by character, so that two names that
// differ only outside ASCII stay two names. Names compare ignoring the case
// of ASCII letters.
//
// Thread safety: pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CoreString.h"

// True when a and b are equal ignoring the case of ASCII letters.
[[nodiscard]] bool CentralServerNamesEqual(std::string_view a, std::string_view b);

// Cuts text at every separator, left to right, appending each piece before a
// separator (empty pieces too) to *pieces; the rest after the last separator
// is appended when not empty. True when *pieces is not empty afterwards.
// REQUIRES: separator is not empty.
bool SplitTextAtSeparator(std::string_view text, std::string_view separator, std::vector<std::string>* pieces);

// Lower-cased (ASCII), every run of blanks made one blank; empty stays empty.
[[nodiscard]] std::string NormaliseServerName(std::string_view name);

