#pragma once
// CProjectLabelDialog (4096): the target folder into which a labelled
// state ("Get Label", 8375) or the latest state ("Get Latest Version",
// 8376) of a project is written. It opens with the project's effective
// working folder; "..." browses for another; OK keeps the dialog open
// unless the frame accepts the folder. The folder comes back with a
// trailing '/'.
//
// Thread safety: GUI thread only.

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CProjectEntity;
class CStaticField;
class QLineEdit;
class QPushButton;

class CProjectLabelDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4096;
  static constexpr int kHelpId = 9;
  static constexpr int kBrowseId = 3406;
  static constexpr int kTargetId = 3407;
  static constexpr int kPromptId = 3408;
  static constexpr int kCaptionGetLabel = 8375;
  static constexpr int kCaptionGetLatest = 8376;
  static constexpr int kPromptGetLabel = 8379;
  static constexpr int kPromptGetLatest = 8381;

  explicit CProjectLabelDialog(QWidget* parent = nullptr);
  ~CProjectLabelDialog() override;

  void SetProject(const CProjectEntity* project) { m_project = project; }
  void SetCaptionId(int id) { m_captionId = id; }
  void SetPromptId(int id) { m_promptId = id; }
  // The folder, with a trailing '/' when not empty.
  void SetTargetFolder(const CCoreString& folder);
  [[nodiscard]] const CCoreString& GetTargetFolder() const { return m_target; }
  // 1039 for Get Latest Version, else 1046.
  [[nodiscard]] int HelpContext() const { return m_captionId == kCaptionGetLatest ? 1039 : 1046; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnBrowse();

  [[nodiscard]] QLineEdit* TargetEdit() const { return m_edit; }
  [[nodiscard]] CStaticField* PromptField() const { return m_prompt; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
  QPushButton* m_browse = nullptr;
  QLineEdit* m_edit = nullptr;
  CStaticField* m_prompt = nullptr;
  CCoreString m_target;
  const CProjectEntity* m_project = nullptr;
  int m_captionId = kCaptionGetLabel;
  int m_promptId = kPromptGetLabel;
};
