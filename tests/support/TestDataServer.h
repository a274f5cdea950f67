#pragma once
// CTestDataServer: QVDataServer run by a test, in a temporary data folder of
// its own. Before Start the test fills the folder: the options file
// (option 54, the link secret, set by default; option 38 entries for the
// databases it adds, such as copies of the standard fixture database inside
// the default allowed root "<data folder>databases/"; any other option),
// and the roots file. Start runs the program with --data-dir, --port 0 and
// --listen-address 127.0.0.1 (or the test's own arguments) and reads the
// port it prints; the test then talks to it on 127.0.0.1, reads its event
// log and options, and stops it with SIGTERM (Stop) or SIGKILL (Kill),
// getting the exit status. The data server may be started again on the
// same folder.
//
// Thread safety: one thread uses the object at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "dataserver/DataServerOptions.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

class CTestDataServer {
 public:
  // The link secret the options get unless the test sets another.
  static constexpr const char* kDefaultLinkSecret = "5f2a9c0d41b7e38a6c1d0f9e2b7a4c3d8e1f6a5b2c9d0e7f4a3b8c1d6e5f2a9c";

  CTestDataServer();
  // A running server is killed.
  ~CTestDataServer();

  CTestDataServer(const CTestDataServer&) = delete;
  CTestDataServer& operator=(const CTestDataServer&) = delete;

  // Absolute, ending in '/', links resolved.
  [[nodiscard]] const std::string& GetDataFolder() const { return m_dataFolder; }
  // "<data folder>databases/", the default allowed root.
  [[nodiscard]] std::string GetDatabasesFolder() const { return m_dataFolder + "databases/"; }
  [[nodiscard]] static const char* GetProgramPath();

  // --- the data folder, while the server does not run --------------------------------
  // The options as the file holds them (empty when there is none); change
  // them and SaveOptions.
  [[nodiscard]] CDataServerOptions& GetOptions() { return m_options; }
  // Reads the file again; its result.
  EOptionsLoadResult ReloadOptions();
  [[nodiscard]] bool SaveOptions();
  // A copy of the standard fixture database in GetDatabasesFolder() + name,
  // listed in option 38 with the fixture's id (saved). Its folder, empty
  // with *problem on failure.
  [[nodiscard]] std::string AddFixtureDatabase(const std::string& name, std::string* problem);
  // The id every copy of the fixture database carries.
  [[nodiscard]] static int64_t GetFixtureDatabaseId();
  // Writes the roots file "QVDataServer.roots" with these lines.
  [[nodiscard]] bool WriteRoots(const std::vector<std::string>& lines);

  // --- the program ----------------------------------------------------------------------
  // Saves the options and runs the server with --port 0 --listen-address
  // 127.0.0.1 and extraArgs, until it prints where it listens. False when it
  // does not get there (WaitForExit then tells how it ended).
  [[nodiscard]] bool Start(const std::vector<std::string>& extraArgs = {});
  // Runs it with exactly these arguments after --data-dir, reading nothing
  // (for start-ups that fail).
  [[nodiscard]] bool StartWithArguments(const std::vector<std::string>& arguments);
  [[nodiscard]] int32_t GetPort() const;
  // The ids of the events in the event log, in order, and the whole lines.
  [[nodiscard]] std::vector<uint32_t> GetEvents() const { return m_process.GetEvents(); }
  [[nodiscard]] std::vector<CTestServerEvent> GetEventRecords() const { return m_process.GetEventRecords(); }
  // SIGTERM, SIGKILL, or the end of a server that stops by itself: the
  // exit status (CTestServerProcess). The options are read again after.
  int32_t Stop();
  int32_t Kill();
  int32_t WaitForExit();
  [[nodiscard]] CTestServerProcess& GetProcess() { return m_process; }

 private:
  CTemporaryFolder m_folder{"ds-server"};
  std::string m_dataFolder;
  CDataServerOptions m_options;
  CTestServerProcess m_process;
};
