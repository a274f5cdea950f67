#pragma once
// Texts of the connection point server: kept as UTF-8 (std::string) inside
// the server; a text that arrives wide (UTF-16) from a peer or a file is
// turned into UTF-8 first, so that a name compares alike in either width.
//
// Thread safety: pure functions; any thread.

#include <string>
#include <string_view>

#include "foundation/CoreString.h"

// UTF-8 of text in either width; empty for an empty or unreadable text.
[[nodiscard]] std::string CPServerToUtf8(CCoreString text);
// A narrow CCoreString holding the UTF-8 bytes of text.
[[nodiscard]] CCoreString CPServerFromUtf8(std::string_view text);
