#pragma once
// CExternalFileComparisonDialog (dialog 4047, "External File Comparison"):
// names a source and a target file on disk, typed or browsed, and compares
// them through the comparison launcher over itself. It stays open for
// further comparisons; the last source folder is kept in option 162.
// CExternalFileComparisonCommand runs it for the frame's command 6063.
//
// Thread safety: GUI thread only.

#include <QLineEdit>
#include <QPushButton>

#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CComparisonContentSource;

class CExternalFileComparisonDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4047;
  static constexpr int kCompareId = 3198;
  static constexpr int kSourceId = 3199;
  static constexpr int kSourceBrowseId = 3200;
  static constexpr int kTargetId = 3201;
  static constexpr int kTargetBrowseId = 3202;
  static constexpr int kHelpTopic = 1115;

  explicit CExternalFileComparisonDialog(QWidget* parent);
  ~CExternalFileComparisonDialog() override;

  // Before the run: the paths the fields start with.
  void SetFirstFilePath(CCoreString path) { m_strSourcePath = std::move(path); }
  void SetSecondFilePath(CCoreString path) { m_strTargetPath = std::move(path); }

  bool OnInitDialog() override;
  // The client is logged in (tests answer it).
  [[nodiscard]] virtual bool IsConnected() const { return CClientNonResizableDialog::IsConnected(); }
  // Both paths name regular files.
  [[nodiscard]] bool HaveBothFiles() const;
  void DisableControls();
  void EnableControls();

  [[nodiscard]] QPushButton& CompareButton() { return m_compare; }
  [[nodiscard]] QLineEdit& SourceEdit() { return m_sourceEdit; }
  [[nodiscard]] QLineEdit& TargetEdit() { return m_targetEdit; }
  [[nodiscard]] QPushButton& SourceBrowseButton() { return m_sourceBrowse; }
  [[nodiscard]] QPushButton& TargetBrowseButton() { return m_targetBrowse; }
  [[nodiscard]] const CCoreString& GetSourcePath() const { return m_strSourcePath; }
  [[nodiscard]] const CCoreString& GetTargetPath() const { return m_strTargetPath; }

 private:
  void ApplyCompareRule();
  void OnEditChanged();
  void Browse(bool source);
  void Compare();

  QPushButton m_compare;
  QPushButton m_cancel;
  QPushButton m_help;
  QLineEdit m_sourceEdit;
  QPushButton m_sourceBrowse;
  QLineEdit m_targetEdit;
  QPushButton m_targetBrowse;
  CCoreString m_strSourcePath;
  CCoreString m_strTargetPath;
};

// Command 6063 "External File Comparison" for the window factory.
class CExternalFileComparisonCommand : public CClientCommandDialog {
 public:
  static constexpr int kCommandId = 6063;
  int Run(CMainFrame& frame) override;
};
