#pragma once
// The repository activity of Veltmark work items: a work item's activity is
// the change set whose name the integration library reports as the item's
// change data, shown under the label "(number) title".
//
// CVeltmarkItemViewActivityDialog, "Veltmark Item Activity" (4032): the
// resizable window the frame runs modally for one item. CManageVeltmarkItem-
// ActivityPanel: the task-panel pane (6154) where the user selects several
// items and sees the change sets of all of them.
//
// The library is called on the GUI thread; the index look-up and the
// activity load run on the request runner, the display is filled in the
// completion.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "foundation/CoreString.h"

class CChangeSet;
class CClientDataManager;
class CVeltmarkIntegration;

// What the library told about one work item.
struct CVeltmarkItemData {
  int64_t id = -1;
  int64_t number = 0;
  CCoreString title;
  CCoreString changeData;
};

// The item's number, title and change data from the library (with create,
// CreateQVChangeDataForItem when it has none); false when the attributes
// were refused or the change data is empty.
bool ReadVeltmarkItem(CVeltmarkIntegration& integration, int64_t id, bool create, CVeltmarkItemData* item);

class CVeltmarkItemViewActivityDialog : public CChangeSetManagementDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4032;
  static constexpr int kTemplateWidth = 550;
  static constexpr int kTemplateHeight = 179;
  static constexpr int kToolBarId = 7009;
  static constexpr int32_t kToolBarTitle = 8168;
  static constexpr int kToolBarLayoutKey = 25;
  static constexpr int kToolBarNormal = 2029;
  static constexpr int kPopup = 30;
  static constexpr int32_t kHelpTopic = 1037;

  explicit CVeltmarkItemViewActivityDialog(QWidget* parent, int templateId = kTemplateId);
  ~CVeltmarkItemViewActivityDialog() override;

  // REQUIRES: dataManager outlives the dialog.
  void SetDataManager(CClientDataManager* dataManager) { m_dataManager = dataManager; }
  void SetWorkItem(int64_t id) { m_workItemId = id; }
  [[nodiscard]] CClientDataManager* GetDataManager() const override { return m_dataManager; }

  bool OnInitDialog() override;
  // Both keep the toolbar layout (key 25) and the rectangle (option 167);
  // OK closes through the window's own close routine.
  void OnOK() override;
  void OnCancel() override;
  // The library asked first; the look-up and the activity load started as
  // runner work, the display filled in its completion. False without a
  // frame.
  virtual bool LoadItem();
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  // The item mode keeps the tree to what LoadItem shows.
  void RestoreLastTarget() override;
  void SaveLastTarget() override {}

  [[nodiscard]] CChangeSet* GetChangeSet() const { return m_changeSet; }
  [[nodiscard]] const CCoreString& GetItemTitle() const { return m_itemTitle; }
  [[nodiscard]] const CCoreString& GetItemChangeData() const { return m_itemChangeData; }

 protected:
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  [[nodiscard]] int32_t HelpTopic() const override { return kHelpTopic; }
  [[nodiscard]] int32_t PlacementOption() const override;

 private:
  CClientDataManager* m_dataManager = nullptr;
  CChangeSet* m_changeSet = nullptr;
  int64_t m_workItemId = -1;
  int64_t m_itemNumber = 0;
  CCoreString m_itemTitle;
  CCoreString m_itemChangeData;
};

class CManageVeltmarkItemActivityPanel : public CChangeSetManagementPanel {
  Q_OBJECT

 public:
  static constexpr int kPaneCommand = 6154;
  static constexpr int kToolBarId = 7027;
  static constexpr int32_t kToolBarTitle = 8569;
  static constexpr int kToolBarNormal = 2095;
  static constexpr int kPopup = 31;
  static constexpr int32_t kHelpTopic = 1116;
  static constexpr int kCommandFind = 6155;
  static constexpr int kCommandSelectItems = 6156;
  static constexpr int kCommandShowDifferences = 6157;

  CManageVeltmarkItemActivityPanel();
  ~CManageVeltmarkItemActivityPanel() override;

  // Command 6156: the library's selection, then the items' change sets;
  // false when nothing was started.
  bool SelectItems();
  // The change sets of every open database reloaded (204) as runner work;
  // false when nothing was started.
  bool Reload();
  // The tree's data manager, no first change set.
  void Initialise();
  void UpdateEmptyText();

  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  bool OpenEntry(CChangeSetDisplayControlEntry* entry) override;
  bool HandleDisplayKey(QKeyEvent& event) override;
  bool RefreshDisplay() override { return Reload(); }
  void RestoreLastTarget() override { Initialise(); }
  // The work items' change sets are no target of the management windows.
  void SaveLastTarget() override {}

  [[nodiscard]] CChangeSet* GetFirstChangeSet() const { return m_firstChangeSet; }

 protected:
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  [[nodiscard]] int32_t HelpTopic() const override { return kHelpTopic; }
  bool CreateContents() override;
  void AddCommands() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CChangeSet* m_firstChangeSet = nullptr;
};

// The toolbar strips 2029-2031 and 2095-2097 (once); the number of cells
// the theme left blank.
int RegisterVeltmarkActivityPictures();

// Runs the activity dialog modally for item over frame; false when the
// integration is not usable or there is no item.
bool RunVeltmarkItemActivityDialog(CMainFrame& frame, int64_t item);
