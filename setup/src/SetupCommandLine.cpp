/*
 * Turns the argument list into options, a command word and the command's own arguments, and cuts
 * the packed text of an install into its fields. Option parsing stops at the first argument that
 * does not begin with "--"; what follows is passed on uninterpreted. The install fields are drawn
 * one after another from a single shrinking string, so the order of the calls is the order of the
 * fields.
 */
#include "setup/SetupCommandLine.h"

#include <cstdlib>

namespace {

constexpr const char* kFieldSeparator = "|||";

// Ties an option name to the member that receives its value, so another text option needs only a
// row in the table.
struct OptionRow {
  const char* name;
  std::string CSetupOptions::*text;
};

constexpr OptionRow kTextOptions[] = {
    {"--data-dir", &CSetupOptions::dataRoot},
    {"--registry", &CSetupOptions::registry},
    {"--listen-address", &CSetupOptions::listenAddress},
    {"--service-account", &CSetupOptions::serviceAccount},
    {"--credentials-file", &CSetupOptions::credentialsFile},
};

}  // namespace

bool ParseSetupCommandLine(const std::vector<std::string>& arguments, CSetupCommandLine* out, std::string* problem) {
  *out = CSetupCommandLine();
  problem->clear();
  size_t i = 0;
  while (i < arguments.size() && arguments[i].rfind("--", 0) == 0) {
    const std::string& option = arguments[i];
    if (option == "--systemd") {
      out->options.systemd = true;
      ++i;
      continue;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : kTextOptions) {
      if (option == candidate.name) row = &candidate;
    }
    if (row == nullptr) {
      *problem = "unknown option " + option;
      return false;
    }
    // The value is taken as it stands, even when it begins with "--".
    if (i + 1 >= arguments.size()) {
      *problem = option + " needs a value";
      return false;
    }
    out->options.*(row->text) = arguments[i + 1];
    i += 2;
  }
  // Without a command word the parse still succeeds and leaves the command empty.
  if (i < arguments.size()) {
    out->command = arguments[i];
    out->arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
  }
  return true;
}

// Takes the first field off the front of rest: "a|||b" returns "a" and leaves "b". Without a
// separator the whole text is returned and rest becomes empty, so later calls give empty fields.
std::string SplitInstallField(std::string* rest) {
  const size_t at = rest->find(kFieldSeparator);
  std::string field;
  if (at == std::string::npos) {
    field.swap(*rest);
    return field;
  }
  field = rest->substr(0, at);
  // The 3 is the length of kFieldSeparator; the two must change together.
  rest->erase(0, at + 3);
  return field;
}

std::string RemoveDoubleQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

CSetupInstallFields ParseInstallFields(const std::string& joined) {
  std::string rest = joined;
  CSetupInstallFields fields;
  fields.serverFolder = RemoveDoubleQuotes(SplitInstallField(&rest));
  fields.databaseFolder = RemoveDoubleQuotes(SplitInstallField(&rest));
  fields.databaseName = RemoveDoubleQuotes(SplitInstallField(&rest));
  fields.userName = RemoveDoubleQuotes(SplitInstallField(&rest));
  fields.userFullName = RemoveDoubleQuotes(SplitInstallField(&rest));
  // Taken without RemoveDoubleQuotes, because a double quote may be part of the password.
  fields.userPassword = SplitInstallField(&rest);
  fields.further1 = RemoveDoubleQuotes(SplitInstallField(&rest));
  fields.further2 = RemoveDoubleQuotes(SplitInstallField(&rest));
  const std::string flag = RemoveDoubleQuotes(SplitInstallField(&rest));
  // "%ld": leading blanks, a sign and digits; no digits reads as nothing.
  if (!flag.empty()) {
    char* end = nullptr;
    const long value = std::strtol(flag.c_str(), &end, 10);
    // When no digits were read, end still equals the start and the field keeps its default.
    // Otherwise "0" clears the flag, and "7" sets it just as "1" does.
    if (end != flag.c_str()) fields.demonstration = value != 0;
  }
  return fields;
}

// Puts one blank between arguments and adds no quotes: {"a", "b c"} gives "a b c".
std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
  }
  return joined;
}
