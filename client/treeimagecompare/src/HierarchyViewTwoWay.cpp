/*
 * Drives a window that compares one project at two times, or with its local state, in the panes of
 * the base class. ComputeComparison hands the project, times and mode to the display manager and
 * builds it; its state decides whether results are marked as showable or ShowNoDifferences has a
 * message to give. The title, toolbar, menu, help topic and stored placement are this window's
 * own, and the shared behaviour is left to the base class.
 */
#include "client/treeimagecompare/HierarchyViewTwoWay.h"

#include <QMenu>
#include <memory>

#include "client/app/MainFrame.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/treeimagecompare/HierarchyViewPictures.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/Options.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kPlacementOption = static_cast<int32_t>(EClientWindow::kProjectTreeComparisonWindow);

void RegisterPopup() {
  using Item = CMenuItem;
  CCommandResources::RegisterSubMenu(
      CHierarchyViewTwoWay::kMenuId, CHierarchyViewTwoWay::kMenuPosition,
      Item::SubMenu(QStringLiteral("HierarchyViewTwoWayPopup"),
                    {Item::Command(CHierarchyViewBase::kCommandNextChange, QStringLiteral("&Next Change\tF8")),
                     Item::Command(CHierarchyViewBase::kCommandPreviousChange, QStringLiteral("&Previous Change\tF7")),
                     Item::Command(CHierarchyViewBase::kCommandFind, QStringLiteral("&Find Project/File...\tCtrl+F")),
                     Item::Separator(),
                     Item::Command(CHierarchyViewBase::kCommandShowDifferences, QStringLiteral("&Show Differences...")),
                     Item::Command(CHierarchyViewBase::kCommandViewFile, QStringLiteral("&View File...")),
                     Item::Separator(),
                     Item::Command(CHierarchyViewBase::kCommandExpandAll, QStringLiteral("&Expand All")),
                     Item::Command(CHierarchyViewBase::kCommandCollapseAll, QStringLiteral("&Collapse All")),
                     Item::Separator(),
                     Item::Command(CHierarchyViewBase::kCommandPublish, QStringLiteral("Publish to PDF..."))}));
}

}  // namespace

CHierarchyViewTwoWay::CHierarchyViewTwoWay(QWidget* parent, int templateId) : CHierarchyViewBase(parent, templateId) {
  setObjectName(QString::number(templateId));
  setWindowTitle(QStringLiteral("Project Comparison View"));
  // 712 x 330 dialog units of "MS Sans Serif" 8.
  SetTemplateSize(712, 330);
  m_toolBarLayoutKey = kToolBarLayoutKey;
  m_toolBarTitle = kToolBarTitle;
}

CHierarchyViewTwoWay::~CHierarchyViewTwoWay() = default;

int32_t CHierarchyViewTwoWay::ComputeComparison() {
  if (m_mainFrame == nullptr) return CHierarchyDisplayManager::kNotBuilt;
  // A data manager set on the window goes before that of the main frame. Build reads everything
  // assigned here, so it has to come last.
  m_displayManager.m_dataManager = m_dataManager != nullptr ? m_dataManager : &m_mainFrame->GetDataManager();
  m_displayManager.m_project = m_project;
  m_displayManager.m_firstTime = m_firstTime;
  m_displayManager.m_secondTime = m_secondTime;
  m_displayManager.m_compareWithLocal = m_localMode ? 1 : 0;
  const int32_t state = m_displayManager.Build();
  // Results are marked as showable only after a successful build; other states go back to the
  // caller unchanged.
  if (state != CHierarchyDisplayManager::kBuilt) return state;
  DetermineShowableResults();
  return state;
}

void CHierarchyViewTwoWay::UpdateTitle() {
  // The base class sets a title first, and it stays if there is no project to name.
  CHierarchyViewBase::UpdateTitle();
  if (m_project == nullptr) return;
  QString from;
  QString to;
  // In local mode both sides get fixed texts, as no label is looked up for either time.
  if (m_localMode) {
    from = HierarchyViewQText(8669);
    to = HierarchyViewQText(8670);
  } else {
    const CLabelEntity* first = m_project->FindLabelByTime(m_firstTime);
    const CLabelEntity* second = m_project->FindLabelByTime(m_secondTime);
    // The second side is named only when the first has a label. With R1 at the first time and no
    // label at the second, from is R1 and to is text 8669; without a first label both stay empty,
    // even if the second time has one.
    if (first != nullptr) {
      from = ToQString(first->name);
      to = second != nullptr ? ToQString(second->name) : HierarchyViewQText(8669);
    }
  }
  // The arguments fill the placeholders of the text in this order: project, from, to.
  setWindowTitle(HierarchyViewFormat(8671, {ToQString(m_project->GetResolvedName()), from, to}));
}

void CHierarchyViewTwoWay::ShowNoDifferences(int32_t state) {
  if (m_mainFrame != nullptr) {
    // Only kNoDifferences is a successful comparison without changes and gets the information box
    // with both captions.
    if (state == CHierarchyDisplayManager::kNoDifferences) {
      (void)m_mainFrame->ShowMessage(
          this, FromQString(HierarchyViewFormat(8494, {ToQString(m_sourceCaption), ToQString(m_targetCaption)}), false),
          kMbIconInformation);
    } else {
      // A failed build is not "no changes": the user is told it failed.
      const QString name = m_project != nullptr ? ToQString(m_project->GetResolvedName()) : ToQString(m_titleText);
      (void)m_mainFrame->ShowMessage(this, FromQString(HierarchyViewFormat(8283, {name}), false), kMbIconError);
    }
  }
  CHierarchyViewBase::ShowNoDifferences(state);
}

bool CHierarchyViewTwoWay::CreateToolBar() {
  const std::vector<int> buttons{kCommandNextChange, 0, kCommandPreviousChange, 0, kCommandFind, 0,
                                 kCommandShowDifferences, 0, kCommandHelp};
  // The button list is registered under the id that the base class's CreateToolBar is given below,
  // so it comes first.
  CCommandResources::RegisterToolBar(kToolBarId, buttons);
  // The hot and disabled strips come with the normal one, so a single check covers all three.
  EnsureHierarchyViewPicture(kTwoWayToolBarNormal);
  if (!CResizableDialog::CreateToolBar(kToolBarTitle, kToolBarId, kTwoWayToolBarNormal, kTwoWayToolBarHot,
                                       kTwoWayToolBarDisabled, kBarPositionTop, 20)) {
    return false;
  }
  // The help button gets no caption. Captions are set before the saved layout is restored, and
  // neither step runs when the toolbar could not be created.
  for (const int button : {kCommandNextChange, kCommandPreviousChange, kCommandShowDifferences, kCommandFind}) {
    (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kToolBarTitle);
  return true;
}

bool CHierarchyViewTwoWay::ShowContextMenu(const QPoint& screenPoint) {
  CCommandTable* table = GetCommandTarget();
  if (m_mainFrame == nullptr || table == nullptr) return false;
  // Registration comes before BuildMenu, which asks for the menu by the same id and position.
  // UpdateAll runs in between so that the items are built from current command states.
  RegisterPopup();
  table->UpdateAll();
  const std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kMenuPosition, *table, this));
  // The menu is owned here and lives until RunMenu has returned. The answer is false whether or
  // not it was shown.
  if (menu == nullptr) return false;
  (void)GuiEnvironment().Prompts().RunMenu(*menu, screenPoint);
  return false;
}

void CHierarchyViewTwoWay::OnHelp() {
  // The same window serves two help topics, and m_alternateHelp selects between them.
  if (m_mainFrame != nullptr) (void)m_mainFrame->ShowHelpTopic(m_alternateHelp ? kAlternateHelpTopic : kHelpTopic);
}

// Saving and restoring must use the same option number. It differs in name from the one of the
// three-way window, so each window refers to a placement entry of its own.
void CHierarchyViewTwoWay::SaveWindowPlacement() { SavePlacementTo(kPlacementOption); }

void CHierarchyViewTwoWay::RestoreWindowPlacement() { RestorePlacementFrom(kPlacementOption); }
