#pragma once
// The label dialogs: CLabelDialog (4042, "Create Label") asks for the name
// and description of a new label of a project and refuses a name that the
// project or an ancestor already has, in any letter case (8554);
// CBackLabelDialog (4040, "Create Back Label") adds the label's time,
// chosen with a CBackLabelTimeSelection and kept between the project's (or
// its branch's) creation and now (8029, 8028); CLabelInfoDialog (layout
// 4042, "Label Information") renames an existing label or changes its
// description on the server (151), putting the old texts back when the
// server refuses (8558 no rights, 8557 any other failure). The caller
// creates new labels itself. Built on the caller's stack, run through the
// prompts, read after IDOK.
//
// Thread safety: GUI thread only.

#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "client/browser/TimeSelection.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CBaseView;
class CLabelEntity;
class CProjectEntity;
class CStaticField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CLabelDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kCreateTemplate = 4042;
  static constexpr int kBackTemplate = 4040;
  static constexpr int kHelpId = 9;
  static constexpr int kDescriptionId = 3174;
  static constexpr int kNameId = 3175;
  static constexpr int kProjectId = 3176;
  static constexpr int kTimestampId = 3177;
  static constexpr int kUserId = 3178;

  explicit CLabelDialog(int templateId = kCreateTemplate, QWidget* parent = nullptr);
  ~CLabelDialog() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  void SetView(CBaseView* view) { m_view = view; }
  void SetUserName(CCoreString name) { m_userName = std::move(name); }
  void SetLabelTime(QVFileTime time) { m_labelTime = time; }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  [[nodiscard]] QVFileTime GetLabelTime() const { return m_labelTime; }
  [[nodiscard]] virtual int HelpContext() const { return 1015; }

  bool OnInitDialog() override;
  void OnOK() override;
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;
  virtual void DisableControls();
  virtual void EnableControls();
  virtual void UpdateOkButton();

  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] CStaticField* TimestampField() const { return m_timestamp; }
  [[nodiscard]] CStaticField* ProjectField() const { return m_projectField; }
  [[nodiscard]] CStaticField* UserField() const { return m_userField; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 protected:
  // The frame that shows the messages: the view's, else the dialog's.
  [[nodiscard]] CMainFrame* MessageFrame() const;
  // 8554 when the project or an ancestor has a label of name other than
  // edited; the controls enabled again and the focus in the name. True
  // when refused.
  bool RefuseTakenName(const CCoreString& name, const CLabelEntity* edited);
  void ShowTimestamp();
  void ReadControls();

  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
  QLineEdit* m_nameEdit = nullptr;
  QPlainTextEdit* m_descriptionEdit = nullptr;
  CStaticField* m_timestamp = nullptr;
  CStaticField* m_projectField = nullptr;
  CStaticField* m_userField = nullptr;
  CCoreString m_name;
  CCoreString m_description;
  CProjectEntity* m_project = nullptr;
  CBaseView* m_view = nullptr;
  CCoreString m_userName;
  QVFileTime m_labelTime;
};

class CBackLabelDialog;

// The back-label dialog's time field: a new time updates the dialog.
class CBackLabelTimeSelection : public CTimeSelection {
  Q_OBJECT

 public:
  explicit CBackLabelTimeSelection(CBackLabelDialog& owner) : m_owner(owner) {}
  void OnTimeChanged() override;

 private:
  CBackLabelDialog& m_owner;
};

class CBackLabelDialog : public CLabelDialog {
  Q_OBJECT

 public:
  static constexpr int kPlaceholderId = 3171;
  // What a clamp before the creation adds: one second.
  static constexpr QVFileTime kAfterCreation = 10000000ULL;

  explicit CBackLabelDialog(QWidget* parent = nullptr);
  ~CBackLabelDialog() override;

  [[nodiscard]] int HelpContext() const override { return 1014; }
  [[nodiscard]] CBackLabelTimeSelection& TimeField() { return *m_field; }
  // The earliest time a label of the project may have.
  [[nodiscard]] static QVFileTime EarliestLabelTime(CProjectEntity& project);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnTimeChanged();

 private:
  std::unique_ptr<CBackLabelTimeSelection> m_field;
  QWidget* m_placeholder = nullptr;
};

class CLabelInfoDialog : public CLabelDialog {
  Q_OBJECT

 public:
  explicit CLabelInfoDialog(QWidget* parent = nullptr);
  ~CLabelInfoDialog() override;

  void SetLabel(CLabelEntity* label) { m_label = label; }
  [[nodiscard]] int HelpContext() const override { return 1047; }

  bool OnInitDialog() override;
  // The new texts sent (151); refused: the old ones back, 8558 or 8557,
  // the dialog stays.
  void OnOK() override;
  void UpdateOkButton() override;

 private:
  CLabelEntity* m_label = nullptr;
};
