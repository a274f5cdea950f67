#pragma once
// The command line every server program takes, and the data folder that
// holds all of a server's files (options and list files, event log,
// registry, pid file); nothing is ever written beside the program.
//
//   --data-dir DIR   the data folder; else QV_DATA_DIR when set and not
//                    empty; else the shared application-data folder
//                    (GetCommonDataFolder)
//   --daemon         detach from the terminal and run in the background
//   --status-file F  also write every status report into F (an absolute
//                    path), replaced atomically, for the service registry
//
// Thread safety: the functions may run on any thread; the folder choice
// reads the environment, which nothing may change at the same time.

#include <span>
#include <string>

#include "platform/File.h"

struct ServiceCommandLine {
  // As given; empty when the option was not given.
  std::string dataFolder;
  bool daemon = false;
  // As given; empty when the option was not given.
  std::string statusFile;
};

// The environment variable that names the data folder.
inline constexpr const char* kServiceDataFolderVariable = "QV_DATA_DIR";

// Reads arguments (the program's name not among them) into *out. False
// for an unknown option, an argument that is no option, an option given
// twice, --data-dir without a value or with an empty one, and
// --status-file without an absolute path; *out is
// then the default and *error says what was wrong.
// REQUIRES: out and error are not null.
[[nodiscard]] bool ParseServiceCommandLine(std::span<const std::string> arguments, ServiceCommandLine* out,
                                           std::string* error);

// The options, for the line after an error: "[--data-dir DIR] [--daemon] [--status-file FILE]".
[[nodiscard]] const char* GetServiceCommandLineUsage();

// The data folder: given when it is not empty, else QV_DATA_DIR when set
// and not empty, else GetCommonDataFolder().
[[nodiscard]] std::string ChooseServiceDataFolder(const std::string& given);

// Makes folder (and what is missing above it) when it does not exist and
// makes sure only this user can enter it (PlatformEnsurePrivateFolder:
// kAccessDenied for a link or another user's folder, kNotFound for a
// file). On kOk *absolute holds its absolute path, links resolved, ending
// in '/'; else it is empty. folder may be the string *absolute holds.
// REQUIRES: absolute is not null.
[[nodiscard]] PlatformFileResult PrepareServiceDataFolder(std::string folder, std::string* absolute);
