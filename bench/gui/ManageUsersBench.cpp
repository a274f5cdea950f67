// Manage Users over an in-process central server with 100,000 users (the
// least password hash cost), beside a QTableView over a QStandardItemModel
// holding the same seven texts per row from the same 89 reply. Each side
// gets its own fresh 89 reply per run (not measured), then:
// - Load: the rows made from the records (Manage Users' SetRecords: rows,
//   sort, column widths, statistics) beside the model filled with the
//   texts and the view's columns fitted;
// - SortLastLogIn: sorted by "Last Log In";
// - Scroll: shown from the top to the bottom in 100 steps, each step
//   painted into a QImage.
// Goal: each within 2x of the plain table.

#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>
#include <string>

#include "CentralServerTestSupport.h"
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "administration/program/AdministratorApp.h"
#include "administration/program/ManageUsersDialog.h"
#include "foundation/CoreList.h"
#include "gui/GuiText.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

// Compares the Manage Users dialog with a plain Qt table, both filled from one in-process server
// that is started at first use and shared by the runs. Each iteration fetches its own reply,
// builds one of the two tables and then loads, sorts and scrolls it, in that order. EStep only
// selects which of the three steps runs with the timer on, so a sort is measured on a loaded table
// and a scroll on a sorted one. The BM_ functions just pick a table and a step.
constexpr int32_t kUsers = 100000;
constexpr int kSteps = 100;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Counted from zero: the fourth text of a row in FillModel. Both tables are sorted by it.
constexpr int kLastLogInColumn = 3;
constexpr const char* kPassword = "bench-admin-password";

// m_run takes m_folder, so the folder is declared first. At the end the admin connection goes
// first, then the server, then its folder.
class CUsersServer {
 public:
  // The settings have to be written before Start. The users are added directly to the server's
  // user manager, not over the admin connection, and the first failure ends the preparation with
  // false.
  bool Prepare() {
    const std::string settings = MinimumCostSettings() +
                                 "initial_administrator_name = admin\ninitial_administrator_password = " + kPassword +
                                 "\n";
    if (!WriteSettingsFile(m_folder, settings) || !m_run.Start()) return false;
    CCentralServerUserManager& users = m_run.Server().GetUserManager();
    for (int32_t u = 0; u < kUsers; ++u) {
      if (users.AddUser("user" + std::to_string(u), "User Number " + std::to_string(u), "x") == -1) return false;
    }
    // The port is asked of the running server, so this has to come after Start.
    admin.SetHost("127.0.0.1");
    admin.SetPort(m_run.Server().GetAdminListenPort());
    return admin.Login("admin", kPassword) == 0;
  }

  CTemporaryFolder m_folder{"manage-users-bench"};
  CInProcessCentralServer m_run{m_folder};
  CAdminInterface admin;
};

// The lambda runs once, at the first call. If Prepare fails, the pointer stays null and later
// calls return null without another try, so callers check it. The application and the program
// resources are set up before the server.
CUsersServer* Server() {
  static const std::unique_ptr<CUsersServer> server = [] {
    EnsureGuiTestApplication();
    CAdministratorApp::InstallProgramResources();
    auto made = std::make_unique<CUsersServer>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return server.get();
}

// One 89 reply's records; deleted with the list unless taken.
struct CReply {
  CCoreList users;
  CCoreList groups;
  // Frees the records still in the lists, also when a run returns early.
  ~CReply() {
    DeleteAdminRecords(users);
    DeleteAdminRecords(groups);
  }
};

// The user count is a lower bound, not an exact match, because the settings also name an
// administrator account beside the 100,000.
bool Fetch(CUsersServer& server, CReply& reply) {
  return server.admin.GetGroups(&reply.groups) && server.admin.GetUsers(&reply.users, 1) &&
         reply.users.GetCount() >= kUsers;
}

QString Text(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return ToQString(text);
}

// The seven texts of the list, as plain items.
void FillModel(QStandardItemModel& model, CCoreList& users) {
  model.setColumnCount(7);
  // The headers follow the order in which the row texts are added below.
  model.setHorizontalHeaderLabels(
      {Text(6165), Text(6161), Text(6159), Text(6163), Text(6164), Text(6160), Text(6162)});
  // Loaded once here and not again for each of the 100,000 rows.
  const QString never = Text(6259);
  const QString yes = Text(6258);
  const QString no = Text(6260);
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    const auto& user = *static_cast<CAdminDataUser*>(p);
    // The model takes ownership of the items with appendRow, so nothing is deleted here. A
    // creation time of 0 gives an empty text, and a user with no log-ins gets the "never" text in
    // place of a date. The seventh text is empty.
    QList<QStandardItem*> row;
    row << new QStandardItem(ToQString(user.userName)) << new QStandardItem(ToQString(user.fullName))
        << new QStandardItem(user.creationTime == 0 ? QString()
                                                    : ToQString(FormatFileTimeText(user.creationTime, false, false)))
        << new QStandardItem(user.logInCount <= 0 ? never
                                                  : ToQString(FormatFileTimeText(user.lastLogInTime, true, true)))
        << new QStandardItem(ToQString(FormatNumberWithSeparators(user.logInCount)))
        << new QStandardItem(user.loggedIn != 0 ? yes : no) << new QStandardItem(QString());
    model.appendRow(row);
  }
  users.IterEnd();
}

// The step that is timed; the others still run, with the timer paused.
enum class EStep { kLoad, kSort, kScroll };

void RunManageUsers(benchmark::State& state, EStep measured) {
  CUsersServer* server = Server();
  if (server == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The timer is running when an iteration begins, so the fetch and the building of the dialog
    // are taken out. Each pause needs its resume, down to the one at the end of the body.
    state.PauseTiming();
    CReply reply;
    if (!Fetch(*server, reply)) {
      state.SkipWithError("89 was not answered whole");
      return;
    }
    auto dialog = std::make_unique<CManageUsersDialog>(nullptr);
    // The panel's height comes on top of kHeight, so it takes no room from the 800 x 600 the table
    // view gets. Qt holds back the resize event of a hidden widget, so OnResized is called
    // directly.
    dialog->resize(kWidth, kHeight + CManageUsersDialog::kPanelHeight);
    dialog->OnResized();
    CColumnViewControl& list = dialog->List();
    if (measured == EStep::kLoad) state.ResumeTiming();
    dialog->SetRecords(reply.users, reply.groups);
    if (measured == EStep::kLoad) state.PauseTiming();
    if (measured == EStep::kSort) state.ResumeTiming();
    list.SortByColumn(kLastLogInColumn, true);
    if (measured == EStep::kSort) state.PauseTiming();
    if (measured == EStep::kScroll) state.ResumeTiming();
    const int32_t rows = list.GetRowCount();
    for (int step = 0; step < kSteps; ++step) {
      // Step 0 gives row 0 and step 99 the last row: with 100,001 rows, step 1 gives 100,000 / 99
      // = 1010.
      list.SetFirstVisibleRow(static_cast<int32_t>(static_cast<int64_t>(rows - 1) * step / (kSteps - 1)));
      list.render(&image);
    }
    if (measured == EStep::kScroll) state.PauseTiming();
    // Shows that both tables held the same number of rows.
    state.counters["rows"] = rows;
    dialog.reset();
    state.ResumeTiming();
  }
}

void RunTableView(benchmark::State& state, EStep measured) {
  CUsersServer* server = Server();
  if (server == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    CReply reply;
    if (!Fetch(*server, reply)) {
      state.SkipWithError("89 was not answered whole");
      return;
    }
    auto model = std::make_unique<QStandardItemModel>();
    auto view = std::make_unique<QTableView>();
    view->resize(kWidth, kHeight);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sorting is done only by the explicit sort calls below, so the view starts none of its own.
    view->setSortingEnabled(false);
    if (measured == EStep::kLoad) state.ResumeTiming();
    FillModel(*model, reply.users);
    view->setModel(model.get());
    // Stands for the sort that SetRecords does on the other side.
    model->sort(0);
    view->resizeColumnsToContents();
    if (measured == EStep::kLoad) state.PauseTiming();
    if (measured == EStep::kSort) state.ResumeTiming();
    // The model compares the shown texts as strings, so dates sort by their formatted text and not
    // by time.
    model->sort(kLastLogInColumn);
    if (measured == EStep::kSort) state.PauseTiming();
    if (measured == EStep::kScroll) state.ResumeTiming();
    QScrollBar* bar = view->verticalScrollBar();
    for (int step = 0; step < kSteps; ++step) {
      bar->setValue(bar->maximum() * step / (kSteps - 1));
      view->render(&image);
    }
    if (measured == EStep::kScroll) state.PauseTiming();
    state.counters["rows"] = model->rowCount();
    // The view does not own the model but points to it, so it goes first.
    view.reset();
    model.reset();
    state.ResumeTiming();
  }
}

void BM_Load_ManageUsers(benchmark::State& state) { RunManageUsers(state, EStep::kLoad); }
void BM_Load_QTableView(benchmark::State& state) { RunTableView(state, EStep::kLoad); }
void BM_SortLastLogIn_ManageUsers(benchmark::State& state) { RunManageUsers(state, EStep::kSort); }
void BM_SortLastLogIn_QTableView(benchmark::State& state) { RunTableView(state, EStep::kSort); }
void BM_Scroll_ManageUsers(benchmark::State& state) { RunManageUsers(state, EStep::kScroll); }
void BM_Scroll_QTableView(benchmark::State& state) { RunTableView(state, EStep::kScroll); }

// The two tables of a step are registered side by side to be read together; no ratio is computed
// here. Whichever runs first starts the server, but before its loop and so untimed.
BENCHMARK(BM_Load_ManageUsers)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Load_QTableView)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SortLastLogIn_ManageUsers)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SortLastLogIn_QTableView)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Scroll_ManageUsers)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Scroll_QTableView)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
