// The Veltmark item windows: the manage-activity pane and the activity
// dialog, over the scripted databases and the client's test work-item
// library.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "ChangeSetInputFixture.h"
#include "client/app/VeltmarkIntegration.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/ChangeSetDisplayControlNoDataText.h"
#include "client/history/VeltmarkItemActivity.h"
#include "foundation/ApplicationOptions.h"
#include "gui/TaskPanelControlContainer.h"
#include "gui/ThemePictures.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

namespace fs = std::filesystem;
using Commands = CChangeSetManagementCommands;
using Panel = CManageVeltmarkItemActivityPanel;

// Loads a copy of the test work-item library from a temporary folder. Script writes the control
// file that tells the library what to answer, and Calls counts lines of the log that it writes.
class VeltmarkItemActivityTest : public ChangeSetInputTest {
 protected:
  void SetUp() override {
    ChangeSetInputTest::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, which is why
    // the pattern is a writable string.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv-veltmark-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Resolves symbolic links, so the paths built from it are real ones.
    m_folder = fs::canonical(pattern).string();
    m_log = m_folder + "/calls.log";
    m_control = m_folder + "/control";
    ASSERT_EQ(setenv("QV_TEST_WORKITEM_CONTROL", m_control.c_str(), 1), 0);
    // The control file must hold the log-in lines before the library is loaded and logged in
    // below.
    Script({});
    const std::string lib = m_folder + "/lib";
    fs::create_directories(lib);
    // Sets the folder's mode explicitly, so that it does not depend on the umask; the library's
    // copy gets the same treatment.
    chmod(lib.c_str(), 0700);
    const std::string path = lib + "/libworkitem.so";
    fs::copy_file(QV_TEST_WORKITEM_FULL, path);
    chmod(path.c_str(), 0600);
    Integration().SetOwner(m_frame.get());
    Integration().SetLibrarySetting(path, {});
    ASSERT_TRUE(Integration().Load());
    // The four values have to agree with the log-in lines that Script writes.
    ASSERT_TRUE(Integration().Login("alice.v", "pw", "tracker", 9000));
    m_frame->usable = true;
  }
  // The pane goes first, as it works with the frame and its integration. The library is unloaded
  // before the base tears the frame down, and its folder is deleted last.
  void TearDown() override {
    m_container.reset();
    (void)Integration().Unload();
    ChangeSetInputTest::TearDown();
    // The overload with an error code does not throw, so a failed deletion cannot break the
    // tear-down.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  CVeltmarkIntegration& Integration() { return m_frame->GetVeltmarkIntegration(); }
  // The library's script: the log-in and the given lines.
  void Script(const std::vector<std::string>& lines) {
    // Each call replaces the whole file, so the log path and the log-in lines are written anew
    // every time. The stream closes on return, so the text is on disk before the library is next
    // called.
    std::ofstream control(m_control, std::ios::trunc);
    control << "log = " << m_log << "\n"
            << "user = alice.v\npassword = pw\nhost = tracker\nport = 9000\n";
    for (const std::string& line : lines) control << line << "\n";
  }
  // Counts the lines that start with the prefix. A missing log gives 0, so deleting the file
  // restarts the count.
  size_t Calls(const std::string& prefix) const {
    size_t count = 0;
    std::ifstream log(m_log);
    for (std::string line; std::getline(log, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  // The 204 of each database answered with no category and no change set.
  void ScriptEmptyReload() {
    m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                  {ToWire(ETransactionType::kListChangeSetCategoriesReply),
                   CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  }
  // Release of Alpha with change sets "CS-42" (one check-in) and "CS-7".
  void AddItemChangeSets() {
    // The names matter: they are the change data in the scripted item lines, and that is how an
    // item finds its change set.
    CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
    AddActivity(AddChangeSet(release, 10, "CS-42"), 100, 0, "$/Alpha/main.cpp");
    AddActivity(AddChangeSet(release, 11, "CS-7"), 101, 0, "$/Alpha/build.txt");
  }
  // Opening the pane reloads the databases, and the scripted answer is empty, so entities added
  // earlier are gone afterwards. Tests therefore add their change sets after this call.
  Panel& OpenPane() {
    ScriptEmptyReload();
    m_container = std::make_unique<CTaskPanelControlContainer>();
    m_container->SetOwnerFrame(m_frame.get());
    m_container->resize(700, 420);
    m_container->show();
    std::unique_ptr<CTaskPanelControlBase> pane = CreateChangeSetPane(Panel::kPaneCommand, *m_frame, m_container.get());
    EXPECT_NE(pane, nullptr);
    auto* raw = static_cast<Panel*>(pane.release());
    // From here the container hosts the pane, so the returned reference is good only until
    // m_container is reset.
    m_container->SetHostedPane(raw);
    TestGuiEnvironment().RunPending();
    raw->LayoutDisplay();
    return *raw;
  }
  // Reads the root entries' own texts in list order, without going through the Qt items.
  static std::vector<std::string> RootTexts(CChangeSetDisplayControl& tree) {
    std::vector<std::string> texts;
    for (CCoreListElement* element = tree.GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      texts.push_back(ToQString(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload())->GetText())
                        .toStdString());
    }
    return texts;
  }
  // A tree without a no-data text and one whose text is empty both give "".
  static std::string EmptyText(CChangeSetDisplayControl& tree) {
    return tree.GetNoDataText() != nullptr ? ToQString(tree.GetNoDataText()->GetText()).toStdString() : "";
  }
  // The actions' states are refreshed only on demand, so UpdateAll has to come before the state is
  // read.
  static bool Enabled(Panel& pane, int id) {
    pane.GetCommandTarget()->UpdateAll();
    return pane.GetCommandTarget()->Action(id)->isEnabled();
  }

  std::string m_folder;
  std::string m_log;
  std::string m_control;
  std::unique_ptr<CTaskPanelControlContainer> m_container;
};

TEST_F(VeltmarkItemActivityTest, SelectingItemsShowsTheirChangeSetsInListOrder) {
  struct CCase {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> roots;
    const char* emptyText;
    size_t creates;
  };
  // The last field of an item line is its change data. The roots follow select_list and not the
  // item lines: "7,42" puts 7 first although 42 is scripted first. Item 5 has empty change data,
  // so some is created for it. Item 3 has no item line, so its attributes are refused and it is
  // left out.
  const CCase cases[] = {
      {"two items in the index",
       {"item = 42|42|Fix the build|CS-42", "item = 7|7|Tidy up|CS-7", "select_list = 7,42"},
       {"(7) Tidy up", "(42) Fix the build"},
       "",
       0},
      {"an item without change data is given some",
       {"item = 5|5|New work|", "select_list = 5"},
       {"(5) New work"},
       "",
       1},
      {"change data unknown to the index",
       {"item = 9|9|Elsewhere|CS-unknown", "select_list = 9"},
       {"(9) Elsewhere"},
       "",
       0},
      {"attributes refused",
       {"item = 42|42|Fix the build|CS-42", "select_list = 3,42"},
       {"(42) Fix the build"},
       "",
       0},
      {"nothing found", {"select_list = 3"}, {}, "There is no activity for the selected Veltmark items.", 0},
  };
  for (const CCase& test : cases) {
    SCOPED_TRACE(test.name);
    Panel& pane = OpenPane();
    // The same ids can be added in every case because OpenPane's empty reload has cleared the
    // previous ones.
    AddItemChangeSets();
    Script(test.script);
    m_peer.ClearRequests();
    EXPECT_TRUE(pane.SelectItems());
    // The library was asked on the GUI thread; the databases not yet.
    EXPECT_EQ(m_peer.GetRequests().size(), 0u);
    // The library's list has to be given back exactly once, also when no item in it could be
    // shown.
    EXPECT_EQ(Calls("DestroyVeltmarkItemIDList"), 1u);
    EXPECT_EQ(Calls("CreateQVChangeDataForItem"), test.creates);
    TestGuiEnvironment().RunPending();
    EXPECT_EQ(RootTexts(pane.GetTree()), test.roots);
    EXPECT_EQ(EmptyText(pane.GetTree()), test.emptyText);
    if (!test.roots.empty()) {
      ASSERT_NE(pane.GetFirstChangeSet(), nullptr);
      EXPECT_EQ(ToQString(pane.GetFirstChangeSet()->GetDisplayName()).toStdString(), test.roots.front());
    }
    if (std::string(test.name) == "two items in the index") {
      (void)SaveScreenshot(pane, "veltmark-activity-pane-two-items");
    } else if (std::string(test.name) == "nothing found") {
      (void)SaveScreenshot(pane, "veltmark-activity-pane-empty");
    }
    // Closes the pane and deletes the log, so the next case starts with a new pane and counts
    // calls from zero.
    m_container.reset();
    fs::remove(m_log);
  }
}

TEST_F(VeltmarkItemActivityTest, NoListFromTheLibraryLeavesTheDisplayAsItWas) {
  Panel& pane = OpenPane();
  AddItemChangeSets();
  Script({"item = 42|42|Fix the build|CS-42", "select_list = 42"});
  ASSERT_TRUE(pane.SelectItems());
  TestGuiEnvironment().RunPending();
  // Without a select_list line the library returns no list at all. That differs from a list whose
  // items lead to nothing, which empties the display and shows the no-data text.
  Script({});
  EXPECT_FALSE(pane.SelectItems());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(RootTexts(pane.GetTree()), std::vector<std::string>{"(42) Fix the build"});
}

// Drives one pane through its commands, keys and pop-up menu in turn; the later steps build on the
// state the earlier ones left.
TEST_F(VeltmarkItemActivityTest, ThePaneCommandsKeysAndMenu) {
  Panel& pane = OpenPane();
  AddItemChangeSets();
  Script({"item = 42|42|Fix the build|CS-42", "select_list = 42"});
  EXPECT_TRUE(Enabled(pane, Panel::kCommandSelectItems));
  // 6155 and 6157 follow the base's Find and Show Differences.
  for (const auto& [own, base] : {std::pair{Panel::kCommandFind, Commands::kCommandFind},
                                  std::pair{Panel::kCommandShowDifferences, Commands::kCommandShowDifferences}}) {
    SCOPED_TRACE(own);
    // The pane's own command is compared with the base's, so the check holds whether or not Find
    // and Show Differences are available at this point.
    EXPECT_EQ(Enabled(pane, own), Enabled(pane, base));
  }
  ASSERT_TRUE(pane.GetCommandTarget()->Execute(Panel::kCommandSelectItems));
  TestGuiEnvironment().RunPending();
  ASSERT_EQ(RootTexts(pane.GetTree()).size(), 1u);

  // Ctrl+F is the pane's own Find.
  QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(pane.HandleDisplayKey(ctrlF));
  QCoreApplication::processEvents();
    // F5 reloads every open database once.
  m_peer.ClearRequests();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  EXPECT_TRUE(pane.HandleDisplayKey(f5));
  QCoreApplication::processEvents();
  TestGuiEnvironment().RunPending();
  // One request each for Alpha and Beta. The reload is answered with nothing, so the roots
  // disappear.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListChangeSetCategories)), 2u);
  EXPECT_TRUE(RootTexts(pane.GetTree()).empty());

  // Pop-up 31 on empty space: the entry's commands are greyed.
  TestGuiEnvironment().ExpectMenu(0, {{6156, "&Select Veltmark Items..."},
                                      {6155, "&Find..."},
                                      {6157, "&Show Differences..."},
                                      {6038, "Expand All Children"},
                                      {6036, "Collapse All Children"},
                                      {6037, "E&xpand All"},
                                      {6035, "C&ollapse All"},
                                      {6177, "Properties..."}});
  // The expected menu is scripted before it is opened; VerifyAllShown then proves that it came up.
  pane.ShowContextMenu(nullptr, pane.mapToGlobal(QPoint(40, 200)));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(pane.OpenEntry(nullptr));
}

TEST_F(VeltmarkItemActivityTest, TheActivityDialogShowsTheItemsChangeSet) {
  struct CCase {
    const char* name;
    const char* item;
    std::vector<std::string> roots;
    const char* emptyText;
  };
  // The dialog is always opened for item 42. In the last case only item 8 is scripted, so 42 has
  // no attributes although the change data of item 8 would match.
  const CCase cases[] = {
      {"in the index", "item = 42|42|Fix the build|CS-42", {"(42) Fix the build"}, ""},
      {"not in the index", "item = 42|42|Fix the build|CS-gone", {}, "There is no activity for the Veltmark item."},
      {"no change data", "item = 42|42|Fix the build|", {}, "There is no activity for the Veltmark item."},
      {"no attributes", "item = 8|8|Other|CS-42", {}, "There is no activity for the Veltmark item."},
  };
  // Added once for all the cases, as no empty reload is scripted here that would clear the data in
  // between.
  AddItemChangeSets();
  for (const CCase& test : cases) {
    SCOPED_TRACE(test.name);
    Script({test.item});
    CVeltmarkItemViewActivityDialog dialog(nullptr);
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetDataManager(&m_frame->GetDataManager());
    dialog.SetWorkItem(42);
    dialog.show();
    TestGuiEnvironment().RunPending();
    EXPECT_EQ(RootTexts(*dialog.GetTree()), test.roots);
    EXPECT_EQ(EmptyText(*dialog.GetTree()), test.emptyText);
    EXPECT_EQ(dialog.minimumWidth() > 0, true);
    // The remaining checks need a shown change set, so they run for the first case only.
    if (test.roots.empty()) continue;
    // The item's change set with its check-in.
    auto* root = static_cast<CChangeSetDisplayControlEntry*>(dialog.GetTree()->GetRootEntries().MoveFirst()->GetPayload());
    ASSERT_NE(root->GetItemHandle(), nullptr);
    ASSERT_EQ(root->GetItemHandle()->childCount(), 1);
    EXPECT_TRUE(root->GetItemHandle()->isExpanded());
    EXPECT_EQ(root->GetItemHandle()->child(0)->text(0), "$/Alpha/main.cpp");
    ASSERT_NE(dialog.GetToolBar(), nullptr);
    EXPECT_EQ(dialog.GetToolBar()->windowTitle(), "Veltmark Item View Activity Toolbar");
    (void)SaveScreenshot(dialog, "veltmark-activity-dialog");
    TestGuiEnvironment().ExpectMenu(0, {{6039, "&Find..."},
                                        {6037, "E&xpand All"},
                                        {6035, "C&ollapse All"},
                                        {6177, "Properties..."}});
    dialog.ShowContextMenu(nullptr, dialog.mapToGlobal(QPoint(40, 80)));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    dialog.move(30, 40);
    // Closing with OK stores the window's rectangle with the frame, where it is read back below.
    dialog.OnOK();
    int32_t left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(m_frame->GetClientWindowPosition(static_cast<int32_t>(EClientWindow::kWorkItemActivityDialog), left,
                                                 top, width, height));
    EXPECT_EQ(width, dialog.width());
    EXPECT_EQ(height, dialog.height());
    // The next opening takes the rectangle as it stands.
    ASSERT_TRUE(m_frame->SetClientWindowPosition(static_cast<int32_t>(EClientWindow::kWorkItemActivityDialog), 20, 30,
                                                 width + 40, height + 20));
    // The stored rectangle was made 40 wider and 20 higher than the first dialog, so a matching
    // size can come only from the frame's record and not from a default.
    CVeltmarkItemViewActivityDialog again(nullptr);
    again.SetOwnerFrame(m_frame.get());
    again.SetDataManager(&m_frame->GetDataManager());
    again.show();
    TestGuiEnvironment().RunPending();
    EXPECT_EQ(again.size(), QSize(width + 40, height + 20));
    again.OnCancel();
  }
}

// The call blocks while the dialog is open, so the checks happen in the scripted callback.
TEST_F(VeltmarkItemActivityTest, TheFramesActivityWindowRunsModallyOnTheItem) {
  AddItemChangeSets();
  Script({"item = 42|42|Fix the build|CS-42"});
  std::vector<std::string> shown;
  TestGuiEnvironment().ExpectDialog("CVeltmarkItemViewActivityDialog", [&shown](QDialog& window) {
    auto& dialog = static_cast<CVeltmarkItemViewActivityDialog&>(window);
    // The tree fills through pending work, so that has to run before its roots are read.
    TestGuiEnvironment().RunPending();
    shown = RootTexts(*dialog.GetTree());
    // Closes the dialog, without which the modal call would not return.
    dialog.OnCancel();
  });
  EXPECT_TRUE(RunVeltmarkItemActivityDialog(*m_frame, 42));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(shown, std::vector<std::string>{"(42) Fix the build"});
  // Without an item or a usable integration nothing opens.
  EXPECT_FALSE(RunVeltmarkItemActivityDialog(*m_frame, -1));
  // Item -1 was refused while the integration was usable, and item 42 is refused now that it is
  // not, so each condition is shown to be enough alone.
  m_frame->usable = false;
  EXPECT_FALSE(RunVeltmarkItemActivityDialog(*m_frame, 42));
}

TEST_F(VeltmarkItemActivityTest, EveryToolBarCellIsDrawn) {
  (void)RegisterVeltmarkActivityPictures();
  // Each pair is the first of three consecutive strips and the number of cells in each: 2029 to
  // 2031 with two cells, 2095 to 2097 with four, which makes 18 cells in all.
  for (const auto& [first, cells] : {std::pair{2029, 2}, std::pair{2095, 4}}) {
    for (int strip = first; strip < first + 3; ++strip) {
      const QImage image = CResourceImages::Bitmap(strip);
      // A missing bitmap is caught here, so that IsBlank gets a real image to look at.
      ASSERT_FALSE(image.isNull());
      for (int cell = 0; cell < cells; ++cell) {
        // Strip and cell in one number: 209603 is cell 3 of strip 2096, the pixels from x = 60 to
        // 79.
        SCOPED_TRACE(strip * 100 + cell);
        EXPECT_FALSE(CThemePictures::IsBlank(image, QRect(cell * 20, 0, 20, 20)));
      }
    }
  }
}

}  // namespace
}  // namespace history_test
