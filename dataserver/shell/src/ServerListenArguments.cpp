/*
 * Splits a server's arguments into the listen address, the ports and the rest, which is handed
 * back in its original order. Ports are written through the pointers in the flag table, where -1
 * means not given yet, so the caller has to set them to -1 beforehand. A failure can leave an
 * earlier port or the address already written.
 */
#include "dataserver/shell/ServerListenArguments.h"

#include <charconv>

#include "foundation/ServerAndPort.h"

namespace {

bool ReadPort(const std::string& text, int32_t* port) {
  int32_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "80x" yields 80 without an error, and
  // only the end check refuses it.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Zero passes without asking IsValidPort. The sign is tested before the cast, as -1 would turn
  // into 4294967295.
  if (value != 0 && (value < 0 || !IsValidPort(static_cast<uint32_t>(value)))) return false;
  *port = value;
  return true;
}

int32_t* FindPortFlag(std::span<const CServerPortFlag> portFlags, const std::string& argument) {
  for (const CServerPortFlag& flag : portFlags) {
    if (argument == flag.name) return flag.port;
  }
  return nullptr;
}

}  // namespace

bool TakeServerListenArguments(std::span<const std::string> arguments, std::span<const CServerPortFlag> portFlags,
                               std::string* address, std::vector<std::string>* shellArguments, std::string* error) {
  address->clear();
  shellArguments->clear();
  error->clear();
  bool addressGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    int32_t* port = FindPortFlag(portFlags, argument);
    if (port == nullptr && argument != "--listen-address") {
      shellArguments->push_back(argument);
      continue;
    }
    // An empty value counts as a missing one.
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      *error = argument + " needs a value";
      return false;
    }
    const std::string& value = arguments[++i];
    if (port == nullptr) {
      if (addressGiven) {
        *error = argument + " is given twice";
        return false;
      }
      addressGiven = true;
      *address = value;
    } else if (*port != -1) {
      *error = argument + " is given twice";
      return false;
    } else if (!ReadPort(value, port)) {
      *error = argument + " needs a port: 0 or 2 to 65534";
      return false;
    }
  }
  return true;
}
