#pragma once
// "File History" (dialog 4058): every version of one file and every label
// that applies to it, in a history list under a toolbar. From it the user
// gets a row's version into the working folder (a label row: the version
// current at the label), compares one row with the current version or two
// rows with each other, views a version, edits a version's comment and
// switches to versions only. The file view's Show History runs it modally
// and reloads the file list when GotVersion says so.
//
// The history load, Get Version and Versions Only run on the request
// runner; the window is not idle meanwhile and every command waits. The
// load also finds each label row's version, so that the enabling tests
// send nothing.
//
// Thread safety: GUI thread; the works touch only the file's entities.

#include <QPoint>
#include <cstdint>
#include <map>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/data/FileHistory.h"

class CFileEntity;
class CFileShowHistoryDialog;
class CFileVersionEntity;
class CMainFrame;

// The history list of the file history window: its double click, context
// menu and Ctrl keys go to the window.
class CFileHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CFileHistoryViewControl() = default;
  ~CFileHistoryViewControl() override;

  void SetOwner(CFileShowHistoryDialog* owner) { m_owner = owner; }

  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnCtrlKey(int key, Qt::KeyboardModifiers modifiers) override;

 private:
  CFileShowHistoryDialog* m_owner = nullptr;
};

class CFileShowHistoryDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4058;
  static constexpr int kToolBar = 7015;
  static constexpr int kToolBarTitle = 8308;
  static constexpr int kMenu = 7028;
  static constexpr int kPopup = 10;
  static constexpr int kCommandShowDifferences = 6100;
  static constexpr int kCommandGetVersion = 6101;
  static constexpr int kCommandProperties = 6102;
  static constexpr int kCommandVersionsOnly = 6103;
  static constexpr int kCommandViewFile = 6104;
  static constexpr int kHelpTopic = 1004;
  static constexpr int32_t kOptionPosition = 31;
  static constexpr int kToolBarLayoutKey = 1;

  explicit CFileShowHistoryDialog(QWidget* parent = nullptr);
  ~CFileShowHistoryDialog() override;

  // Before the run.
  void SetMainFrame(CMainFrame* frame);
  void SetFile(CFileEntity* file) { m_file = file; }
  [[nodiscard]] bool GotVersion() const { return m_gotVersion; }
  [[nodiscard]] bool IsIdle() const { return m_idle; }

  bool OnInitDialog() override;
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;

  // --- the list's hooks -----------------------------------------------------
  void OnListDoubleClick();
  void OnListContextMenu();
  // 'D', 'G', 'V' run their commands when enabled; true when one ran.
  bool OnListCtrlKey(int key);

  // --- enabling tests ----------------------------------------------------------
  [[nodiscard]] bool CanGetVersion() const;
  [[nodiscard]] bool CanShowDifferences() const;
  [[nodiscard]] bool CanViewFile() const;
  [[nodiscard]] bool CanShowProperties() const;
  [[nodiscard]] bool CanToggleVersionsOnly() const;

  // --- commands -------------------------------------------------------------------
  void GetVersion();
  void ShowDifferences();
  void ViewFile();
  void ShowProperties();
  void ToggleVersionsOnly();

  // The version a row gives: its own, or the label's version found at the
  // load; null for none.
  [[nodiscard]] CFileVersionEntity* VersionOf(const CHistoryViewEntry* row) const;
  [[nodiscard]] CFileHistoryViewControl& List() { return m_list; }

 protected:
  void OnResized() override;
  void SaveWindowPlacement() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddCommands();
  // Starts the history's load on the runner (fresh: the labels and
  // versions read again first); false when it did not start.
  bool LoadHistory(bool fresh);
  void FillList();
  [[nodiscard]] bool IsReady() const;
  [[nodiscard]] std::vector<CHistoryViewEntry*> Selected() const { return m_list.GetSelectedHistoryEntries(); }
  void UpdateCommands();
  void LayoutList();

  CFileHistoryViewControl m_list;
  QWidget* m_listHost = nullptr;
  bool m_gotVersion = false;
  CFileHistory m_history;
  // Each label row's version, found by the load.
  std::map<const CFileHistoryElement*, CFileVersionEntity*> m_labelVersions;
  bool m_idle = true;
  CMainFrame* m_frame = nullptr;
  CFileEntity* m_file = nullptr;
};
