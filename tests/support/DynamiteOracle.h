#pragma once
// Debian's libdynamite, an independent decoder of the implode format's
// binary literal mode, behind a small interface. Tests use it as the oracle
// that our coder writes the real format; the compression benchmark measures
// it beside ours. Never linked into a library or program.
//
// Thread safety: each call is independent.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class DynamiteOutcome {
  kExpanded,
  kNotImplemented,  // ASCII literal mode, which libdynamite does not decode
  kFailed,
};

// Expands the stream of size bytes at data into *output (cleared first).
// *output holds the expansion only on kExpanded.
[[nodiscard]] DynamiteOutcome DynamiteExpand(const uint8_t* data, size_t size, std::vector<uint8_t>* output);
