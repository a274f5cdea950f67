#pragma once
// The change-set management commands, one implementation for the two
// windows that offer them: the management dialog (and the dialogs derived
// from it) and the management pane of the main window's task panel (and the
// activity panes derived from it).
//
// CChangeSetManagementHost is what such a window is to its commands and to
// its tree: the operations the derived windows override, and the window's
// frame, data manager, connection and command table. The window holds a
// CChangeSetManagementCommands over itself and its tree, and answers each
// overridable operation with the commands' default unless it has its own.
// CChangeSetManagementDisplay is the tree of such a window: its
// notifications go to the host it names.
//
// Every command's rule is checked again by its handler before it acts, so
// that a command reached from a menu built for another entry does nothing.
// Requests run on the GUI environment's request runner with the entry's
// database current for their duration; the handlers return at once and
// their completions change the tree.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/history/ChangeSetDisplayControl.h"
#include "foundation/CoreString.h"

class CChangeSet;
class CChangeSetActivity;
class CChangeSetCategory;
class CCommandTable;
class CDataManager;
class CDatabaseInterface;
class CMainFrame;
class QKeyEvent;
class QObject;
class QWidget;

class CChangeSetManagementHost {
 public:
  // --- the operations the derived windows override -----------------------------
  virtual void DisableControls() = 0;
  virtual void EnableControls() = 0;
  // Asks 8231 and removes the entry's category or change set; false when
  // nothing was started.
  virtual bool DeleteEntry(CChangeSetDisplayControlEntry* entry) = 0;
  // entry null: the menu opened on empty space.
  virtual void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) = 0;
  // Edit for categories and change sets, Properties for activities; false
  // for no entry.
  virtual bool OpenEntry(CChangeSetDisplayControlEntry* entry) = 0;
  // The last target saved, the current database's change sets reloaded
  // (204) and the tree filled again; false when nothing was started.
  virtual bool RefreshDisplay() = 0;
  // Ctrl+F, F5 and the client's shortcuts; true when the key was handled.
  virtual bool HandleDisplayKey(QKeyEvent& event) = 0;
  [[nodiscard]] virtual CChangeSetCategory* FindCategoryById(int64_t id) = 0;
  [[nodiscard]] virtual CChangeSet* FindChangeSetById(int64_t id) = 0;
  // Option 20's category or change set becomes the tree's to reveal.
  virtual void RestoreLastTarget() = 0;
  // The selected category's or change set's id into option 20.
  virtual void SaveLastTarget() = 0;
  [[nodiscard]] virtual bool CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const = 0;

  // --- the window ------------------------------------------------------------------
  // The parent of the windows the commands open and the owner of their
  // requests.
  [[nodiscard]] virtual QWidget* HostWindow() = 0;
  [[nodiscard]] virtual CMainFrame* HostFrame() const = 0;
  [[nodiscard]] virtual CDataManager* HostDataManager() const = 0;
  [[nodiscard]] virtual bool HostConnected() const = 0;
  [[nodiscard]] virtual bool HostDatabaseOpen() const = 0;
  // Null before the window made its table.
  [[nodiscard]] virtual CCommandTable* HostCommands() const = 0;
  [[nodiscard]] virtual int32_t HostHelpTopic() const = 0;
  // After the help topic was shown.
  virtual void AfterHelp() {}
  // How question 8146 of Show Differences names a change set: the dialog
  // gives its display name, the pane its own name.
  [[nodiscard]] virtual CCoreString ChangeSetQuestionName(const CChangeSet* changeSet) const;

 protected:
  ~CChangeSetManagementHost() = default;
};

// The tree of a management window: its notifications go to Host().
class CChangeSetManagementDisplay : public CChangeSetDisplayControl {
 public:
  explicit CChangeSetManagementDisplay(QWidget* parent) : CChangeSetDisplayControl(parent) {}

  // The window the notifications go to; null: they do nothing.
  [[nodiscard]] virtual CChangeSetManagementHost* Host() const = 0;

  void OnContextMenuRequest(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  void OnOpenRequest(CChangeSetDisplayControlEntry* entry, const QPoint& point) override;
  void OnDeleteRequest(CChangeSetDisplayControlEntry* entry) override;
  void OnEntrySelected(CChangeSetDisplayControlEntry* entry) override;
  void OnRefreshRequest() override;
  void OnFillCompleted(bool result) override;
  void OnSelChanged(QTreeWidgetItem* item) override;
  // The host's HandleDisplayKey first; the tree's own keys otherwise.
  void OnKeyDown(QKeyEvent& event) override;
};

class CChangeSetManagementCommands {
 public:
  static constexpr int kMenuId = 7028;
  static constexpr int kPopup = 4;
  static constexpr int kToolBarId = 7007;
  static constexpr int32_t kToolBarTitle = 8137;
  static constexpr int kToolBarNormal = 2022;
  static constexpr int kToolBarHot = 2023;
  static constexpr int kToolBarDisabled = 2024;
  // The activity panes' toolbar, the first of its strips and their pop-up.
  static constexpr int kActivityToolBarId = 7003;
  static constexpr int kActivityToolBarNormal = 2012;
  static constexpr int kActivityPopup = 6;

  static constexpr int kCommandRetrieveActivity = 6029;
  static constexpr int kCommandAddCategory = 6033;
  static constexpr int kCommandAddChangeSet = 6034;
  static constexpr int kCommandCollapseAll = 6035;
  static constexpr int kCommandCollapseBelow = 6036;
  static constexpr int kCommandExpandAll = 6037;
  static constexpr int kCommandExpandBelow = 6038;
  static constexpr int kCommandFind = 6039;
  static constexpr int kCommandManageAssociations = 6040;
  static constexpr int kCommandShowDifferences = 6041;
  static constexpr int kCommandDelete = 6058;
  static constexpr int kCommandDeleteButton = 6059;
  static constexpr int kCommandEdit = 6061;
  static constexpr int kCommandProperties = 6177;
  static constexpr int kCommandRefresh = 6178;

  // REQUIRES: host and tree outlive the commands.
  CChangeSetManagementCommands(CChangeSetManagementHost& host, CChangeSetManagementDisplay& tree);

  // The resources of the family (toolbars, pop-ups of menu 7028), once.
  static void RegisterResources();
  // The caption (the text before the line feed) and tool tip of a command;
  // empty for a command without a text.
  [[nodiscard]] static QString CaptionOf(int id);
  // The toolbar captions the management windows set, in button order.
  [[nodiscard]] static std::vector<int> CaptionedButtons();

  // The command handlers and rules into the host's table.
  // REQUIRES: HostCommands() not null.
  void AddCommands();

  // --- the defaults of the host's overridable operations ---------------------------
  void DisableControls();
  void EnableControls();
  bool DeleteEntry(CChangeSetDisplayControlEntry* entry);
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global, int popup = kPopup);
  bool OpenEntry(CChangeSetDisplayControlEntry* entry);
  bool RefreshDisplay();
  bool HandleDisplayKey(QKeyEvent& event);
  [[nodiscard]] CChangeSetCategory* FindCategoryById(int64_t id);
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id);
  void RestoreLastTarget();
  void SaveLastTarget();
  [[nodiscard]] static bool CanDeleteEntry(const CChangeSetDisplayControlEntry* entry);

  // --- the command rules (each also needs IsReady) --------------------------
  [[nodiscard]] bool IsReady() const;
  [[nodiscard]] bool CanAddCategory() const;
  [[nodiscard]] bool CanAddChangeSet() const;
  [[nodiscard]] bool CanEdit() const;
  [[nodiscard]] bool CanDelete() const;
  [[nodiscard]] bool CanManageAssociations() const;
  [[nodiscard]] bool CanShowProperties() const;
  // The tree's CanShowDifferences (it may expand entries to find out).
  [[nodiscard]] bool CanShowDifferences();

  // --- the commands ---------------------------------------------------------
  // Each does nothing when its rule fails; the ones that send return at
  // once (false when nothing was started).
  bool AddCategory();
  bool AddChangeSet();
  bool EditEntry();
  bool ShowProperties();
  // The associations dialog of the selected change set; its changes
  // refresh this tree.
  bool ManageAssociations();
  // What the selected change set, database sub-entry, associated change
  // set or activity changed, in the project comparison window (a checked-in
  // file: its two versions compared); 8142 when there is nothing to show.
  // The tree takes no input until it ends. False when nothing was started.
  bool ShowDifferences();
  // The Find dialog from the selected entry; its last text is kept for the
  // next time.
  bool FindEntries();

  [[nodiscard]] CChangeSetDisplayControlEntry* SelectedEntry() const;
  [[nodiscard]] bool AreControlsEnabled() const { return m_controlsEnabled; }
  void SetControlsEnabledFlag(bool enabled) { m_controlsEnabled = enabled; }
  [[nodiscard]] bool IncludesAssociated() const { return m_includeAssociated; }
  [[nodiscard]] const CCoreString& GetLastSearchText() const { return m_lastSearchText; }
  // Whether a context menu is open, and where it was asked for.
  [[nodiscard]] bool IsMenuOnEmptySpace() const { return m_menu == EMenu::kEmptySpace; }
  // The tree's data manager once RestoreLastTarget gave it one, else the
  // host's.
  [[nodiscard]] CDataManager* Manager() const;

  // work on the request runner with database current (null: the current
  // one stays), done with its result on the GUI thread.
  // Queued behind a running request.
  bool RunInDatabase(CDatabaseInterface* database, std::function<int32_t()> work, std::function<void(int32_t)> done);
  // start() at once when the request runner is idle, else once it is (the
  // call dropped when owner died first); start's result, or true when
  // queued.
  static bool StartOrQueue(QObject* owner, std::function<bool()> start);

 private:
  // Where the context menu that is open was asked for; its rules differ.
  enum class EMenu { kNone, kOnEntry, kEmptySpace };

  // Show Differences' steps; each true when its work was started.
  bool CompareEntry(CChangeSetDisplayControlEntry* entry);
  bool CompareCheckedInVersions(CChangeSetDisplayControlEntry* entry);
  // The activities the entry's comparison is made of, in tree order.
  void CollectEntryActivities(CChangeSetDisplayControlEntry* entry, std::vector<CChangeSetActivity*>& activities);
  // 8142 and the tree enabled again.
  void EndShowDifferences(bool shown);

  CChangeSetManagementHost& m_host;
  CChangeSetManagementDisplay& m_tree;
  EMenu m_menu = EMenu::kNone;
  bool m_controlsEnabled = true;
  bool m_includeAssociated = true;
  CCoreString m_lastSearchText;
};
