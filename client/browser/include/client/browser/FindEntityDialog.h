#pragma once
// CFindEntityDialog (4075): steps through the projects ("Find Project") or
// the files ("Find File") whose whole name matches a wildcard pattern in any
// case, below the start project or in the whole current database, and
// selects each match in the project view. The text is kept in option 17.
// A step runs on the request runner; the buttons stay disabled meanwhile.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <vector>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CFileEntity;
class CProjectEntity;
class CProjectView;
class QLineEdit;
class QPushButton;

class CFindEntityDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4075;
  static constexpr int kNameId = 3294;
  static constexpr int kFindId = 3295;
  static constexpr int kNextId = 3296;
  static constexpr int kHelpId = 9;
  static constexpr int kProjectHelp = 1027;
  static constexpr int kFileHelp = 1026;
  static constexpr int kCaptionFindFile = 8361;
  static constexpr int kCaptionFindProject = 8362;
  enum EMode : int32_t { kProjectMode = 0, kFileMode = 1 };

  explicit CFindEntityDialog(int captionId, QWidget* parent = nullptr);
  ~CFindEntityDialog() override;

  void ResetFindState();
  void SetSearchText(const CCoreString& text) { m_searchText = text; }
  void SetMode(EMode mode) { m_mode = mode; }
  void SetProjectView(CProjectView* view) { m_view = view; }
  // Null: the whole current database.
  void SetStartProject(CProjectEntity* project) { m_startProject = project; }

  bool OnInitDialog() override;
  void OnCancel() override;
  // Find forgets the last match first; Next goes on from it.
  void OnFind();
  void OnNext();

  [[nodiscard]] QLineEdit* NameEdit() const { return m_edit; }
  [[nodiscard]] QPushButton* FindButton() const { return m_find; }
  [[nodiscard]] QPushButton* NextButton() const { return m_next; }
  [[nodiscard]] int64_t GetFoundProjectId() const { return m_foundProjectId; }
  [[nodiscard]] CFileEntity* GetFoundFile() const { return m_foundFile; }

 private:
  void UpdateButtons();
  void EnableButtons(bool enabled);
  void Step(bool forget);
  void StepProjects();
  void StepFiles();
  void ShowNoMatch(int32_t firstId, int32_t moreId, bool foundBefore);

  QPushButton* m_find = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_close = nullptr;
  QPushButton* m_help = nullptr;
  QLineEdit* m_edit = nullptr;
  CCoreString m_searchText;
  int m_captionId;
  EMode m_mode = kProjectMode;
  CProjectEntity* m_startProject = nullptr;
  CFileEntity* m_foundFile = nullptr;
  CProjectView* m_view = nullptr;
  int64_t m_foundProjectId = -1;
  std::vector<int64_t> m_candidates;
  int64_t m_position = -1;
  bool m_running = false;
};

// Opens the Find Project (fileMode false) or Find File dialog over view's
// selected project, modal; false without a frame.
bool RunFindEntityDialog(CProjectView* view, bool fileMode);
