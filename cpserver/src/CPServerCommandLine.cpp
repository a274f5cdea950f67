#include "cpserver/CPServerCommandLine.h"

#include <charconv>

#include "foundation/ServerAndPort.h"

namespace {

bool ReadPort(const std::string& text, int32_t* port) {
  int32_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (value != 0 && (value < 0 || !IsValidPort(static_cast<uint32_t>(value)))) return false;
  *port = value;
  return true;
}

}  // namespace

bool ParseCPServerArguments(std::span<const std::string> arguments, CPServerListenOverrides* overrides,
                            std::vector<std::string>* shellArguments, std::string* error) {
  *overrides = CPServerListenOverrides();
  shellArguments->clear();
  error->clear();
  bool addressGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument != "--port" && argument != "--listen-address") {
      shellArguments->push_back(argument);
      continue;
    }
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      *error = argument + " needs a value";
      return false;
    }
    const std::string& value = arguments[++i];
    if (argument == "--listen-address") {
      if (addressGiven) {
        *error = argument + " is given twice";
        return false;
      }
      addressGiven = true;
      overrides->address = value;
    } else if (overrides->port != -1) {
      *error = argument + " is given twice";
      return false;
    } else if (!ReadPort(value, &overrides->port)) {
      *error = argument + " needs a port: 0 or 2 to 65534";
      return false;
    }
  }
  return true;
}

const char* GetCPServerCommandLineUsage() { return "[--port N] [--listen-address A]"; }
