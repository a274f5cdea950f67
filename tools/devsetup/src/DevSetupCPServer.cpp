/*
 * Prepares the connection point server's data folder with two files: an encrypted list naming the
 * one data server, and the options file with the addresses and the shared link secret.
 * SetUpCPServerFolder resolves both folders, then branches on whether the options file exists. The
 * list is handled separately on both branches, so a folder that has its options but lacks the list
 * still gets one. On a first run the secret is read before anything is written, and the options
 * file is saved last.
 */
#include "devsetup/DevSetupCPServer.h"

#include <sys/stat.h>

#include <vector>

#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerOptions.h"
#include "devsetup/DevSetupShared.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/EncryptedFile.h"
#include "platform/File.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr const char* kOptionsFileName = "QVCPServer.cfg";

// The data server list with the one data server of the setup, 127.0.0.1:8108
// as link 0, when the folder has no list yet. False when it cannot be
// written.
bool WriteDataServerList(const std::string& dataFolder, bool* written) {
  *written = false;
  // A list that is there already counts as success with *written left false, so entries the
  // developer has changed are kept.
  const std::string path = dataFolder + CCPServerDSInterfaceManager::kListFileName;
  if (PlatformFileExists(path)) return true;
  const CCoreString host = GetLocalHostName();
  const std::vector<CCPServerDataServerListEntry> entries = {
      {0, CCPServerDSInterfaceManager::kDefaultDataServerPort, CCoreString(kDevSetupListenAddress),
       CoreStringFromUtf8(CoreStringToUtf8(host) + " Data Server"), CCoreString("")}};
  std::vector<uint8_t> payload;
  CEncryptedFile file;
  // The steps run in this order and stop at the first failure: build the payload, write it
  // encrypted, then limit the file to its owner with mode 0600.
  if (!CCPServerDSInterfaceManager::BuildListPayload(entries, &payload) ||
      !file.WriteFile(CoreStringFromUtf8(path), payload.data(), static_cast<int32_t>(payload.size())) ||
      chmod(path.c_str(), 0600) != 0) {
    return false;
  }
  *written = true;
  return true;
}

}  // namespace

EDevSetupOutcome SetUpCPServerFolder(const std::string& folder, const std::string& dataServerFolder,
                                     std::string* report, std::string* problem) {
  report->clear();
  problem->clear();
  std::string dataFolder;
  std::string serverFolder;
  if (!DevSetupPrepareFolders(folder, dataServerFolder, &dataFolder, &serverFolder, problem)) {
    return EDevSetupOutcome::kFailed;
  }
  const std::string optionsPath = dataFolder + kOptionsFileName;
  const std::string address = std::string("Clients connect to the connection point server at ") +
                              kDevSetupListenAddress + ":" + std::to_string(kDevSetupClientPort) + ".\n";
  bool listWritten = false;
  std::string list;
  // The list is written once the folder is known to be an installation's
  // (options there, or the data server's secret read), and only when missing.
  const auto writeList = [&]() {
    if (!WriteDataServerList(dataFolder, &listWritten)) {
      *problem = dataFolder + CCPServerDSInterfaceManager::kListFileName + " cannot be written";
      return false;
    }
    // list stays empty when the file was there before, so the reports below can join it in without
    // a test.
    if (listWritten) {
      list = "Wrote " + dataFolder + CCPServerDSInterfaceManager::kListFileName +
             " with the data server at 127.0.0.1:8108.\n";
    }
    return true;
  };
  if (PlatformFileExists(optionsPath)) {
    if (!writeList()) return EDevSetupOutcome::kFailed;
    *report = list + optionsPath + " exists already: nothing changed.\n" + address;
    // The options file is untouched here, but a list added to an older folder still counts as
    // kCreated.
    return listWritten ? EDevSetupOutcome::kCreated : EDevSetupOutcome::kNothingChanged;
  }
  std::string secret;
  // The order matters: without a secret writeList is not called, and the problem text is the one
  // DevSetupReadLinkSecret gave.
  if (!DevSetupReadLinkSecret(serverFolder, &secret, problem) || !writeList()) return EDevSetupOutcome::kFailed;

  // On a host called "devbox" the name becomes "devbox Connection Point Server".
  const std::string name = CoreStringToUtf8(GetLocalHostName()) + " Connection Point Server";
  CCPServerOptions options;
  options.SetFilePath(CoreStringFromUtf8(optionsPath));
  options.RemoveAllUsers();
  const bool set = options.SelectUser(CCoreString(kCPServerOptionsSection)) &&
                   options.SetInteger(kCPOptionClientPort, kDevSetupClientPort) &&
                   options.SetText(kCPOptionListenAddress, kDevSetupListenAddress) &&
                   options.SetText(kCPOptionCentralServer, kDevSetupCentralServerAddress) &&
                   options.SetText(kCPOptionServerName, name) && options.SetText(kCPOptionLinkSecret, secret);
  // If saving fails, the list stays on disk; the next run finds it, leaves it alone and tries the
  // options again.
  if (!set || !options.Save()) {
    *problem = optionsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }
  *report = list + "Wrote " + optionsPath + " with the data server's link secret and the name \"" + name +
            "\", which the central server registers by default.\n" + address;
  return EDevSetupOutcome::kCreated;
}
