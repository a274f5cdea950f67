#include "devsetup/DevSetupCPServer.h"

#include "cpserver/CPServerOptions.h"
#include "cpserver/CPServerText.h"
#include "devsetup/DevSetupShared.h"
#include "platform/File.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr const char* kOptionsFileName = "QVCPServer.cfg";

}  // namespace

EDevSetupOutcome SetUpCPServerFolder(const std::string& folder, const std::string& dataServerFolder,
                                     std::string* report, std::string* problem) {
  report->clear();
  problem->clear();
  const std::string dataFolder = DevSetupPrivateFolder(folder);
  if (dataFolder.empty()) {
    *problem = "the data folder " + folder + " cannot be made or is not the user's own";
    return EDevSetupOutcome::kFailed;
  }
  std::string serverFolder = dataServerFolder;
  if (!serverFolder.empty() && serverFolder.back() != '/') serverFolder.push_back('/');
  const std::string optionsPath = dataFolder + kOptionsFileName;
  const std::string address = std::string("Clients connect to the connection point server at ") +
                              kDevSetupListenAddress + ":" + std::to_string(kDevSetupClientPort) + ".\n";
  if (PlatformFileExists(optionsPath)) {
    *report = optionsPath + " exists already: nothing changed.\n" + address;
    return EDevSetupOutcome::kNothingChanged;
  }
  std::string secret;
  if (!DevSetupReadLinkSecret(serverFolder, &secret, problem)) return EDevSetupOutcome::kFailed;

  const std::string name = CPServerToUtf8(GetLocalHostName()) + " Connection Point Server";
  CCPServerOptions options;
  options.SetFilePath(CPServerFromUtf8(optionsPath));
  options.RemoveAllUsers();
  const bool set = options.SelectUser(CCoreString(kCPServerOptionsSection)) &&
                   options.SetInteger(kCPOptionClientPort, kDevSetupClientPort) &&
                   options.SetText(kCPOptionListenAddress, kDevSetupListenAddress) &&
                   options.SetText(kCPOptionCentralServer, kDevSetupCentralServerAddress) &&
                   options.SetText(kCPOptionServerName, name) && options.SetText(kCPOptionLinkSecret, secret);
  if (!set || !options.Save()) {
    *problem = optionsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }
  *report = "Wrote " + optionsPath + " with the data server's link secret and the name \"" + name +
            "\", which the central server registers by default.\n" + address;
  return EDevSetupOutcome::kCreated;
}
