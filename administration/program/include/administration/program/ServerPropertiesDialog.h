#pragma once
// CServerPropertiesDialog: the read-only property pages of a connection
// point server and a data server: labelled value fields in group frames,
// OK and Help, and one field that shows the server's run time counting up
// while the page is open. The run time is a pure function of the start
// time and the platform clock's now (FormatRunTime), written by a 500 ms
// CGuiTimer on the GUI thread from a successful fetch until OK or the
// dialog's end.
//
// Derived pages name their groups and rows (runTimeId 0: none), fetch their properties in
// OnInitDialog (RunFetch) and fill the fields; a failed fetch leaves every
// field empty and shows no message.
//
// Thread safety: GUI thread only.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "platform/gui/GuiTimer.h"

class CGroupBox;
class CStaticField;
class QPushButton;

class CServerPropertiesDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpId = 9;
  static constexpr uint32_t kRunTimePeriodMs = 500;

  struct CRow {
    int id;
    const char* label;
  };
  struct CGroup {
    int id;
    const char* caption;
    std::vector<CRow> rows;
  };

  ~CServerPropertiesDialog() override;

  void OnOK() override;

  // The value field of control id; null for another id.
  [[nodiscard]] CStaticField* Field(int id) const;
  [[nodiscard]] CGroupBox* Group(int id) const;
  [[nodiscard]] bool IsRunTimeShown() const { return m_timer.IsEnabled(); }

 protected:
  CServerPropertiesDialog(QWidget* parent, int templateId, const char* caption, int32_t helpTopic,
                          std::vector<CGroup> groups, int runTimeId);

  void SetField(int id, const CCoreString& text);
  // Runs fetch on the request runner under status text 6224; done follows
  // with its result. Nothing without a connected frame.
  void RunFetch(std::function<bool()> fetch, std::function<void(bool)> done);
  // The run-time field counts up from startTime (a FILETIME).
  void StartRunTime(uint64_t startTime);
  // Moves group id's frame into the frame of group into, by (dx, dy) from
  // where it stood, with its rows.
  void NestGroup(int id, int into, int dx, int dy);

 private:
  void ShowRunTime();

  int32_t m_helpTopic;
  int m_runTimeId;
  std::vector<CGroup> m_groups;
  std::map<int, CStaticField*> m_fields;
  // Each row's label, by the row's control id.
  std::map<int, QWidget*> m_labels;
  std::map<int, CGroupBox*> m_groupBoxes;
  QPushButton* m_ok;
  QPushButton* m_help;
  uint64_t m_startTime = 0;
  CGuiTimer m_timer;
};
