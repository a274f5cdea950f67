#pragma once
// CChangeSetActivityForPeriodPanel: the pane "Change Set Activity for
// Period" (6028) of the main window's task panel: a start and an end time
// above the change-set tree, and "Retrieve Activity" (6029), which lists
// below their database and category entries the change sets that saw
// activity in the period (ends included), each with its activities of every
// user in the period. The user pane derives it.
//
// The retrieval is one run of the request runner: its work loads what the
// walk needs (the change sets of every plain category not created after the
// period end, the activities of every change set not created after it) and
// collects the change sets found, in order; its completion fills the tree.
//
// CCSActivityForPeriodTimeSelection is one of its two time fields.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <vector>

#include "client/browser/TimeSelection.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "gui/GroupBox.h"
#include "platform/Clock.h"

class CChangeSetActivityForPeriodPanel;

class CCSActivityForPeriodTimeSelection : public CTimeSelection {
  Q_OBJECT

 public:
  CCSActivityForPeriodTimeSelection(CChangeSetActivityForPeriodPanel* owner, bool isStart)
      : m_owner(owner), m_isStart(isStart) {}

  [[nodiscard]] bool IsStart() const { return m_isStart; }
  // The owner takes the new time.
  void OnTimeChanged() override;

 private:
  CChangeSetActivityForPeriodPanel* m_owner;
  bool m_isStart;
};

class CChangeSetActivityForPeriodPanel : public CChangeSetManagementPanel {
  Q_OBJECT

 public:
  static constexpr int kPaneCommand = 6028;
  static constexpr int kStartBoxId = 3061;
  static constexpr int kStartSelectorId = 3060;
  static constexpr int kEndBoxId = 3059;
  static constexpr int kEndSelectorId = 3058;
  static constexpr int32_t kPeriodHelpTopic = 1018;
  // Every user's activity.
  static constexpr int64_t kAllUsers = -1;

  // Both ends of the period the current time.
  CChangeSetActivityForPeriodPanel();
  ~CChangeSetActivityForPeriodPanel() override;

  bool LayoutDisplay() override;
  // Pop-up 6 on an entry; nothing on empty space.
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  // Properties.
  bool OpenEntry(CChangeSetDisplayControlEntry* entry) override;
  // No last target: the tree lists what a retrieval found.
  void RestoreLastTarget() override {}
  void SaveLastTarget() override {}

  // Empties the tree and starts the retrieval of the change sets with
  // activity of userId (kAllUsers: anyone) in the period; false when not
  // connected or nothing was started. None found: 8612.
  virtual bool RetrieveActivity(int64_t userId);
  // Whom Retrieve Activity asks for.
  [[nodiscard]] virtual int64_t RetrievalUser() const { return kAllUsers; }
  // Enabled when connected and the period's ends differ.
  [[nodiscard]] bool CanRetrieve() const;

  // A selector's new time: start or end of the period, the two swapped
  // when start came after end, both selectors updated, the tree emptied.
  void OnSelectorTimeChanged(bool isStart, QVFileTime time);
  void SetPeriod(QVFileTime start, QVFileTime end);
  [[nodiscard]] QVFileTime GetPeriodStart() const { return m_periodStart; }
  [[nodiscard]] QVFileTime GetPeriodEnd() const { return m_periodEnd; }

  [[nodiscard]] CGroupBox& GetStartBox() { return m_startBox; }
  [[nodiscard]] CGroupBox& GetEndBox() { return m_endBox; }
  [[nodiscard]] CCSActivityForPeriodTimeSelection& GetStartSelector() { return m_startSelector; }
  [[nodiscard]] CCSActivityForPeriodTimeSelection& GetEndSelector() { return m_endSelector; }

  // The retrieval's completion: the tree filled with found, in order, one
  // entry per database and per category below it.
  void FillFound(const std::vector<CChangeSet*>& found);
  // The change sets with activity of userId in [start, end] in every open
  // database of manager, in the order of the walk; each loaded what it
  // needed. Runs on the request thread.
  [[nodiscard]] static std::vector<CChangeSet*> FindActivity(CDataManager* manager, QVFileTime start, QVFileTime end,
                                                             int64_t userId);

 protected:
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  [[nodiscard]] int32_t HelpTopic() const override { return kPeriodHelpTopic; }
  bool CreateContents() override;
  void AddCommands() override;
  // The pane's geometry of a group box: the first box, moved right by
  // index times its width and 12.
  [[nodiscard]] QRect GroupBoxRect(int index) const;
  // The selector's place inside a box.
  [[nodiscard]] static QRect InsideBox(const QRect& box);

 private:
  CGroupBox m_startBox;
  CGroupBox m_endBox;
  CCSActivityForPeriodTimeSelection m_startSelector;
  CCSActivityForPeriodTimeSelection m_endSelector;
  QVFileTime m_periodStart;
  QVFileTime m_periodEnd;
};
