#pragma once
// What the GUI benchmarks that run through the three servers share: the
// servers on 127.0.0.1 with the user alice and one database, a writer
// client that builds the repository untimed, the main frame's client
// logged in as alice, the one rig of a benchmark program made on first use
// (so that a run that filters out every figure starts no server), and the
// program's main, which drops the rig before the application.
//
// A rig derives from CBenchRigOf<itself>, calls StartServers, then
// RegisterTexts, makes its frame, calls LogInFrame, and closes with Close
// in its destructor, its windows dropped in between.
//
// Thread safety: GUI thread only.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <functional>
#include <memory>
#include <string>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

// Runs the GUI until done() holds.
template <typename Done>
void Spin(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class CBenchRig {
 public:
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "bench password";

  CBenchRig(const CBenchRig&) = delete;
  CBenchRig& operator=(const CBenchRig&) = delete;

  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  [[nodiscard]] CMainFrame& Frame() { return *m_frame; }
  [[nodiscard]] CClientDataManager& Client() { return m_frame->GetDataManager(); }

 protected:
  // userFolder names the temporary folder of the client's user data.
  explicit CBenchRig(const char* userFolder) : m_userFolder(userFolder) {}
  ~CBenchRig() = default;

  // The application, then the servers started with alice and the database
  // addDatabase adds (its id, -1 when it was not added); false with the
  // problem set.
  bool StartServers(const std::function<int64_t(CTestServerSide&)>& addDatabase) {
    EnsureGuiTestApplication();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return false;
    }
    m_database = addDatabase(m_side);
    if (m_database == -1 || m_side.AddUser(kUser, "Alice", kPassword) == -1 || !m_side.Start() ||
        !m_watch.Start(m_side) || !WaitUntilTheSideOffers(m_side, m_watch, kUser, kPassword, 1)) {
      m_problem = "the servers did not start: " + m_side.GetProblem();
      return false;
    }
    return true;
  }

  // The client's texts and pictures, and no options of an earlier run.
  static void RegisterTexts() {
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
  }

  // build run by a second client logged in as alice with the database
  // current, its version cache in cacheFolder; false with the problem set
  // (build sets its own).
  bool BuildAsWriter(const std::string& cacheFolder, const std::function<bool(CDataManager&)>& build) {
    std::unique_ptr<CDataManager> writer = LogInClient(m_side.GetClientPort(), kUser, kPassword, cacheFolder);
    if (writer == nullptr || !writer->SelectDatabase(m_database)) {
      m_problem = "the writer could not log in";
      return false;
    }
    const bool built = build(*writer);
    (void)writer->Disconnect();
    return built;
  }

  // The frame's client logged in as alice over loopback and synchronised,
  // then select run on it (when given); false with the problem set.
  bool LogInFrame(const std::function<bool(CClientDataManager&)>& select = nullptr) {
    CClientDataManager& manager = Client();
    if (!manager.SetServerAddress("127.0.0.1") || !manager.SetServerPort(m_side.GetClientPort()) ||
        !manager.Connect() || manager.LogIn(kUser, kPassword) != 0 || !manager.SynchronizeAfterConnect() ||
        (select != nullptr && !select(manager))) {
      m_problem = "alice could not log in";
      return false;
    }
    return true;
  }

  // The client's requests ended and its connection closed, then the
  // windows that hang on the frame dropped, the frame and the servers.
  void Close(const std::function<void()>& dropWindows = nullptr) {
    if (m_frame != nullptr) {
      GuiEnvironment().Requests().Shutdown();
      (void)m_frame->GetDataManager().Disconnect();
    }
    if (dropWindows != nullptr) dropWindows();
    m_frame.reset();
    (void)m_side.Stop();
  }

  // The database StartServers added.
  [[nodiscard]] int64_t Database() const { return m_database; }

  // Made by the rig before LogInFrame.
  std::unique_ptr<CMainFrame> m_frame;
  bool m_ready = false;
  std::string m_problem;

 private:
  CTemporaryFolder m_userFolder;
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  int64_t m_database = -1;
};

// The one rig of type Rig of a benchmark program.
template <typename Rig>
class CBenchRigOf : public CBenchRig {
 public:
  static Rig& Get() {
    if (Slot() == nullptr) Slot() = std::make_unique<Rig>();
    return *Slot();
  }
  // False, with the benchmark skipped, when the rig is not ready.
  static bool Ready(benchmark::State& state) {
    if (Get().IsReady()) return true;
    state.SkipWithError(Get().GetProblem().c_str());
    return false;
  }
  static void Drop() { Slot().reset(); }

 protected:
  using CBenchRig::CBenchRig;

 private:
  static std::unique_ptr<Rig>& Slot() {
    static std::unique_ptr<Rig> s_rig;
    return s_rig;
  }
};

// The benchmarks' main. The rig (windows, servers) goes before the
// application, and the application before the statics that its clean-up
// needs.
template <typename Rig>
int RunBenchmarksWithRig(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Rig::Drop();
  StopGuiTestApplication();
  return 0;
}
