#pragma once
// The client's property sheets: CPropertySheetDialog is the tabbed sheet
// with OK (1), Cancel (2) and Help (9), a modified flag and an optional
// "Description" page; CPropertyPageBase is the base of every page and knows
// its sheet; CPropertyDescriptionPage shows and edits the item's
// description or comment (edit 3445). The file, version, project and
// database sheets derive the sheet, add their own pages and write the
// description back in their own OnOK.
//
// A sheet has no Apply button and no close button; Cancel, when shown, is
// enabled only once the description was edited. Pages are initialised once:
// those added before the sheet's OnInitDialog then, in order, those added
// later (the description page, from the main page's initialisation) as
// they are added.
//
// Thread safety: GUI thread only.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CMainFrame;
class CPropertyDescriptionPage;
class CPropertySheetDialog;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class CPropertyPageBase : public QWidget {
  Q_OBJECT

 public:
  CPropertyPageBase(int templateId, QString title);
  ~CPropertyPageBase() override;

  [[nodiscard]] int TemplateId() const { return m_templateId; }
  [[nodiscard]] const QString& Title() const { return m_title; }
  void SetSheet(CPropertySheetDialog* sheet) { m_sheet = sheet; }
  [[nodiscard]] CPropertySheetDialog* GetSheet() const { return m_sheet; }
  // The sheet's main frame; null without a sheet.
  [[nodiscard]] CMainFrame* GetMainFrame() const;

  // Once per page; OnInitDialog's result, false again.
  bool Initialize();
  [[nodiscard]] bool IsInitialized() const { return m_initialized; }

 protected:
  // Loads the page's controls; true in the base.
  virtual bool OnInitDialog() { return true; }

 private:
  int m_templateId;
  QString m_title;
  CPropertySheetDialog* m_sheet = nullptr;
  bool m_initialized = false;
};

class CPropertyDescriptionPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4110;
  static constexpr int kEditId = 3445;
  static constexpr int kMargin = 12;

  CPropertyDescriptionPage();
  ~CPropertyDescriptionPage() override;

  void SetEditable(bool editable) { m_editable = editable; }
  [[nodiscard]] bool IsEditable() const { return m_editable; }
  void SetDescription(CCoreString text) { m_description = std::move(text); }
  // The text shown, as edited.
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  void SetReferencePage(QWidget* page) { m_referencePage = page; }
  [[nodiscard]] QPlainTextEdit* Edit() const { return m_edit; }

  // The reference page's size, the edit inside it less kMargin on every
  // side; false without a reference page.
  bool MatchSize();

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPlainTextEdit* m_edit;
  CCoreString m_description;
  QWidget* m_referencePage = nullptr;
  bool m_editable = true;
  bool m_loading = false;
};

class CPropertySheetDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kOkId = 1;
  static constexpr int kCancelId = 2;
  static constexpr int kHelpId = 9;
  static constexpr int kButtonWidth = 75;
  static constexpr int kButtonHeight = 23;
  static constexpr int kButtonGap = 12;
  static constexpr int kEdge = 7;

  // captionId: the sheet's caption from the client's strings.
  explicit CPropertySheetDialog(int32_t captionId, QWidget* parent = nullptr);
  ~CPropertySheetDialog() override;

  void SetMainFrame(CMainFrame* frame) { m_frame = frame; }
  [[nodiscard]] CMainFrame* GetMainFrame() const { return m_frame; }
  void SetDescriptionEditable(bool editable) { m_descriptionEditable = editable; }
  void SetShowCancel(bool show) { m_showCancel = show; }
  [[nodiscard]] bool GetShowCancel() const { return m_showCancel; }

  // The base ends with 1; derived sheets write back first.
  virtual void OnOK();
  // Nothing in the base; derived sheets open their help topic.
  virtual void OnHelp();
  [[nodiscard]] virtual bool IsModified() const { return m_modified; }
  // A description page for reference's size with text, editable as the
  // sheet says, added as the next tab; false when it cannot be made.
  virtual bool AddDescriptionPage(QWidget* reference, const CCoreString& text);
  virtual void SetModified(bool modified);
  // The page's sheet becomes this one and it is the next tab; false for
  // null.
  virtual bool AddPage(CPropertyPageBase* page);
  // Cancel enabled exactly while modified.
  virtual void UpdateButtons();
  // Help, Cancel (when shown) and OK right-aligned from the client width
  // less kEdge, kButtonGap apart; OK takes the width of the one before it.
  virtual void LayoutButtons();
  // The derived sheet's first page; nothing in the base.
  virtual void AddMainPage() {}
  virtual void SetModifiedFlag(bool modified) { m_modified = modified; }

  // The pages, buttons and layout made; the first pages initialised.
  virtual bool OnInitDialog();

  [[nodiscard]] CPropertyDescriptionPage* GetDescriptionPage() const { return m_descriptionPage.get(); }
  [[nodiscard]] QTabWidget* Tabs() const { return m_tabs; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

  // Ends with OnOK / 2 so that every way out takes the same path.
  void accept() override { OnOK(); }
  void reject() override { QDialog::done(kCancelId); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Ends the dialog with 1.
  void EndWithOk() { QDialog::done(1); }

 private:
  CMainFrame* m_frame = nullptr;
  bool m_descriptionEditable = true;
  bool m_modified = false;
  std::unique_ptr<CPropertyDescriptionPage> m_descriptionPage;
  bool m_showCancel = false;
  bool m_initStarted = false;
  QTabWidget* m_tabs;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
};
