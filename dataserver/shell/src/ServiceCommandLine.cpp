/*
 * Parses the service's command line, then picks the data folder and makes it ready. The folder
 * comes from the option, else from the environment variable, else from the common data folder.
 * Preparing it yields an absolute path that ends in a slash, so callers append file names to it
 * directly.
 */
#include "dataserver/shell/ServiceCommandLine.h"

#include <cstdlib>

#include "foundation/PathHelpers.h"
#include "platform/Folder.h"

bool ParseServiceCommandLine(std::span<const std::string> arguments, ServiceCommandLine* out, std::string* error) {
  *out = ServiceCommandLine();
  error->clear();
  // Options gather here and reach *out only at the end, so a failed parse leaves *out at its
  // defaults.
  ServiceCommandLine parsed;
  bool dataFolderGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--daemon") {
      if (parsed.daemon) {
        *error = "--daemon is given twice";
        return false;
      }
      parsed.daemon = true;
    } else if (argument == "--data-dir") {
      if (dataFolderGiven) {
        *error = "--data-dir is given twice";
        return false;
      }
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        *error = "--data-dir needs a folder";
        return false;
      }
      dataFolderGiven = true;
      // ++i steps over the value, so a folder that happens to be named "--daemon" is not read as
      // an option.
      parsed.dataFolder = arguments[++i];
    } else if (argument == "--status-file") {
      // An accepted status file begins with a slash and so is not empty, which lets the string
      // itself show that it was given.
      if (!parsed.statusFile.empty()) {
        *error = "--status-file is given twice";
        return false;
      }
      // The daemon works from "/", so a relative path would name another file.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1][0] != '/') {
        *error = "--status-file needs an absolute path";
        return false;
      }
      parsed.statusFile = arguments[++i];
    } else {
      *error = (argument.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + argument;
      return false;
    }
  }
  *out = std::move(parsed);
  return true;
}

const char* GetServiceCommandLineUsage() { return "[--data-dir DIR] [--daemon] [--status-file FILE]"; }

std::string ChooseServiceDataFolder(const std::string& given) {
  if (!given.empty()) {
    return given;
  }
  // A variable set to the empty string counts as unset.
  if (const char* fromEnvironment = std::getenv(kServiceDataFolderVariable);
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  CCoreString common = GetCommonDataFolder();
  return common.GetBuffer();
}

PlatformFileResult PrepareServiceDataFolder(std::string folder, std::string* absolute) {
  absolute->clear();
  if (const PlatformFileResult made = PlatformEnsurePrivateFolder(folder); made != PlatformFileResult::kOk) {
    return made;
  }
  // The path is resolved only after the folder has been ensured; an empty result is reported as
  // kNotFound.
  std::string resolved = PlatformGetCanonicalPath(folder);
  if (resolved.empty()) {
    return PlatformFileResult::kNotFound;
  }
  // "/srv/data" becomes "/srv/data/", while the root folder keeps its single slash.
  if (resolved.back() != '/') {
    resolved.push_back('/');
  }
  *absolute = std::move(resolved);
  return PlatformFileResult::kOk;
}
