#pragma once
// CAddChangeSetDataDialog: the name and description of a change-set
// category or change set, to add one or to edit one (templates 4001 and
// 4002, built in code; captions 8000, 8250, 8004 and 8251). OK refuses a
// name already taken where the item will live, ignoring letter case: a
// category of the same path in the current database (8001), or a change
// set of the same name in the parent category (8002, whose change sets are
// loaded first, on the request runner); the item being edited may keep its
// own name. The opener then reads the texts, as typed, and sends the
// request itself.
//
// Use: construct with the template, set the main frame, the data manager,
// the mode, the caption, the parent category and, for an edit, the edited
// entry, SetName / SetDescription, run; on OK read GetName and
// GetDescription.
//
// Thread safety: GUI thread; the check's load runs on the request thread.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CChangeSetCategory;
class CChangeSetDisplayControlEntry;
class CDataManager;
class CStaticField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CAddChangeSetDataDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kCategoryTemplate = 4001;
  static constexpr int kChangeSetTemplate = 4002;
  static constexpr int32_t kModeCategory = 1;
  static constexpr int32_t kModeChangeSet = 2;
  static constexpr int kNameId = 3004;
  static constexpr int kDescriptionId = 3003;
  static constexpr int kParentId = 3005;
  static constexpr int kHelpId = 9;

  CAddChangeSetDataDialog(int templateId, QWidget* parent);
  ~CAddChangeSetDataDialog() override;

  // REQUIRES: dataManager outlives the dialog.
  void SetDataManager(CDataManager* dataManager) { m_dataManager = dataManager; }
  void SetMode(int32_t mode) { m_mode = mode; }
  void SetCaption(int32_t stringId) { m_caption = stringId; }
  // The category that holds (or will hold) the item; null at the root.
  void SetParentCategory(CChangeSetCategory* category) { m_parentCategory = category; }
  void SetEditedEntry(CChangeSetDisplayControlEntry* entry) { m_editedEntry = entry; }
  void SetName(CCoreString name) { m_name = std::move(name); }
  void SetDescription(CCoreString description) { m_description = std::move(description); }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  // 1007, 1009, 1006 or 1008 by the caption (1009 for any other caption).
  [[nodiscard]] int32_t GetHelpTopic() const;

  bool OnInitDialog() override;
  // Nothing while disconnected; else the name check, then the dialog ends
  // with OK or stays with 8001 / 8002 shown and the focus in the name.
  void OnOK() override;
  // Enter in the description is a line break.
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;

  void DisableControls();
  void EnableControls();
  // OK enabled while the name is not empty and the client is connected.
  void UpdateOKButton();

  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] CStaticField* ParentField() const { return m_parentField; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  // The check's answer: the name is taken (message shown, dialog stays).
  void FinishCheck(bool taken);

  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  CStaticField* m_parentField;
  CCoreString m_name;
  CCoreString m_description;
  CDataManager* m_dataManager = nullptr;
  CChangeSetCategory* m_parentCategory = nullptr;
  int32_t m_mode = kModeCategory;
  CChangeSetDisplayControlEntry* m_editedEntry = nullptr;
  int32_t m_caption = 8004;
};
