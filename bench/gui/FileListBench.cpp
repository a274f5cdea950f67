// The file list beside a QTreeView over a QStandardItemModel holding the
// same seven texts and 16-px icons: 20,000 files of a loaded project, half
// of them with local copies in the working folder, so that each row's state
// tests the disk. The project is built in memory over a data manager that
// is not connected (the rows read no version from a server).
//
// Fill: a row per file (state, the seven columns) and the list made ready
// to show, beside building the items with the rows' texts and icons and
// setModel. Scroll: the list shown page by page from the top to the bottom,
// each page painted into a QImage. Goal: each step within 2x of the plain
// view.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/BrowserPictures.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/File.h"
#include "platform/gui/ResourceImages.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kFiles = 20000;
constexpr int kColumns = 7;
constexpr int kWidth = 900;
constexpr int kHeight = 600;
constexpr QVFileTime kBaseTime = 133000000000000000ull;

// The project and its working folder, made once.
class CBenchProject {
 public:
  CBenchProject() {
    m_database.SetDatabaseId(7);
    m_database.SetName("Main");
    m_database.SetOnline(true);
    m_manager.SetDatabaseInterface(&m_database);
    m_project = std::make_unique<CProjectEntity>();
    m_project->SetEntityId(1);
    m_project->name = "Main";
    m_project->dataManager = &m_manager;
    m_project->databaseInterface = &m_database;
    m_project->loaded = 1;
    m_project->effectiveWorkingFolder = CCoreString(m_work.GetPath().c_str());
    m_project->workingFolderExists = 1;
    m_database.RegisterProject(m_project.get());
    const std::string content = "local copy\n";
    for (int i = 0; i < kFiles; ++i) {
      auto file = std::make_unique<CFileEntity>();
      file->SetEntityId(1000 + i);
      const std::string name = "file " + std::to_string((i * 7919) % kFiles) + ".cpp";
      file->name = name.c_str();
      file->creationTime = kBaseTime + static_cast<QVFileTime>(i) * 10000000ull;
      if (i % 2 == 0 &&
          PlatformAtomicReplaceFile(m_work.PathOf(name), content.data(), content.size()) != PlatformFileResult::kOk) {
        std::abort();
      }
      if (!m_project->AddFileEntity(std::move(file))) std::abort();
    }
  }
  ~CBenchProject() { m_manager.SetDatabaseInterface(nullptr); }
  [[nodiscard]] CProjectEntity& Project() { return *m_project; }

 private:
  CTemporaryFolder m_folder{"file-list-bench"};
  CTemporaryFolder m_work{"file-list-bench-work"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CDataManager m_manager;
  CDatabaseInterface m_database{&m_manager};
  std::unique_ptr<CProjectEntity> m_project;
};

CBenchProject& Bench() {
  EnsureGuiTestApplication();
  RegisterClientStrings();
  static CBenchProject s_bench;
  return s_bench;
}

struct CListFixture {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  CFileListControl* list = new CFileListControl();
};

std::unique_ptr<CListFixture> FillList() {
  auto fixture = std::make_unique<CListFixture>();
  fixture->window->resize(kWidth, kHeight);
  fixture->list->SetShowDateAdded(true);
  if (!fixture->list->CreateInParentDefault(fixture->window.get())) std::abort();
  (void)fixture->list->FitToParent();
  for (const auto& file : Bench().Project().GetFiles()) {
    if (!fixture->list->AddFileEntry(file.get())) std::abort();
  }
  (void)fixture->list->RebuildRows();
  fixture->list->RefreshDisplay();
  return fixture;
}

struct CPlainFixture {
  std::unique_ptr<QTreeView> tree = std::make_unique<QTreeView>();
  std::unique_ptr<QStandardItemModel> model = std::make_unique<QStandardItemModel>(0, kColumns);
};

// The same texts and state pictures as the list's rows.
struct CPlainRow {
  QStringList texts;
  int state = 1;
};

const std::vector<CPlainRow>& PlainRows() {
  // Kept to the end of the process, past the application's end.
  static const std::vector<CPlainRow>* s_rows = new std::vector<CPlainRow>([] {
    std::unique_ptr<CListFixture> filled = FillList();
    std::vector<CPlainRow> rows;
    for (int32_t i = 0; i < filled->list->GetRowCount(); ++i) {
      CFileListControlEntry* row = filled->list->GetFileEntry(i);
      CPlainRow plain;
      for (int c = 0; c < kColumns; ++c) plain.texts.append(ToQString(row->GetColumnText(c)));
      plain.state = row->GetState();
      rows.push_back(plain);
    }
    return rows;
  }());
  return *s_rows;
}

std::unique_ptr<CPlainFixture> FillPlainView(const std::vector<QIcon>& icons) {
  auto fixture = std::make_unique<CPlainFixture>();
  fixture->tree->resize(kWidth, kHeight);
  fixture->tree->setRootIsDecorated(false);
  fixture->tree->setUniformRowHeights(true);
  fixture->tree->setIconSize(QSize(16, 16));
  fixture->model->setHorizontalHeaderLabels({"File Name", "Status", "User", "Local File Date", "Latest Version Date",
                                             "Date Added", "Check Out Date"});
  for (const CPlainRow& row : PlainRows()) {
    QList<QStandardItem*> items;
    for (int c = 0; c < kColumns; ++c) items.append(new QStandardItem(row.texts[c]));
    items[0]->setIcon(icons[static_cast<size_t>(row.state)]);
    fixture->model->appendRow(items);
  }
  fixture->tree->setModel(fixture->model.get());
  return fixture;
}

std::vector<QIcon> StateIcons() {
  (void)RegisterBrowserPictures();
  const QImage strip = CResourceImages::Bitmap(kPictureFileStates);
  std::vector<QIcon> icons;
  for (int cell = 0; cell < kFileStateCells; ++cell) {
    icons.emplace_back(QPixmap::fromImage(strip.copy(cell * 16, 0, 16, 16)));
  }
  return icons;
}

void BM_Fill_FileList(benchmark::State& state) {
  (void)Bench();
  for (auto _ : state) {
    std::unique_ptr<CListFixture> fixture = FillList();
    benchmark::DoNotOptimize(fixture.get());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Fill_QTreeView(benchmark::State& state) {
  (void)Bench();
  const std::vector<QIcon> icons = StateIcons();
  (void)PlainRows();
  for (auto _ : state) {
    std::unique_ptr<CPlainFixture> fixture = FillPlainView(icons);
    benchmark::DoNotOptimize(fixture.get());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Scroll_FileList(benchmark::State& state) {
  (void)Bench();
  std::unique_ptr<CListFixture> fixture = FillList();
  CFileListControl& list = *fixture->list;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const int page = list.GetVisibleRowCount();
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    list.SetFirstVisibleRow(0);
    for (;;) {
      list.render(&image);
      ++pages;
      if (list.GetLastVisibleRow() >= list.GetRowCount() - 1) break;
      list.SetFirstVisibleRow(list.GetFirstVisibleRow() + page);
    }
  }
  state.counters["pages"] = pages;
}

void BM_Scroll_QTreeView(benchmark::State& state) {
  (void)Bench();
  std::unique_ptr<CPlainFixture> fixture = FillPlainView(StateIcons());
  QScrollBar* bar = fixture->tree->verticalScrollBar();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    bar->setValue(0);
    for (;;) {
      fixture->tree->render(&image);
      ++pages;
      if (bar->value() >= bar->maximum()) break;
      bar->setValue(bar->value() + bar->pageStep());
    }
  }
  state.counters["pages"] = pages;
}

}  // namespace

BENCHMARK(BM_Fill_FileList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fill_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Scroll_FileList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Scroll_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(2);

// The application ends before the statics: Qt's icon loader, which the
// theme pictures use, is one of them and is needed by the application's
// clean-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopGuiTestApplication();
  return 0;
}
