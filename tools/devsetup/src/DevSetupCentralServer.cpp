/*
 * Prepares the central server's data folder: it makes two random passwords, stores the
 * administrator in the settings file and the first user through the user manager, writes both
 * logins to the credentials file, and then saves the options with the link secret. The options
 * file marks a finished setup, so its presence ends the run before any password is made. Each
 * later step returns at its first failure and leaves the files written so far, which the next run
 * replaces.
 */
#include "devsetup/DevSetupCentralServer.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "devsetup/DevSetupShared.h"
#include "foundation/Options.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Process.h"

namespace {

constexpr const char* kOptionsFileName = "QVCentralServer.cfg";
constexpr const char* kUserFileName = "QVCentralServerUserData.cfg";

// Writes text as an owner-only file in one step.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  // The replacement puts the whole text in place at once, so an interrupted run does not leave
  // half a file under this name.
  if (PlatformAtomicReplaceFile(path, text.data(), text.size()) != PlatformFileResult::kOk) return false;
  return chmod(path.c_str(), 0600) == 0;
}

}  // namespace

EDevSetupOutcome SetUpCentralServerFolder(const std::string& folder, const std::string& dataServerFolder,
                                          const std::string& credentialsPath, std::string* report,
                                          std::string* problem) {
  report->clear();
  problem->clear();
  std::string dataFolder;
  std::string serverFolder;
  if (!DevSetupPrepareFolders(folder, dataServerFolder, &dataFolder, &serverFolder, problem)) {
    return EDevSetupOutcome::kFailed;
  }
  const std::string optionsPath = dataFolder + kOptionsFileName;
  const std::string addresses = std::string("The central server will listen on ") + kDevSetupCPListenerAddress +
                                " for connection point servers and on " + kDevSetupAdminListenerAddress +
                                " for administrators.\n";
  const std::string credentials = "The administrator's and the first user's passwords are in " + credentialsPath +
                                  ".\nUsers log in through the connection point server.\n";
  // Returning here also keeps the credentials file true: new passwords would no longer match the
  // administrator and user the server already has.
  if (PlatformFileExists(optionsPath)) {
    *report = optionsPath + " exists already: nothing changed.\n" + addresses + credentials;
    return EDevSetupOutcome::kNothingChanged;
  }

  std::string secret;
  // The secret is read before the first file is written, so when the data server's part has not
  // been run, no settings, user or credentials file appears.
  if (!DevSetupReadLinkSecret(serverFolder, &secret, problem)) return EDevSetupOutcome::kFailed;
  std::string adminPassword;
  std::string userPassword;
  // Both passwords are made before either is stored, so a failing random source cannot leave an
  // administrator without a first user.
  if (!MakeRandomPassword(kDevSetupPasswordLength, &adminPassword) ||
      !MakeRandomPassword(kDevSetupPasswordLength, &userPassword)) {
    *problem = "the system's random source gives no bytes for the passwords";
    return EDevSetupOutcome::kFailed;
  }
  const std::string settingsPath = dataFolder + kCentralServerSettingsFileName;
  if (!WritePrivateFile(settingsPath, std::string("initial_administrator_name = ") + kDevSetupAdministratorName +
                                          "\ninitial_administrator_password = " + adminPassword + "\n")) {
    *problem = settingsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }

  std::string userName = PlatformGetUserName();
  if (userName.empty()) userName = kDevSetupDefaultUserName;
  // hash is declared before users, which is given its address, and so is destroyed after it.
  CPasswordHash hash;
  CCentralServerUserManager users;
  users.SetPasswordHash(&hash);
  users.SetFilePath(dataFolder + kUserFileName);
  // AddUser gives -1 on failure, and Save is then skipped. The same name is passed for both name
  // arguments.
  if (users.AddUser(userName, userName, userPassword) == -1 || !users.Save()) {
    *problem = dataFolder + kUserFileName + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }
  // The user file keeps just a hash, so the first user's password can be read back from here
  // alone. The two lines have the form "administrator admin <password>" and "user <name>
  // <password>", and follow the user's save so that they do not name a user who was not stored.
  if (!WritePrivateFile(credentialsPath, std::string("administrator ") + kDevSetupAdministratorName + " " +
                                             adminPassword + "\nuser " + userName + " " + userPassword + "\n")) {
    *problem = credentialsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }

  CCentralServerOptions options;
  options.SetFilePath(CCoreString(optionsPath.c_str()));
  options.RemoveAllUsers();
  const bool set = options.SelectUser(kCentralServerOptionsSection) &&
                   options.SetText(kCentralOptionCPListenerAddress, kDevSetupCPListenerAddress) &&
                   options.SetText(kCentralOptionAdminListenerAddress, kDevSetupAdminListenerAddress) &&
                   options.SetText(kCentralOptionLinkSecret, secret);
  // Until this save succeeds, every run makes new passwords and writes the settings, users and
  // credentials again as one matching set.
  if (!set || !options.Save()) {
    *problem = optionsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }
  *report = "Wrote " + optionsPath + " with the data server's link secret, the administrator \"" +
            kDevSetupAdministratorName + "\" and the first user \"" + userName + "\".\n" + addresses + credentials;
  return EDevSetupOutcome::kCreated;
}
