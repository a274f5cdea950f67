/*
 * Strict readers for short texts: one cuts lines into key and value pairs, the other turns digits
 * into a number. Both give up at the first fault; the splitter then leaves its list empty, while
 * the number reader leaves its result unwritten.
 */
#include "KeyValueLines.h"

#include <algorithm>

bool PlatformSplitKeyValueLines(std::string_view text, std::vector<std::pair<std::string, std::string>>* out) {
  out->clear();
  // With this check passed, the search for a line end below cannot miss. Empty text succeeds with
  // no pairs.
  if (!text.empty() && text.back() != '\n') {
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The first separator splits, so "a = b = c" gives key "a" and value "b = c".
    const size_t separator = line.find(" = ");
    if (separator == std::string_view::npos || separator == 0) {
      out->clear();
      return false;
    }
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    std::string key(line.substr(0, separator));
    if (control || std::any_of(out->begin(), out->end(), [&key](const auto& entry) { return entry.first == key; })) {
      out->clear();
      return false;
    }
    out->emplace_back(std::move(key), std::string(line.substr(separator + 3)));
  }
  return true;
}

bool PlatformParseDecimal(std::string_view text, uint64_t max, uint64_t* out) {
  // The greatest uint64_t, 18446744073709551615, has 20 digits; leading zeros count too.
  if (text.empty() || text.size() > 20) {
    return false;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}
