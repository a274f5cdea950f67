/*
 * Prepares a data folder, runs the data server program on it and keeps m_options in step with the
 * options file there. Both ways of starting save the options first, and each way of ending reads
 * them again, so the object and the server take turns with the file. Databases are copies of one
 * fixture, whose id is read once and used for each entry.
 */
#include "support/TestDataServer.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Folder.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"

namespace {

// Opens a throwaway copy, so the fixture itself stays untouched; -1 when copying or opening fails.
// The folder is declared before the database and so outlives it.
int64_t ReadFixtureId() {
  CTemporaryFolder folder("ds-fixture-id");
  std::string problem;
  if (!CDatabaseServerHarness::CopyFixture(folder.GetPath(), &problem)) {
    return -1;
  }
  CCoreDBDataManager database;
  if (!database.OpenDatabase(folder.GetPathString())) {
    return -1;
  }
  const int64_t id = database.GetDatabaseId();
  database.CloseDatabase();
  return id;
}

}  // namespace

CTestDataServer::CTestDataServer() {
  std::string canonical = PlatformGetCanonicalPath(m_folder.GetPath());
  m_dataFolder = canonical.empty() ? m_folder.GetPath() : canonical;
  // File and folder names are appended directly to this path, so the slash must be there.
  if (m_dataFolder.empty() || m_dataFolder.back() != '/') {
    m_dataFolder.push_back('/');
  }
  std::error_code error;
  std::filesystem::create_directories(GetDatabasesFolder(), error);
  m_options.SetOptionsFilePath(CCoreString((m_dataFolder + kDataServerOptionsFileName).c_str()));
  m_options.SetLinkSecret(CCoreString(kDefaultLinkSecret));
}

CTestDataServer::~CTestDataServer() {
  // Process id 0 means that nothing runs. The kill comes before m_folder is destroyed and its
  // files are removed.
  if (m_process.GetProcessId() != 0) {
    m_process.Kill();
  }
}

const char* CTestDataServer::GetProgramPath() { return QV_DATA_SERVER_PATH; }

EOptionsLoadResult CTestDataServer::ReloadOptions() { return m_options.LoadOptions(); }

bool CTestDataServer::SaveOptions() { return m_options.SaveOptions(); }

int64_t CTestDataServer::GetFixtureDatabaseId() {
  // Read on the first call and kept for the life of the test program, a failed -1 included.
  static const int64_t id = ReadFixtureId();
  return id;
}

// problem must not be null, as failures write to it. The folder is made first, and copying is
// skipped when that fails.
std::string CTestDataServer::AddFixtureDatabase(const std::string& name, std::string* problem) {
  const std::string folder = GetDatabasesFolder() + name;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !CDatabaseServerHarness::CopyFixture(folder, problem)) {
    if (error) {
      *problem = "cannot make " + folder + ": " + error.message();
    }
    return std::string();
  }
  const int64_t id = GetFixtureDatabaseId();
  // Saved at once, so the entry is in the file before any start.
  if (id == -1 || !m_options.AddDatabaseEntry(CCoreString(folder.c_str()), id) || !m_options.SaveOptions()) {
    *problem = "cannot list " + folder + " in the options";
    return std::string();
  }
  return folder;
}

bool CTestDataServer::WriteRoots(const std::vector<std::string>& lines) {
  std::ofstream out(m_dataFolder + "QVDataServer.roots", std::ios::trunc);
  for (const std::string& line : lines) {
    out << line << '\n';
  }
  return static_cast<bool>(out);
}

bool CTestDataServer::Start(const std::vector<std::string>& extraArgs) {
  if (!m_options.SaveOptions()) {
    return false;
  }
  // Port 0 lets the system pick a free port, so servers of several tests can run side by side;
  // GetPort tells which one it was.
  std::vector<std::string> arguments = {"--port", "0", "--listen-address", "127.0.0.1"};
  arguments.insert(arguments.end(), extraArgs.begin(), extraArgs.end());
  return m_process.Start(GetProgramPath(), m_dataFolder, arguments);
}

// Adds no port or address, so the caller's arguments alone decide how the start-up goes.
bool CTestDataServer::StartWithArguments(const std::vector<std::string>& arguments) {
  if (!m_options.SaveOptions()) {
    return false;
  }
  std::vector<std::string> all = {"--data-dir", m_dataFolder};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return m_process.StartWithArguments(GetProgramPath(), all, m_dataFolder);
}

// The last port recorded, or 0 when there is none.
int32_t CTestDataServer::GetPort() const {
  return m_process.GetPortCount() > 0 ? static_cast<int32_t>(m_process.GetPort(m_process.GetPortCount() - 1)) : 0;
}

int32_t CTestDataServer::Stop() {
  const int32_t status = m_process.Stop();
  // Read only after the process has ended. Without this, the save in the next Start would put the
  // older options over what the server had written.
  m_options.LoadOptions();
  return status;
}

int32_t CTestDataServer::Kill() {
  const int32_t status = m_process.Kill();
  m_options.LoadOptions();
  return status;
}

int32_t CTestDataServer::WaitForExit() {
  const int32_t status = m_process.WaitForExit();
  m_options.LoadOptions();
  return status;
}
