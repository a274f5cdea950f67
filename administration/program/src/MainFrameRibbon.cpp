// The main frame's commands, ribbon, quick-access bar and command pictures.
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolButton>
#include <utility>

#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/RibbonBar.h"

namespace {

// A failed load gives a null QString, so a missing caption leaves a tab or group without text
// rather than stopping the build.
QString LoadQText(int32_t id) {
  CCoreString text;
  return text.LoadString(id) ? ToQString(text) : QString();
}

struct CRibbonGroup {
  int32_t caption;
  // The order here is the order on the ribbon. The flag belongs to the command that starts the new
  // group, not to the one before it.
  std::vector<std::pair<int, bool>> commands;  // command, begins a group
};

struct CRibbonTab {
  int32_t caption;
  std::vector<CRibbonGroup> groups;
};

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// As an example of reading it, tab 6243 has two groups; in the first, 6097, command 4072 carries
// true and so splits 4050 and 4057 from 4072 and 4075.
const std::vector<CRibbonTab>& RibbonLayout() {
  static const std::vector<CRibbonTab> layout = {
      {6239,
       {{6100, {{4020, false}, {4037, false}, {4024, false}}}, {6099, {{4032, false}, {4043, false}}},
        {6098, {{4062, false}}}}},
      {6243,
       {{6097, {{4050, false}, {4057, false}, {4072, true}, {4075, false}}},
        {6096, {{4030, false}, {4031, false}}}}},
      {6242, {{6101, {{4018, false}, {4019, false}}}, {6102, {{4067, false}}}}},
      {6244, {{6103, {{4053, false}, {CMainFrame::kStatusBarId, false}, {4058, false}}}}},
      {6240, {{6093, {{4069, false}, {4017, false}, {57664, false}}}}},
  };
  return layout;
}

struct CQuickAccessEntry {
  int command;
  bool beginGroup;
  // The state at first start, before any state has been stored; RestoreQuickAccessState overrides
  // it later.
  bool hidden;
  // The option that stores whether the button is shown. Note the opposite sense to hidden.
  int32_t option;
};

// Row order is button order. The option numbers don't follow it: 4050 has 125, while 4020 further
// down has 123. A new row needs an unused number, or two buttons would share one stored state.
constexpr CQuickAccessEntry kQuickAccess[] = {
    {4018, false, false, 113}, {4019, false, false, 114}, {4037, true, false, 115},  {4024, false, false, 116},
    {4032, true, false, 117},  {4043, false, false, 118}, {4030, true, false, 119},  {4031, false, true, 120},
    {4072, true, false, 121},  {4075, false, false, 122}, {4050, true, false, 125},  {4057, false, false, 126},
    {4020, true, true, 123},   {4062, false, true, 124},  {4067, false, true, 128},  {4069, false, true, 127},
};

// Menu 5002, the quick-access menu of the ribbon's application button.
void RegisterQuickAccessMenu() {
  // The static local makes the registration happen once, however often SetupApplicationMenu is
  // called.
  static const bool registered = [] {
    // The part after the tab merely names the key. The key itself is set with SetKey in
    // AddCommands, so both places must change together.
    const std::vector<std::pair<int, const char*>> texts = {
        {4018, "Log &In...\tCtrl+L"},
        {4019, "Log &Out"},
        {4037, "Manage &Users...\tCtrl+U"},
        {4024, "Manage Security &Groups...\tCtrl+G"},
        {4032, "Manage &Projects...\tCtrl+P..."},
        {4043, "Manage &Workspaces...\tCtrl+W..."},
        {4030, "&Manage Individual Local Servers..."},
        {4031, "Manage &Individual Remote Servers..."},
        {4050, "&Place Local Servers into Service"},
        {4057, "&Remove Local Servers from Service"},
        {4072, "&Start All Local Servers"},
        {4075, "Sto&p All Locally Running Servers"},
        {4020, "Manage &Administrators...\tCtrl+A"},
        {4067, "&Setup Network..."},
        {4062, "Global &Options...\tCtrl+O"},
    };
    std::vector<CMenuItem> items;
    for (const auto& [id, text] : texts) {
      items.push_back(CMenuItem::Command(id, QString::fromUtf8(text)));
    }
    items.push_back(CMenuItem::Separator());
    items.push_back(CMenuItem::Command(kCommandExit, QStringLiteral("E&xit")));
    // The entries are wrapped in a single submenu at position 0, the position SetupApplicationMenu
    // asks for. Its title becomes the text of the application button.
    CCommandResources::RegisterMenu(kQuickAccessMenu, {CMenuItem::SubMenu(QStringLiteral("&Quick Access Menu"), items)});
    return true;
  }();
  (void)registered;
}

}  // namespace

// Gives each command its handler and a rule that answers whether it is enabled and whether it is
// checked. The rules capture the frame and look up the state when they are asked, so a change of
// connection needs no extra bookkeeping here.
void CMainFrame::AddCommands() {
  CCommandTable& table = *GetCommandTable();
  const auto connected = [this] { return CCommandState{IsConnected(), false}; };
  // An empty rule; it is used for commands that need neither a connection nor a server.
  const auto always = CCommandTable::Rule();
  const auto snapshot = [this] { return m_monitor->Last(); };
  const auto add = [&table](int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
    (void)table.Add(id, std::move(handler), std::move(rule), id);
  };
  add(kCommandLogIn, [this] { OnLogIn(); }, [this] { return CCommandState{!IsConnected(), false}; });
  add(kCommandLogOut, [this] { OnLogOut(); }, connected);
  // Users, groups and administrators go through OnLockedDialog and so take the server's editing
  // lock. Dialogs started by OnDialogCommand run without it.
  add(4037, [this] { OnLockedDialog(4037); }, connected);
  add(4024, [this] { OnLockedDialog(4024); }, connected);
  add(4032, [this] { OnDialogCommand(4032); }, connected);
  add(4043, [this] { OnDialogCommand(4043); }, connected);
  add(4062, [this] { OnDialogCommand(4062); }, connected);
  add(4058, [this] { OnResetViewPositions(); }, connected);
  add(4020, [this] { OnLockedDialog(4020); },
      [this] { return CCommandState{IsConnected() && m_comms.GetMayEditAdministrators() == 1, false}; });
  add(4030, [this] { OnDialogCommand(4030); }, [snapshot] { return CCommandState{snapshot().anyProgramPresent, false}; });
  add(4031, [this] { OnDialogCommand(4031); }, always);
  add(4072, [this] { OnLocalServerCommand(ELocalServerCommand::kStartAll); }, [snapshot] {
    // One copy is used for both tests, so a snapshot arriving in between can't mix two states.
    const CLocalServerSnapshot s = snapshot();
    return CCommandState{s.AnyInstalled() && !s.allInServiceRunning, false};
  });
  add(4075, [this] { OnLocalServerCommand(ELocalServerCommand::kStopAll); },
      [snapshot] { return CCommandState{snapshot().AnyRunning(), false}; });
  add(4050, [this] { OnLocalServerCommand(ELocalServerCommand::kPlace); }, [snapshot] {
    const CLocalServerSnapshot s = snapshot();
    // With programs present but nothing installed, the command is enabled. With servers installed
    // and all of them running, it is enabled just when canPlaceIntoService is set.
    return CCommandState{s.anyProgramPresent && (!s.allInServiceRunning || !s.AnyInstalled() || s.canPlaceIntoService),
                         false};
  });
  add(4057, [this] { OnLocalServerCommand(ELocalServerCommand::kRemove); },
      [snapshot] { return CCommandState{snapshot().AnyInstalled(), false}; });
  add(kCommandSetupNetwork, [this] { OnSetupNetwork(); }, always);
  add(kCommandRefresh, [this] { PostRefresh(); }, connected);
  add(kCommandHelp, [this] { (void)ShowHelpTopic(kHelpTopicMain); }, always);
  add(kHelpCommandId, [this] { (void)ShowHelpTopic(kHelpTopicMain); }, always);
  add(kCommandHelpContents, [this] { (void)ShowHelpTopic(kHelpTopicContents); }, always);
  add(kCommandSupportMail, [this] { OnSendSupportMail(); },
      [this] { return CCommandState{!m_settings.GetSupportAddress().empty(), false}; });
  add(kCommandAbout, [this] { OnDialogCommand(kCommandAbout); }, always);
  add(kCommandExit, [this] { (void)close(); }, always);
  // A missing status bar counts as hidden, so the first use asks for it to be shown. This is the
  // one command whose rule uses the checked flag.
  add(
      kStatusBarId, [this] { ShowStatusBar(GetStatusBar() == nullptr || !GetStatusBar()->IsVisible()); },
      [this] { return CCommandState{true, GetStatusBar() != nullptr && GetStatusBar()->IsVisible()}; });
  // These keys take effect through keyPressEvent, which offers each key to the table before the
  // base class sees it.
  table.SetKey(kCommandLogIn, Qt::Key_L, Qt::ControlModifier);
  table.SetKey(4037, Qt::Key_U, Qt::ControlModifier);
  table.SetKey(4024, Qt::Key_G, Qt::ControlModifier);
  table.SetKey(4032, Qt::Key_P, Qt::ControlModifier);
  table.SetKey(4043, Qt::Key_W, Qt::ControlModifier);
  table.SetKey(4020, Qt::Key_A, Qt::ControlModifier);
  table.SetKey(4062, Qt::Key_O, Qt::ControlModifier);
  table.SetKey(kCommandRefresh, Qt::Key_F5, Qt::NoModifier);
  table.SetKey(kCommandHelp, Qt::Key_F1, Qt::NoModifier);
}

void CMainFrame::BuildRibbon() {
  CRibbonBar* ribbon = GetRibbonBar();
  // Without a ribbon there is nothing to fill, and the commands still work by key and menu.
  if (ribbon == nullptr) {
    return;
  }
  for (const CRibbonTab& tab : RibbonLayout()) {
    const int tabIndex = ribbon->AddTab(LoadQText(tab.caption));
    for (const CRibbonGroup& group : tab.groups) {
      const int groupNumber = ribbon->AddGroup(tabIndex, LoadQText(group.caption));
      for (const auto& [command, beginGroup] : group.commands) {
        // The status bar command gets a check box because it is the one with a checked state to
        // show.
        if (command == static_cast<int>(kStatusBarId)) {
          (void)AddRibbonCheckBox(groupNumber, command, beginGroup);
        } else {
          (void)AddRibbonButton(groupNumber, command, beginGroup);
        }
      }
    }
  }
  for (const CQuickAccessEntry& entry : kQuickAccess) {
    (void)AddQuickAccessButton(entry.command, entry.beginGroup, entry.hidden, 16);
  }
}

void CMainFrame::RestoreQuickAccessState() {
  bool below = false;
  // Just the presence of this option matters here; its value is not used. If it is missing, no
  // state has been stored and the defaults in kQuickAccess stand.
  if (GetRibbonBar() == nullptr || !m_adminOptions->GetBoolean(kOptionQuickAccessBelowRibbon, below)) {
    return;
  }
  for (const CQuickAccessEntry& entry : kQuickAccess) {
    // A command whose option is missing stays hidden.
    bool shown = false;
    const bool stored = m_adminOptions->GetBoolean(entry.option, shown);
    // Stored as true shows the button; stored as false or not stored at all hides it, even where
    // kQuickAccess would show it.
    GetRibbonBar()->SetQuickAccessHidden(entry.command, !(stored && shown));
  }
}

// Runs over the same table as the restoring, so a button is written under the option it is later
// read from. OnClose calls this while the ribbon still exists.
void CMainFrame::SaveQuickAccessState() {
  for (const CQuickAccessEntry& entry : kQuickAccess) {
    (void)SaveQuickAccessButtonState(entry.command, entry.option);
  }
}

// Picture number i in both strips belongs to the command at kCommandImageOrder[i], so the array
// and the two bitmaps must be changed together. Returns false if a picture is missing, but still
// sets the icons it could read.
bool CMainFrame::LoadCommandIcons() {
  const CImageStrip large(CResourceImages::Bitmap(kCommandBitmapLarge), 20);
  const CImageStrip small(CResourceImages::Bitmap(kCommandBitmapSmall), 16);
  bool complete = true;
  for (size_t i = 0; i < kCommandImageOrder.size(); ++i) {
    QAction* action = GetCommandTable()->Action(kCommandImageOrder[i]);
    const QImage big = large.Image(static_cast<int>(i));
    const QImage little = small.Image(static_cast<int>(i));
    if (big.isNull() || little.isNull()) {
      complete = false;
    }
    // A picture whose command isn't in the table is skipped and doesn't count as incomplete.
    if (action == nullptr) {
      continue;
    }
    // One icon holds both sizes, and Qt picks the better fit for the place where it is drawn.
    QIcon icon;
    if (!big.isNull()) {
      icon.addPixmap(QPixmap::fromImage(big));
    }
    if (!little.isNull()) {
      icon.addPixmap(QPixmap::fromImage(little));
    }
    action->setIcon(icon);
  }
  return complete;
}

bool CMainFrame::SetupApplicationMenu() {
  CRibbonBar* ribbon = GetRibbonBar();
  if (ribbon == nullptr) {
    return false;
  }
  // The menu has to be registered before BuildMenu can find it by its id.
  RegisterQuickAccessMenu();
  QMenu* built = CCommandResources::BuildMenu(kQuickAccessMenu, 0, *GetCommandTable(), ribbon);
  if (built == nullptr) {
    return false;
  }
  // Emptied first, so calling this again replaces the entries instead of doubling them.
  ribbon->ApplicationMenu()->clear();
  // addActions does not take ownership of the actions. The built menu is therefore not deleted
  // here, as entries it owns would vanish from the application menu with it.
  ribbon->ApplicationMenu()->addActions(built->actions());
  QToolButton* button = ribbon->ApplicationButton();
  button->setText(built->title());
  button->setToolTip(built->title());
  button->setObjectName(QString::number(kCommandBitmapLarge));
  button->setIcon(AdministratorFrameIcon());
  button->setIconSize(QSize(20, 20));
  return true;
}
