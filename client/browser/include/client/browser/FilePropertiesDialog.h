#pragma once
// "File Properties" (8332): a file's name, working folder, local state
// (the file list's status text), check-out, times and counts on the
// "Properties" page, its description on "Description" (editable), and its
// renames on "Renames" when it has any. The file view's "Properties..."
// opens it. The users' display names are fetched on the request runner
// when the sheet opens; OK sends an edited description (156) on the runner
// and the sheet closes in the completion: a refused send puts the old text
// back and says so.
//
// Thread safety: GUI thread only.

#include <array>
#include <memory>

#include "client/app/PropertySheetDialog.h"
#include "client/app/RenamesViewControl.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"

class CDataManager;
class CFileEntity;
class CFilePropertiesDialog;

class CFilePropertiesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4056;
  static constexpr int kFileNameId = 3244;
  static constexpr int kWorkingFolderId = 3249;
  static constexpr int kLocalStatusId = 3247;
  static constexpr int kCheckOutStatusId = 3238;
  static constexpr int kCheckOutUserId = 3239;
  static constexpr int kCreationTimeId = 3240;
  static constexpr int kCreatedById = 3241;
  static constexpr int kDataTypeId = 3243;
  static constexpr int kVersionCountId = 3246;
  static constexpr int kLastModifiedId = 3245;

  CFilePropertiesPage();
  ~CFilePropertiesPage() override;

  void SetFile(CFileEntity* file) { m_file = file; }
  void SetPropertiesSheet(CFilePropertiesDialog* sheet) { m_owner = sheet; }
  // The field of control id; null for another id.
  [[nodiscard]] CStaticField* Field(int id) const;
  // Created By and Check Out User from the data manager's names.
  void ShowUserNames();

 protected:
  bool OnInitDialog() override;

 private:
  CGroupBox m_information;
  CGroupBox m_statistics;
  std::array<CStaticField*, 10> m_fields{};
  CFileEntity* m_file = nullptr;
  CFilePropertiesDialog* m_owner = nullptr;
};

class CFileRenamesPage : public CPropertyPageBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4057;
  static constexpr int kMargin = 12;

  CFileRenamesPage();
  ~CFileRenamesPage() override;

  void SetFile(CFileEntity* file) { m_file = file; }
  void SetReferencePage(QWidget* page) { m_referencePage = page; }
  [[nodiscard]] CRenamesViewControl& List() { return m_list; }
  // The rows of the file's renames (the names fetched first).
  bool Fill();

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CRenamesViewControl m_list;
  CFileEntity* m_file = nullptr;
  QWidget* m_referencePage = nullptr;
};

class CFilePropertiesDialog : public CPropertySheetDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8332;
  static constexpr int32_t kHelpTopic = 1024;

  explicit CFilePropertiesDialog(QWidget* parent = nullptr);
  ~CFilePropertiesDialog() override;

  void SetFile(CFileEntity* file);
  void SetDataManager(CDataManager* manager) { m_dataManager = manager; }
  [[nodiscard]] CDataManager* GetDataManager() const { return m_dataManager; }
  [[nodiscard]] CFileEntity* GetFile() const { return m_file; }

  void AddMainPage() override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnHelp() override;

  [[nodiscard]] CFilePropertiesPage& MainPage() { return m_mainPage; }
  [[nodiscard]] CFileRenamesPage& RenamesPage() { return m_renamesPage; }

 private:
  CFilePropertiesPage m_mainPage;
  CFileRenamesPage m_renamesPage;
  CFileEntity* m_file = nullptr;
  CDataManager* m_dataManager = nullptr;
  bool m_sending = false;
};
