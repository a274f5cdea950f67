/*
 * Splits and joins "name:port" text and checks port numbers.
 */
#include "foundation/ServerAndPort.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr uint32_t kLowestPort = 2;
constexpr uint32_t kHighestPort = 65534;

}  // namespace

// Parses like C's atoi from *position: leading white space, an optional sign, then digits. On
// success *position is just past the last digit; on failure neither output changes.
bool ReadDecimalNumber(const std::string& text, size_t* position, int64_t* value) {
  size_t i = *position;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    return false;
  }
  int64_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capped at 2^40, so a long digit run cannot overflow and still lies outside the 32-bit range
    // that SplitServerAndPort accepts.
    number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t{1} << 40);
  }
  *position = i;
  *value = negative ? -number : number;
  return true;
}

// Both ends are valid: 2 and 65534 pass, 1 and 65535 do not.
bool IsValidPort(uint32_t port) { return port >= kLowestPort && port <= kHighestPort; }

// A false result may still fill the outputs: "host:1" gives the name "host" and port 1 but fails
// the port check. Empty text leaves both untouched.
bool SplitServerAndPort(const CCoreString& text, CCoreString* name, int32_t* port) {
  CCoreString copy(text);
  const std::string value = copy.GetBuffer();
  if (value.empty()) {
    return false;
  }
  *name = CCoreString();
  *port = 0;
  const size_t colon = value.find(':');
  if (colon == std::string::npos) {
    return false;
  }
  *name = CCoreString(value.substr(0, colon).c_str());
  int64_t number = 0;
  size_t position = colon + 1;
  if (!ReadDecimalNumber(value, &position, &number) || number < INT32_MIN || number > INT32_MAX) {
    return false;
  }
  *port = static_cast<int32_t>(number);
  return number >= 0 && IsValidPort(static_cast<uint32_t>(number));
}

CCoreString JoinServerAndPort(const CCoreString& name, int32_t port) {
  CCoreString copy(name);
  const std::string text = std::string(copy.GetBuffer()) + ":" + std::to_string(port);
  return CCoreString(text.c_str());
}
