#pragma once
// "key = value" lines, as the service registry's entry and status files
// hold them. Thread-safe (no state).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Splits text into its lines' keys and values. False when a line is not
// "key = value", when a key or value holds a control character, when a
// key is repeated or when the text does not end with a line end.
// REQUIRES: out is not null.
[[nodiscard]] bool PlatformSplitKeyValueLines(std::string_view text,
                                              std::vector<std::pair<std::string, std::string>>* out);

// A decimal number of at most max; false for anything else.
[[nodiscard]] bool PlatformParseDecimal(std::string_view text, uint64_t max, uint64_t* out);
