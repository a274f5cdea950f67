/*
 * Prepares the data server's folder by creating or reopening its database, making a link secret
 * and saving both in the options file. SetUpDataServerFolder first makes the folder private and
 * takes its canonical path, from which the other paths are built. An options file that is there
 * already is loaded to report the listening address and is not written. Otherwise PrepareDatabase
 * supplies the id that the options record, so the database must be ready and closed before they
 * are saved.
 */
#include "devsetup/DevSetupDataServer.h"

#include <cstdint>
#include <vector>

#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreString.h"
#include "foundation/Options.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "storage/CoreDBDataManager.h"
#include "transport/DefaultPorts.h"

namespace {

// The data server's options file and its options; the server reads the
// same names.
constexpr const char* kOptionsFileName = "QVDataServer.cfg";
constexpr const char* kOptionsSection = "DataServer";
constexpr int32_t kOptionPort = 37;
constexpr int32_t kOptionDatabases = 38;
constexpr int32_t kOptionLinkSecret = 54;
constexpr int32_t kOptionListenAddress = 105;
constexpr const char* kDatabasesFolderName = "databases/";

CCoreString Core(const std::string& text) { return CCoreString(text.c_str()); }

// GetBuffer is called on a copy, so the caller's const string is not touched.
std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.GetBuffer();
}

// An empty result means that the random source failed. Each byte becomes two hex digits, so 32
// bytes give a secret of 64 characters.
bool MakeLinkSecret(std::string* secret) {
  *secret = CCommLinkProof::MakeRandomHex(kDevSetupLinkSecretBytes);
  return !secret->empty();
}

// The id of the database in folder: a new one is created there, one that a
// run before left there is opened.
bool PrepareDatabase(const std::string& folder, int64_t* databaseId, bool* created, std::string* problem) {
  // The repository file decides, not the folder: a folder without that file is treated as new and
  // goes to CreateDatabase.
  CCoreDBDataManager database;
  *created = !PlatformFileExists(folder + "/" + CCoreDBDataManager::kRepositoryFileName);
  const bool ready = *created ? database.CreateDatabase(Core(folder), kDevSetupDatabaseName, CCoreString())
                              : database.OpenDatabase(Core(folder));
  if (!ready) {
    *problem = std::string(*created ? "the database cannot be created in " : "the database cannot be opened in ") +
               folder;
    return false;
  }
  *databaseId = database.GetDatabaseId();
  // Closing is part of the result: if it fails, the run ends here, so the options do not name a
  // database that did not reach the disk.
  if (!database.CloseDatabase()) {
    *problem = "the database in " + folder + " cannot be written to disk";
    return false;
  }
  return true;
}

// The values are read from the options and not taken from the setup's constants, so a port or
// address the developer has changed is reported as it stands in the file.
std::string Listening(const COptions& options) {
  int32_t port = kDefaultDataServerPort;
  (void)options.GetInteger(kOptionPort, port);
  CCoreString address;
  (void)options.GetString(kOptionListenAddress, address);
  return "The data server will listen on " + Text(address) + ":" + std::to_string(port) + ".\n";
}

}  // namespace

EDevSetupOutcome SetUpDataServerFolder(const std::string& folder, std::string* report, std::string* problem) {
  report->clear();
  problem->clear();
  if (folder.empty()) {
    *problem = "no data folder is given";
    return EDevSetupOutcome::kFailed;
  }
  // The server keeps its data folder private and names it by its canonical
  // path; the database's folder in option 38 is written the same way.
  if (PlatformEnsurePrivateFolder(folder) != PlatformFileResult::kOk) {
    *problem = "the data folder " + folder + " cannot be made or is not the user's own";
    return EDevSetupOutcome::kFailed;
  }
  // The path is resolved after the folder has been made, since a canonical path needs a folder
  // that exists.
  std::string dataFolder = PlatformGetCanonicalPath(folder);
  if (dataFolder.empty()) {
    *problem = "the data folder " + folder + " cannot be found";
    return EDevSetupOutcome::kFailed;
  }
  // File names are appended directly, so the slash must be there: "/tmp/ds" becomes "/tmp/ds/" and
  // the options path "/tmp/ds/QVDataServer.cfg".
  if (dataFolder.back() != '/') {
    dataFolder.push_back('/');
  }
  const std::string optionsPath = dataFolder + kOptionsFileName;

  COptions options;
  options.SetFilePath(Core(optionsPath));
  if (PlatformFileExists(optionsPath)) {
    // A file that does not load or lacks the section is a failure and not a reason to write a new
    // one, since that would replace the developer's file and its secret.
    if (options.Load() != EOptionsLoadResult::kLoaded || options.FindUser(Core("dataserver")) == nullptr) {
      *problem = optionsPath + " exists but holds no data server options; it is left as it is";
      return EDevSetupOutcome::kFailed;
    }
    // Listening reads from the selected section, so the selection must come before the report is
    // built.
    options.SelectUser(kOptionsSection);
    *report = optionsPath + " exists already: nothing changed.\n" + Listening(options);
    return EDevSetupOutcome::kNothingChanged;
  }

  // With the data folder "/tmp/ds/" this is "/tmp/ds/databases/Default"; the same text serves as
  // the name and the value of the entry in option 38.
  const std::string databaseFolder = dataFolder + kDatabasesFolderName + kDevSetupDatabaseName;
  int64_t databaseId = -1;
  bool created = false;
  if (!PrepareDatabase(databaseFolder, &databaseId, &created, problem)) {
    return EDevSetupOutcome::kFailed;
  }
  std::string secret;
  if (!MakeLinkSecret(&secret)) {
    *problem = "the system's random source gives no bytes for the link secret";
    return EDevSetupOutcome::kFailed;
  }

  // One section only: the store starts with the running user's.
  options.RemoveAllUsers();
  const bool set = options.SelectUser(kOptionsSection) && options.SetInteger(kOptionPort, kDefaultDataServerPort) &&
                   options.SetString(kOptionListenAddress, kDevSetupListenAddress) &&
                   options.SetString(kOptionLinkSecret, Core(secret)) &&
                   options.SetStringMapValue(kOptionDatabases, Core(databaseFolder), databaseId, Core(databaseFolder));
  // When this fails the database stays. The next run finds its repository file, opens it for the
  // same id and reports it as kept, but makes a new secret.
  if (!set || !options.Save()) {
    *problem = optionsPath + " cannot be written";
    return EDevSetupOutcome::kFailed;
  }
  *report = std::string(created ? "Created the database \"" : "Kept the database \"") + kDevSetupDatabaseName +
            "\" in " + databaseFolder + ".\nWrote " + optionsPath + " with a new link secret.\n" + Listening(options);
  // This is also the outcome when the database was kept, because the options file is new.
  return EDevSetupOutcome::kCreated;
}
