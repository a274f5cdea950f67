#pragma once
// The setup tool's command line: "QVSetupTool [options] command [argument
// ...]". Options stand before the command word, the first argument that does
// not begin with "--"; everything after it is the command's, "--x" included.
// The "/install" arguments, joined with single blanks, hold nine fields
// separated by "|||".
//
// Thread safety: plain functions and values.

#include <cstdint>
#include <string>
#include <vector>

struct CSetupOptions {
  // Empty: the defaults (GetCommonDataFolder, the registry's default, the
  // servers' own addresses, the caller, <data root>credentials.txt).
  std::string dataRoot;
  std::string registry;
  std::string listenAddress;
  std::string serviceAccount;
  std::string credentialsFile;
  bool systemd = false;
};

struct CSetupCommandLine {
  CSetupOptions options;
  // Empty when there is none.
  std::string command;
  std::vector<std::string> arguments;
};

// False for an unknown option or one without its value (*problem says
// which). REQUIRES: out and problem are not null.
[[nodiscard]] bool ParseSetupCommandLine(const std::vector<std::string>& arguments, CSetupCommandLine* out,
                                         std::string* problem);

struct CSetupInstallFields {
  std::string serverFolder;
  std::string databaseFolder;
  // Demonstration: the archive's file name in the server folder.
  std::string databaseName;
  std::string userName;
  std::string userFullName;
  // Kept as given: its double quotes stay.
  std::string userPassword;
  std::string further1;
  std::string further2;
  bool demonstration = true;
};

// Cuts the next field of *rest at the next "|||": the text before it, the
// rest after it; without one the whole rest, and *rest becomes empty.
[[nodiscard]] std::string SplitInstallField(std::string* rest);
// Every double quote of text removed.
[[nodiscard]] std::string RemoveDoubleQuotes(const std::string& text);
// The nine fields of the joined text. Field 9 is read as a decimal number
// (its leading digits): empty counts as 1, 0 clears the demonstration flag.
[[nodiscard]] CSetupInstallFields ParseInstallFields(const std::string& joined);
// The arguments joined with single blanks.
[[nodiscard]] std::string JoinArguments(const std::vector<std::string>& arguments);
