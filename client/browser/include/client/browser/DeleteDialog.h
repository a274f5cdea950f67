#pragma once
// "Delete" (4046): confirms a deletion, shows what goes, and where allowed
// asks for the change set the deletion is associated with. The file list
// runs it for files ("Delete Selected Files", 8232), the project view for a
// project ("Delete Project", 8233). Built on the caller's stack, filled,
// run modally and read after it closed; the caller deletes.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAssociationControls;
class CChangeSet;
class CProjectEntity;
class CStaticField;
class QPushButton;

class CDeleteDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4046;
  static constexpr int kPromptId = 3196;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kProjectCaptionId = 8233;
  static constexpr int32_t kProjectHelpTopic = 1080;
  static constexpr int32_t kFilesHelpTopic = 1045;

  explicit CDeleteDialog(QWidget* parent);
  ~CDeleteDialog() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  // 0 keeps "Delete"; another id replaces the caption with its text.
  void SetCaptionId(int32_t id) { m_captionId = id; }
  void SetPrompt(CCoreString prompt) { m_prompt = std::move(prompt); }
  // False: no change set is offered (no file has a later label).
  void SetAssociationOffered(bool offered) { m_associationOffered = offered; }

  // The chosen change set after OK; null when none.
  [[nodiscard]] CChangeSet* GetChangeSet() const;
  [[nodiscard]] int32_t GetHelpTopic() const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* SelectButton() const;
  [[nodiscard]] CStaticField* PromptField() const { return m_promptField; }

 private:
  void UpdateControls();
  void DisableButtons();

  std::unique_ptr<CAssociationControls> m_association;
  CStaticField* m_promptField;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_prompt;
  int32_t m_captionId = 0;
  CProjectEntity* m_project = nullptr;
  bool m_associationOffered = true;
};
