// The system tree, its panel and context menus, and the system view's
// and the frame's commands, against a scripted central server.
#include "administration/program/SystemView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidgetItem>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AdminScriptedSystemTest.h"
#include "AdministratorTestFixture.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/SystemViewDisplay.h"
#include "administration/program/SystemViewNotLoggedInDisplay.h"
#include "foundation/Options.h"
#include "administration/library/AdminServerPrograms.h"
#include "platform/ServiceRegistry.h"
#include "support/AdminRecordLists.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/SystemColours.h"
#include "gui/ThemePictures.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommNetHelpers.h"
#include <sys/stat.h>

namespace {

// Runs the administrator's main frame against a scripted central server, which answers requests by
// transaction number and counts them. A test scripts the records and answers, starts the frame,
// selects tree entries and runs commands by id, then compares the tree, the command states, the
// recorded message boxes and the request counts. Dialogs and message boxes are scripted before the
// action that raises them, so an expectation has to precede the command or key it belongs to. The
// frame is held in m_frame, and tests that start more than one drop the old frame first.
class SystemViewTest : public AdminScriptedSystemTest {
 protected:
  // The pop-up as it shows for the selection now, saved as name.
  void SaveMenu(int position, const QString& name) {
    // Nothing may be selected, as for the menu on empty space; then the tree is left alone and the
    // menu shows the state of the commands without a selection.
    CSystemViewDisplayEntry* selected = Tree().GetSelectedSystemEntry();
    if (selected != nullptr) {
      Tree().ExpandEntry(selected);
      Tree().setCurrentItem(selected->GetItemHandle());
      Tree().SetSelectedEntry(selected);
    }
    // The menu is built here a second time from the resources, because the one ShowContextMenu
    // raises is met by the scripted expectation and is not at hand for a picture.
    std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kSystemViewMenu, position, View().GetCommandTable()));
    ASSERT_NE(menu, nullptr);
    // Brings the enabled and checked states up to date before the pop-up shows, so that the
    // picture matches the selection made above.
    View().GetCommandTable().UpdateAll();
    menu->popup(m_frame->mapToGlobal(QPoint(200, 120)));
    Settle();
    SaveScreenshot(*menu, name);
    SaveScreenshot(*m_frame, name + "-frame");
    menu->hide();
  }
};

// --- tree -------------------------------------------------------------------------------------

TEST_F(SystemViewTest, TextsAndPicturesFollowEachRecordsState) {
  // The databases named s0 to s9 are closed and carry the state in their name, while db10 and db9
  // are open. That covers the state texts for 0 to 5 and, with 9, a state that has no text of its
  // own.
  Script({{1, true, "Point", "127.0.0.1"}, {2, false, "Other", ""}},
         {{1,
           {{5, true, "host-a", "Data", {{1, "s0", false, 0}, {2, "s1", false, 1}, {3, "s2", false, 2},
                                         {4, "s3", false, 3}, {5, "s4", false, 4}, {6, "s5", false, 5},
                                         {7, "s9", false, 9}, {8, "db10", true, 0}, {9, "db9", true, 0}}},
            {6, false, "host-b", "", {}}}}});
  (void)StartLoggedIn("One or more databases are offline due to integrity check failures*");
  // The closed database in state 5 is what raises this box right after the log-in, so it has to be
  // expected when the frame is started and not later.
  Env().ScriptedPrompts().VerifyAllShown();
  const auto boxes = Env().ScriptedPrompts().Records();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().type, 16U);

  // The reply lists Point before Other, yet the roots come out as Other, Point: the tree sorts by
  // name and does not keep the order of the reply.
  EXPECT_EQ(RootTexts(), (std::vector<std::string>{"Other", "Point"}));
  CSystemViewDisplayEntry* point = Root("Point");
  CSystemViewDisplayEntry* other = Root("Other");
  ASSERT_NE(point, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Images(point), std::make_pair(1, 0));
  EXPECT_EQ(Images(other), std::make_pair(2, 2));
  EXPECT_EQ(other->GetChildCount(), 0);
  // Nothing is asked of the server that is not active.
  for (const CScriptedRequest& request : Central().GetRequests(kListDS)) {
    // The first field of a 37 request is the id of the connection point asked. Point has id 1 and
    // Other id 2, so a 2 here would mean that the inactive server was asked.
    EXPECT_EQ(request.frame.Int32At(0), 1);
  }
  // An empty display name shows the host.
  EXPECT_EQ(ChildTexts(point), (std::vector<std::string>{"Data", "host-b"}));
  // An active data server has two different pictures, 4 and 3, and an inactive one the same
  // picture 5 twice. Connection point servers follow the same pattern with 1 and 0 against 2 and
  // 2.
  EXPECT_EQ(Images(Child(point, "Data")), std::make_pair(4, 3));
  EXPECT_EQ(Images(Child(point, "host-b")), std::make_pair(5, 5));

  struct CCase {
    const char* text;
    int32_t image;
  };
  CSystemViewDisplayEntry* data = Child(point, "Data");
  const std::vector<std::string> texts = ChildTexts(data);
  // Natural order: db9 before db10; the state-9 database has no text.
  EXPECT_EQ(texts, (std::vector<std::string>{"", "db9", "db10", "s0 [Failed To Open]",
                                             "s1 [Performing Integrity Analysis...]", "s2 [Performing Backup...]",
                                             "s3 [Performing Deleted Data Removal...]", "s4 [Converting Database...]",
                                             "s5 [Integrity Check Failed]"}));
  // An open database takes picture 7 and a closed one 8, whether it failed to open (state 0) or is
  // being converted (state 4). The failed integrity check of state 5 is set apart with 14.
  for (const CCase& c : {CCase{"db9", 7}, CCase{"db10", 7}, CCase{"s0 [Failed To Open]", 8},
                         CCase{"s4 [Converting Database...]", 8}, CCase{"s5 [Integrity Check Failed]", 14}}) {
    SCOPED_TRACE(c.text);
    CSystemViewDisplayEntry* entry = Child(data, c.text);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Images(entry).first, c.image);
  }
  // s5 alone is in state 5, and one such database among nine is enough for the view to report a
  // failure.
  EXPECT_TRUE(View().HasIntegrityFailure());
}

// One point's missing list must not cost the others theirs. Both points are active, but the script
// holds data servers for id 3 alone, so Point stays without children while Second still gets its
// one child.
TEST_F(SystemViewTest, AFailedDataServerListLeavesThatServerChildlessWithoutAMessage) {
  Script({{1, true, "Point", ""}, {3, true, "Second", ""}},
         {{3, {{5, true, "h", "Data", {{1, "Alpha", true, 0}}}}}});
  (void)StartLoggedIn();
  EXPECT_EQ(Root("Point")->GetChildCount(), 0);
  EXPECT_EQ(Root("Second")->GetChildCount(), 1);
  EXPECT_TRUE(Env().ScriptedPrompts().Records().size() <= 1U);  // the log-in dialog alone
}

// Each pass sends the first bytes of a well-formed reply, so the cut falls at changing places:
// inside the count, inside a number, inside a text. The parser has to keep what it read in full
// and must not invent entries, which is why the checks are upper bounds.
TEST_F(SystemViewTest, CutRepliesKeepTheRecordsBeforeTheFault) {
  const std::vector<uint8_t> cps = CPPayload({{1, true, "Point", ""}, {3, false, "Second", ""}});
  const std::vector<uint8_t> dss = DSPayload({{5, true, "h", "Data", {{1, "Alpha", true, 0}, {2, "Beta", true, 0}}}});
  for (size_t cut = 0; cut <= cps.size(); cut += 7) {
    SCOPED_TRACE("35 cut at " + std::to_string(cut));
    std::vector<uint8_t> part(cps.begin(), cps.begin() + static_cast<std::ptrdiff_t>(cut));
    Script({}, {});
    // Comes after Script, so that the cut reply takes the place of the connection point list
    // Script has just set up.
    Central().Answer(kListCP, {kListCPReply, part});
    (void)StartLoggedIn();
    EXPECT_LE(Tree().GetRootEntryCount(), 2);
    if (cut == cps.size()) {
      EXPECT_EQ(Tree().GetRootEntryCount(), 2);
    }
    // Drops this pass's frame and its tree, so that the next log-in starts with a new one and
    // cannot find entries left from the cut before.
    m_frame.reset();
  }
  // Starts at 4 because DSPayload opens with a four-byte count: from here on the count is whole
  // and the cuts fall into the records behind it.
  for (size_t cut = 4; cut <= dss.size(); cut += 5) {
    SCOPED_TRACE("37 cut at " + std::to_string(cut));
    Script({{1, true, "Point", ""}}, {});
    std::vector<uint8_t> part(dss.begin(), dss.begin() + static_cast<std::ptrdiff_t>(cut));
    Central().Answer(kListDS, {kListDSReply, part});
    (void)StartLoggedIn();
    CSystemViewDisplayEntry* point = Root("Point");
    ASSERT_NE(point, nullptr);
    // The reply holds a single data server with two databases. A cut among the databases may leave
    // the server in the tree or not, but it can never turn into a second child.
    EXPECT_LE(point->GetChildCount(), 1);
    m_frame.reset();
  }
  // A count past the payload: the whole records stay.
  std::vector<uint8_t> overCount = CPPayload({{1, true, "Point", ""}});
  // This byte belongs to the count that CPPayload writes ahead of its records. The records
  // themselves are untouched, so the reader finds Point whole and then runs out of bytes while the
  // count still promises more.
  overCount[0] = 9;
  Script({}, {});
  Central().Answer(kListCP, {kListCPReply, overCount});
  // Point is active and so will be asked for its data servers. An empty but well-formed list keeps
  // that second request out of what is tested here.
  Central().Answer(kListDS, {kListDSReply, DSPayload({})});
  (void)StartLoggedIn();
  EXPECT_EQ(RootTexts(), (std::vector<std::string>{"Point"}));
  Env().ScriptedPrompts().VerifyAllShown();
}

TEST_F(SystemViewTest, AfterLogInTheTreeShowsTheSystemAndARefreshRebuildsItOnce) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  // The log-in has already asked for the list, so later checks compare with this number and not
  // with zero.
  const size_t lists = Central().CountRequests(kListCP);
  // A refresh asked while a request runs waits for it and runs once.
  (void)GuiEnvironment().Requests().Run<int>(&frame, [] { return 0; }, [](int) {});
  // Two refreshes are asked while the empty request above still occupies the runner. They must
  // merge into one, so the list count may rise by exactly one.
  frame.OnRefreshMessage();
  frame.OnRefreshMessage();
  (void)Env().RunPending();
  Settle();
  (void)Env().RunPending();
  EXPECT_TRUE(Arrived(kListCP, lists + 1));
  // Arrived shows that the refresh took place; the exact count shows that the second message did
  // not cause another one.
  EXPECT_EQ(Central().CountRequests(kListCP), lists + 1);
  (void)Tree().SelectEntry(Child(Child(Root("Point"), "Data"), "Alpha"));
  Tree().ExpandAll();
  SaveScreenshot(frame, "tree-logged-in");
}

// --- panel -------------------------------------------------------------------------------------------

TEST_F(SystemViewTest, ThePanelSaysWhatToDoNextForEachSnapshot) {
  // One state of the central server's address and of the local services, with the text and
  // pictures the panel must then show.
  struct CCase {
    const char* name;
    bool thisComputer;
    bool installed;
    bool running;
    std::vector<std::string> lines;
    // Pairs of a line's index, counted from 0, and a picture's index in the large command strip.
    // In the install case {3, 18} puts picture 18 beside the fourth line, the one about Setup
    // Network.
    std::vector<std::pair<int32_t, int32_t>> images;
  };
  // The address decides first: for another computer the advice is to log in, whatever is installed
  // here. For this computer a running central server also means Log In, an installed but stopped
  // one means starting the servers, and a missing one means placing them into service or naming
  // another computer.
  const std::vector<CCase> cases = {
      {"panel-login", false, false, false,
       {"You are not logged in to the Central Server.", "Select Log In to log into the Central Server."},
       {{1, 0}}},
      {"panel-login-here", true, true, true,
       {"You are not logged in to the Central Server.", "Select Log In to log into the Central Server."},
       {{1, 0}}},
      {"panel-start", true, true, false,
       {"You are not logged in to the Central Server.", "Select Start All Local Servers then log into the server."},
       {{1, 6}}},
      {"panel-install", true, false, false,
       {"You are not logged in to the Central Server.", "Select Place All Local Servers Into Service", "or",
        "Select Setup Network to specify the address of the Central Server", "on another computer and then",
        "Select Log In to log into the server."},
       {{1, 14}, {3, 18}, {5, 0}}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An address made from this computer's own name counts as local. The other one is from a range
    // reserved for documentation, so it cannot be this computer.
    WriteAddress(c.thisComputer ? ToQString(JoinServerAndPort(GetLocalHostName(), 8106)).toStdString()
                                : "192.0.2.1:8106");
    m_snapshot.known = true;
    m_snapshot.centralInstalled = c.installed;
    m_snapshot.centralRunning = c.running;
    // Log In opens by itself when the central server is elsewhere or runs here. It is rejected so
    // that the panel stays in view. In the two remaining cases, stopped and not installed, no
    // dialog is expected.
    if (!c.thisComputer || c.running) {
      Env().ExpectDialog("CLoginDialog", [](QDialog& dialog) { dialog.reject(); });
    }
    CMainFrame& frame = Start();
    Settle();
    Env().ScriptedPrompts().VerifyAllShown();
    // Builds the panel anew from the snapshot set above before it is fetched, so the pointer below
    // belongs to the current panel.
    frame.GetSystemView().RebuildNotLoggedInPanel();
    CSystemViewNotLoggedInDisplay* panel = Tree().GetPanel();
    ASSERT_NE(panel, nullptr);
    std::vector<std::string> lines;
    for (const QString& line : panel->GetLines()) {
      lines.push_back(line.toStdString());
    }
    EXPECT_EQ(lines, c.lines);
    std::vector<std::pair<int32_t, int32_t>> images;
    for (const CSystemViewImageLocationEntry& entry : panel->GetImageMap()) {
      images.emplace_back(entry.line, entry.image);
    }
    EXPECT_EQ(images, c.images);

    const QImage image = GrabImage(*panel);
    const CPixelRect block = panel->GetTextRect();
    const int n = static_cast<int>(c.lines.size());
    const int h = QFontMetrics(panel->GetFont()).height();
    EXPECT_LE(h, 16);
    ASSERT_FALSE(panel->GetLineTops().empty());
    // The text is centred vertically: n lines of height h plus 8 px per line. With two lines, h =
    // 15 and a panel 400 px high, the first top is (400 - 30 - 16) / 2 = 177, the second 177 + 15
    // + 16 = 208, and the text ends at 223, again 177 px from the lower edge.
    EXPECT_EQ(panel->GetLineTops()[0], (panel->height() - n * h - n * 8) / 2);
    EXPECT_EQ(panel->GetLineTops()[1], panel->GetLineTops()[0] + h + 16);
    const QColor window = CSystemColours::Get(kColourWindow);
    // The probes sit where no text or picture can cover them: two opposite corners of the panel, a
    // point just inside the block's lower left corner, and one 6 px left of the block at half its
    // height.
    EXPECT_TRUE(ExpectPixels(image, {{2, 2, window},
                                     {panel->width() - 3, panel->height() - 3, window},
                                     {block.left + 2, block.bottom - 2, QColor(244, 244, 247)},
                                     {block.left - 6, (block.top + block.bottom) / 2, QColor(211, 214, 218)}}));
    // An image line: its picture 25 px before the text, 3 px above it.
    const int line = c.images.front().first;
    const int top = panel->GetLineTops()[static_cast<size_t>(line)];
    const CImageStrip strip(CResourceImages::Bitmap(kCommandBitmapLarge), 20);
    const QImage cell = strip.Image(c.images.front().second);
    // Looks for the first fully opaque pixel of the picture, row by row. A transparent or
    // half-transparent one would show the panel's background through it and could not be compared
    // with the strip's own colour.
    int visible = -1;
    for (int y = 0; y < 20 && visible < 0; ++y) {
      for (int x = 0; x < 20; ++x) {
        if (qAlpha(cell.pixel(x, y)) == 255) {
          visible = y * 20 + x;
          break;
        }
      }
    }
    ASSERT_GE(visible, 0);
    // Splits the combined index into column and row again: a pixel at x = 7, y = 3 was stored as 3
    // * 20 + 7 = 67, and 67 % 20 gives 7, 67 / 20 gives 3.
    const int vx = visible % 20;
    const int vy = visible / 20;
    EXPECT_TRUE(ExpectPixels(image, {{block.left + 10 + vx, top - 3 + vy, QColor(cell.pixel(vx, vy))}}, 8));
    SaveScreenshot(frame, c.name);
    m_frame.reset();
  }
}

// --- pictures ----------------------------------------------------------------------------------------

TEST_F(SystemViewTest, EverySystemTreePictureHasItsImage) {
  const QImage strip = CResourceImages::Bitmap(kSystemTreeBitmap);
  ASSERT_EQ(strip.height(), 16);
  // The picture numbers used by the tree go up to 14, the failed integrity check, so the strip
  // needs 15 cells of 16 px. A narrower strip or a blank cell would leave some entry without its
  // picture.
  ASSERT_EQ(strip.width(), 15 * 16);
  for (int cell = 0; cell < 15; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16)));
  }
}

// --- context menus ------------------------------------------------------------------------------------

TEST_F(SystemViewTest, TheContextMenuOffersWhatTheSelectionAllows) {
  // Covers the four kinds of selection in turn: empty space, an inactive and an active connection
  // point server, a data server, and a closed and an open database. Other has no address, which
  // matters for its Start command.
  Script({{1, true, "Point", "127.0.0.1"}, {2, false, "Other", ""}},
         {{1, {{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}, {11, "Closed", false, 0}}}}}});
  (void)StartLoggedIn();
  // 81 asks a data server's time synchronisation setting, and status 1 means on. It must be
  // scripted before the data server's menu opens, since that menu waits for the answer.
  Central().AnswerStatus(81, 1);

  // Empty space: only Add Connection Point Server.
  Env().ExpectMenu(0, {{4002, "Add &Connection Point Server..."},
                       {4014, "&Edit..."},
                       {4054, "&Remove"},
                       {4070, "Start Server"},
                       {4073, "Stop Server"},
                       {4003, "&Add Data Server..."},
                       {4004, "Properties..."}});
  View().ShowContextMenu(nullptr, QPoint(10, 10));
  SaveMenu(kCPServerPopup, "menu-cp");
  for (int id : {4014, 4054, 4070, 4073, 4003, 4004}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  EXPECT_TRUE(Enabled(4002));

  // An inactive connection point server.
  Env().ExpectMenu(0);
  // Opening the menu on an entry also makes it the selection: the checks that follow ask for the
  // state of the commands for Other without a Select call.
  View().ShowContextMenu(Root("Other"), QPoint(10, 10));
  for (int id : {4014, 4003, 4004, 4073}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  // Never connected: no address to start it at.
  EXPECT_FALSE(Enabled(4070));
  // Removing needs no connection to the server, so an inactive one can still be taken out of the
  // system.
  EXPECT_TRUE(Enabled(4054));

  // For an active server Start and Stop exclude each other: 4073 is offered and 4070 is not, and a
  // data server can be added.
  Select(Root("Point"));
  EXPECT_FALSE(Enabled(4070));
  EXPECT_TRUE(Enabled(4073));
  EXPECT_TRUE(Enabled(4003));

  // A data server: its time synchronisation is asked before the menu.
  Env().ExpectMenu(0, {{4005, "&Create Database..."},
                       {4049, "&Open Database..."},
                       {4011, "R&estore Database..."},
                       {4006, "&Backup All Databases"},
                       {4071, "Start Server"},
                       {4074, "Stop Server"},
                       {4015, "&Edit..."},
                       {4055, "&Remove"},
                       {4076, "Perform &Time Synchronization"},
                       {4007, "Properties..."}});
  View().ShowContextMenu(Child(Root("Point"), "Data"), QPoint(10, 10));
  (void)Env().RunPending();
  Settle();
  // The mark comes from the status 1 scripted for 81 at the start of the test.
  EXPECT_TRUE(View().GetCommandTable().StateOf(4076).checked);
  EXPECT_TRUE(Enabled(4006));
  EXPECT_FALSE(Enabled(4071));
  EXPECT_TRUE(Enabled(4074));
  SaveMenu(kDataServerPopup, "menu-data-server");

  // A closed database not in state 5.
  Env().ExpectMenu(0, {{4009, "Database &Integrity Analysis..."},
                       {4016, "&Edit..."},
                       {4056, "&Remove"},
                       {4008, "&Backup..."},
                       {4012, "&Manage User Assignments..."},
                       {4010, "Properties..."}});
  // The lookup goes by the text shown, and a closed database in state 0 carries its state behind
  // the name, so plain "Closed" would not be found.
  CSystemViewDisplayEntry* closed = Child(Child(Root("Point"), "Data"), "Closed [Failed To Open]");
  View().ShowContextMenu(closed, QPoint(10, 10));
  for (int id : {4016, 4012, 4009, 4010, 4008, 4056}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  SaveMenu(kDatabasePopup, "menu-database");
  // Regression: the Delete key asked to remove a database whose Remove is
  // disabled.
  (void)Tree().SelectEntry(closed);
  // The key goes straight to the tree and so bypasses the menu, whose Remove entry is disabled. No
  // message box is scripted for it, because the disabled command must not get as far as its
  // question.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QCoreApplication::sendEvent(&Tree(), &del);
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();

  // The open database offers the same six commands that were all refused for the closed one.
  Select(Child(Child(Root("Point"), "Data"), "Alpha"));
  for (int id : {4016, 4012, 4009, 4010, 4008, 4056}) {
    EXPECT_TRUE(Enabled(id)) << id;
  }
}

// The records are put together by hand because an inactive connection point server is not asked
// for its data servers at log-in, so a scripted system could not show Left beneath Gone. Editing
// is refused there, while removing stays possible.
TEST_F(SystemViewTest, ADataServerUnderAnInactivePointCannotBeEdited) {
  (void)StartLoggedIn();
  CSystemRecords records;
  CSystemRecords::CPServer server;
  server.record = std::make_unique<CAdminDataCPServer>();
  server.record->name = "Gone";
  server.record->id = 4;
  auto ds = std::make_unique<CAdminDataDataServer>();
  ds->displayName = "Left";
  ds->id = 2;
  server.dataServers.push_back(std::move(ds));
  records.servers.push_back(std::move(server));
  // The record lists hold unique pointers and are moved into the tree, so they must not be used
  // here afterwards; the entries are looked up again by their texts.
  ASSERT_TRUE(Tree().BuildTree(std::move(records)));
  Select(Child(Root("Gone"), "Left"));
  EXPECT_FALSE(Enabled(4015));
  EXPECT_TRUE(Enabled(4055));
}

// The databases are taken in order until one decides. An open one means there is something to back
// up; a closed one in state 1, 2 or 4 ends the search with no; closed ones in state 0, 3 or 5 are
// skipped; running out of databases also means no. So {closed 1, open} gives false, but {closed 0,
// closed 3, closed 5, open} gives true.
TEST_F(SystemViewTest, BackupCandidatesFollowTheDatabasesInOrder) {
  struct CCase {
    const char* what;
    std::vector<std::pair<bool, int32_t>> databases;  // open, state
    bool expected;
  };
  (void)StartLoggedIn();
  for (const CCase& c : {CCase{"open first", {{true, 0}, {false, 1}}, true},
                         CCase{"analysis before open", {{false, 1}, {true, 0}}, false},
                         CCase{"backup before open", {{false, 2}, {true, 0}}, false},
                         CCase{"conversion before open", {{false, 4}, {true, 0}}, false},
                         CCase{"skipped states", {{false, 0}, {false, 3}, {false, 5}, {true, 0}}, true},
                         CCase{"only 0, 3, 5", {{false, 0}, {false, 3}, {false, 5}}, false},
                         CCase{"none", {}, false}}) {
    SCOPED_TRACE(c.what);
    CSystemRecords records;
    CSystemRecords::CPServer server;
    server.record = std::make_unique<CAdminDataCPServer>();
    server.record->name = "P";
    // Point and data server are both marked active in each case, so that nothing but the databases
    // differs between the cases.
    server.record->connected = 1;
    auto ds = std::make_unique<CAdminDataDataServer>();
    ds->displayName = "D";
    ds->connected = 1;
    int64_t id = 1;
    for (const auto& [open, state] : c.databases) {
      auto* database = new CAdminDataDatabase();
      database->id = id;
      // The number goes up only after it was stored as the id, so id 1 is named d1 and id 2 is
      // named d2. As the names rise with the ids, sorting by name keeps the order the case gives.
      database->name = ("d" + std::to_string(id++)).c_str();
      database->open = open ? 1 : 0;
      database->state = state;
      ASSERT_TRUE(ds->AddDatabase(database));
    }
    server.dataServers.push_back(std::move(ds));
    records.servers.push_back(std::move(server));
    (void)Tree().BuildTree(std::move(records));
    Select(Child(Root("P"), "D"));
    EXPECT_EQ(View().HasBackupCandidates(), c.expected);
    // Back Up All Databases is enabled by the same answer, so the menu and the query must agree in
    // each case.
    EXPECT_EQ(Enabled(4006), c.expected);
  }
}

// --- removes ---------------------------------------------------------------------------------------------

TEST_F(SystemViewTest, RemovesAskFirstAndSayWhenTheyFail) {
  // One remove command with the entry it works on, the request it sends and its two message boxes.
  // A star in a text matches whatever stands there, so long wordings need not be repeated in full.
  struct CCase {
    const char* what;
    int command;
    const char* entry;  // "cp", "other", "ds", "db"
    int32_t request;
    const char* question;
    uint32_t questionType;
    const char* failure;
    uint32_t failureType;
  };
  const std::vector<CCase> cases = {
      {"active point", 4054, "cp", 62, "Are you sure you want to remove Connection Point Server 'Point'?", 276,
       "An error occurred removing Connection Point Server 'Point'.", 48},
      {"inactive point", 4054, "other", 62,
       "The network connection with Connection Point Server 'Other' is not currently active.*Do you want to remove "
       "'Other'?",
       276, "An error occurred removing Connection Point Server 'Other'.", 48},
      {"data server", 4055, "ds", 73, "Are you sure you want to remove Data Server 'Data'?", 276,
       "An error occurred removing Data Server 'Data'.", 16},
      {"database", 4056, "db", 76,
       "The files for database 'Alpha' will not be deleted.\nOnly the association of Alpha with Data will be "
       "removed.*",
       308, "An error occurred removing database 'Alpha'.", 16},
  };
  ScriptStandard();
  (void)StartLoggedIn();
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The success pass comes first. It does not change the script, so the rebuilt tree shows the
    // removed entry again and the refusal pass can use it.
    for (uint8_t status : {uint8_t{1}, uint8_t{0}}) {
      SCOPED_TRACE(status);
      Central().AnswerStatus(c.request, status);
      // The entry is looked up anew in each pass, because a successful remove rebuilds the tree
      // and a pointer from before must not be used after that.
      CSystemViewDisplayEntry* entry = std::string(c.entry) == "cp"      ? Root("Point")
                                       : std::string(c.entry) == "other" ? Root("Other")
                                       : std::string(c.entry) == "ds"    ? Child(Root("Point"), "Data")
                                                                         : Child(Child(Root("Point"), "Data"), "Alpha");
      Select(entry);
      const size_t before = Central().CountRequests(c.request);
      const size_t lists = Central().CountRequests(kListCP);
      // 7 answers No and 6 answers Yes. After No the request count must be unchanged, and the same
      // entry can be selected again because nothing was rebuilt.
      Env().ExpectMessageBox(c.question, 7);
      Run(c.command);
      EXPECT_EQ(Central().CountRequests(c.request), before);
      Select(entry);
      Env().ExpectMessageBox(c.question, 6);
      if (status == 0) {
        Env().ExpectMessageBox(c.failure, 1);
      }
      Run(c.command);
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(Central().CountRequests(c.request), before + 1);
      const auto records = Env().ScriptedPrompts().Records();
      if (status == 0) {
        EXPECT_EQ(records.back().type, c.failureType);
        // After a refusal the failure is the last box and the question the one before it, hence
        // the step back by two from the size.
        EXPECT_EQ(records[records.size() - 2].type, c.questionType);
        // A refused remove changed nothing, so the tree must not be read again from the central
        // server.
        EXPECT_EQ(Central().CountRequests(kListCP), lists);
      } else {
        EXPECT_EQ(records.back().type, c.questionType);
        // Success rebuilds the tree.
        EXPECT_EQ(Central().CountRequests(kListCP), lists + 1);
      }
    }
  }
}

// --- time synchronisation ---------------------------------------------------------------------------------

TEST_F(SystemViewTest, TimeSynchronizationStoresTheOppositeSetting) {
  ScriptStandard();
  (void)StartLoggedIn();
  Central().AnswerStatus(81, 1);
  Central().AnswerStatus(82, 1);
  Select(Child(Root("Point"), "Data"));
  Run(4076);
  ASSERT_EQ(Central().CountRequests(82), 1U);
  // Byte 8 of the 82 request holds the setting to store. 81 answered 1, so the command has to send
  // the opposite, 0.
  EXPECT_EQ(Central().GetRequests(82).front().frame.payload.at(8), 0);
  // The next menu asks again and shows it unchecked.
  Central().AnswerStatus(81, 0);
  Env().ExpectMenu(0);
  View().ShowContextMenu(Child(Root("Point"), "Data"), QPoint(1, 1));
  (void)Env().RunPending();
  EXPECT_FALSE(View().GetCommandTable().StateOf(4076).checked);

  // Regression: a failed question stored "on" as if the setting were off.
  Central().Answer(81, {100, CTestPayload().Int32(0).Bytes()});
  Env().ExpectMessageBox("An error occurred setting the time synchronization on data server 'Data'.", 1);
  Run(4076);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Central().CountRequests(82), 1U);
}

// --- backup all ------------------------------------------------------------------------------------------

TEST_F(SystemViewTest, BackupAllStartsTheSpecifiedBackupsAndCounts) {
  Script({{1, true, "Point", ""}},
         {{1, {{5, true, "h", "Data", {{1, "One", true, 0}, {2, "Two", true, 0}, {3, "Three", true, 0}}}}}});
  (void)StartLoggedIn();
  struct CCase {
    const char* what;
    // One entry per database, in the order of the ids 1 to 3, telling whether it has backup
    // settings. The list below it has one entry per start request instead, so a database without
    // settings takes no place in it: {true, false, true} goes with just two start answers.
    std::vector<bool> specified;
    std::vector<uint8_t> started;
    std::vector<std::pair<std::string, uint32_t>> messages;
  };
  const std::vector<CCase> cases = {
      {"one refused", {true, true, true}, {1, 0, 1},
       {{"Are you sure you want to start the backups for all databases contained in 'Data'?", 292},
        {"2 database backups started successfully, 1 failed for 'Data'.", 16}}},
      {"none specified", {false, false, false}, {}, {{"There are no databases in 'Data' that have backup settings specified.", 16}}},
      {"all refused", {true, false, true}, {0, 0},
       {{"Are you sure you want to start the backups for all databases contained in 'Data'?", 292},
        {"All database backups failed to start for 'Data'.", 16}}},
      {"all started", {true, true, false}, {1, 1},
       {{"Are you sure you want to start the backups for all databases contained in 'Data'?", 292},
        {"All database backups were started successfully for 'Data'.", 64}}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Answers by the database asked for: id 1 reads specified[0], id 3 reads specified[2]. The
    // case is captured by value because the server keeps the function beyond this pass of the
    // loop.
    Central().AnswerBy(271, [c](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      const int64_t db = static_cast<int64_t>(request.frame.Int32At(8));
      return CScriptedAnswer{272, BackupPayload(c.specified.at(static_cast<size_t>(db - 1)))};
    });
    // The position is shared between the function's calls, so the answers are used up one by one.
    // With 1, 0, 1 the first and third start succeed, which gives "2 database backups started
    // successfully, 1 failed". A start request beyond the list would throw, as any request would
    // in the case where nothing is specified.
    auto started = std::make_shared<size_t>(0);
    Central().AnswerBy(268, [c, started](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
      const uint8_t status = c.started.at((*started)++);
      return CScriptedAnswer{kStatusReply, CTestPayload().Byte(status).Bytes()};
    });
    for (const auto& [text, type] : c.messages) {
      Env().ExpectMessageBox(QString::fromStdString(text), 6);
    }
    // The records of all boxes since the start pile up over the cases, so this case's boxes are
    // found by counting from here.
    const size_t before = Env().ScriptedPrompts().Records().size();
    Select(Child(Root("Point"), "Data"));
    Run(4006);
    Env().ScriptedPrompts().VerifyAllShown();
    const auto records = Env().ScriptedPrompts().Records();
    ASSERT_EQ(records.size(), before + c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(records[before + i].type, c.messages[i].second);
    }
  }
  // A settings reply cut short: that database is not collected.
  const std::vector<uint8_t> whole = BackupPayload(true);
  // All three databases get the same cut reply, so none is collected. The outcome is the box for
  // no settings at all, without the question whether to start. The data server is still selected
  // from the last case.
  Central().Answer(271, {272, std::vector<uint8_t>(whole.begin(), whole.begin() + 40)});
  Env().ExpectMessageBox("There are no databases in 'Data' that have backup settings specified.", 1);
  Run(4006);
  Env().ScriptedPrompts().VerifyAllShown();
}

// --- the frame's commands ----------------------------------------------------------------------------------

TEST_F(SystemViewTest, TheEditingLockGuardsTheUserDialogs) {
  // 97 asks the central server for the lock on user information and 98 gives it back. The dialog
  // may open only between the two, and 98 may follow only a lock that was granted and a connection
  // that still stands.
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  int opened = 0;
  // Puts a counter in place of the real dialog, so the test sees whether the command got as far as
  // opening it.
  frame.SetCommandDialog(4037, [&] { ++opened; });
  // Refused: 6263 and no dialog.
  Central().AnswerStatus(97, 0);
  Central().AnswerStatus(98, 1);
  Env().ExpectMessageBox("Another administrator is currently editing user information.", 1);
  QKeyEvent ctrlU(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier);
  QCoreApplication::sendEvent(&frame, &ctrlU);
  (void)Env().RunPending();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  EXPECT_EQ(opened, 0);
  // The lock was refused and belongs to someone else, so there is nothing to give back.
  EXPECT_EQ(Central().CountRequests(98), 0U);
  // Granted: the dialog, then 98.
  Central().AnswerStatus(97, 1);
  QCoreApplication::sendEvent(&frame, &ctrlU);
  (void)Env().RunPending();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Central().CountRequests(98), 1U);
  // The connection gone while the dialog is open: nothing sent after it.
  frame.SetCommandDialog(4037, [&] {
    // The connection ends while the dialog is still open. The dialog counts as opened, but the
    // release after it must be left out, so the number of 98 requests stays at 1.
    ++opened;
    (void)frame.GetCommunications().Disconnect();
  });
  QCoreApplication::sendEvent(&frame, &ctrlU);
  (void)Env().RunPending();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Central().CountRequests(98), 1U);
}

// The assignments dialog is opened by the view and not by the frame, but it has to go through the
// same lock: refused, it shows the message and does not open; granted, it opens and 98 follows.
TEST_F(SystemViewTest, UserAssignmentsTakeTheEditingLock) {
  ScriptStandard();
  (void)StartLoggedIn();
  Central().AnswerStatus(98, 1);
  int opened = 0;
  View().SetUserAssignmentsDialog([&] { ++opened; });
  Select(Child(Child(Root("Point"), "Data"), "Alpha"));
  Central().AnswerStatus(97, 0);
  Env().ExpectMessageBox("Another administrator is currently editing user information.", 1);
  Run(4012);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(opened, 0);
  Central().AnswerStatus(97, 1);
  Select(Child(Child(Root("Point"), "Data"), "Alpha"));
  Run(4012);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(Arrived(98, 1));
  // A closed database offers no assignments.
  Select(Child(Child(Root("Point"), "Data"), "Broken [Performing Integrity Analysis...]"));
  // The database is under integrity analysis and closed, so its command is off before the lock
  // comes into play.
  EXPECT_FALSE(Enabled(4012));
}

TEST_F(SystemViewTest, TheFramesKeysReachTheirCommands) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  // The user dialogs ask for the editing lock first. Without a granted 97 their keys would end in
  // a message and not in the dialog counted here.
  Central().AnswerStatus(97, 1);
  Central().AnswerStatus(98, 1);
  std::vector<int> opened;
  for (int id : {4037, 4024, 4032, 4043, 4020, 4062}) {
    // Each function keeps its own copy of id, which changes with the loop, but a reference to the
    // one list, so the list records the order in which the dialogs opened.
    frame.SetCommandDialog(id, [&opened, id] { opened.push_back(id); });
  }
  for (Qt::Key key : {Qt::Key_U, Qt::Key_G, Qt::Key_P, Qt::Key_W, Qt::Key_A, Qt::Key_O}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(&frame, &event);
    (void)Env().RunPending();
    // With Shift too, nothing.
    QKeyEvent shifted(QEvent::KeyPress, key, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(&frame, &shifted);
    (void)Env().RunPending();
  }
  // Twelve key events were sent, six plain and six with Shift. Exactly six ids in the order of the
  // keys show both that each key has its command and that the shifted ones did nothing.
  EXPECT_EQ(opened, (std::vector<int>{4037, 4024, 4032, 4043, 4020, 4062}));
  // F5 posts the refresh.
  const size_t lists = Central().CountRequests(kListCP);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QCoreApplication::sendEvent(&frame, &f5);
  // The refresh is posted and not run inside the key event, so the event loop and the waiting
  // requests have to run before the list request can be counted.
  Settle();
  (void)Env().RunPending();
  EXPECT_TRUE(Arrived(kListCP, lists + 1));
}

TEST_F(SystemViewTest, TheLocalServerRulesReadTheSnapshot) {
  struct CCase {
    const char* what;
    CLocalServerSnapshot snapshot;
    // 4030, 4050, 4057, 4072, 4075
    std::array<bool, 5> enabled;
  };
  // Each snapshot is a copy of an earlier one with a few fields changed, so their order matters: a
  // field set in programs or running carries over to those derived from it.
  CLocalServerSnapshot none;
  none.known = true;
  CLocalServerSnapshot programs = none;
  programs.anyProgramPresent = true;
  programs.canPlaceIntoService = true;
  CLocalServerSnapshot running = programs;
  running.canPlaceIntoService = false;
  running.centralInstalled = running.cpInstalled = running.dataInstalled = true;
  running.centralRunning = running.cpRunning = running.dataRunning = true;
  running.allInServiceRunning = true;
  CLocalServerSnapshot oneStopped = running;
  // The two fields are set together because nothing here derives one from the other.
  // canPlaceIntoService stays false, and still 4050 is expected to be on: a stopped service is
  // enough for it.
  oneStopped.dataRunning = false;
  oneStopped.allInServiceRunning = false;
  CLocalServerSnapshot notInService = running;
  // Everything in service runs, so 4072 stays off, but a program not yet in service turns 4050 on
  // again.
  notInService.canPlaceIntoService = true;
  const std::vector<CCase> cases = {
      {"no program", none, {false, false, false, false, false}},
      {"programs, nothing in service", programs, {true, true, false, false, false}},
      {"all in service and running", running, {true, false, true, false, true}},
      {"one stopped", oneStopped, {true, true, true, true, true}},
      {"a present program not in service", notInService, {true, true, true, false, true}},
  };
  CMainFrame& frame = Start();
  Settle();
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    m_snapshot = c.snapshot;
    // Makes the monitor take the new snapshot now. Without it the commands would still be judged
    // by the snapshot of the case before.
    frame.GetLocalServerMonitor().RequestNow();
    const std::array<int, 5> ids = {4030, 4050, 4057, 4072, 4075};
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(frame.GetCommandTable()->StateOf(ids[i]).enabled, c.enabled[i]) << ids[i];
    }
  }
}

TEST_F(SystemViewTest, ResetViewPositionsAsksAndRemovesThePositions) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  // Writes a position for window 1 and saves it, so there is something in the options file that
  // the reset can remove.
  ASSERT_TRUE(frame.GetAdministratorOptions().SetWindowPosition(1, 1, 2, 300, 400));
  ASSERT_TRUE(frame.GetAdministratorOptions().Save());
  const QRect where = frame.geometry();
  const auto stored = [this] {
    // Reads the options afresh and selects the user again, because positions are kept per user and
    // the check is about what was stored, not about what the frame holds in memory.
    auto options = ReadOptions();
    (void)options->SelectUser("admin");
    int32_t l = 0, t = 0, w = 0, h = 0;
    return options->GetWindowPosition(1, l, t, w, h);
  };
  Env().ExpectMessageBox("Are you sure you want to reset all view window positions to their default locations?", 7);
  ASSERT_TRUE(frame.GetCommandTable()->Execute(4058));
  // After No the position must still be stored; after Yes it must be gone.
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 20U);
  EXPECT_TRUE(stored());
  Env().ExpectMessageBox("Are you sure*", 6);
  ASSERT_TRUE(frame.GetCommandTable()->Execute(4058));
  EXPECT_FALSE(stored());
  // The reset concerns the stored positions. The window that is open stays where it is.
  EXPECT_EQ(frame.geometry(), where);
  Env().ScriptedPrompts().VerifyAllShown();
}

TEST_F(SystemViewTest, SupportMailNeedsAnAddress) {
  {
    // With the settings as the fixture provides them there is no support address, so the command
    // is off. The frame is dropped at the end of the block, because the second half needs one
    // started with other settings.
    CMainFrame& frame = Start();
    Settle();
    EXPECT_FALSE(frame.GetCommandTable()->StateOf(4017).enabled);
    m_frame.reset();
  }
  CTemporaryFolder folder("administrator-support");
  const std::string path = folder.GetPath() + "QVAdministrator.settings";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("support_address = support@example.org\n", file);
  std::fclose(file);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // Loaded before Start, so the new frame already knows the address when its command is run.
  ASSERT_EQ(m_settings.Load(path, nullptr), EAdministratorSettingsResult::kRead);
  CMainFrame& frame = Start();
  Settle();
  ASSERT_TRUE(frame.GetCommandTable()->Execute(4017));
  ASSERT_FALSE(Env().OpenedUrls().empty());
  EXPECT_TRUE(Env().OpenedUrls().back().toString().startsWith("mailto:support@example.org"));
}

// --- this computer's servers --------------------------------------------------------------------------

TEST_F(SystemViewTest, TheLocalServerCommandsSayWhenTheyFail) {
  CTemporaryFolder folder("administrator-services");
  const std::string root = folder.GetPath() + "services/";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  const std::string programs = folder.GetPath() + "programs/";
  ASSERT_EQ(::mkdir(programs.c_str(), 0755), 0);
  ScriptStandard();
  m_snapshot.known = true;
  CMainFrame& frame = StartLoggedIn();
  // Services are looked up in a registry inside the temporary folder, so the commands cannot reach
  // services that really exist on this computer. The program folder set next is empty as well.
  frame.GetCommunications().SetLocalServiceControl(std::make_unique<CServiceRegistry>(root), root);
  frame.GetCommunications().SetProgramFolder(programs.c_str());

  // Stopping while logged in to the central server here asks first; No
  // keeps both.
  m_snapshot.centralInstalled = true;
  m_snapshot.centralRunning = true;
  frame.GetLocalServerMonitor().RequestNow();
  Env().ExpectMessageBox("You are currently logged in to the locally running Central Server.*", 7);
  frame.OnLocalServerCommand(ELocalServerCommand::kStopAll);
  (void)Env().RunPending();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 276U);
  EXPECT_TRUE(frame.IsConnected());
  // Yes logs out, then nothing here runs to be stopped.
  Env().ExpectMessageBox("You are currently logged in to the locally running Central Server.*", 6);
  Env().ExpectMessageBox("One or more of the local servers failed to stop.", 1);
  frame.OnLocalServerCommand(ELocalServerCommand::kStopAll);
  (void)Env().RunPending();
  Settle();
  EXPECT_FALSE(frame.IsConnected());
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);

  struct CCase {
    ELocalServerCommand command;
    const char* failure;
  };
  for (const CCase& c : {CCase{ELocalServerCommand::kStartAll, "One or more of the local servers failed to start."}}) {
    SCOPED_TRACE(c.failure);
    Env().ExpectMessageBox(c.failure, 1);
    frame.OnLocalServerCommand(c.command);
    (void)Env().RunPending();
    Settle();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  }
  // Nothing present and nothing in service: placing and removing succeed
  // and refresh.
  frame.OnLocalServerCommand(ELocalServerCommand::kPlace);
  (void)Env().RunPending();
  Settle();
  // Created after placing has finished, so a refresh caused by that step is not counted for the
  // removal.
  QSignalSpy refreshes(&frame, &CMainFrame::refreshed);
  frame.OnLocalServerCommand(ELocalServerCommand::kRemove);
  (void)Env().RunPending();
  EXPECT_TRUE(SettleUntil([&] { return refreshes.count() >= 1; }));
  Env().ScriptedPrompts().VerifyAllShown();
}

TEST_F(SystemViewTest, StartAndStopOnTheServersComputerSayWhatWentWrong) {
  CTemporaryFolder folder("administrator-start-stop");
  const std::string root = folder.GetPath() + "services/";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  // Short bounds: the stand-in program never starts.
  m_serviceTimings = CAdminServiceTimings{300, 10, 10};
  const std::string here = AdminText(GetLocalHostName());
  // The records name this computer, so start and stop go to the local registry set below. Down is
  // inactive but has an address and can therefore be started, unlike an inactive server without
  // one; the data server is marked as not connected for the same reason.
  Script({{1, true, "Point", here}, {2, false, "Down", here}}, {{1, {{5, false, here, "Data", {}}}}});
  CMainFrame& frame = StartLoggedIn();
  frame.GetCommunications().SetLocalServiceControl(std::make_unique<CServiceRegistry>(root), root);

  // No such service on the server's computer.
  Select(Child(Root("Point"), "Data"));
  ASSERT_TRUE(Enabled(4071));
  // The registry is still empty. A service that cannot be found has its own message, different
  // from the one for a service that is found but fails to start.
  Env().ExpectMessageBox("The Data Server 'Data' cannot be contacted to start or stop.", 1);
  Run(4071);
  Select(Root("Down"));
  ASSERT_TRUE(Enabled(4070));
  Env().ExpectMessageBox("The Connection Point Server 'Down' cannot be contacted to start or stop.", 1);
  Run(4070);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);

  // Regression: a service that is there but does not start was passed over
  // without a word.
  const std::string program = folder.GetPath() + "ends-at-once";
  std::FILE* script = std::fopen(program.c_str(), "w");
  ASSERT_NE(script, nullptr);
  std::fputs("#!/bin/sh\nexit 1\n", script);
  std::fclose(script);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  CServiceEntry entry;
  entry.name = kDataServerProgramName;
  entry.displayName = "Quindralvestone Data Server";
  entry.program = program;
  entry.dataFolder = folder.GetPath();
  // From here on the data server's service exists, but its program ends at once with an error, so
  // the same command now reaches the start and has to report that it failed.
  ASSERT_EQ(CServiceRegistry(root).Create(entry), EServiceResult::kOk);
  Select(Child(Root("Point"), "Data"));
  Env().ExpectMessageBox("The server failed to start.", 1);
  Run(4071);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
}

TEST_F(SystemViewTest, PlacingTheLocalServersStartsThemAndOpensTheLogIn) {
  CTemporaryFolder folder("administrator-place");
  const std::string root = folder.GetPath() + "services/";
  const std::string programs = folder.GetPath() + "bin/";
  const std::string data = folder.GetPath() + "data/";
  for (const std::string& path : {root, programs, data}) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  }
  for (const char* name : {kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}) {
    std::error_code error;
    // The same test server program is copied under the three names, since the servers are looked
    // for by program name in the folder set below.
    std::filesystem::copy_file(QV_SERVICE_SHELL_TEST_SERVER_PATH, programs + name, error);
    ASSERT_FALSE(error) << error.message();
  }
  m_snapshot.known = true;
  CMainFrame& frame = Start();
  Settle();
  CAdminInterface& admin = frame.GetCommunications();
  admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(root), root);
  admin.SetProgramFolder(programs.c_str());
  admin.SetServerDataRoot(data.c_str());
  // An empty environment gives the copied programs no special behaviour, so they start and stop in
  // the ordinary way.
  admin.SetServiceEnvironment({});

  QSignalSpy refreshes(&frame, &CMainFrame::refreshed);
  frame.OnLocalServerCommand(ELocalServerCommand::kPlace);
  // Read before the pending requests run: the text shows while the work is under way and must be
  // gone once it is done.
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)),
            "Placing local servers into service...");
  // Nobody is logged in and the central server now runs here: Log In.
  int logIns = 0;
  // Has to be expected before the pending work runs, because the log-in opens at the end of
  // placing. It is rejected, and the counter shows that it opened exactly once.
  Env().ExpectDialog("CLoginDialog", [&logIns](QDialog& dialog) {
    ++logIns;
    dialog.reject();
  });
  (void)Env().RunPending();
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "");
  EXPECT_TRUE(admin.CheckLocalServerServices());
  EXPECT_TRUE(SettleUntil([&] { return refreshes.count() >= 1 && logIns == 1; }));
  Env().ScriptedPrompts().VerifyAllShown();

  // The placed programs are real processes. They are ended here so that none outlives the test and
  // its folder; a second registry on the same folder sees the same services.
  CServiceRegistry registry(root);
  std::vector<std::string> names;
  if (registry.List(&names) == EServiceResult::kOk) {
    for (const std::string& name : names) {
      (void)registry.Terminate(name);
    }
  }
}

TEST_F(SystemViewTest, LocalServersThatNeverGetReadyOrIgnoreTheStopAreReported) {
  CTemporaryFolder folder("administrator-stand-ins");
  const std::string root = folder.GetPath() + "services/";
  const std::string programs = folder.GetPath() + "bin/";
  const std::string data = folder.GetPath() + "data/";
  for (const std::string& path : {root, programs, data}) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  }
  for (const char* name : {kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}) {
    std::error_code error;
    std::filesystem::copy_file(QV_SERVICE_SHELL_TEST_SERVER_PATH, programs + name, error);
    ASSERT_FALSE(error) << error.message();
  }
  // Nobody writes the pipe, so a program held on it never reports running.
  const std::string fifo = folder.GetPath() + "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  m_serviceTimings = CAdminServiceTimings{1500, 50, 100};
  m_snapshot.known = true;
  CMainFrame& frame = Start();
  Settle();
  CAdminInterface& admin = frame.GetCommunications();
  admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(root), root);
  admin.SetProgramFolder(programs.c_str());
  admin.SetServerDataRoot(data.c_str());
  CServiceRegistry registry(root);
  // Ends and deletes what was placed. It is needed between the two halves too, since the second
  // must place the servers afresh for its other environment to take effect.
  const auto endAll = [&registry] {
    std::vector<std::string> names;
    if (registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) {
        (void)registry.Terminate(name);
        (void)registry.Delete(name);
      }
    }
  };

  // Makes the programs wait on the pipe while starting, so placing runs into its time limit and
  // reports the failure.
  admin.SetServiceEnvironment({"QV_TEST_HOLD_FIFO=" + fifo});
  Env().ExpectMessageBox("One or more of the local servers could not be placed into service and started.", 1);
  frame.OnLocalServerCommand(ELocalServerCommand::kPlace);
  (void)Env().RunPending();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  endAll();

  // Placed and running, but deaf to the stop: stopping them says so (they
  // are ended at the window's end, so a removal afterwards succeeds).
  admin.SetServiceEnvironment({"QV_TEST_IGNORE_TERM=1"});
  // These programs start normally, and nobody is logged in, so placing them ends with the log-in
  // dialog again.
  Env().ExpectDialog("CLoginDialog", [](QDialog& dialog) { dialog.reject(); });
  frame.OnLocalServerCommand(ELocalServerCommand::kPlace);
  (void)Env().RunPending();
  Settle();
  // Confirms that the servers run before the stop is asked. Otherwise the failure message could
  // come from there being nothing to stop, as with an empty registry.
  ASSERT_TRUE(admin.CheckLocalServerServices());
  Env().ExpectMessageBox("One or more of the local servers failed to stop.", 1);
  frame.OnLocalServerCommand(ELocalServerCommand::kStopAll);
  (void)Env().RunPending();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  // The message tells that the servers did not obey the stop in time, not that they still run: by
  // now they have been ended and the check for running services is false.
  EXPECT_FALSE(admin.CheckLocalServerServices());
  endAll();
}

TEST_F(SystemViewTest, F1AndTheHelpCommandsOpenTheirTopics) {
  CTemporaryFolder folder("administrator-help");
  const std::string help = folder.GetPath() + "help";
  ASSERT_EQ(::mkdir(help.c_str(), 0700), 0);
  // Both topics get a page, so that each command finds its own file: 1002 for F1 on the frame and
  // 1000 for the help contents.
  for (const char* page : {"/1000.html", "/1002.html"}) {
    std::FILE* file = std::fopen((help + page).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<html></html>", file);
    std::fclose(file);
  }
  const std::string path = folder.GetPath() + "QVAdministrator.settings";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(("help_folder = " + help + "\n").c_str(), file);
  std::fclose(file);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(m_settings.Load(path, nullptr), EAdministratorSettingsResult::kRead);
  CMainFrame& frame = Start();
  Settle();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QCoreApplication::sendEvent(&frame, &f1);
  Settle();
  // Counting the opened addresses as well as reading the last one shows that each command opens a
  // single page.
  ASSERT_EQ(Env().OpenedUrls().size(), 1U);
  EXPECT_TRUE(Env().OpenedUrls().back().toString().endsWith("/1002.html"));
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandHelpContents));
  ASSERT_EQ(Env().OpenedUrls().size(), 2U);
  EXPECT_TRUE(Env().OpenedUrls().back().toString().endsWith("/1000.html"));
}

}  // namespace
