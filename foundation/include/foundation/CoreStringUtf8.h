#pragma once
// CCoreString as UTF-8 and back, for code that keeps its texts as UTF-8
// (std::string): the servers' names, the command line's paths, the merge
// engines' entity names. A wide text is converted whole rather than
// narrowed, so two texts that differ only outside ASCII stay two texts.
//
// Thread safety: pure functions; any thread.

#include <string>
#include <string_view>

#include "foundation/CoreString.h"

// The UTF-8 of text in either width; empty for an empty text.
[[nodiscard]] std::string CoreStringToUtf8(const CCoreString& text);

// A narrow CCoreString holding the UTF-8 bytes of text, up to its first NUL.
[[nodiscard]] CCoreString CoreStringFromUtf8(std::string_view text);
