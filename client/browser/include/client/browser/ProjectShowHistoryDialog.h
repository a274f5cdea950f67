#pragma once
// "Project History" (dialog 4103): the labels that apply to one project
// (its own and its ancestors') in a history list under a toolbar. From it
// the user gets the project as it was at a label into a folder, compares
// the project at a label with now or at two labels, creates a branch from
// a label (the branch dialog), deletes the project's own labels and edits
// a label's information. The project view's Show History runs it modally;
// afterwards Branched asks for the frame's Refresh and GotLabel for the
// view's own refresh.
//
// The labels' load (with the server's answer whether the project tree may
// be branched, 187, which the Branch rule then reads), Get Label under the
// view's progress box, the branch creation, the deletions and the reload
// after Label Information run on the request runner; no command is enabled
// while one runs. A deletion the server refuses stops the deletions,
// keeps that label's row and the rows after it, and is reported (8236).
//
// Thread safety: GUI thread; the works touch only the entities.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/data/FileHistory.h"

class CLabelEntity;
class CMainFrame;
class CProjectEntity;
class CProjectShowHistoryDialog;
class CProjectView;

// The history list of the project history window: its Delete key, double
// click, context menu and Ctrl keys go to the window.
class CProjectHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CProjectHistoryViewControl() = default;
  ~CProjectHistoryViewControl() override;

  void SetOwner(CProjectShowHistoryDialog* owner) { m_owner = owner; }

  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnCtrlKey(int key, Qt::KeyboardModifiers modifiers) override;
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

 private:
  CProjectShowHistoryDialog* m_owner = nullptr;
};

class CProjectShowHistoryDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4103;
  static constexpr int kToolBar = 7030;
  static constexpr int kMenu = 7028;
  static constexpr int kPopup = 9;
  static constexpr int kCommandBranch = 6171;
  static constexpr int kCommandDelete = 6172;
  static constexpr int kCommandShowDifferences = 6173;
  static constexpr int kCommandGetLabel = 6174;
  static constexpr int kCommandLabelInformation = 6175;
  static constexpr int32_t kHelpTopic = 1049;
  static constexpr int32_t kOptionPosition = 30;
  static constexpr int kToolBarLayoutKey = 2;

  // view: gives the frame and receives the new branch; also the owner
  // window.
  explicit CProjectShowHistoryDialog(CProjectView* view);
  ~CProjectShowHistoryDialog() override;

  // Before the run; the caller loads the project first.
  void SetProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] bool GotLabel() const { return m_gotLabel; }
  [[nodiscard]] bool Branched() const { return m_branched; }
  // Neither a command of the window nor a request runs.
  [[nodiscard]] bool IsIdle() const;

  bool OnInitDialog() override;
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;

  // --- the list's hooks -----------------------------------------------------
  void OnListDeleteKey();
  void OnListDoubleClick();
  void OnListContextMenu();
  // 'B', 'D', 'G', 'I' run their commands when enabled; true when one ran.
  bool OnListCtrlKey(int key);

  // --- enabling tests ----------------------------------------------------------
  [[nodiscard]] bool CanGetLabel() const;
  [[nodiscard]] bool CanShowDifferences() const;
  [[nodiscard]] bool CanBranch() const;
  [[nodiscard]] bool CanDelete() const;
  [[nodiscard]] bool CanShowLabelInformation() const;

  // --- commands -------------------------------------------------------------------
  void GetLabel();
  void ShowDifferences();
  void Branch();
  void Delete();
  void ShowLabelInformation();

  [[nodiscard]] CProjectHistoryViewControl& List() { return m_list; }
  // Whether label is one of this project's own labels.
  [[nodiscard]] bool IsOwnLabel(const CLabelEntity* label) const;

 protected:
  void OnResized() override;
  void SaveWindowPlacement() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddCommands();
  // Starts the labels' load; fresh: fetched again from the server first.
  void LoadLabels(bool fresh);
  void EmptyList();
  void UpdateCommands();
  void LayoutList();
  void SetBusy(bool busy);
  void CloseWindow();
  [[nodiscard]] bool IsReady() const;
  [[nodiscard]] std::vector<CHistoryViewEntry*> Selected() const { return m_list.GetSelectedHistoryEntries(); }
  // The label of the only selected row; null otherwise.
  [[nodiscard]] CLabelEntity* OneLabel() const;
  [[nodiscard]] CMainFrame* Frame() const;

  CProjectHistoryViewControl m_list;
  QWidget* m_listHost = nullptr;
  std::vector<std::unique_ptr<CFileHistoryElementLabel>> m_labels;
  CProjectEntity* m_project = nullptr;
  bool m_gotLabel = false;
  bool m_branched = false;
  CProjectView* m_view;
  bool m_idle = true;
  // The server's answer whether the project tree may be branched (187),
  // asked with the labels.
  bool m_canBranchOnServer = false;
};
